#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// The 地図 tab's tiles on disk, so that a map seen once shows again without the network (a
// site visit without internet access). One file per tile under folder, in a subfolder per
// tile address; the whole stays under a size limit by removing the tiles used longest ago.
// Nothing here throws: a cache that cannot be written is a map that fetches again.
class TileCache
{
public:
    static constexpr qint64 DefaultMaxBytes = 100LL * 1024 * 1024;
    // A tile stored longer ago than this is still shown, but fetched again.
    static constexpr int FreshDays = 30;

    // folder is created at the first store; maxBytes bounds what the files take together.
    explicit TileCache(QString folder, qint64 maxBytes = DefaultMaxBytes);

    // The user's own cache folder for the tiles: ~/.cache/kijun/tiles (XDG_CACHE_HOME),
    // %LOCALAPPDATA%\cache\kijun\tiles on Windows.
    static QString defaultFolder();

    QString folder() const { return m_folder; }
    qint64 maxBytes() const { return m_maxBytes; }

    struct Entry
    {
        QByteArray bytes;
        bool stale = false; // stored more than FreshDays ago
    };
    // The stored tile of address ({z}/{x}/{y} template) at z, x, y; nothing when none is kept.
    // A hit counts as a use (the last tiles to go when room is needed).
    std::optional<Entry> read(const QString &address, int z, int x, int y);
    // Keeps the tile (written whole under a temporary name, then renamed), then removes the
    // tiles used longest ago while the folder holds more than maxBytes. False when the file
    // cannot be written.
    bool store(const QString &address, int z, int x, int y, const QByteArray &bytes);

    // What the cache's files take, as last counted (the folder is counted at the first use
    // and again whenever it has grown past the limit).
    qint64 bytesKept();

private:
    QString pathOf(const QString &address, int z, int x, int y) const;
    void countFolder();
    void makeRoom();

    QString m_folder;
    qint64 m_maxBytes;
    bool m_counted = false;
    qint64 m_bytes = 0;
    QHash<QString, qint64> m_sizes; // by path
};
