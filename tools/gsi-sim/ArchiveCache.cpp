/*
 * Hits and insertions both stamp an entry from one rising counter, so the smallest stamp marks the
 * entry to drop when the byte total passes the budget.
 */
#include "ArchiveCache.h"

namespace GsiSim {

QByteArray ArchiveCache::get(const QString &key, const std::function<QByteArray()> &make)
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        it->lastUse = ++m_clock;
        return it->data;
    }
    QByteArray data = make();
    // An oversized result is returned uncached; inserting it would push out all other entries and
    // then itself.
    if (data.isEmpty() || data.size() > m_budget)
        return data;
    m_entries.insert(key, { data, ++m_clock });
    m_bytes += data.size();
    evict();
    return data;
}

void ArchiveCache::evict()
{
    while (m_bytes > m_budget && !m_entries.isEmpty()) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        m_bytes -= oldest->data.size();
        m_entries.erase(oldest);
    }
}

} // namespace GsiSim
