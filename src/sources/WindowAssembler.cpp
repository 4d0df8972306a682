#include "sources/WindowAssembler.h"

#include "crinex/CompactRinexDecoder.h"
#include "crinex/NavArchive.h"
#include "rinex/GzipReader.h"
#include "rinex/NavigationMerger.h"
#include "rinex/ObservationJoiner.h"
#include "rinex/RinexConversion.h"
#include "core/Error.h"
#include "core/RunFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif
#include <functional>
#include <memory>

namespace WindowAssembler {

namespace {

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

// An error of one fetched file (an archive that does not unpack), which the run counts as
// that file's failure.
class FileError : public Error
{
public:
    FileError(QString file, QString text)
        : Error(std::move(text))
        , m_file(std::move(file))
    {
    }
    const QString &file() const { return m_file; }

private:
    QString m_file;
};

// Moves a finished file from the work folder into the save folder under its name, in place
// of an older file of that name.
// A run writes some 20 MB of window files per station that nothing reads back while it
// runs. A finished file is on disk already (its QSaveFile's commit synced it), so dropping
// its pages from the cache costs nothing: a run of hundreds of stations then does not push
// out what the machine had cached, and the next file's pages are the ones just let go
// rather than fresh ones, which on a virtual machine were much of the run's kernel time.
// Only here, where files reach the save folder: a joined file that a conversion reads next
// keeps its pages.
void leaveCache(const QString &path)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

void place(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to) && !QFile::remove(to))
        throw Error(QStringLiteral("%1 を置き換えられません。").arg(QDir::toNativeSeparators(to)));
    if (!QFile::rename(from, to))
        throw Error(QStringLiteral("%1 を書けません。").arg(QDir::toNativeSeparators(to)));
    leaveCache(to);
}

// Runs write on `output`, which appears whole when write returns, or not at all.
template <typename Write> auto writeWhole(const QString &output, Write write)
{
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("%1 を書けません。").arg(QDir::toNativeSeparators(output)));
    const auto result = write(&out);
    if (!out.commit())
        throw Error(QStringLiteral("%1 を書けません。").arg(QDir::toNativeSeparators(output)));
    return result;
}

// The names of the files a step wrote, as the log shows them: observation first, then the
// navigation files in the order GPS, GLONASS, Galileo, QZSS, the rest.
QString shownNames(const QStringList &paths)
{
    static const QString order = QStringLiteral("onglqhcjip");
    const auto rank = [](const QString &name) {
        const qsizetype at = name.isEmpty() ? -1 : order.indexOf(name.back().toLower());
        return at < 0 ? order.size() : at;
    };
    QStringList names;
    for (const QString &path : paths)
        names << fileName(path);
    std::stable_sort(
        names.begin(), names.end(), [&rank](const QString &a, const QString &b) { return rank(a) < rank(b); });
    return names.join(QStringLiteral("・"));
}

// What joining an hour's worth of files tells the log; written names the files that reached
// the save folder (after a conversion, not the joined file it started from).
QStringList joinNotes(qsizetype hours, const QString &written, const Rinex::JoinResult &result)
{
    QStringList notes;
    notes << QStringLiteral("%1 時間分を %2 に結合しました (エポック %3、%4～%5 GPS 時刻)")
                 .arg(hours)
                 .arg(written)
                 .arg(result.epochsWritten)
                 .arg(result.first.shownText(), result.last.shownText());
    for (const Rinex::JoinGap &gap : result.gaps)
        notes << QStringLiteral("観測データの途切れ: %1～%2 (GPS 時刻)").arg(gap.from.shownText(), gap.to.shownText());
    for (const QString &empty : result.emptyFiles)
        notes << QStringLiteral("%1 にはエポックがありません").arg(fileName(empty));
    return notes;
}

QString mergeNote(qsizetype hours, const QString &written, const Rinex::NavMergeResult &result)
{
    return QStringLiteral("%1 時間分を %2 にまとめました (航法メッセージ %3、重複 %4)")
        .arg(hours)
        .arg(written)
        .arg(result.recordsWritten)
        .arg(result.duplicatesSkipped);
}

bool isArchive(const QString &path)
{
    static const QStringList endings { QStringLiteral(".tar"), QStringLiteral(".tar.gz"), QStringLiteral(".tgz"),
        QStringLiteral(".zip"), QStringLiteral(".Z") };
    for (const QString &ending : endings) {
        if (path.endsWith(ending, ending == u".Z" ? Qt::CaseSensitive : Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The hourly navigation files (archives or plain) unpacked and their records merged into
// `output`. The members go from the archive straight into the merger, each parsed once. An
// archive that cannot be unpacked whole is named before any member that cannot be read, as
// when every archive was unpacked before the merge.
Rinex::NavMergeResult mergeNavigation(const QStringList &archives, const QString &output)
{
    Rinex::NavigationMerger merger;
    qsizetype members = 0;
    QString unreadable; // the first member that could not be merged; the rest are only counted
    const auto take = [&](QIODevice *device, const QString &name) {
        ++members;
        if (!unreadable.isEmpty())
            return;
        try {
            merger.add(device, name);
        } catch (const Error &error) {
            unreadable = error.text();
        }
    };
    for (const QString &path : archives) {
        if (!isArchive(path)) {
            // A plain navigation file.
            try {
                Rinex::InputFile file(path);
                take(file.device(), fileName(path));
            } catch (const Error &error) {
                ++members;
                if (unreadable.isEmpty())
                    unreadable = error.text();
            }
            continue;
        }
        const NavArchive::Extraction extraction
            = NavArchive::read(path, [&](const QString &name, NavArchive::Member &member) {
                  take(&member, name);
                  return QString();
              });
        if (!extraction.ok()) {
            QStringList why = extraction.refused;
            if (!extraction.error.isEmpty())
                why << extraction.error;
            throw FileError(
                path, QStringLiteral("%1 を展開できません: %2").arg(fileName(path), why.join(QStringLiteral("、"))));
        }
    }
    if (members == 0)
        throw Error(QStringLiteral("航法データのアーカイブにファイルがありません。"));
    if (!unreadable.isEmpty())
        throw Error(unreadable);

    return writeWhole(output, [&](QIODevice *out) { return merger.write(out); });
}

Rinex::Target targetOf(WindowFiles::Format format)
{
    return format == WindowFiles::Format::Rinex2 ? Rinex::Target::Rinex211 : Rinex::Target::Rinex302;
}

} // namespace

Rinex::JoinResult joinObservations(const QStringList &files, const QString &work, const QString &output)
{
    // Compact RINEX is decoded on its way into the join, under the name its decoded file
    // would have in the work folder: no decoded hour is written to disk and read back.
    QStringList inputs;
    QHash<QString, QString> compactOf; // the decoded name in the work folder → the fetched file
    for (const QString &file : files) {
        const QString name = CompactRinexDecoder::decodedName(fileName(file));
        if (name.isEmpty()) {
            inputs << file; // plain RINEX, from a mirror that serves it so
            continue;
        }
        const QString decoded = QDir(work).filePath(name);
        inputs << decoded;
        compactOf.insert(decoded, file);
    }

    // The first fault found in a fetched file: it fails the join as that file's failure.
    QString failedFile;
    QString failure;
    // A fetched file decoded as it is read; it notes its fault when the join lets go of it.
    struct Decoding
    {
        QFile file;
        std::unique_ptr<CompactRinexDecoder::Reader> reader;
        QString *failedFile = nullptr;
        QString *failure = nullptr;
        ~Decoding()
        {
            if (reader && reader->failed() && failedFile->isEmpty()) {
                *failedFile = file.fileName();
                *failure = reader->error();
            }
        }
    };
    const auto open = [&](const QString &path) -> std::shared_ptr<QIODevice> {
        const auto compact = compactOf.constFind(path);
        if (compact == compactOf.cend()) {
            const auto plain = std::make_shared<Rinex::InputFile>(path);
            return std::shared_ptr<QIODevice>(plain, plain->device());
        }
        auto decoding = std::make_shared<Decoding>();
        decoding->file.setFileName(*compact);
        if (!decoding->file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("%1 を開けません: %2").arg(fileName(*compact), decoding->file.errorString()));
        decoding->failedFile = &failedFile;
        decoding->failure = &failure;
        decoding->reader = std::make_unique<CompactRinexDecoder::Reader>(&decoding->file);
        return std::shared_ptr<QIODevice>(decoding, decoding->reader.get());
    };
    const auto refused = [&] {
        return FileError(failedFile, QStringLiteral("%1 を展開できません: %2").arg(fileName(failedFile), failure));
    };

    return writeWhole(output, [&](QIODevice *out) {
        Rinex::JoinResult result;
        try {
            result = Rinex::ObservationJoiner::join(inputs, out, open);
        } catch (const Error &) {
            // A decoding that failed ends its text early, which the join may refuse as cut off.
            if (!failedFile.isEmpty())
                throw refused();
            throw;
        }
        if (!failedFile.isEmpty())
            throw refused();
        return result;
    });
}

SourceRun::KindOutcome assemble(const SourceRun::KindFiles &files, const Options &options)
{
    SourceRun::KindOutcome outcome;
    if (files.files.isEmpty())
        return outcome;
    const QString saveFolder = QFileInfo(files.files.first()).absolutePath();
    const QDir save(saveFolder);
    QTemporaryDir work(RunFiles::workFolderTemplate(save));
    if (!work.isValid()) {
        outcome.error = QStringLiteral("保存フォルダーに作業用のフォルダーを作れません: %1")
                            .arg(QDir::toNativeSeparators(saveFolder));
        return outcome;
    }

    const bool hourly = files.split == DataSource::Split::Hourly;
    if (!hourly && options.format == WindowFiles::Format::AsDelivered)
        return outcome; // daily files are already the window's files

    try {
        // What the conversion starts from: the joined window file, or the daily files. The
        // join's note waits for the names of the files that reach the save folder.
        QStringList windowFiles;
        std::function<QStringList(const QString &written)> joinedNote;
        if (hourly) {
            const QString name = WindowFiles::names(files.station.id, files.date, files.window, files.kind).first();
            const QString joined = QDir(work.path()).filePath(name);
            const qsizetype hours = files.files.size();
            if (files.kind == u"o") {
                const Rinex::JoinResult result = joinObservations(files.files, work.path(), joined);
                joinedNote = [hours, result](const QString &written) { return joinNotes(hours, written, result); };
            } else {
                const Rinex::NavMergeResult result = mergeNavigation(files.files, joined);
                joinedNote = [hours, result](
                                 const QString &written) { return QStringList { mergeNote(hours, written, result) }; };
            }
            windowFiles << joined;
        } else {
            windowFiles = files.files;
        }

        QStringList finished; // in the work folder
        QStringList conversionNotes;
        if (options.format == WindowFiles::Format::AsDelivered) {
            finished = windowFiles;
        } else {
            const QString converted = QDir(work.path()).filePath(QStringLiteral("converted"));
            QDir().mkpath(converted);
            for (const QString &file : std::as_const(windowFiles)) {
                const Rinex::ConversionReport report
                    = Rinex::RinexConversion::convertFile(file, targetOf(options.format), converted);
                if (!report.ok())
                    throw Error(QStringLiteral("%1 を RINEX %2 に変換できません: %3")
                                    .arg(fileName(file), WindowFiles::formatText(options.format), report.error));
                finished << report.filesWritten;
                // Named by what was written: a mixed navigation file converted to 2.11 is
                // never stored under its own name.
                const QString about = hourly
                    ? QStringLiteral("RINEX %1 への変換").arg(WindowFiles::formatText(options.format))
                    : shownNames(report.filesWritten);
                for (const QString &note : report.notes)
                    conversionNotes << QStringLiteral("%1: %2").arg(about, note);
            }
        }
        if (joinedNote) {
            QString written = shownNames(finished);
            if (options.format != WindowFiles::Format::AsDelivered)
                written += QStringLiteral(" (RINEX %1)").arg(WindowFiles::formatText(options.format));
            outcome.notes << joinedNote(written);
        }
        outcome.notes << conversionNotes;

        QStringList placed;
        for (const QString &file : std::as_const(finished)) {
            const QString target = save.filePath(fileName(file));
            place(file, target);
            placed << target;
        }
        // The fetched files have become the window's files; a daily file that kept its name
        // was replaced by its conversion.
        if (!options.keepHourly) {
            for (const QString &fetched : files.files) {
                if (!placed.contains(fetched))
                    QFile::remove(fetched);
            }
        }
    } catch (const FileError &error) {
        // As below; the run counts the file at fault as failed.
        outcome.error = error.text();
        outcome.failedFiles << error.file();
    } catch (const Error &error) {
        // The fetched files stay as they arrived; the work folder goes with whatever was
        // half made in it.
        outcome.error = error.text();
    }
    return outcome;
}

SourceRun::KindProcessor processor(const Options &options)
{
    return [options](const SourceRun::KindFiles &files) { return assemble(files, options); };
}

} // namespace WindowAssembler
