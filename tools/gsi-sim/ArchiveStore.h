#pragma once

#include "ArchiveCache.h"

#include <QHash>
#include <QString>
#include <QThreadPool>

#include <future>

namespace GsiSim {

class StationTable;
struct ArchiveName;

// Source of archive bytes for the GNSS data server. Deflating a whole-day observation file
// at level 6 takes a large part of a second, so archives are kept in memory once built,
// and the archives a download run is likely to ask for next are built ahead on a worker
// thread while the current one is on the wire.
class ArchiveStore
{
public:
    ArchiveStore(const StationTable &table, qint64 cacheBytes);
    ~ArchiveStore();

    // The archive's bytes: from memory, from a build ahead already under way, or built now.
    QByteArray archive(const ArchiveName &name);

    // Starts building an archive in the background unless it is in memory or under way.
    void prefetch(const ArchiveName &name);

private:
    void harvest();

    const StationTable &m_table;
    ArchiveCache m_cache;
    QThreadPool m_pool;
    QHash<QString, std::shared_future<QByteArray>> m_pending;
};

} // namespace GsiSim
