#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

// Unpacking of the archives navigation data comes in: tar (usually gzip-compressed),
// zip, and single files compressed with compress(1) (".Z") or gzip. Only regular files
// come out, each under its own name in one folder: a member with an absolute path, a ".."
// step, a name Windows cannot hold, a link, a device or a folder that carries data is
// refused and nothing of it is written. Each file is written under a temporary name and
// renamed when whole.
namespace NavArchive {

// Members larger than this are refused: no navigation file comes near it, and the cap
// keeps a hostile archive from filling the disk.
constexpr qint64 DefaultMaxMemberSize = 256LL * 1024 * 1024;

struct Extraction
{
    // Names of the files written into the folder, in archive order.
    QStringList written;
    // One Japanese message per refused member.
    QStringList refused;
    // Why the archive could not be read to its end (damaged, cut off, unknown format,
    // a failed write); empty when it was. Files in `written` are whole even then.
    QString error;

    bool ok() const { return error.isEmpty() && refused.isEmpty(); }
};

// Extracts the regular files of the archive at archivePath into folder (which must
// exist). A file of the same name in the folder is replaced.
Extraction extract(const QString &archivePath, const QString &folder, qint64 maxMemberSize = DefaultMaxMemberSize);

// The bytes of one member as read() hands them on, straight from the archive (sequential,
// read once). It ends early, with an error string, where the archive is damaged or the
// member passes the size cap: only a member read to its end with whole() true is the file.
class Member : public QIODevice
{
public:
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_ended && QIODevice::bytesAvailable() == 0; }
    // Read to its end, within the cap and undamaged.
    bool whole() const { return m_ended && !m_damaged && !m_tooBig; }
    bool tooBig() const { return m_tooBig; }
    bool damaged() const { return m_damaged; }

private:
    friend struct MemberAccess;
    Member(void *archive, qint64 maxSize);
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

    void *m_archive;
    qint64 m_maxSize;
    qint64 m_total = 0;
    bool m_ended = false;
    bool m_damaged = false;
    bool m_tooBig = false;
};

// Takes one member; returns why the reading has to end there (a failed write), or nothing.
// What it made of a member that turns out not whole() is its own to drop.
using MemberSink = std::function<QString(const QString &name, Member &member)>;

// The regular files of the archive, with extract()'s checks and refusals, handed to sink one
// by one in archive order instead of written: `written` names those it took whole. Nothing
// touches the disk.
Extraction read(const QString &archivePath, const MemberSink &sink, qint64 maxMemberSize = DefaultMaxMemberSize);

} // namespace NavArchive
