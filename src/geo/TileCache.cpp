#include "TileCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace {

const QString Suffix = QStringLiteral(".tile");

// When the cache has grown past its limit it is brought down to this share of it, so that
// the folder is not counted again at every new tile.
constexpr qint64 keptAfterCleaning(qint64 maxBytes) { return maxBytes / 10 * 9; }

} // namespace

TileCache::TileCache(QString folder, qint64 maxBytes)
    : m_folder(QDir::cleanPath(std::move(folder)))
    , m_maxBytes(qMax<qint64>(0, maxBytes))
{
}

QString TileCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/kijun/tiles");
}

QString TileCache::pathOf(const QString &address, int z, int x, int y) const
{
    // One subfolder per address: tiles of another source (or layer) never stand in for these.
    const QByteArray hash = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("%1/%2/%3/%4/%5%6").arg(m_folder, QString::fromLatin1(hash)).arg(z).arg(x).arg(y).arg(Suffix);
}

std::optional<TileCache::Entry> TileCache::read(const QString &address, int z, int x, int y)
{
    if (m_folder.isEmpty())
        return std::nullopt;
    const QString path = pathOf(address, z, x, y);
    QFile file(path);
    // Opened for writing as well where it can be: the time of use is set on the file itself.
    if (!file.open(QIODevice::ReadWrite) && !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Entry entry;
    entry.bytes = file.readAll();
    if (entry.bytes.isEmpty())
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    entry.stale = file.fileTime(QFileDevice::FileModificationTime).toUTC().daysTo(now) > FreshDays;
    file.setFileTime(now, QFileDevice::FileAccessTime);
    return entry;
}

bool TileCache::store(const QString &address, int z, int x, int y, const QByteArray &bytes)
{
    if (m_folder.isEmpty() || bytes.isEmpty())
        return false;
    if (!m_counted)
        countFolder();
    const QString path = pathOf(address, z, x, y);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    m_bytes += bytes.size() - m_sizes.value(path, 0);
    m_sizes.insert(path, bytes.size());
    if (m_bytes > m_maxBytes)
        makeRoom();
    return true;
}

qint64 TileCache::bytesKept()
{
    if (!m_counted)
        countFolder();
    return m_bytes;
}

void TileCache::countFolder()
{
    m_counted = true;
    m_sizes.clear();
    m_bytes = 0;
    QDirIterator it(m_folder, { QStringLiteral("*") + Suffix }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const qint64 size = it.fileInfo().size();
        m_sizes.insert(it.filePath(), size);
        m_bytes += size;
    }
}

void TileCache::makeRoom()
{
    // Counted afresh: another window of the program may have used the same folder.
    struct File
    {
        QString path;
        qint64 size;
        QDateTime used;
    };
    std::vector<File> files;
    qint64 total = 0;
    QDirIterator it(m_folder, { QStringLiteral("*") + Suffix }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files.push_back({ it.filePath(), info.size(), qMax(info.lastRead(), info.lastModified()) });
        total += info.size();
    }
    std::sort(files.begin(), files.end(), [](const File &a, const File &b) { return a.used < b.used; });
    m_sizes.clear();
    const qint64 target = keptAfterCleaning(m_maxBytes);
    for (const File &f : files) {
        if (total > target && QFile::remove(f.path)) {
            total -= f.size;
            continue;
        }
        m_sizes.insert(f.path, f.size);
    }
    m_bytes = total;
    m_counted = true;
}
