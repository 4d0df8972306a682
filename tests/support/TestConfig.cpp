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
    // No test may ask the real tile server, and tests that count the simulator's requests
    // must not see tiles among them: a test that wants tiles names their address itself.
    config.mapTiles.clear();
    config.loopbackOnly = true;
    // A key a test trusts must never reach the user's own store.
    config.hostKeyFile = config.programFile(QStringLiteral("trusted_host_keys.txt"));
    // Tiles a test fetches never reach the user's own cache.
    config.tileCacheFolder = config.programFile(QStringLiteral("user/tiles"));
    return config;
}

} // namespace TestConfig
