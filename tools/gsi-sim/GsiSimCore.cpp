/*
 * Produces the simulated files straight from their names, without a server. A name is parsed, its
 * station looked up and the bytes built from the two; a failure at any step gives an empty array.
 * archiveFor() goes through buildArchive(), so the lookup and packing are written once.
 */
#include "GsiSimCore.h"

#include "Rinex.h"
#include "StationTable.h"

namespace GsiSim {

QByteArray rinexFor(const QString &archiveName)
{
    const std::optional<ArchiveName> name = ArchiveName::parse(archiveName);
    if (!name)
        return {};
    const Station *station = StationTable::instance().find(name->station);
    return station ? rinexFile(*station, *name) : QByteArray();
}

QByteArray archiveFor(const QString &archiveName)
{
    const std::optional<ArchiveName> name = ArchiveName::parse(archiveName);
    return name ? buildArchive(StationTable::instance(), *name) : QByteArray();
}

QByteArray buildArchive(const StationTable &table, const ArchiveName &name)
{
    const Station *station = table.find(name.station);
    if (!station)
        return {};
    // The stored name and time both derive from the parsed name; no clock is read here.
    return gzipMember(rinexFile(*station, name), name.rinexName().toLatin1(), archiveTime(name));
}

QByteArray stationListPage(PageVariant variant, int stationLimit)
{
    return stationListBytes(StationTable::instance(), variant, stationLimit);
}

QByteArray stationListPage(const QString &variantName, int stationLimit)
{
    const std::optional<PageVariant> variant = pageVariantFromName(variantName);
    return variant ? stationListPage(*variant, stationLimit) : QByteArray();
}

} // namespace GsiSim
