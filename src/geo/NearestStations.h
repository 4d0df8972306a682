#pragma once

#include "geo/ObservationWindow.h"
#include "geo/RoverFile.h"
#include "geo/StationPositions.h"

#include <QString>
#include <QVector>

#include <optional>

class StringGrid;

// The reference stations nearest to a site, and the plan a rover file gives: its
// position, the stations around it, the day and the time window.
namespace NearestStations {

inline constexpr int DefaultCount = 4;

struct Neighbour
{
    StationPosition station;
    double kilometres = 0;
    double azimuth = 0; // from the site to the station, degrees clockwise from north
};

// The count stations nearest to site (geodesic distance on GRS80), nearest first; equal
// distances keep the stations' order.
QVector<Neighbour> nearest(const QVector<StationPosition> &stations, const Geodesy::LatLon &site, int count);

// "北", "北北東", … "北北西": one of sixteen points for an azimuth.
QString directionName(double azimuth);

struct RoverPlan
{
    RoverFile::Info rover;
    ObservationWindow::Choice choice;
};

struct RoverResult
{
    std::optional<RoverPlan> plan;
    QString error;
};

// Reads the rover file and chooses day and window. A position outside Japan is refused.
RoverResult planFromRover(const QString &path);

// What the command line's --near LAT,LON[:N] and --rover FILE[:N] stand for: the station
// ids to fetch and, for a rover, the day and window. error is set (Japanese) when the
// option cannot be used; then nothing else is.
struct Target
{
    QVector<Neighbour> stations;
    std::optional<QDate> date;
    std::optional<int> window;
    QString note; // the window's reason, for the log
    QString error;
};
Target resolveNear(const QString &optionValue, const StringGrid *catalogue = nullptr);
Target resolveRover(const QString &optionValue, const StringGrid *catalogue = nullptr);

} // namespace NearestStations
