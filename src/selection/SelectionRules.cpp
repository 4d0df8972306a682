/*
 * Works on the selection and catalogue grids through their cell texts: lays out the header, sets
 * and clears marks, deletes rows, and copies a catalogue row into the detail grid. Delete and
 * detail both find the station in the catalogue by its name. The grids hold all the state, except
 * for the reading position kept inside the function that markedStations returns.
 */
#include "SelectionRules.h"

#include "core/CommaText.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"

#include <QPointer>

#include <memory>

namespace SelectionRules {

namespace {
using SharedTables::Mark;
// The catalogue keeps its mark in column 1, which in the selection grid is the name column.
constexpr int CatalogueMarkColumn = 1;
} // namespace

void setupGrid(StringGrid &selection)
{
    for (int r = 1; r < selection.rowCount(); ++r)
        selection.setCell(0, r, QString::number(r));
    selection.setRowText(0, QStringLiteral("No,基準点名,番号,選択,X座標,Y座標,標高,緯度,経度,ジオイド高"));
    selection.setColumnWidth(1, 80);
    selection.setColumnWidth(MarkColumn, 40);
    // Columns 7 and 8, 緯度 and 経度, get the extra width; columns past the last heading still get
    // 100.
    for (int c = 4; c < selection.columnCount(); ++c)
        selection.setColumnWidth(c, c == 7 || c == 8 ? 120 : 100);
}

void toggleMark(StringGrid &selection, int column, int row)
{
    if (row < selection.fixedRows() || row >= selection.rowCount())
        return;
    // Clearing does not ask for a station, so a mark left on an emptied row can still be removed.
    // In any other column a marked row just stays marked.
    if (column == MarkColumn && selection.cell(MarkColumn, row) == Mark)
        selection.setCell(MarkColumn, row, QString());
    else if (holdsStation(selection, row))
        selection.setCell(MarkColumn, row, Mark);
}

bool holdsStation(const StringGrid &selection, int row)
{
    return !CommaText::trimControls(selection.cell(NameColumn, row)).isEmpty()
        || !CommaText::trimControls(selection.cell(NumberColumn, row)).isEmpty();
}

int findStation(const StringGrid &catalogue, const QString &name)
{
    const int nameColumn = catalogue.findInRow(0, QStringLiteral("名称"));
    if (nameColumn < 0)
        return -1;
    // Searching from the first station row keeps the header out of reach: a name equal to
    // a header text must never clear or show the header row.
    for (int r = catalogue.fixedRows(); r < catalogue.rowCount(); ++r) {
        if (CommaText::sameText(catalogue.cell(nameColumn, r), name))
            return r;
    }
    return -1;
}

void deleteRow(StringGrid &selection, int row, StringGrid &catalogue)
{
    if (row < selection.fixedRows() || row >= selection.rowCount())
        return;
    // Looked up before the rows move, since the loop overwrites the name in this row.
    const int station = findStation(catalogue, selection.cell(NameColumn, row));
    if (station >= 0)
        catalogue.setCell(CatalogueMarkColumn, station, QString());

    // Rows travel as comma text, so empty cells of moved rows come back as single blanks;
    // the row below the last one reads as a row of empty cells.
    for (int k = row; k < selection.rowCount(); ++k) {
        selection.setRowText(k, selection.rowText(k + 1));
        // The copied text brings its old number along: after deleting row 3, the former row 4
        // arrives with "4" and is set back to "3".
        selection.setCell(0, k, QString::number(k));
    }
}

std::optional<QString> showDetail(
    const StringGrid &selection, int row, const QString &shownName, const StringGrid &catalogue, StringGrid &detail)
{
    const QString name = CommaText::trimControls(selection.cell(NameColumn, row));
    // An empty row with nothing shown also ends here, before any lookup.
    if (name == CommaText::trimControls(shownName))
        return std::nullopt;
    const int station = findStation(catalogue, name);
    if (station < 0)
        return std::nullopt;
    detail.setColumnText(1, catalogue.rowText(station));
    return name;
}

std::function<std::optional<StationRef>()> markedStations(const StringGrid *selection)
{
    // Shared, because std::function may be copied and every copy must go on from the same
    // position. With marks in rows 2 and 5, the first call returns row 2 and stores 3, the second
    // returns row 5 and stores 6.
    auto nextRow = std::make_shared<int>(1);
    return [grid = QPointer<const StringGrid>(selection), nextRow]() -> std::optional<StationRef> {
        if (!grid)
            return std::nullopt;
        int row = *nextRow;
        while (row < grid->rowCount() && grid->cell(MarkColumn, row) != Mark)
            ++row;
        // The position stays put when nothing is found, so a row marked later at or after it is
        // still handed out by another call.
        if (row >= grid->rowCount())
            return std::nullopt;
        *nextRow = row + 1;
        return StationRef { grid->cell(NumberColumn, row).right(4), grid->cell(NameColumn, row) };
    };
}

} // namespace SelectionRules
