/*
 * Turns the list of tiles a view shows into images in memory, from disk where possible and
 * otherwise over HTTP. want() is the centre: it sorts the keys into held, blank, paused after a
 * failure and to be fetched, then pump() hands the last group to a limited set of reusable slots.
 * A request ends in finished(), in its deadline handler or in drop(), and the first two call
 * pump() again so that the queue moves on. A slot is free exactly when its key is empty. Failure
 * times and the age of the proxy answer are both measured on m_clock.
 */
#include "TileStore.h"

#include "core/Error.h"
#include "network/Transfer.h"

#include <QHostAddress>
#include <QNetworkRequest>

namespace {

// Decoded tiles kept in memory, in KiB: some 250 tiles of 256 x 256, a few screens' worth.
constexpr int MemoryKiB = 64 * 1024;
// The proxy the settings name is looked up again after this long.
constexpr qint64 ProxyKeptMs = 30000;

bool isLoopback(const QUrl &url)
{
    const QString host = url.host().toLower();
    QHostAddress address;
    return host == QLatin1String("localhost") || (address.setAddress(host) && address.isLoopback());
}

QString hostOf(const QUrl &url) { return url.host().isEmpty() ? url.toString() : url.host(); }

// Why a request brought no tile, as the map's status line says it.
QString reasonOf(const TransferOutcome &o, const QUrl &url)
{
    // The first match wins, so a stall or an oversized image is named as such even when o.error is
    // set too.
    const QString host = hostOf(url);
    if (o.stalled)
        return QStringLiteral("%1 の応答が途絶えました").arg(host);
    if (o.tooLarge)
        return QStringLiteral("%1 から届いた画像が大きすぎます").arg(host);
    if (o.answered && o.isRedirect())
        return QStringLiteral("%1 が別のアドレスを示しました（HTTP %2）").arg(host).arg(o.status);
    if (o.answered && !o.isSuccess())
        return QStringLiteral("%1 がエラーを返しました（HTTP %2 %3）")
            .arg(host)
            .arg(o.status)
            .arg(o.reasonPhrase)
            .trimmed();
    switch (o.error) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("%1 に接続できません（接続を拒否されました）").arg(host);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("%1 が見つかりません（インターネットに接続していないか、名前を引けません）").arg(host);
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("プロキシに接続できません（%1）").arg(o.errorString);
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("プロキシに認証を拒まれました（設定のプロキシのユーザー名とパスワード）");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("%1 と暗号化した接続を始められません（%2）").arg(host, o.errorString);
    default:
        return QStringLiteral("%1 に接続できません（%2）").arg(host, o.errorString);
    }
    // Reached only with NoError: the request itself went through, but the data may still be short.
    if (!o.bodyComplete())
        return QStringLiteral("%1 から届いた画像が途中で切れました").arg(host);
    return QStringLiteral("%1 から画像が届きません").arg(host);
}

} // namespace

TileStore::TileStore(QObject *parent)
    : QObject(parent)
    , m_memory(MemoryKiB)
{
    m_clock.start();
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { want(m_wanted); });
}

TileStore::~TileStore()
{
    // The callbacks hold this and a slot pointer, so requests are stopped while the members they
    // use still exist.
    for (const auto &slot : m_slots)
        drop(*slot);
}

void TileStore::setAddress(const QString &address)
{
    // A TileKey holds only z, x and y, not the address. Whatever is stored by key must therefore
    // go with the old address, or its tiles, blanks and pauses would be taken for the new one's.
    // The slots themselves stay for reuse.
    for (const auto &slot : m_slots)
        drop(*slot);
    m_address = address.trimmed();
    m_memory.clear();
    m_blank.clear();
    m_notOnDisk.clear();
    m_failedAt.clear();
    m_queue.clear();
    m_wanted.clear();
    m_retry.stop();
    setProblem(QString());
    Q_EMIT tilesChanged();
}

void TileStore::setCache(std::unique_ptr<TileCache> cache)
{
    m_cache = std::move(cache);
    // A miss in the former cache says nothing about the new one.
    m_notOnDisk.clear();
}

void TileStore::setProxyFor(ProxyFor proxyFor)
{
    m_proxyFor = std::move(proxyFor);
    // Makes the next request ask the new function instead of reusing the earlier answer.
    m_proxyAt = -1;
}

void TileStore::setLimits(const Limits &limits)
{
    for (const auto &slot : m_slots)
        drop(*slot);
    // Slots are destroyed here, not just emptied, because the new limit may be lower than their
    // number; pump() makes them again as needed.
    m_slots.clear();
    m_limits = limits;
    // With 0 pump() could not create a slot and the queue would stand still.
    m_limits.inFlight = qMax(1, m_limits.inFlight);
    // Puts the tiles whose requests were just dropped back in the queue.
    want(m_wanted);
}

// The image belongs to m_memory, which may delete it at a later insert, so the pointer must not be
// kept beyond the drawing at hand.
const QImage *TileStore::tile(const TileKey &key) const
{
    const Held *held = m_memory.object(key);
    return held ? &held->image : nullptr;
}

// For example, a template ending in {z}/{x}/{y}.png gives 5/28/12.png for z 5, x 28, y 12.
QUrl TileStore::tileUrl(const QString &address, const TileKey &key)
{
    QString text = address;
    text.replace(QLatin1String("{z}"), QString::number(key.z));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    return QUrl(text);
}

QList<TileKey> TileStore::inFlight() const
{
    QList<TileKey> keys;
    for (const auto &slot : m_slots) {
        if (slot->key)
            keys << *slot->key;
    }
    return keys;
}

void TileStore::want(const QList<TileKey> &keys)
{
    m_wanted = keys;
    if (m_address.isEmpty()) {
        m_queue.clear();
        return;
    }
    bool arrived = false;
    qint64 retryIn = -1;
    const qint64 now = m_clock.elapsed();
    QList<TileKey> fetch;
    QSet<TileKey> fetchSet;
    for (const TileKey &key : keys) {
        if (m_blank.contains(key) || fetchSet.contains(key))
            continue;
        const Held *held = m_memory.object(key);
        if (!held && !m_notOnDisk.contains(key)) {
            if (fromDisk(key)) {
                arrived = true;
                // Looked up again because the cache discards at once an image that costs more than
                // its whole limit.
                held = m_memory.object(key);
            } else {
                // Remembered so that repeated calls, as the view moves, do not try the same file
                // each time.
                m_notOnDisk.insert(key);
            }
        }
        // A stale image goes on being drawn while the code below asks for a newer one.
        if (held && !held->stale)
            continue;
        const auto failed = m_failedAt.constFind(key);
        if (failed != m_failedAt.cend() && now - *failed < m_limits.retryAfterMs) {
            // A tile that failed at 5000 ms with a pause of 20000 has 13000 left at 12000. The
            // shortest wait among the tiles sets the timer, here 13010 with the margin that lets
            // the pause be over when it fires.
            const qint64 wait = m_limits.retryAfterMs - (now - *failed);
            retryIn = retryIn < 0 ? wait : qMin(retryIn, wait);
            continue;
        }
        fetch << key;
        fetchSet.insert(key);
    }
    // Requests for tiles gone from the view end now; they would only hold up the new ones.
    QSet<TileKey> running;
    // Requests still wanted run on, and are left out of the queue below so that no tile is fetched
    // twice.
    for (const auto &slot : m_slots) {
        if (slot->key && !fetchSet.contains(*slot->key))
            drop(*slot);
        else if (slot->key)
            running.insert(*slot->key);
    }
    m_queue.clear();
    for (const TileKey &key : std::as_const(fetch)) {
        if (!running.contains(key))
            m_queue << key;
    }
    if (retryIn >= 0)
        m_retry.start(int(qMin<qint64>(retryIn + 10, m_limits.retryAfterMs)));
    else
        m_retry.stop();
    pump();
    // Told last, when queue and slots are settled, since a receiver may call want() again.
    if (arrived)
        Q_EMIT tilesChanged();
}

// With a limit of 6 and 10 queued tiles, six start and four wait for a slot. When start() turns a
// tile down its slot stays free and the loop goes on with the next tile.
void TileStore::pump()
{
    while (!m_queue.isEmpty()) {
        Slot *free = nullptr;
        for (const auto &slot : m_slots) {
            if (!slot->key) {
                free = slot.get();
                break;
            }
        }
        if (!free && int(m_slots.size()) < m_limits.inFlight) {
            auto slot = std::make_unique<Slot>();
            slot->client = std::make_unique<TransferClient>();
            slot->deadline.setSingleShot(true);
            // The slot lives behind a unique_ptr, so this address stays valid when m_slots grows.
            Slot *raw = slot.get();
            connect(&slot->deadline, &QTimer::timeout, this, [this, raw] {
                if (!raw->key)
                    return;
                // Copied, because drop() clears the slot's key.
                const TileKey key = *raw->key;
                const QUrl url = tileUrl(m_address, key);
                drop(*raw);
                fail(key,
                    QStringLiteral("%1 の応答が遅すぎます（%2 秒）")
                        .arg(hostOf(url))
                        .arg(m_limits.deadlineMs / 1000.0));
                pump();
            });
            m_slots.push_back(std::move(slot));
            free = raw;
        }
        if (!free)
            return;
        start(*free, m_queue.takeFirst());
    }
}

// An answer taken at 1000 ms serves the same scheme and authority up to 31000 ms. Whether it is
// valid depends on m_proxyAt, not on m_proxy, so "no proxy" is remembered as well.
std::optional<ProxyServer> TileStore::proxyFor(const QUrl &url)
{
    if (!m_proxyFor)
        return std::nullopt;
    const QString host = url.scheme() + QLatin1String("://") + url.authority();
    const qint64 now = m_clock.elapsed();
    if (m_proxyAt < 0 || host != m_proxyHost || now - m_proxyAt > ProxyKeptMs) {
        m_proxyAt = -1;
        m_proxy = m_proxyFor(url); // may throw Error; then asked again next time
        m_proxyHost = host;
        m_proxyAt = now;
    }
    return m_proxy;
}

void TileStore::start(Slot &slot, const TileKey &key)
{
    const QUrl url = tileUrl(m_address, key);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(key, QStringLiteral("タイルのアドレス「%1」は http か https のアドレスではありません").arg(m_address));
        return;
    }
    if (m_loopbackOnly && !isLoopback(url)) {
        m_refused << url;
        fail(key, QStringLiteral("この構成ではこのコンピューターの外へ接続しません（%1）").arg(url.host()));
        return;
    }
    std::optional<ProxyServer> proxy;
    try {
        proxy = proxyFor(url);
    } catch (const Error &e) {
        fail(key, e.text());
        return;
    }
    // Set only after the checks above: from here on the slot counts as busy.
    slot.key = key;
    slot.body.clear();
    slot.client->setProxy(proxy);
    TransferClient::Options options;
    options.stallSeconds = m_limits.stallSeconds;
    options.maxBodyBytes = m_limits.maxTileBytes;
    Slot *raw = &slot;
    slot.deadline.start(m_limits.deadlineMs);
    slot.client->get(
        QNetworkRequest(url), options,
        [raw](const char *data, qint64 size) {
            raw->body.append(data, size);
            return true;
        },
        [this, raw](const TransferOutcome &outcome) { finished(*raw, outcome); });
}

void TileStore::finished(Slot &slot, const TransferOutcome &outcome)
{
    // The request was dropped meanwhile, so its outcome no longer concerns a wanted tile.
    if (!slot.key)
        return;
    const TileKey key = *slot.key;
    const QByteArray body = std::exchange(slot.body, QByteArray());
    // The slot is freed before any signal goes out, so a receiver that calls want() can already
    // use it.
    slot.key.reset();
    slot.deadline.stop();
    const QUrl url = tileUrl(m_address, key);

    if (outcome.answered && (outcome.status == 404 || outcome.status == 204)) {
        // Beyond the source's coverage (the open sea, a zoom it does not serve).
        m_blank.insert(key);
        // A stale copy may still be in memory; without this it would go on being drawn.
        m_memory.remove(key);
        m_failedAt.remove(key);
        Q_EMIT tilesChanged();
    } else if (outcome.isSuccess() && outcome.bodyComplete() && !outcome.stalled && !outcome.tooLarge) {
        QImage image;
        if (!image.loadFromData(body)) {
            fail(key, QStringLiteral("%1 から届いたものが画像として読めません").arg(hostOf(url)));
        } else {
            // Only what could be drawn is kept on disk: never an error page sent as 200.
            if (m_cache && m_cache->store(m_address, key.z, key.x, key.y, body))
                m_notOnDisk.remove(key);
            keep(key, image, false);
            m_failedAt.remove(key);
            setProblem(QString());
            Q_EMIT tilesChanged();
        }
    } else {
        fail(key, reasonOf(outcome, url));
    }
    pump();
}

void TileStore::fail(const TileKey &key, const QString &reason)
{
    m_failedAt.insert(key, m_clock.elapsed());
    // A timer already running is left alone, as it is due for an earlier failure; want() then sets
    // it for what remains.
    if (!m_retry.isActive())
        m_retry.start(m_limits.retryAfterMs + 10);
    setProblem(reason);
}

void TileStore::setProblem(const QString &problem)
{
    // Many tiles failing for one reason thus give a single signal.
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged(problem);
}

void TileStore::drop(Slot &slot)
{
    slot.deadline.stop();
    slot.client->stop();
    slot.key.reset();
    slot.body.clear();
}

bool TileStore::fromDisk(const TileKey &key)
{
    if (!m_cache)
        return false;
    const std::optional<TileCache::Entry> entry = m_cache->read(m_address, key.z, key.x, key.y);
    if (!entry)
        return false;
    QImage image;
    // An unreadable file counts as a miss, so the tile is fetched and stored over it.
    if (!image.loadFromData(entry->bytes))
        return false;
    keep(key, image, entry->stale);
    return true;
}

// The cost is in KiB: 256 x 256 pixels at four bytes are 262144 bytes, so 256. At least 1 is
// charged, or tiny images would not count towards the limit.
void TileStore::keep(const TileKey &key, const QImage &image, bool stale)
{
    // In the form the painter draws fastest.
    auto *held = new Held { image.convertToFormat(
                                image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32),
        stale };
    m_memory.insert(key, held, qMax<qsizetype>(1, held->image.sizeInBytes() / 1024));
}
