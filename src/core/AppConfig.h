#pragma once

#include <QString>
#include <QUrl>

// Where the program keeps its files and which outside servers it talks to. The shipped
// program takes the folder of its executable and reads the optional, read-only
// endpoints.ini beside it; tests hand in a temporary folder and loopback servers.
struct AppConfig
{
    QString programFolder; // without a trailing separator
    QUrl gnssDataServer; // base URL, e.g. http://terras.gsi.go.jp
    QUrl stationListServer; // base URL of the station-list page's host
    QUrl surveyService; // base URL of the survey-results service
    QString searchRequestId;
    // {z}/{x}/{y} address of the 地図 tab's background tiles; empty: no tiles, the stations
    // on a plain ground.
    QString mapTiles;

    int transferStallSeconds = 60; // an archive transfer without data this long fails
    int pageWaitSeconds = 60; // longest wait for the embedded browser's page
    int lookupRowSeconds = 30; // longest wait for one station's survey results

    // The embedded browser refuses every host beyond loopback (set by the tests).
    bool loopbackOnly = false;

    // The trusted SFTP host keys; empty: the user's own store (never the program folder,
    // which may be shared). Tests keep theirs in their temporary folder.
    QString hostKeyFile;

    // The user's remembered choices (the time window and the days picked last); empty: the
    // user's own store. Tests keep theirs in their temporary folder.
    QString choicesFile;

    // GSI's standard map (地理院タイル), the default background of the 地図 tab.
    static QString defaultMapTiles();

    // Built-in defaults for a program kept in programFolder.
    static AppConfig defaults(const QString &programFolder);
    // The defaults, overridden by programFolder/endpoints.ini where it sets a key.
    static AppConfig load(const QString &programFolder);

    // Full path of a file in the program folder.
    QString programFile(const QString &fileName) const;

    // True while a setting still holds the built-in placeholder that has no real value.
    bool stationListServerIsPlaceholder() const;
    bool searchRequestIdIsPlaceholder() const;
};
