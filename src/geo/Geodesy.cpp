#include "Geodesy.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/TransverseMercator.hpp>

#include <array>
#include <cmath>

namespace Geodesy {

namespace {

// GRS80, the ellipsoid of JGD2000 and JGD2011.
constexpr double A = 6378137.0;
constexpr double F = 1.0 / 298.257222101;
constexpr double PlaneScale = 0.9999;

const GeographicLib::Geodesic &geodesic()
{
    static const GeographicLib::Geodesic g(A, F);
    return g;
}

const GeographicLib::Geocentric &geocentric()
{
    static const GeographicLib::Geocentric g(A, F);
    return g;
}

const GeographicLib::TransverseMercator &planeProjection()
{
    static const GeographicLib::TransverseMercator tm(A, F, PlaneScale);
    return tm;
}

struct Origin
{
    int latDeg;
    int latMin;
    int lonDeg;
    int lonMin;
};

// The zone origins of the plane rectangular systems as the Ministry's notice gives them.
constexpr std::array<Origin, PlaneZoneCount> Origins = { {
    { 33, 0, 129, 30 }, // I
    { 33, 0, 131, 0 }, // II
    { 36, 0, 132, 10 }, // III
    { 33, 0, 133, 30 }, // IV
    { 36, 0, 134, 20 }, // V
    { 36, 0, 136, 0 }, // VI
    { 36, 0, 137, 10 }, // VII
    { 36, 0, 138, 30 }, // VIII
    { 36, 0, 139, 50 }, // IX
    { 40, 0, 140, 50 }, // X
    { 44, 0, 140, 15 }, // XI
    { 44, 0, 142, 15 }, // XII
    { 44, 0, 144, 15 }, // XIII
    { 26, 0, 142, 0 }, // XIV
    { 26, 0, 127, 30 }, // XV
    { 26, 0, 124, 0 }, // XVI
    { 26, 0, 131, 0 }, // XVII
    { 20, 0, 136, 0 }, // XVIII
    { 26, 0, 154, 0 }, // XIX
} };

} // namespace

DistanceAzimuth inverse(const LatLon &from, const LatLon &to)
{
    double s12 = 0;
    double azi1 = 0;
    double azi2 = 0;
    geodesic().Inverse(from.lat, from.lon, to.lat, to.lon, s12, azi1, azi2);
    if (azi1 < 0)
        azi1 += 360.0;
    return { s12, azi1 };
}

LatLon direct(const LatLon &from, double azimuth, double metres)
{
    LatLon to;
    geodesic().Direct(from.lat, from.lon, azimuth, metres, to.lat, to.lon);
    return to;
}

Xyz toXyz(const Geographic &point)
{
    Xyz xyz;
    geocentric().Forward(point.lat, point.lon, point.height, xyz.x, xyz.y, xyz.z);
    return xyz;
}

Geographic fromXyz(const Xyz &point)
{
    Geographic g;
    geocentric().Reverse(point.x, point.y, point.z, g.lat, g.lon, g.height);
    return g;
}

bool planeOrigin(int zone, LatLon *origin)
{
    if (zone < 1 || zone > PlaneZoneCount)
        return false;
    const Origin &o = Origins.at(size_t(zone - 1));
    origin->lat = o.latDeg + o.latMin / 60.0;
    origin->lon = o.lonDeg + o.lonMin / 60.0;
    return true;
}

bool toPlane(int zone, const LatLon &point, PlanePoint *plane)
{
    LatLon origin;
    if (!planeOrigin(zone, &origin))
        return false;
    // The projection measures northing from the equator; the zone's X counts from the
    // origin's parallel, so subtract the northing of the origin itself.
    double e = 0;
    double n0 = 0;
    planeProjection().Forward(origin.lon, origin.lat, origin.lon, e, n0);
    double n = 0;
    planeProjection().Forward(origin.lon, point.lat, point.lon, e, n, plane->convergence, plane->scale);
    plane->x = n - n0;
    plane->y = e;
    return true;
}

bool fromPlane(int zone, double x, double y, LatLon *point)
{
    LatLon origin;
    if (!planeOrigin(zone, &origin))
        return false;
    double e = 0;
    double n0 = 0;
    planeProjection().Forward(origin.lon, origin.lat, origin.lon, e, n0);
    planeProjection().Reverse(origin.lon, y, x + n0, point->lat, point->lon);
    return true;
}

} // namespace Geodesy
