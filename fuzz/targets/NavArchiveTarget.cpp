// Navigation archives as a server may send them: member names and member types of a tar,
// a zip or a single compressed file. Whatever the archive holds, nothing is written outside
// the folder, only plain files under plain names come out, each with the bytes of a member
// of that name and within the size cap, and no work file is left behind; a member with a
// plain name of its own still comes out whole beside hostile ones, and no member's data is
// dropped while the extraction reports success.
//
// Input: the first byte picks the form (0: the rest as the archive's bytes; 1: tar; 2: pax
// tar gzip'd; 3: zip; 4: one file compressed with compress(1), ".Z"; 5: one gzip'd file,
// ".gz"). For the built forms the rest is a list of members, each [type][name length]
// [name][data length][data]; type % 6 gives a file, a folder, a symbolic link, a hard link,
// a device or a FIFO, and a link's data is its target. A single file's name is that of the
// archive, before its suffix.
#include "FuzzTargets.h"

#include "crinex/NavArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr qint64 MaxMember = 200;
constexpr int MaxMembers = 16;

enum class Form { Bytes, Tar, PaxGzip, Zip, Compress, Gzip };

struct Member
{
    int type = 0; // 0 file, 1 folder, 2 symbolic link, 3 hard link, 4 device, 5 FIFO
    QByteArray name;
    QByteArray data;
};

struct WriterCloser
{
    void operator()(archive *a) const { archive_write_free(a); }
};

std::vector<Member> membersOf(const uint8_t *data, size_t size)
{
    std::vector<Member> members;
    size_t pos = 0;
    const auto take = [&](size_t n) {
        n = std::min(n, size - pos);
        QByteArray bytes(reinterpret_cast<const char *>(data + pos), qsizetype(n));
        pos += n;
        return bytes;
    };
    while (pos + 2 <= size && members.size() < MaxMembers) {
        Member m;
        m.type = data[pos++] % 6;
        m.name = take(data[pos++]);
        if (pos < size)
            m.data = take(data[pos++]);
        // The archive writer takes names and link targets as C strings.
        m.name.truncate(m.name.indexOf('\0') < 0 ? m.name.size() : m.name.indexOf('\0'));
        members.push_back(std::move(m));
    }
    return members;
}

// The members' names are UTF-8 here, as a server's are. The writer reads a narrow name in
// the locale's encoding, which on Windows is the ANSI code page: there it is given as UTF-16.
void setName(archive_entry *entry, const QByteArray &name)
{
#ifdef Q_OS_WIN
    archive_entry_copy_pathname_w(entry, reinterpret_cast<const wchar_t *>(QString::fromUtf8(name).utf16()));
#else
    archive_entry_set_pathname(entry, name.constData());
#endif
}

// The archive of the members; `kept` says which of them the writer took and `exact` which
// of those under their own names. Empty when the writer gave up on the whole archive.
QByteArray build(Form form, const std::vector<Member> &members, std::vector<bool> &kept, std::vector<bool> &exact)
{
    std::unique_ptr<archive, WriterCloser> w(archive_write_new());
    int ok = ARCHIVE_OK;
    switch (form) {
    case Form::Tar:
        ok = archive_write_set_format_ustar(w.get());
        break;
    case Form::PaxGzip:
        ok = archive_write_set_format_pax_restricted(w.get());
        if (ok == ARCHIVE_OK)
            ok = archive_write_add_filter_gzip(w.get());
        break;
    case Form::Zip:
        ok = archive_write_set_format_zip(w.get());
        break;
    case Form::Compress:
    case Form::Gzip:
        ok = archive_write_set_format_raw(w.get());
        if (ok == ARCHIVE_OK)
            ok = form == Form::Compress ? archive_write_add_filter_compress(w.get())
                                        : archive_write_add_filter_gzip(w.get());
        break;
    case Form::Bytes:
        return {};
    }
    // Tar pads to 10 KiB blocks; the members' bytes are at most 16 × 512.
    static std::vector<char> buffer(1 << 20);
    size_t used = 0;
    if (ok != ARCHIVE_OK || archive_write_open_memory(w.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        return {};
    kept.assign(members.size(), false);
    exact.assign(members.size(), false);
    for (size_t i = 0; i < members.size(); ++i) {
        const Member &m = members[i];
        // libarchive's zip writer leaks what it made of a member without a name.
        if (m.name.isEmpty() && form == Form::Zip)
            continue;
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        setName(entry.get(), m.name);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (m.type) {
        case 0:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), m.data.size());
            break;
        case 1:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case 2:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), m.data.constData());
            break;
        case 3:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), m.data.constData());
            break;
        case 4:
            archive_entry_set_filetype(entry.get(), AE_IFCHR);
            archive_entry_set_rdev(entry.get(), 0x0101);
            break;
        default:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        const int header = archive_write_header(w.get(), entry.get());
        if (header == ARCHIVE_FATAL)
            return {};
        if (header == ARCHIVE_FAILED)
            continue;
        // A warning is a name the format could not carry as given (bytes that are no text in
        // the locale): the member is there, under a name of the writer's making.
        exact[i] = header == ARCHIVE_OK;
        if (m.type == 0 && !m.data.isEmpty()
            && archive_write_data(w.get(), m.data.constData(), size_t(m.data.size())) != m.data.size())
            return {};
        kept[i] = true;
    }
    if (archive_write_close(w.get()) != ARCHIVE_OK)
        return {};
    return QByteArray(buffer.data(), qsizetype(used));
}

// The last step of a member's path, as the archive reader leaves it for the folder.
QString lastStep(const QByteArray &name)
{
    QString path = QString::fromUtf8(name);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

// Not a name Windows changes or takes for a device: no dot or space at its end, and not
// CON, NUL, COM1 and the like before its first dot.
bool windowsHolds(const QString &name)
{
    static const QRegularExpression device(
        QRegularExpression::anchoredPattern(
            QStringLiteral("(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|(COM|LPT)[1-9\u00b9\u00b2\u00b3]) *(\\..*)?")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return !name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char(' ')) && !device.match(name).hasMatch();
}

// A name every system takes as it is, of a kind navigation files have.
bool plainName(const QString &name)
{
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]{0,59}")));
    return plain.match(name).hasMatch() && windowsHolds(name);
}

bool acceptableName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\<>:\"|?*").contains(c))
            return false;
    }
    return windowsHolds(name);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int fuzzNavArchive(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const Form form = Form(data[0] % 6);
    std::vector<Member> members = membersOf(data + 1, size - 1);
    const bool single = form == Form::Compress || form == Form::Gzip;
    QString archiveName = QStringLiteral("brdc0920.tar.gz");
    if (single) {
        // The archive's own name gives the member's; the file system must hold it first.
        if (members.empty())
            return 0;
        members.resize(1);
        members[0].type = 0;
        QString base = QString::fromUtf8(members[0].name);
        for (QChar &c : base) {
            if (c == QLatin1Char('/') || c.unicode() == 0)
                c = QLatin1Char('_');
        }
        base = base.left(60);
        archiveName = base + (form == Form::Compress ? QStringLiteral(".Z") : QStringLiteral(".gz"));
        // A name that is nothing but the suffix keeps it, with ".out" after.
        members[0].name = (base.isEmpty() ? archiveName + QStringLiteral(".out") : base).toUtf8();
    }

    std::vector<bool> kept;
    std::vector<bool> exact;
    const QByteArray bytes = form == Form::Bytes
        ? QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1))
        : build(form, members, kept, exact);
    if (form != Form::Bytes && bytes.isEmpty())
        return 0;

    QTemporaryDir root;
    FUZZ_CHECK(root.isValid());
    const QString archivePath = root.filePath(archiveName);
    {
        QFile file(archivePath);
        if (!file.open(QIODevice::WriteOnly))
            return 0; // a name this file system does not take
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
    const QString folder = root.filePath(QStringLiteral("out"));
    FUZZ_CHECK(QDir().mkdir(folder));

    const NavArchive::Extraction result = NavArchive::extract(archivePath, folder, MaxMember);

    // Nothing beside the folder, and in it exactly the files said written: plain files under
    // acceptable names, none twice, none over the cap.
    QStringList expectedRoot { QFileInfo(archivePath).fileName(), QStringLiteral("out") };
    QStringList inRoot = entriesOf(root.path());
    expectedRoot.sort();
    inRoot.sort();
    FUZZ_CHECK(inRoot == expectedRoot);
    QStringList inFolder = entriesOf(folder);
    QStringList written = result.written;
    inFolder.sort();
    written.sort();
    FUZZ_CHECK(inFolder == written);
    QStringList folded;
    for (const QString &name : result.written) {
        FUZZ_CHECK(acceptableName(name));
        FUZZ_CHECK(!folded.contains(name.toLower()));
        folded << name.toLower();
        const QFileInfo info(QDir(folder).filePath(name));
        FUZZ_CHECK(info.isFile() && !info.isSymLink());
        FUZZ_CHECK(info.size() <= MaxMember);
    }
    // libarchive's compress(1) writer and reader do not agree on an empty file (one byte
    // comes back): no property of Kijun's to check there.
    if (form == Form::Bytes || (form == Form::Compress && members[0].data.isEmpty()))
        return 0;

    // Each file holds the bytes of a file member of its name.
    std::map<QString, int> sameLastStep;
    int inexact = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (kept[i])
            ++sameLastStep[lastStep(members[i].name).toLower()];
        inexact += kept[i] && !exact[i] ? 1 : 0;
    }
    QList<QByteArray> contents;
    for (const QString &name : result.written) {
        const QByteArray content = readFile(QDir(folder).filePath(name));
        contents << content;
        bool found = false;
        for (size_t i = 0; i < members.size() && !found; ++i)
            // A hard link the writer cannot store as one (a zip has none; an empty target is
            // none) is stored as an empty file.
            found = kept[i] && (!exact[i] || lastStep(members[i].name) == name)
                && ((members[i].type == 0 && members[i].data == content)
                    || (members[i].type == 3 && content.isEmpty()));
        FUZZ_CHECK(found);
    }
    // Nothing is lost in silence: when no member was refused and the archive read to its
    // end, the bytes of every file member within the cap are in one of the files (an empty
    // member may be an old tar's folder, a name ending in '/').
    if (result.ok()) {
        for (size_t i = 0; i < members.size(); ++i) {
            const Member &m = members[i];
            if (kept[i] && m.type == 0 && !m.data.isEmpty() && m.data.size() <= MaxMember)
                FUZZ_CHECK(contents.contains(m.data));
        }
    }
    // A file member with a plain name of its own, within the cap, comes out whole when the
    // archive reads to its end.
    if (!result.error.isEmpty())
        return 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const Member &m = members[i];
        const QString name = QString::fromUtf8(m.name);
        if (!exact[i] || m.type != 0 || !plainName(name) || m.data.size() > MaxMember
            || sameLastStep[name.toLower()] != 1 || inexact > 0)
            continue;
        FUZZ_CHECK(result.written.contains(name));
        FUZZ_CHECK(readFile(QDir(folder).filePath(name)) == m.data);
    }
    return 0;
}
