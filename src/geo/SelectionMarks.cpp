/*
 * Matches positioned stations with rows of the selection grid, adds those that have no row, and
 * reports which are listed and marked. Matching tries the name first and the station id taken from
 * the number second, both when a single row is sought and when the whole grid is summed up. A
 * toggle looks for the row and hands over to the adding path when there is none. The grids hold
 * all the state; nothing is kept here between calls.
 */
#include "SelectionMarks.h"

#include "catalogue/CatalogueView.h"
#include "selection/SelectionRules.h"
#include "core/CommaText.h"
#include "core/StringGrid.h"

#include <QHash>

namespace SelectionMarks {

namespace {

constexpr int NumberColumn = 2;
const QString Mark = QStringLiteral("○");

// Same target rule as the catalogue copy: the row after the last named row, growing the
// grid when that lies past its end.
int rowForNewStation(StringGrid &selection)
{
    // The search runs upward from the bottom, so a blank row between named ones is not reused:
    // names in rows 1 and 3 give target 4. With no names at all the first row below the fixed ones
    // is taken.
    int target = selection.fixedRows();
    for (int r = selection.rowCount() - 1; r >= selection.fixedRows(); --r) {
        if (!CommaText::trimControls(selection.cell(SelectionRules::NameColumn, r)).isEmpty()) {
            target = r + 1;
            break;
        }
    }
    if (target >= selection.rowCount()) {
        selection.setRowCount(target + 1);
        selection.setCell(0, target, QString::number(target));
    }
    return target;
}

// Guards each use of catalogueRow as an index: a null catalogue, a row of -1 or a row past the end
// all count as "not in the catalogue".
bool catalogueHasRow(const StringGrid *catalogue, const StationPosition &station)
{
    return catalogue && station.catalogueRow >= catalogue->fixedRows() && station.catalogueRow < catalogue->rowCount();
}

} // namespace

int findRow(const StringGrid &selection, const StationPosition &station)
{
    for (int r = selection.fixedRows(); r < selection.rowCount(); ++r) {
        if (CommaText::sameText(selection.cell(SelectionRules::NameColumn, r), station.name))
            return r;
    }
    // Numbers are tried after every name has failed, so a name match further down wins over a
    // number match higher up.
    for (int r = selection.fixedRows(); r < selection.rowCount(); ++r) {
        const QString number = CommaText::trimControls(selection.cell(NumberColumn, r));
        if (number.size() >= 4 && stationIdOf(number) == station.id.toUpper())
            return r;
    }
    return -1;
}

int addMarked(const StationPosition &station, StringGrid *catalogue, StringGrid &selection)
{
    int row = findRow(selection, station);
    if (row < 0 && catalogueHasRow(catalogue, station))
        row = CatalogueView::copyToSelection(*catalogue, station.catalogueRow, selection);
    // Still negative when the catalogue lacks the station or the copy gave no row; the station
    // then gets a row holding just its name and id.
    if (row < 0) {
        row = rowForNewStation(selection);
        selection.setCell(SelectionRules::NameColumn, row, station.name);
        selection.setCell(NumberColumn, row, station.id);
    } else if (catalogueHasRow(catalogue, station)) {
        // Already listed: the catalogue row shows the station as chosen, as a copy would.
        catalogue->setCell(1, station.catalogueRow, Mark);
    }
    SelectionRules::toggleMark(selection, SelectionRules::NameColumn, row);
    return row;
}

bool toggle(const StationPosition &station, StringGrid *catalogue, StringGrid &selection)
{
    const int row = findRow(selection, station);
    if (row < 0) {
        addMarked(station, catalogue, selection);
        return true;
    }
    SelectionRules::toggleMark(selection, SelectionRules::MarkColumn, row);
    return selection.cell(SelectionRules::MarkColumn, row) == Mark;
}

State state(const StringGrid &selection, const QVector<StationPosition> &stations)
{
    QHash<QString, QString> idByName;
    QSet<QString> knownIds;
    for (const StationPosition &s : stations) {
        // Keys are case-folded to match the lookup below; of two stations with the same name, the
        // later one's id is kept.
        idByName.insert(s.name.toCaseFolded(), s.id);
        knownIds.insert(s.id.toUpper());
    }
    State st;
    for (int r = selection.fixedRows(); r < selection.rowCount(); ++r) {
        const QString name = CommaText::trimControls(selection.cell(SelectionRules::NameColumn, r));
        const QString number = CommaText::trimControls(selection.cell(NumberColumn, r));
        QString id = idByName.value(name.toCaseFolded());
        if (id.isEmpty() && number.size() >= 4 && knownIds.contains(stationIdOf(number)))
            id = stationIdOf(number);
        // A row without a name is left out even if its number is known.
        if (id.isEmpty() || name.isEmpty())
            continue;
        st.listed.insert(id);
        if (selection.cell(SelectionRules::MarkColumn, r) == Mark)
            st.marked.insert(id);
    }
    return st;
}

} // namespace SelectionMarks
