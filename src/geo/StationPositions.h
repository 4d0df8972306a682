#pragma once

#include "geo/Geodesy.h"

#include <QHash>
#include <QString>
#include <QVector>

class StringGrid;

// Where the reference stations are. The built-in table ships with the program (GEONET
// positions converted at build time); the catalogue's own 緯度/経度, where an import or a
// lookup filled them, take precedence. The table is kept apart from the catalogue, so the
// catalogue file keeps its format.
struct StationPosition
{
    QString id; // last four characters of the station number, e.g. "0759"
    QString name; // the catalogue's 名称 where the catalogue has the station, else the built-in name
    Geodesy::LatLon position;
    int catalogueRow = -1; // grid row of the station in the catalogue, or -1
    bool fromCatalogue = false; // position read from the catalogue's 緯度/経度
};

class StationPositions
{
public:
    // The table compiled into the program.
    static const StationPositions &builtIn();
    // Reads the build step's table: id, latitude, longitude, height, name; tab-separated.
    static StationPositions fromTable(const QByteArray &utf8);

    const QVector<StationPosition> &stations() const { return m_stations; }
    // The station with the 4-character id (letter case ignored), or nullptr.
    const StationPosition *find(const QString &id) const;

private:
    QVector<StationPosition> m_stations;
    QHash<QString, int> m_index;
};

// The built-in stations merged with the catalogue grid: a catalogue row whose number
// (局番 or 局番号) ends in a known id lends the station its name and row, and its 緯度/経度
// where they can be read; catalogue rows of unknown ids with readable 緯度/経度 are added.
QVector<StationPosition> stationsWithCatalogue(const StationPositions &table, const StringGrid *catalogue);

// The 4-character id of a station number: its last four characters, trimmed.
QString stationIdOf(const QString &number);
