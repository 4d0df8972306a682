#include "AppConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {
// The station-list page's host has no known public address: the reserved .invalid name
// fails at once with a clear message instead of reaching somebody else's server.
const QString PlaceholderStationListServer = QStringLiteral("http://station-list.invalid");

// "2,10,30" (QSettings gives a list for a value with commas): the pauses in seconds, at
// most MaxRetries of an hour each; the fallback for anything else.
QList<int> retrySeconds(const QVariant &value, const QList<int> &fallback)
{
    constexpr int MaxRetries = 10;
    QStringList items = value.toStringList();
    if (items.size() == 1)
        items = items.first().split(QLatin1Char(','));
    QList<int> pauses;
    for (const QString &item : std::as_const(items)) {
        if (item.trimmed().isEmpty() && items.size() == 1)
            return {};
        bool ok = false;
        const int v = item.trimmed().toInt(&ok);
        if (!ok || v < 0 || v > 3600)
            return fallback;
        pauses << v;
    }
    return pauses.size() <= MaxRetries ? pauses : fallback;
}

} // namespace

AppConfig AppConfig::defaults(const QString &programFolder)
{
    AppConfig c;
    c.programFolder = QDir::cleanPath(programFolder);
    c.gnssDataServer = QUrl(QStringLiteral("http://terras.gsi.go.jp"));
    c.stationListServer = QUrl(PlaceholderStationListServer);
    c.surveyService = QUrl(QStringLiteral("http://sokuseikagis1.gsi.go.jp"));
    c.searchRequestId.clear(); // no known value: searching says so until it is set
    c.mapTiles = defaultMapTiles();
    return c;
}

AppConfig AppConfig::load(const QString &programFolder)
{
    AppConfig c = defaults(programFolder);
    const QString path = c.programFile(QStringLiteral("endpoints.ini"));
    if (!QFileInfo::exists(path))
        return c;

    const QSettings ini(path, QSettings::IniFormat);
    auto url = [&ini](const char *key, const QUrl &fallback) {
        const QString value = ini.value(QLatin1String("endpoints/") + QLatin1String(key)).toString().trimmed();
        const QUrl parsed(value);
        return value.isEmpty() || !parsed.isValid() ? fallback : parsed;
    };
    auto seconds = [&ini](const char *key, int fallback) {
        bool ok = false;
        const int v = ini.value(QLatin1String("endpoints/") + QLatin1String(key)).toInt(&ok);
        return ok && v > 0 ? v : fallback;
    };
    c.gnssDataServer = url("gnss_data_server", c.gnssDataServer);
    c.stationListServer = url("station_list_server", c.stationListServer);
    c.surveyService = url("survey_service", c.surveyService);
    c.searchRequestId
        = ini.value(QStringLiteral("endpoints/search_request_id"), c.searchRequestId).toString().trimmed();
    // Present but empty turns the tiles off (an office without internet access).
    if (ini.contains(QStringLiteral("endpoints/map_tiles")))
        c.mapTiles = ini.value(QStringLiteral("endpoints/map_tiles")).toString().trimmed();
    c.transferStallSeconds = seconds("transfer_stall_seconds", c.transferStallSeconds);
    if (ini.contains(QStringLiteral("endpoints/transfer_retry_seconds")))
        c.transferRetrySeconds
            = retrySeconds(ini.value(QStringLiteral("endpoints/transfer_retry_seconds")), c.transferRetrySeconds);
    c.pageWaitSeconds = seconds("page_wait_seconds", c.pageWaitSeconds);
    c.lookupRowSeconds = seconds("lookup_row_seconds", c.lookupRowSeconds);
    return c;
}

QString AppConfig::defaultMapTiles()
{
    return QStringLiteral("https://cyberjapandata.gsi.go.jp/xyz/std/{z}/{x}/{y}.png");
}

QString AppConfig::programFile(const QString &fileName) const { return QDir(programFolder).filePath(fileName); }

bool AppConfig::stationListServerIsPlaceholder() const
{
    return stationListServer == QUrl(PlaceholderStationListServer);
}

bool AppConfig::searchRequestIdIsPlaceholder() const { return searchRequestId.isEmpty(); }
