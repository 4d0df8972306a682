#pragma once

#include "EndpointHandler.h"

#include <QHash>

namespace GsiSim {

// Plain map tiles for the map tab's tests and the demo: GET /xyz/LAYER/Z/X/Y.png answers a
// 256 x 256 PNG of one pale colour with a darker frame, so that tiles are visible as
// tiles without any real map data. Zoom 0-18, x and y within the zoom's range.
class TileHandler : public EndpointHandler
{
public:
    bool accepts(const HttpRequest &request) const override;
    HttpResponse handle(const HttpRequest &request) override;

    // The PNG of a tile (exposed for tests).
    static QByteArray tilePng(int z, int x, int y);

private:
    QHash<quint64, QByteArray> m_cache;
};

} // namespace GsiSim
