#pragma once

#include "geo/Geodesy.h"

#include <QString>

#include <optional>

// The ways a surveyor gives the site: latitude and longitude in decimal degrees or in
// degrees, minutes and seconds as they are written by hand, or a plane rectangular zone
// with X and Y. Every reader returns either a position or a Japanese message.
namespace SiteInput {

struct Result
{
    std::optional<Geodesy::LatLon> position;
    QString error;
};

// One angle: "35.658099", "35°39′29″.1572", "35°39'29.1572\"", "35度39分29.1572秒",
// "35 39 29.1572", "35:39:29.1572", "N35°39′29″", "北緯35度…", and the packed
// "353929.1572" (DDMMSS.sss, DDDMMSS.sss for longitudes). Full-width digits are accepted.
std::optional<double> parseAngle(const QString &text);

// Latitude and longitude boxes. The position must lie in and around Japan.
Result fromLatLon(const QString &latitude, const QString &longitude);

// "LAT,LON" as one text (the command line's --point).
Result fromPointText(const QString &text);

// Zone 1 to 19 (also "IX", "第9系", "９"), X northing and Y easting in metres.
Result fromPlane(const QString &zone, const QString &x, const QString &y);

// "ZONE,X,Y" as one text (the command line's --plane).
Result fromPlaneText(const QString &text);

// Whether the point lies in the area the reference stations cover (with a margin for
// remote islands): 20°–46° N, 122°–154° E.
bool insideJapan(const Geodesy::LatLon &point);

// "35°39′29.1572″" with the given decimals of seconds.
QString formatDms(double degrees, int secondDecimals = 4);

} // namespace SiteInput
