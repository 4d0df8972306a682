#pragma once

#include "core/DownloadTypes.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The data sources a run can fetch from: the built-in profiles of GSI's services and
// custom templates for mirrors, plus the rules that turn a station, day and time window
// into the addresses of their files.
namespace DataSources {

inline const QString Classic = QStringLiteral("classic");
inline const QString Sftp401 = QStringLiteral("gsi-sftp-4.01");
inline const QString Sftp302 = QStringLiteral("gsi-sftp-3.02");
inline const QString Sftp211 = QStringLiteral("gsi-sftp-2.11");
inline const QString Custom = QStringLiteral("custom");

// GSI's file server. The built-in profiles name it through a setting (tests and the demo
// point it at a loopback server), since GSI moves its services without warning.
inline const QString DefaultHost = QStringLiteral("terras.gsi.go.jp");

// The names of the built-in sources, in the order the settings dialog lists them.
QStringList builtInNames();

// A built-in source with its files on host ("name" or "name:port"); nothing for an unknown name.
std::optional<DataSource> builtIn(const QString &name, const QString &host = DefaultHost);

// The name 設定 shows for a source (Japanese); the id (gsi-sftp-4.01, classic, custom) stays
// what kijun-cli and the settings file take.
QString shownName(const QString &name);

// A one-line Japanese description of a built-in source for lists and --help.
QString description(const QString &name);

// A custom source. navigationTemplates: kind → template. The split follows the tokens:
// %H hourly, %w one file per window digit, neither one file per day. Throws Error (Japanese)
// for a template that cannot work: an unsupported scheme, no host, no station token, an
// unknown token, a file name that could leave the save folder.
DataSource custom(const QString &observationTemplate, const QMap<QString, QString> &navigationTemplates);

// Parses the "kind=template" list used by endpoints.ini and the command line
// ("n=sftp://…/%s%n0.%yn.gz, g=…"). Throws Error for an entry without "kind=".
QMap<QString, QString> parseNavigationTemplates(const QStringList &entries);
QStringList formatNavigationTemplates(const QMap<QString, QString> &templates);

// Schemes a custom template may use.
const QStringList &supportedSchemes();

// One file of a station and kind: the GPS day whose folder and numbering it uses, and the
// hour letter a…x for hourly sources (null otherwise).
struct FileSlot
{
    QDate gpsDay;
    QChar hour;
    int jstHour = -1; // the Japan-time hour the file starts at (hourly sources), for the log

    friend bool operator==(const FileSlot &, const FileSlot &) = default;
};

// The GPS hours (day, hour 0…23) a time window of the chosen date covers. The window labels
// are Japan time (GPS time + 9 h, the few leap seconds aside) within the observation day of
// the date, 09:00 to 08:59:30 the next morning, which is exactly the GPS day of the date:
// window 0 is a…x of that day, windows 6 and 7 lie in its evening (GPS), and window 8
// (06:00～11:59:30 the next morning) ends with the first three hours of the next GPS day,
// which are fetched from that day's folder with that day's numbering.
QList<FileSlot> windowHours(const QDate &date, int window);

// The files a source needs for a date and window, in fetch order.
QList<FileSlot> fileSlots(const DataSource &source, const QDate &date, int window);

// A template with its tokens replaced. hour is ignored unless the template has %H.
// Throws Error for an unknown token.
QString expand(const QString &addressTemplate, const QString &stationId, const QDate &day, QChar hour, int window);

// The address as it may be shown: never any user or password part.
QString shownAddress(const QString &address);

// The last path segment of an address: the name the file is stored under before unpacking.
QString remoteFileName(const QString &address);

// Whether a station id can go into a file address: letters and digits only.
bool isSafeStationId(const QString &id);

// The template text of a source for lists: the observation template, then "kind: template".
QStringList describeTemplates(const DataSource &source);

} // namespace DataSources
