#pragma once

#include "geo/StationPositions.h"

#include <QSet>
#include <QString>
#include <QVector>

class StringGrid;

// How stations found by position reach the selection grid, and which of them the grid
// marks: the bridge between the nearest-station list, the map and the selection grid.
namespace SelectionMarks {

// The selection row that holds the station: by name (letter case ignored), else by the
// last four characters of its number. -1 when none.
int findRow(const StringGrid &selection, const StationPosition &station);

// Puts the station into the selection grid marked "○". A station the catalogue has goes
// through the catalogue copy (same target row, same columns, catalogue row marked); one it
// lacks gets its name and id in a row of its own the same way. A station already in the
// grid is not added twice. Returns the selection row.
int addMarked(const StationPosition &station, StringGrid *catalogue, StringGrid &selection);

// The map's click: a station in the grid has its mark toggled; one not yet there is added
// marked. Returns whether it is marked now.
bool toggle(const StationPosition &station, StringGrid *catalogue, StringGrid &selection);

// Ids of the stations the grid holds, and of those it marks with "○".
struct State
{
    QSet<QString> listed;
    QSet<QString> marked;
};
State state(const StringGrid &selection, const QVector<StationPosition> &stations);

} // namespace SelectionMarks
