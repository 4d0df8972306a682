#include "TestConfig.h"

#include "FreePort.h"

namespace TestConfig {

AppConfig loopback(const QString &programFolder, const QUrl &server)
{
    AppConfig config = AppConfig::defaults(programFolder);
    const QUrl base = server.isEmpty() ? FreePort::closedUrl() : server;
    config.gnssDataServer = base;
    config.stationListServer = base;
    config.surveyService = base;
    // No test may ask the real tile server: the simulator's tiles when it runs, else none.
    config.mapTiles = server.isEmpty() ? QString() : base.toString() + QStringLiteral("/xyz/std/{z}/{x}/{y}.png");
    config.loopbackOnly = true;
    return config;
}

} // namespace TestConfig
