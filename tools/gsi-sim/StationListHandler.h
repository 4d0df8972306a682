#pragma once

#include "EndpointHandler.h"
#include "StationListPage.h"

namespace GsiSim {

class StationTable;

// The web server of the station-list page, GET /mss/denshitsu.html.
class StationListHandler : public EndpointHandler
{
public:
    StationListHandler(const StationTable &table, PageVariant variant, int stationLimit);

    bool accepts(const HttpRequest &request) const override;
    HttpResponse handle(const HttpRequest &request) override;

private:
    const StationTable &m_table;
    PageVariant m_variant;
    int m_stationLimit;
    QByteArray m_page;
    bool m_built = false;
};

} // namespace GsiSim
