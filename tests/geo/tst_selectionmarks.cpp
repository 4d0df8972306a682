// Stations found by position entering the selection grid, and the marks the map reads.
#include "geo/SelectionMarks.h"
#include "selection/SelectionRules.h"
#include "core/StringGrid.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A catalogue with the import's header: 選択 (column 1), 局番号, 名称.
struct Grids
{
    StringGrid catalogue { 29, 3, 1, 1 };
    StringGrid selection { 10, 3, 1, 1 };
    Grids()
    {
        catalogue.setCell(1, 0, u"選択"_s);
        catalogue.setCell(22, 0, u"局番号"_s);
        catalogue.setCell(23, 0, u"名称"_s);
        catalogue.setCell(22, 1, u"930759"_s);
        catalogue.setCell(23, 1, u"三浦2"_s);
        SelectionRules::setupGrid(selection);
    }
};

StationPosition inCatalogue() { return { u"0759"_s, u"三浦2"_s, { 35.16, 139.61 }, 1, false }; }

StationPosition notInCatalogue() { return { u"3067"_s, u"横須賀"_s, { 35.27, 139.67 }, -1, false }; }

int namedRows(const StringGrid &selection)
{
    int n = 0;
    for (int r = 1; r < selection.rowCount(); ++r)
        n += selection.cell(1, r).trimmed().isEmpty() ? 0 : 1;
    return n;
}

} // namespace

class TestSelectionMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addsThroughTheCatalogueCopy();
    void addsStationsTheCatalogueLacks();
    void neverTwice();
    void toggleFollowsTheMark();
    void stateReadsTheGrid();
};

void TestSelectionMarks::addsThroughTheCatalogueCopy()
{
    Grids g;
    QCOMPARE(SelectionMarks::addMarked(inCatalogue(), &g.catalogue, g.selection), 1);
    QCOMPARE(g.selection.cell(1, 1), u"三浦2"_s);
    QCOMPARE(g.selection.cell(2, 1), u"930759"_s); // the catalogue's full number
    QCOMPARE(g.selection.cell(3, 1), u"○"_s);
    QCOMPARE(g.catalogue.cell(1, 1), u"○"_s);
}

void TestSelectionMarks::addsStationsTheCatalogueLacks()
{
    Grids g;
    SelectionMarks::addMarked(inCatalogue(), &g.catalogue, g.selection);
    QCOMPARE(SelectionMarks::addMarked(notInCatalogue(), &g.catalogue, g.selection), 2);
    QCOMPARE(g.selection.rowText(2).section(u',', 1, 3), u"横須賀,3067,○"_s);
    // The grid is full now: the next station makes it grow, numbered like the others.
    const StationPosition third { u"3039"_s, u"鋸南"_s, { 35.1, 139.8 }, -1, false };
    QCOMPARE(SelectionMarks::addMarked(third, nullptr, g.selection), 3);
    QCOMPARE(g.selection.rowCount(), 4);
    QCOMPARE(g.selection.cell(0, 3), u"3"_s);
}

void TestSelectionMarks::neverTwice()
{
    Grids g;
    // Typed in by hand earlier under another spelling, unmarked: found by its number.
    g.selection.setCell(1, 1, u"三浦２"_s);
    g.selection.setCell(2, 1, u"020759"_s);
    QCOMPARE(SelectionMarks::addMarked(inCatalogue(), &g.catalogue, g.selection), 1);
    QCOMPARE(SelectionMarks::addMarked(inCatalogue(), &g.catalogue, g.selection), 1);
    QCOMPARE(namedRows(g.selection), 1);
    QCOMPARE(g.selection.cell(3, 1), u"○"_s);
    QCOMPARE(g.selection.cell(1, 1), u"三浦２"_s); // the user's row is left as it was
    QCOMPARE(g.catalogue.cell(1, 1), u"○"_s);
}

void TestSelectionMarks::toggleFollowsTheMark()
{
    Grids g;
    QVERIFY(SelectionMarks::toggle(notInCatalogue(), &g.catalogue, g.selection)); // added marked
    QCOMPARE(g.selection.cell(3, 1), u"○"_s);
    QVERIFY(!SelectionMarks::toggle(notInCatalogue(), &g.catalogue, g.selection));
    QCOMPARE(g.selection.cell(3, 1), QString());
    QCOMPARE(g.selection.cell(1, 1), u"横須賀"_s); // unmarked, still listed
    QVERIFY(SelectionMarks::toggle(notInCatalogue(), &g.catalogue, g.selection));
    QCOMPARE(namedRows(g.selection), 1);
}

void TestSelectionMarks::stateReadsTheGrid()
{
    Grids g;
    const QVector<StationPosition> stations { inCatalogue(), notInCatalogue() };
    SelectionMarks::addMarked(inCatalogue(), &g.catalogue, g.selection);
    g.selection.setCell(1, 2, u"横須賀"_s); // listed by name, not marked
    g.selection.setCell(3, 2, u"x"_s); // only "○" is a mark
    const SelectionMarks::State s = SelectionMarks::state(g.selection, stations);
    QCOMPARE(s.listed, (QSet<QString> { u"0759"_s, u"3067"_s }));
    QCOMPARE(s.marked, QSet<QString> { u"0759"_s });
}

QTEST_GUILESS_MAIN(TestSelectionMarks)
#include "tst_selectionmarks.moc"
