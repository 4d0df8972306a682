#pragma once

#include "core/DownloadTypes.h"

#include <QString>

#include <functional>
#include <optional>

class StringGrid;

// The selection grid's rules: its layout, the download mark, the one-row delete and the
// detail pane's lookup in the catalogue. Rows are grid rows (row 0 is the header).
namespace SelectionRules {

// The grid's size: a header row and 100 stations, 14 columns.
inline constexpr int ColumnCount = 14;
inline constexpr int RowCount = 101;

inline constexpr int NameColumn = 1;
inline constexpr int NumberColumn = 2;
inline constexpr int MarkColumn = 3;

// The marked rows of the selection grid as a download run asks for them: each call reads
// the grid on from the row after the last one handed out, so marks changed and rows
// deleted meanwhile take effect. The station id is the last four characters of the
// number. Nothing once the grid is gone or no marked row is left.
std::function<std::optional<StationRef>()> markedStations(const StringGrid *selection);

// Row numbers in column 0, the header row and the column widths of a fresh selection grid.
void setupGrid(StringGrid &selection);

// Sets the mark of the row; clears it instead when the toggle happens in the mark column
// on a marked row. Only the exact text "○" counts as a mark. A row without a station (no
// name and no number) is never marked: the run would only fail on it.
void toggleMark(StringGrid &selection, int column, int row);
// Whether the row holds a station: a name or a number beyond blanks.
bool holdsStation(const StringGrid &selection, int row);

// The first catalogue row below the header whose "名称" cell equals name (letter case
// ignored), hidden rows included; -1 when there is none or the catalogue has no "名称".
int findStation(const StringGrid &catalogue, const QString &name);

// Deletes the row: later rows move up one as comma text and are renumbered, the last row
// is left with its number and blanks, and the station's "○" in the catalogue is cleared.
void deleteRow(StringGrid &selection, int row, StringGrid &catalogue);

// Fills the detail grid's column 1 with the catalogue row of the station in the selection
// row, unless shownName (trimmed) already names it. Returns the name now shown, or nothing
// when the pane stays as it was (same station, or not in the catalogue).
std::optional<QString> showDetail(
    const StringGrid &selection, int row, const QString &shownName, const StringGrid &catalogue, StringGrid &detail);

} // namespace SelectionRules
