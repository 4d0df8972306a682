#pragma once

#include <QString>
#include <QStringList>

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

} // namespace NavArchive
