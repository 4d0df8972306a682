#pragma once

#include <QString>
#include <QStringList>

class StringGrid;

// The catalogue view's rules over the grids: the prefecture filter, show all, and the copy
// of a station into the selection grid. Visibility is only the rows' hidden flags; the
// filter never changes a cell.
namespace CatalogueView {

// The words of a filter box: trimmed of blanks and control characters at both ends, with
// "、", "-" and "－" taken as commas, then split as comma text. Ordinary spaces separate
// words, the full-width space does not. An empty box gives no words.
QStringList filterWords(const QString &boxText);

// Shows exactly the rows below the header whose cell in prefectureColumn contains one of
// the words (case-sensitive substring; an empty word matches nothing) and hides all others.
// No words: nothing changes. The header row is never touched. Returns whether it ran.
bool applyFilter(StringGrid &catalogue, int prefectureColumn, const QStringList &words);

// Shows every row, the header row included.
void showAll(StringGrid &catalogue);

// Header texts looked up in the catalogue's live header row, one per selection column 0-9.
const QStringList &copyMapping();

// Copies the station of the catalogue row into the selection grid and marks the catalogue
// row with "○". The target is the selection row that already names the station, else the
// row after the last named row (the grid grows by one row when that lies past its end).
// Columns whose header the catalogue lacks keep their contents; the download mark (column
// 3) is never written. Returns the target row, or -1 when the catalogue row names no
// station (nothing copied). Throws Error when the header row has no "名称" column.
int copyToSelection(StringGrid &catalogue, int catalogueRow, StringGrid &selection);

} // namespace CatalogueView
