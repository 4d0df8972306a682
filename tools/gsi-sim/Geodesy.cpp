/*
 * Converts latitude and longitude in degrees to Earth-centred coordinates, and to northing,
 * easting and scale in a Japanese plane zone. For the plane, toPlane() looks up the zone origin,
 * projects the point and the origin's latitude with krueger(), and takes the difference of the two
 * northings. krueger() itself works in radians and without the 0.9999 factor, which toPlane()
 * applies at the end. Nothing is stored between calls.
 */
#include "Geodesy.h"

#include <cmath>

namespace GsiSim::Geodesy {

namespace {

constexpr double kA = 6378137.0;
constexpr double kF = 1.0 / 298.257222101;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct ZoneOrigin
{
    double lat;
    double lon;
};

// Degrees and minutes of the official zone origins, zone I first.
constexpr ZoneOrigin kZones[19] = {
    { 33, 129 + 30 / 60.0 },
    { 33, 131 },
    { 36, 132 + 10 / 60.0 },
    { 33, 133 + 30 / 60.0 },
    { 36, 134 + 20 / 60.0 },
    { 36, 136 },
    { 36, 137 + 10 / 60.0 },
    { 36, 138 + 30 / 60.0 },
    { 36, 139 + 50 / 60.0 },
    { 40, 140 + 50 / 60.0 },
    { 44, 140 + 15 / 60.0 },
    { 44, 142 + 15 / 60.0 },
    { 44, 144 + 15 / 60.0 },
    { 26, 142 },
    { 26, 127 + 30 / 60.0 },
    { 26, 124 },
    { 26, 131 },
    { 20, 136 },
    { 26, 154 },
};

// Krueger series: returns northing and easting relative to the central meridian and equator.
void krueger(double lat, double dLon, double *north, double *east, double *scale)
{
    // The third flattening, about 0.00168. The series below run in its powers, and are so small by
    // the third that three terms are enough.
    const double n = kF / (2 - kF);
    const double bigA = kA / (1 + n) * (1 + n * n / 4 + n * n * n * n / 64);
    const double alpha[3]
        = { n / 2 - 2 * n * n / 3 + 5 * n * n * n / 16, 13 * n * n / 48 - 3 * n * n * n / 5, 61 * n * n * n / 240 };
    // This equals the first eccentricity of the ellipsoid.
    const double k = 2 * std::sqrt(n) / (1 + n);
    const double s = std::sin(lat);
    // Tangent of the conformal latitude. On the central meridian (dLon 0), eta becomes 0, so the
    // easting is 0 too.
    const double t = std::sinh(std::atanh(s) - k * std::atanh(k * s));
    const double tBar = std::sqrt(1 + t * t);
    const double xi = std::atan2(t, std::cos(dLon));
    const double eta = std::atanh(std::sin(dLon) / tBar);

    double sumX = xi;
    double sumY = eta;
    // sigma and tau collect the derivatives of the two sums, which the scale factor needs.
    double sigma = 1;
    double tau = 0;
    for (int j = 1; j <= 3; ++j) {
        const double a = alpha[j - 1];
        sumX += a * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
        sumY += a * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
        sigma += 2 * j * a * std::cos(2 * j * xi) * std::cosh(2 * j * eta);
        tau += 2 * j * a * std::sin(2 * j * xi) * std::sinh(2 * j * eta);
    }
    *north = bigA * sumX;
    *east = bigA * sumY;
    if (scale) {
        const double q = (1 - n) / (1 + n) * std::tan(lat);
        const double c = std::cos(dLon);
        *scale = bigA / kA * std::sqrt((1 + q * q) * (sigma * sigma + tau * tau) / (t * t + c * c));
    }
}

} // namespace

Ecef toEcef(double latDeg, double lonDeg, double height)
{
    const double e2 = kF * (2 - kF);
    const double lat = latDeg * kDeg;
    const double lon = lonDeg * kDeg;
    const double s = std::sin(lat);
    // Radius of curvature in the prime vertical; at the equator it equals kA.
    const double bigN = kA / std::sqrt(1 - e2 * s * s);
    return { (bigN + height) * std::cos(lat) * std::cos(lon), (bigN + height) * std::cos(lat) * std::sin(lon),
        (bigN * (1 - e2) + height) * s };
}

bool zoneOrigin(int zone, double *latDeg, double *lonDeg)
{
    // Zones count from 1, the array from 0. On failure the outputs are left untouched.
    if (zone < 1 || zone > 19)
        return false;
    *latDeg = kZones[zone - 1].lat;
    *lonDeg = kZones[zone - 1].lon;
    return true;
}

PlanePosition toPlane(int zone, double latDeg, double lonDeg)
{
    constexpr double m0 = 0.9999;
    double lat0 = 0;
    double lon0 = 0;
    // An unknown zone gives all zeros; its scale of 0 tells it from a real position.
    if (!zoneOrigin(zone, &lat0, &lon0))
        return {};
    double north = 0;
    double east = 0;
    double scale = 0;
    krueger(latDeg * kDeg, (lonDeg - lon0) * kDeg, &north, &east, &scale);
    double originNorth = 0;
    double originEast = 0;
    // Distance from the equator to the zone origin. Subtracting it makes the origin itself come
    // out as (0, 0).
    krueger(lat0 * kDeg, 0, &originNorth, &originEast, nullptr);
    return { m0 * (north - originNorth), m0 * east, m0 * scale };
}

} // namespace GsiSim::Geodesy
