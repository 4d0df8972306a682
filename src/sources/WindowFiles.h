#pragma once

#include "core/DownloadTypes.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The files a station, kind, observation day and time window end up as in the save folder,
// and whether such a file is already there whole, so that a rerun fetches only what is
// missing. The joining step and the run both take the names from here, so they agree.
namespace WindowFiles {

// The RINEX version the window files are written in: 4 as the source delivers them, or
// converted to 3 (3.02) or 2 (2.11).
enum class Format { AsDelivered, Rinex3, Rinex2 };

// "as-served", "3.02" and "2.11", as settings and kijun-cli's --rinex write them.
bool parseFormat(const QString &text, Format *format);
QString formatText(Format format);
// 配信のまま, RINEX 3.02, RINEX 2.11: as the settings dialog shows them.
QString formatLabel(Format format);

// The names (`ssssdddw.yyt`) of the window files of one kind: observation `o`; the hourly
// mixed navigation (`N`) becomes `p`, or one file per system (`n`, `g`, …) for 2.11, which
// has no mixed navigation file; the daily sources' navigation keeps its kind letter. The
// day is the observation date, the session character the window digit.
QStringList names(
    const QString &stationId, const QDate &date, int window, const QString &kind, Format format = Format::AsDelivered);

// True when path is a RINEX file of the expected kind that is whole enough to use: its
// header parses up to END OF HEADER and at least one record follows.
bool isComplete(const QString &path);

// True when the observation file at path has epochs from near `from` to near `to` (GPS
// time) with no stretch of most of an hour without any: a window joined while an hour was
// not yet on the server is fetched again by the next run. A station that was silent for
// most of an hour looks the same and is fetched again too, which costs only the asking.
bool coversSpan(const QString &path, const QDateTime &from, const QDateTime &to);

// True when every window file of a station and kind is complete in folder.
bool allComplete(const QString &folder, const QString &stationId, const QDate &date, int window, const QString &kind,
    Format format = Format::AsDelivered);

} // namespace WindowFiles
