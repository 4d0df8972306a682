/*
 * Answers the station-list path with a page built on the first request and kept for later ones;
 * m_built records this because the empty variant leaves m_page without bytes even after it is
 * built.
 */
#include "StationListHandler.h"

namespace GsiSim {

StationListHandler::StationListHandler(const StationTable &table, PageVariant variant, int stationLimit)
    : m_table(table)
    , m_variant(variant)
    , m_stationLimit(stationLimit)
{
}

bool StationListHandler::accepts(const HttpRequest &request) const { return request.path == "/mss/denshitsu.html"; }

HttpResponse StationListHandler::handle(const HttpRequest &)
{
    if (!m_built) {
        m_page = stationListBytes(m_table, m_variant, m_stationLimit);
        m_built = true;
    }
    HttpResponse response;
    response.contentType = "text/html; charset=Shift_JIS";
    response.body = m_page;
    return response;
}

} // namespace GsiSim
