#pragma once

#include "geo/TileCache.h"
#include "network/Proxy.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TransferClient;
struct TransferOutcome;

// One tile of the Web Mercator pyramid: zoom z, column x, row y.
struct TileKey
{
    int z = 0;
    int x = 0;
    int y = 0;

    friend bool operator==(const TileKey &a, const TileKey &b) = default;
};
inline size_t qHash(const TileKey &key, size_t seed = 0) { return qHashMulti(seed, key.z, key.x, key.y); }

// The map's tiles: those in memory, those on disk (TileCache), and the requests for the
// others, made through the program's HTTP client (TransferClient) and through the proxy the
// settings name. At most Limits::inFlight requests run at once; a tile the view no longer
// wants is dropped from the queue and its request aborted; every request ends by its
// deadline. A tile the server does not have (404) is left blank; one that failed is asked
// for again after a pause.
class TileStore : public QObject
{
    Q_OBJECT

public:
    // The proxy for a tile address (nothing: straight). May throw Error for a proxy setting
    // that cannot be used; the map then says so and fetches nothing.
    using ProxyFor = std::function<std::optional<ProxyServer>(const QUrl &url)>;

    struct Limits
    {
        int inFlight = 6;
        int stallSeconds = 15; // no data this long ends a request
        int deadlineMs = 30000; // the longest any request runs
        int retryAfterMs = 20000; // a failed tile is asked for again after this pause
        qint64 maxTileBytes = 4LL * 1024 * 1024;
    };

    explicit TileStore(QObject *parent = nullptr);
    ~TileStore() override;

    // {z}/{x}/{y} template; empty: no tiles. Forgets every tile and request of the old one.
    void setAddress(const QString &address);
    QString address() const { return m_address; }

    // Keeps the tiles on disk as well; without it they are kept in memory only.
    void setCache(std::unique_ptr<TileCache> cache);
    TileCache *cache() const { return m_cache.get(); }

    void setProxyFor(ProxyFor proxyFor);
    void setLimits(const Limits &limits);
    Limits limits() const { return m_limits; }

    // Refuses every tile address beyond this machine (tests); the refused ones are noted.
    void setLoopbackOnly(bool on) { m_loopbackOnly = on; }
    QList<QUrl> refusedRequests() const { return m_refused; }

    // The tile to draw, or nullptr when there is none yet (or the server has none).
    const QImage *tile(const TileKey &key) const;
    // The server has no tile there (404): drawn as the plain background.
    bool isBlank(const TileKey &key) const { return m_blank.contains(key); }

    // The tiles the view shows now, most wanted first: those neither in memory nor on disk
    // are asked for; requests for any other tile are dropped.
    void want(const QList<TileKey> &keys);

    // What is being fetched now.
    QList<TileKey> inFlight() const;
    qsizetype queued() const { return m_queue.size(); }

    // Why the last tile could not be had (Japanese), empty once a tile arrives again.
    QString problem() const { return m_problem; }

    // The address of one tile.
    static QUrl tileUrl(const QString &address, const TileKey &key);

Q_SIGNALS:
    // A tile arrived (from disk or the network), or the server had none.
    void tilesChanged();
    // problem() changed.
    void problemChanged(const QString &problem);

private:
    struct Slot
    {
        std::unique_ptr<TransferClient> client;
        std::optional<TileKey> key;
        QByteArray body;
        QTimer deadline;
    };
    struct Held
    {
        QImage image;
        bool stale = false;
    };

    void pump();
    void start(Slot &slot, const TileKey &key);
    void finished(Slot &slot, const TransferOutcome &outcome);
    void fail(const TileKey &key, const QString &reason);
    void setProblem(const QString &problem);
    void drop(Slot &slot);
    bool fromDisk(const TileKey &key);
    void keep(const TileKey &key, const QImage &image, bool stale);
    std::optional<ProxyServer> proxyFor(const QUrl &url);

    QString m_address;
    std::unique_ptr<TileCache> m_cache;
    ProxyFor m_proxyFor;
    Limits m_limits;
    bool m_loopbackOnly = false;
    QList<QUrl> m_refused;

    QCache<TileKey, Held> m_memory;
    QSet<TileKey> m_blank;
    QSet<TileKey> m_notOnDisk; // looked for on disk in vain since the address was set
    QHash<TileKey, qint64> m_failedAt; // ms of m_clock
    QElapsedTimer m_clock;
    QList<TileKey> m_wanted;
    QList<TileKey> m_queue;
    std::vector<std::unique_ptr<Slot>> m_slots;
    QTimer m_retry;
    QString m_problem;

    // The proxy found for a scheme and host, for a while: the settings are read again after.
    QString m_proxyHost;
    std::optional<ProxyServer> m_proxy;
    qint64 m_proxyAt = -1;
};
