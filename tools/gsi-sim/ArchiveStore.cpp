/*
 * Serves archives by name from the cache, from a background build, or by building on the calling
 * thread. Prefetching records a shared future under the key and queues a job; later calls first
 * move finished futures into the cache. The cache and the pending table have no lock, so calls
 * must come from one thread at a time.
 */
#include "ArchiveStore.h"

#include "GsiSimCore.h"
#include "Rinex.h"

#include <QRunnable>
#include <QThread>

#include <memory>

namespace GsiSim {

namespace {

constexpr int kMaxPendingPerThread = 3;

} // namespace

ArchiveStore::ArchiveStore(const StationTable &table, qint64 cacheBytes)
    : m_table(table)
    , m_cache(cacheBytes)
{
    m_pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
}

ArchiveStore::~ArchiveStore()
{
    // Drops queued builds so that only those already running are waited for.
    m_pool.clear();
    m_pool.waitForDone();
}

QByteArray ArchiveStore::archive(const ArchiveName &name)
{
    harvest();
    const QString key = name.archiveName();
    const auto pending = m_pending.constFind(key);
    if (pending != m_pending.cend()) {
        std::shared_future<QByteArray> future = *pending;
        m_pending.erase(pending);
        return m_cache.get(key, [&] { return future.get(); });
    }
    return m_cache.get(key, [&] { return buildArchive(m_table, name); });
}

void ArchiveStore::prefetch(const ArchiveName &name)
{
    harvest();
    const QString key = name.archiveName();
    // Finished builds were harvested above and no longer count: with 4 threads, up to 12 can be
    // pending.
    if (m_pending.contains(key) || m_pending.size() >= kMaxPendingPerThread * m_pool.maxThreadCount()
        || m_cache.contains(key))
        return;
    auto promise = std::make_shared<std::promise<QByteArray>>();
    m_pending.insert(key, promise->get_future().share());
    const StationTable &table = m_table;
    m_pool.start(QRunnable::create([promise, name, &table] { promise->set_value(buildArchive(table, name)); }));
}

void ArchiveStore::harvest()
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            const QByteArray data = it->get();
            m_cache.get(it.key(), [&] { return data; });
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace GsiSim
