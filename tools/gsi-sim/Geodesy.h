#pragma once

// Plain geodetic helpers on the GRS80 ellipsoid (identical to WGS84 for our purposes).
namespace GsiSim::Geodesy {

struct Ecef
{
    double x = 0;
    double y = 0;
    double z = 0;
};

struct PlanePosition
{
    double x = 0; // northing in metres
    double y = 0; // easting in metres
    double scale = 0; // point scale factor
};

// Earth-centred coordinates for the APPROX POSITION XYZ of an observation header.
Ecef toEcef(double latDeg, double lonDeg, double height);

// Origin (degrees) of one of the 19 zones of the Japanese plane rectangular system.
bool zoneOrigin(int zone, double *latDeg, double *lonDeg);

// Gauss-Krueger projection into a zone of the plane rectangular system (scale 0.9999).
PlanePosition toPlane(int zone, double latDeg, double lonDeg);

} // namespace GsiSim::Geodesy
