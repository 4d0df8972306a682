#include "sources/WindowAssembler.h"

#include "crinex/CompactRinexDecoder.h"
#include "crinex/NavArchive.h"
#include "rinex/NavigationMerger.h"
#include "rinex/ObservationJoiner.h"
#include "rinex/RinexConversion.h"
#include "core/Error.h"
#include "core/RunFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace WindowAssembler {

namespace {

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

// Moves a finished file from the work folder into the save folder under its name, in place
// of an older file of that name.
void place(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to) && !QFile::remove(to))
        throw Error(QStringLiteral("%1 を置き換えられません。").arg(QDir::toNativeSeparators(to)));
    if (!QFile::rename(from, to))
        throw Error(QStringLiteral("%1 を書けません。").arg(QDir::toNativeSeparators(to)));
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

// What joining an hour's worth of files tells the log.
QStringList joinNotes(qsizetype hours, const QString &output, const Rinex::JoinResult &result)
{
    QStringList notes;
    notes << QStringLiteral("%1 時間分を %2 に結合しました (エポック %3、%4～%5 GPS 時刻)")
                 .arg(hours)
                 .arg(fileName(output))
                 .arg(result.epochsWritten)
                 .arg(result.first.shownText(), result.last.shownText());
    for (const Rinex::JoinGap &gap : result.gaps)
        notes << QStringLiteral("観測データの途切れ: %1～%2 (GPS 時刻)").arg(gap.from.shownText(), gap.to.shownText());
    for (const QString &empty : result.emptyFiles)
        notes << QStringLiteral("%1 にはエポックがありません").arg(fileName(empty));
    return notes;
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

// The hourly navigation files (archives or plain) unpacked and their records merged into `output`.
QStringList mergeNavigation(const QStringList &archives, const QString &work, const QString &output)
{
    QStringList members;
    for (qsizetype i = 0; i < archives.size(); ++i) {
        if (!isArchive(archives.at(i))) {
            members << archives.at(i); // a plain navigation file
            continue;
        }
        const QString folder = QDir(work).filePath(QStringLiteral("nav%1").arg(i));
        QDir().mkpath(folder);
        const NavArchive::Extraction extraction = NavArchive::extract(archives.at(i), folder);
        if (!extraction.ok()) {
            QStringList why = extraction.refused;
            if (!extraction.error.isEmpty())
                why << extraction.error;
            throw Error(QStringLiteral("%1 を展開できません: %2")
                            .arg(fileName(archives.at(i)), why.join(QStringLiteral("、"))));
        }
        for (const QString &name : extraction.written)
            members << QDir(folder).filePath(name);
    }
    if (members.isEmpty())
        throw Error(QStringLiteral("航法データのアーカイブにファイルがありません。"));

    const Rinex::NavMergeResult result
        = writeWhole(output, [&](QIODevice *out) { return Rinex::NavigationMerger::merge(members, out); });
    return { QStringLiteral("%1 時間分を %2 にまとめました (航法メッセージ %3、重複 %4)")
                 .arg(archives.size())
                 .arg(fileName(output))
                 .arg(result.recordsWritten)
                 .arg(result.duplicatesSkipped) };
}

Rinex::Target targetOf(WindowFiles::Format format)
{
    return format == WindowFiles::Format::Rinex2 ? Rinex::Target::Rinex211 : Rinex::Target::Rinex302;
}

} // namespace

Rinex::JoinResult joinObservations(const QStringList &files, const QString &work, const QString &output)
{
    QStringList plain;
    for (const QString &file : files) {
        const QString name = CompactRinexDecoder::decodedName(fileName(file));
        if (name.isEmpty()) {
            plain << file; // plain RINEX, from a mirror that serves it so
            continue;
        }
        // A work file, gone when the join is done: written without the care a kept file gets.
        const QString target = QDir(work).filePath(name);
        QFile input(file);
        QFile output(target);
        if (!input.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("%1 を開けません: %2").arg(fileName(file), input.errorString()));
        if (!output.open(QIODevice::WriteOnly))
            throw Error(
                QStringLiteral("%1 を書けません: %2").arg(QDir::toNativeSeparators(target), output.errorString()));
        try {
            CompactRinexDecoder::decode(input, output);
        } catch (const Error &error) {
            throw Error(QStringLiteral("%1 を展開できません: %2").arg(fileName(file), error.text()));
        }
        if (!output.flush())
            throw Error(
                QStringLiteral("%1 を書けません: %2").arg(QDir::toNativeSeparators(target), output.errorString()));
        plain << target;
    }

    const Rinex::JoinResult result
        = writeWhole(output, [&](QIODevice *out) { return Rinex::ObservationJoiner::join(plain, out); });
    for (const QString &file : std::as_const(plain)) {
        if (!files.contains(file))
            QFile::remove(file);
    }
    return result;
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
        // What the conversion starts from: the joined window file, or the daily files.
        QStringList windowFiles;
        if (hourly) {
            const QString name = WindowFiles::names(files.station.id, files.date, files.window, files.kind).first();
            const QString joined = QDir(work.path()).filePath(name);
            if (files.kind == u"o")
                outcome.notes << joinNotes(
                    files.files.size(), joined, joinObservations(files.files, work.path(), joined));
            else
                outcome.notes << mergeNavigation(files.files, work.path(), joined);
            windowFiles << joined;
        } else {
            windowFiles = files.files;
        }

        QStringList finished; // in the work folder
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
                for (const QString &note : report.notes)
                    outcome.notes << QStringLiteral("%1: %2").arg(fileName(file), note);
            }
        }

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
