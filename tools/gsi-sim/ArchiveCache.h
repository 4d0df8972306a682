#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace GsiSim {

// Archives already built, kept in memory up to a byte budget; the least recently used
// go first.
class ArchiveCache
{
public:
    explicit ArchiveCache(qint64 budgetBytes)
        : m_budget(budgetBytes)
    {
    }

    // The cached bytes for key, or what make() returns (then cached if non-empty).
    QByteArray get(const QString &key, const std::function<QByteArray()> &make);

    bool contains(const QString &key) const { return m_entries.contains(key); }
    qint64 sizeBytes() const { return m_bytes; }

private:
    struct Entry
    {
        QByteArray data;
        quint64 lastUse = 0;
    };

    void evict();

    qint64 m_budget;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
    QHash<QString, Entry> m_entries;
};

} // namespace GsiSim
