/*
 * Checks the selection rules directly on StringGrid objects, without a window: laying out the
 * grid, toggling marks, deleting rows and filling the detail pane. Each test builds its own
 * Fixture, so no change carries over to the next. The rules link the grids by station name and not
 * by row number, which is why the fixture puts a station in different rows of the selection and
 * the catalogue.
 */
#include "selection/SelectionRules.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"

#include <QTest>

namespace {

// The catalogue column with the station name, and also the row of the detail grid where that name
// appears.
constexpr int Name = 23;

// A selection grid as start-up lays it out, stations A to E in rows 1 to 5, and a catalogue
// that holds them (marked as copied) below a station of its own.
struct Fixture
{
    // Row 0 is the header, which leaves rows 1 to 100 for stations.
    StringGrid selection { 14, 101, 1, 1 };
    // Row 0 is the header, row 1 holds Z, rows 2 to 6 hold A to E, and row 7 stays empty;
    // showDetailOfEmptyRow() relies on that last one.
    StringGrid catalogue { 40, 8, 1, 1 };
    // One row for each catalogue column: labels in column 0, the station's values in column 1.
    StringGrid detail { 2, 40, 1, 0 };

    Fixture()
    {
        SelectionRules::setupGrid(selection);
        const QStringList &names = SharedTables::catalogueColumnNames();
        for (int i = 0; i < names.size(); ++i)
            catalogue.setCell(i, 0, names.at(i));
        const QStringList stations { u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs, u"E"_qs };
        // C, at i = 2, goes to selection row 3 with number 95022 and to catalogue row 4.
        for (int i = 0; i < stations.size(); ++i) {
            selection.setCell(1, i + 1, stations.at(i));
            selection.setCell(2, i + 1, u"9502%1"_qs.arg(i));
            catalogue.setCell(0, i + 2, QString::number(i + 2));
            catalogue.setCell(1, i + 2, u"○"_qs);
            catalogue.setCell(Name, i + 2, stations.at(i));
        }
        // Shifts the catalogue by one row, so a rule that reused the selection's row number there
        // would hit the wrong station.
        catalogue.setCell(Name, 1, u"Z"_qs);
    }
};

} // namespace

class TestSelectionRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setupGrid();
    void toggleMark_data();
    void toggleMark();
    void deleteMiddleRow();
    void deleteLastRow();
    void showDetail();
    void showDetailSkipsShownStation();
    void showDetailOfEmptyRow();
};

void TestSelectionRules::setupGrid()
{
    Fixture f;
    QCOMPARE(f.selection.rowCells(0).mid(0, 11),
        (QStringList { u"No"_qs, u"基準点名"_qs, u"番号"_qs, u"選択"_qs, u"X座標"_qs, u"Y座標"_qs, u"標高"_qs,
            u"緯度"_qs, u"経度"_qs, u"ジオイド高"_qs, QString() }));
    QCOMPARE(f.selection.cell(0, 100), u"100"_qs);
    QList<int> widths;
    for (int c = 0; c < 14; ++c)
        widths.append(f.selection.columnWidth(c));
    // Columns 0 and 2 keep the default width, so it is read from the grid and not written out as a
    // number.
    const int d = f.selection.defaultColumnWidth();
    QCOMPARE(widths, (QList<int> { d, 80, d, 40, 100, 100, 100, 120, 120, 100, 100, 100, 100, 100 }));
}

void TestSelectionRules::toggleMark_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString n = u"相馬"_qs;
    const QString id = u"940001"_qs;
    QTest::newRow("mark column clears a mark") << 3 << n << id << u"○"_qs << QString();
    QTest::newRow("mark column sets a mark") << 3 << n << id << QString() << u"○"_qs;
    // A mark with a blank before it does not count as set, so the toggle writes the exact mark
    // where it would otherwise have cleared it.
    QTest::newRow("only the exact mark counts") << 3 << n << id << u" ○"_qs << u"○"_qs;
    QTest::newRow("other column keeps a mark") << 5 << n << id << u"○"_qs << u"○"_qs;
    QTest::newRow("other column sets a mark") << 1 << n << id << u" "_qs << u"○"_qs;
    QTest::newRow("number column sets a mark") << 0 << n << id << QString() << u"○"_qs;
    QTest::newRow("a number alone is a station") << 3 << QString() << u"0223"_qs << QString() << u"○"_qs;
    QTest::newRow("empty row is not marked") << 2 << QString() << QString() << QString() << QString();
    // The row is left exactly as it was: its blanks are not turned into empty strings.
    QTest::newRow("row of blanks is not marked") << 3 << u" "_qs << u" "_qs << u" "_qs << u" "_qs;
    // Setting a mark needs a name or a number in the row, clearing one does not.
    QTest::newRow("a stray mark on an empty row clears") << 3 << QString() << QString() << u"○"_qs << QString();
}

void TestSelectionRules::toggleMark()
{
    QFETCH(int, column);
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Fixture f;
    // Row 7 lies below stations A to E, so name, number and mark are exactly what the data row
    // gives.
    f.selection.setCell(1, 7, name);
    f.selection.setCell(2, 7, number);
    f.selection.setCell(3, 7, before);
    SelectionRules::toggleMark(f.selection, column, 7);
    QCOMPARE(f.selection.cell(3, 7), after);
    QCOMPARE(f.selection.cell(3, 0), u"選択"_qs);
}

void TestSelectionRules::deleteMiddleRow()
{
    Fixture f;
    // Marks D, the row below the deleted one, to see the mark travel with it.
    f.selection.setCell(3, 4, u"○"_qs);
    SelectionRules::deleteRow(f.selection, 3, f.catalogue);

    QCOMPARE(f.selection.cell(1, 3), u"D"_qs);
    QCOMPARE(f.selection.cell(3, 3), u"○"_qs); // the mark moves with its row
    QCOMPARE(f.selection.cell(1, 4), u"E"_qs);
    QCOMPARE(f.selection.cell(2, 4), u"95024"_qs);
    // Four stations remain in rows 1 to 4; from there down each name is a single blank.
    for (int r = 5; r <= 100; ++r)
        QCOMPARE(f.selection.cell(1, r), u" "_qs);
    // Row numbers belong to the position, so they must not move up with the stations.
    for (int r = 1; r <= 100; ++r)
        QCOMPARE(f.selection.cell(0, r), QString::number(r));
    QCOMPARE(f.selection.cell(1, 2), u"B"_qs);
    // C's copy mark is cleared; the others keep theirs, the header is untouched.
    QCOMPARE(f.catalogue.cell(1, 4), QString());
    QCOMPARE(f.catalogue.cell(1, 3), u"○"_qs);
    QCOMPARE(f.catalogue.cell(1, 5), u"○"_qs);
    QCOMPARE(f.catalogue.cell(1, 0), u"選択"_qs);
}

void TestSelectionRules::deleteLastRow()
{
    Fixture f;
    // The last row has none below it to move up, so it can only be blanked. Its name is not in the
    // catalogue, so there is no copy mark to clear.
    f.selection.setRowText(100, u"100,Last,1,○,x"_qs);
    const QString row99 = f.selection.rowText(99);
    SelectionRules::deleteRow(f.selection, 100, f.catalogue);
    // All 14 cells become blanks, except that the row keeps its number.
    QStringList expected(14, u" "_qs);
    expected[0] = u"100"_qs;
    QCOMPARE(f.selection.rowCells(100), expected);
    QCOMPARE(f.selection.rowText(99), row99);
    QCOMPARE(f.selection.rowCount(), 101);
}

void TestSelectionRules::showDetail()
{
    Fixture f;
    f.catalogue.setRowHidden(5, true); // a prefecture filter hides D
    f.catalogue.setCell(20, 5, u"千葉県"_qs);
    // Selection row 4 is D and the pane is said to show A, so D is looked up and found in
    // catalogue row 5. The returned name is the station now shown; nullopt means the pane was not
    // changed.
    const auto shown = SelectionRules::showDetail(f.selection, 4, u"A"_qs, f.catalogue, f.detail);
    QCOMPARE(shown, std::optional<QString>(u"D"_qs));
    QCOMPARE(f.detail.cell(1, Name), u"D"_qs);
    QCOMPARE(f.detail.cell(1, 20), u"千葉県"_qs);
    // An empty catalogue cell arrives in the pane as a single blank.
    QCOMPARE(f.detail.cell(1, 2), u" "_qs);
    QCOMPARE(f.detail.cell(0, Name), QString()); // labels are not this rule's

    // A station the catalogue lacks leaves the pane as it was.
    f.selection.setCell(1, 6, u"unknown"_qs);
    QCOMPARE(SelectionRules::showDetail(f.selection, 6, u"D"_qs, f.catalogue, f.detail), std::nullopt);
    QCOMPARE(f.detail.cell(1, Name), u"D"_qs);
}

void TestSelectionRules::showDetailSkipsShownStation()
{
    Fixture f;
    // Any lookup that went ahead would overwrite this text, so its survival shows that none did.
    f.detail.setCell(1, Name, u"typed by the user"_qs);
    f.selection.setCell(1, 2, u" B "_qs);
    // Blanks around a name do not count: " B " in the grid and "B\t" as the shown name are the
    // same station.
    QCOMPARE(SelectionRules::showDetail(f.selection, 2, u"B\t"_qs, f.catalogue, f.detail), std::nullopt);
    QCOMPARE(f.detail.cell(1, Name), u"typed by the user"_qs);
}

void TestSelectionRules::showDetailOfEmptyRow()
{
    // An empty selection row finds a catalogue row with an empty name, if any.
    Fixture f;
    // Catalogue row 7 is the first without a name and matches. The result is an optional holding
    // an empty name, which differs from nullopt.
    QCOMPARE(
        SelectionRules::showDetail(f.selection, 9, u"A"_qs, f.catalogue, f.detail), std::optional<QString>(QString()));
    QCOMPARE(f.detail.cell(1, 0), u" "_qs);

    // A catalogue of a header and one named station has no nameless row, so the same request finds
    // nothing.
    StringGrid full(40, 2, 1, 1);
    full.setCell(Name, 0, u"名称"_qs);
    full.setCell(Name, 1, u"A"_qs);
    QCOMPARE(SelectionRules::showDetail(f.selection, 9, u"A"_qs, full, f.detail), std::nullopt);
}

QTEST_GUILESS_MAIN(TestSelectionRules)
#include "tst_selectionrules.moc"
