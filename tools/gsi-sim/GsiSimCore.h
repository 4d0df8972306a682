#pragma once

// What tests need to know about the simulated services without talking to them.

#include "StationListPage.h"

#include <QByteArray>
#include <QString>

namespace GsiSim {

class StationTable;
struct ArchiveName;

// Uncompressed RINEX bytes of an archive name such as "00012380.10o.gz" (".gz" optional);
// empty when the GNSS data server has no such archive (unknown station, bad day or window).
QByteArray rinexFor(const QString &archiveName);

// The gzip archive exactly as the GNSS data server sends it; empty when it has none.
QByteArray archiveFor(const QString &archiveName);

// The station-list page exactly as served (Shift_JIS / CP932 bytes).
QByteArray stationListPage(PageVariant variant = PageVariant::Normal, int stationLimit = -1);

// Same, by --page-variant name; empty for an unknown name.
QByteArray stationListPage(const QString &variantName, int stationLimit = -1);

// Archive bytes for an already parsed name of a known station (used by the server).
QByteArray buildArchive(const StationTable &table, const ArchiveName &name);

} // namespace GsiSim
