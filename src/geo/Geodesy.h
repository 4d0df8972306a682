#pragma once

// Geodesy on the GRS80 ellipsoid of JGD2011: distances and azimuths between stations,
// geocentric XYZ as written in observation file headers, and the 19 plane rectangular
// coordinate systems of Japan. Angles are decimal degrees, lengths metres.
namespace Geodesy {

struct LatLon
{
    double lat = 0;
    double lon = 0;
};

struct Geographic
{
    double lat = 0;
    double lon = 0;
    double height = 0; // above the ellipsoid
};

struct Xyz
{
    double x = 0;
    double y = 0;
    double z = 0;
};

struct DistanceAzimuth
{
    double metres = 0;
    double azimuth = 0; // forward azimuth at the first point, clockwise from north, 0 to 360
};

struct PlanePoint
{
    double x = 0; // northing from the zone origin
    double y = 0; // easting from the zone origin
    double convergence = 0; // meridian convergence (degrees)
    double scale = 0; // point scale factor
};

inline constexpr int PlaneZoneCount = 19;

// Shortest path on the ellipsoid between two points.
DistanceAzimuth inverse(const LatLon &from, const LatLon &to);
// The point metres away from from along the geodesic leaving it at azimuth (clockwise
// from north): the rings of the map.
LatLon direct(const LatLon &from, double azimuth, double metres);

Xyz toXyz(const Geographic &point);
Geographic fromXyz(const Xyz &point);

// Origin of plane rectangular zone 1 to 19; zone out of range gives false.
bool planeOrigin(int zone, LatLon *origin);

// Transverse Mercator with scale 0.9999 at the zone's central meridian. Both throw nothing;
// a zone out of range gives false.
bool toPlane(int zone, const LatLon &point, PlanePoint *plane);
bool fromPlane(int zone, double x, double y, LatLon *point);

} // namespace Geodesy
