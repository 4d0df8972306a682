#pragma once

#include "ArchiveStore.h"
#include "EndpointHandler.h"
#include "Faults.h"
#include "NamePatterns.h"

namespace GsiSim {

class StationTable;

struct GnssDataOptions
{
    bool missingAsRedirect = true; // missing archive: 302 to /404.htm, else plain 404
    NamePatterns missing; // archive names to treat as missing
    FaultConfig fault; // misbehaviour for archive GETs
    qint64 cacheBytes = 512LL * 1024 * 1024;
};

// GSI's GNSS data server: /index.html, the archives under /data/GPS_products/YYYY/DDD/,
// and the pages that its redirects point at.
class GnssDataHandler : public EndpointHandler
{
public:
    explicit GnssDataHandler(GnssDataOptions options);
    GnssDataHandler(GnssDataOptions options, const StationTable &table);

    bool accepts(const HttpRequest &request) const override;
    HttpResponse handle(const HttpRequest &request) override;

private:
    HttpResponse archive(const HttpRequest &request, const ArchiveName &name);
    HttpResponse missing(const HttpRequest &request) const;
    void buildAhead(const ArchiveName &served);

    GnssDataOptions m_options;
    const StationTable &m_table;
    ArchiveStore m_store;
};

} // namespace GsiSim
