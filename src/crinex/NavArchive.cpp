#include "NavArchive.h"

#include "core/ShownText.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace NavArchive {

namespace {

constexpr size_t BlockSize = 64 * 1024;

// Frees the reader on each way out of extract; archive_read_free also closes the file if it is
// still open.
struct ArchiveCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};

QString archiveError(archive *a)
{
    // libarchive's messages quote the archive's own bytes (a member's name) as they are.
    const char *text = archive_error_string(a);
    return text ? ShownText::outside(QString::fromLocal8Bit(text)) : QString();
}

// The name a single compressed file unpacks to: its own without the compression suffix.
QString rawMemberName(const QString &archivePath)
{
    QString name = QFileInfo(archivePath).fileName();
    for (const QString &suffix : { QStringLiteral(".Z"), QStringLiteral(".gz") }) {
        // The size test keeps a name that is nothing but the suffix from becoming empty: ".gz"
        // ends up as ".gz.out".
        if (name.endsWith(suffix, Qt::CaseInsensitive) && name.size() > suffix.size())
            return name.left(name.size() - suffix.size());
    }
    // With no known suffix to cut, an ending is added so that the output cannot take the archive's
    // own name.
    return name + QStringLiteral(".out");
}

// CON, NUL, COM1 and the like, with or without an extension, which Windows opens as devices.
bool isDeviceName(const QString &name)
{
    static const QStringList devices = [] {
        QStringList list { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL"),
            QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
        for (const QChar digit : QStringLiteral("123456789\u00b9\u00b2\u00b3"))
            list << QStringLiteral("COM") + digit << QStringLiteral("LPT") + digit;
        return list;
    }();
    // Windows compares the part before the first dot, without the spaces at its end.
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    return devices.contains(base, Qt::CaseInsensitive);
}

// Why a member's path cannot be written into the folder; empty when it can. The archive's
// folders are dropped: every file lands in the one folder under its own name.
QString refusalForPath(const QString &path, QString &name)
{
    if (path.isEmpty())
        return QStringLiteral("名前がありません");
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return QStringLiteral("絶対パスです");
    QString normalized = path;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList steps = normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.contains(QStringLiteral("..")))
        return QStringLiteral("「..」で上のフォルダーを指しています");
    name = steps.isEmpty() ? QString() : steps.last();
    if (name.isEmpty() || name == QLatin1String("."))
        return QStringLiteral("ファイル名がありません");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c))
            return QStringLiteral("ファイル名に使えない文字があります");
    }
    // Windows drops a trailing dot or space in silence and takes the device names for the
    // devices: the file would land under another name, or nowhere. Refused on every system,
    // so that a save folder holds the same files wherever it is made.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("ファイル名が点か空白で終わっています");
    if (isDeviceName(name))
        return QStringLiteral("Windows の装置名です");
    return {};
}

} // namespace

struct MemberAccess
{
    static Member make(archive *a, qint64 maxSize) { return Member(a, maxSize); }
};

Member::Member(void *archive, qint64 maxSize)
    : m_archive(archive)
    , m_maxSize(maxSize)
{
    open(QIODevice::ReadOnly);
}

qint64 Member::readData(char *data, qint64 maxSize)
{
    // Filled as far as asked, as a file would be: libarchive hands out a block at a time,
    // and QIODevice takes a short read of a sequential device for its end.
    qint64 got = 0;
    while (got < maxSize && !m_ended) {
        const la_ssize_t n = archive_read_data(static_cast<archive *>(m_archive), data + got, size_t(maxSize - got));
        if (n == 0) {
            m_ended = true;
        } else if (n < 0) {
            m_ended = true;
            m_damaged = true;
            setErrorString(archiveError(static_cast<archive *>(m_archive)));
            return -1;
        } else {
            m_total += n;
            if (m_total > m_maxSize) {
                m_ended = true;
                m_tooBig = true;
                return -1;
            }
            got += n;
        }
    }
    return got > 0 ? got : -1;
}

Extraction read(const QString &archivePath, const MemberSink &sink, qint64 maxMemberSize)
{
    Extraction result;
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_filter_all(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_zip(a.get());
    // Last resort of libarchive's format bidding: one compressed file that is no archive.
    archive_read_support_format_raw(a.get());
#ifdef Q_OS_WIN
    // Save folders often have Japanese names: open by the UTF-16 name, not the code page's.
    const QString nativePath = QDir::toNativeSeparators(archivePath);
    const int opened
        = archive_read_open_filename_w(a.get(), reinterpret_cast<const wchar_t *>(nativePath.utf16()), BlockSize);
#else
    const QByteArray nativePath = QFile::encodeName(archivePath);
    const int opened = archive_read_open_filename(a.get(), nativePath.constData(), BlockSize);
#endif
    if (opened != ARCHIVE_OK) {
        result.error = QStringLiteral("アーカイブ %1 を開けませんでした: %2").arg(archivePath, archiveError(a.get()));
        return result;
    }

    auto block = std::make_unique<char[]>(BlockSize);
    for (;;) {
        archive_entry *entry = nullptr;
        const int header = archive_read_next_header(a.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header != ARCHIVE_OK && header != ARCHIVE_WARN) {
            result.error = QStringLiteral("アーカイブ %1 が壊れているか、途中で切れています: %2")
                               .arg(archivePath, archiveError(a.get()));
            break;
        }
        const bool raw = archive_format(a.get()) == ARCHIVE_FORMAT_RAW;
        const char *utf8 = archive_entry_pathname_utf8(entry);
        const char *plain = archive_entry_pathname(entry);
        const QString path = raw ? rawMemberName(archivePath)
                                 : (utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(plain ? plain : ""));
        // The name as the messages show it: it is the server's, control characters and all.
        const QString shownPath = ShownText::outside(path);
        const auto refuse = [&](const QString &why) {
            result.refused << QStringLiteral("アーカイブ %1 の「%2」は取り出しません（%3）。")
                                  .arg(QFileInfo(archivePath).fileName(), shownPath, why);
        };

        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) <= 0)
                continue;
            // A folder with data: a regular file whose name ends in '/', which the reader
            // takes for a folder (old tars mark folders so). A tar reader then drops the
            // data and reads its blocks as the next headers: a block of zeros ends the
            // archive there, other bytes give members that are not in it. What follows is
            // lost or made up, so the archive is unreadable from here. A zip keeps its place,
            // and so does a reader that gives the data out: there the member is only refused.
            const la_ssize_t n = archive_read_data(a.get(), block.get(), BlockSize);
            if (n < 0 || (n == 0 && (archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR)) {
                result.error = QStringLiteral("アーカイブ %1 が壊れています: 「%2」はフォルダーの名前ですが %3 "
                                              "バイトのデータがあり、その先を正しく読めません")
                                   .arg(archivePath, shownPath)
                                   .arg(archive_entry_size(entry));
                break;
            }
            refuse(
                QStringLiteral("フォルダーの名前ですが、%1 バイトのデータがあります").arg(archive_entry_size(entry)));
            continue;
        }
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK) {
            refuse(QStringLiteral("リンクです"));
            continue;
        }
        if (type != AE_IFREG) {
            refuse(QStringLiteral("通常のファイルではありません（デバイスなど）"));
            continue;
        }
        QString name;
        const QString pathProblem = refusalForPath(path, name);
        if (!pathProblem.isEmpty()) {
            refuse(pathProblem);
            continue;
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxMemberSize) {
            refuse(QStringLiteral("%1 バイトを超えています").arg(maxMemberSize));
            continue;
        }
        if (result.written.contains(name, Qt::CaseInsensitive)) {
            refuse(QStringLiteral("同じ名前のファイルがすでに取り出されています"));
            continue;
        }

        Member member = MemberAccess::make(a.get(), maxMemberSize);
        const QString failure = sink(name, member);
        if (!failure.isEmpty()) {
            result.error = failure;
            break;
        }
        // What the sink left unread is read here, to know whether the member was whole.
        while (member.read(block.get(), BlockSize) > 0) { }
        if (member.tooBig()) {
            refuse(QStringLiteral("%1 バイトを超えています").arg(maxMemberSize));
            continue;
        }
        if (member.damaged()) {
            result.error = QStringLiteral("アーカイブ %1 の「%2」が壊れているか、途中で切れています: %3")
                               .arg(archivePath, shownPath, member.errorString());
            break;
        }
        result.written << name;
    }
    return result;
}

Extraction extract(const QString &archivePath, const QString &folder, qint64 maxMemberSize)
{
    const QDir dir(folder);
    auto block = std::make_unique<char[]>(BlockSize);
    return read(
        archivePath,
        [&](const QString &name, Member &member) -> QString {
            QSaveFile out(dir.filePath(name));
            out.setDirectWriteFallback(false);
            if (!out.open(QIODevice::WriteOnly))
                return QStringLiteral("ファイル %1 を作れませんでした: %2").arg(dir.filePath(name), out.errorString());
            for (;;) {
                const qint64 n = member.read(block.get(), BlockSize);
                if (n <= 0)
                    break;
                if (out.write(block.get(), n) != n) {
                    const QString failure = QStringLiteral("ファイル %1 に書き込めませんでした: %2")
                                                .arg(dir.filePath(name), out.errorString());
                    out.cancelWriting();
                    return failure;
                }
            }
            if (!member.whole()) {
                out.cancelWriting();
                return {};
            }
            if (!out.commit())
                return QStringLiteral("ファイル %1 を保存できませんでした: %2")
                    .arg(dir.filePath(name), out.errorString());
            return {};
        },
        maxMemberSize);
}

} // namespace NavArchive
