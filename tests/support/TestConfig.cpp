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
    config.loopbackOnly = true;
    return config;
}

} // namespace TestConfig
