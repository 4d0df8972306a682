/*
 * Checks the commands that work on the catalogue grid: filtering rows by prefecture, showing them
 * all again, and copying a station into the selection grid. A filter only hides rows and leaves
 * the cells as they are. A copy looks its columns up by header text, picks the row that already
 * has the station's name or else the one below the last named row, and then marks the catalogue
 * row. The two fixtures give each test grids of its own, and the last test runs the commands in
 * sequence under Qt's model tester.
 */
#include "catalogue/CatalogueFile.h"
#include "catalogue/CatalogueView.h"
#include "selection/SelectionRules.h"
#include "core/Error.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace {

constexpr int Prefecture = 20;
constexpr int Code = 22;
constexpr int Name = 23;

// A catalogue with the column table's header and four rows: three stations and an empty row.
struct Catalogue
{
    StringGrid grid { 40, 5, 1, 1 };

    Catalogue()
    {
        const QStringList &names = SharedTables::catalogueColumnNames();
        for (int i = 0; i < names.size(); ++i)
            grid.setCell(i, 0, names.at(i));
        station(1, u"東京都"_qs, u"950201"_qs, u"千代田"_qs);
        station(2, u"千葉県"_qs, u"950202"_qs, u"銚子"_qs);
        station(3, u"神奈川県"_qs, u"950203"_qs, u"Hakone"_qs);
    }

    // The values carry a letter for their column in front of the code, so X950202 in a selection
    // cell shows both the column and the station it came from. Column 1, the mark, is left empty.
    void station(int row, const QString &prefecture, const QString &code, const QString &name)
    {
        grid.setCell(0, row, QString::number(row));
        grid.setCell(Prefecture, row, prefecture);
        grid.setCell(Code, row, code);
        grid.setCell(Name, row, name);
        grid.setCell(15, row, u"X"_qs + code); // 平面直角座標系（Ｘ）
        grid.setCell(16, row, u"Y"_qs + code); // 平面直角座標系（Ｙ）
        grid.setCell(11, row, u"H"_qs + code); // 標高
        grid.setCell(9, row, u"B"_qs + code); // 緯度
        grid.setCell(10, row, u"L"_qs + code); // 経度
        grid.setCell(12, row, u"G"_qs + code); // ジオイド高
    }

    QList<int> visibleRows() const
    {
        QList<int> rows;
        for (int r = 1; r < grid.rowCount(); ++r) {
            if (!grid.isRowHidden(r))
                rows.append(r);
        }
        return rows;
    }
};

struct Selection
{
    StringGrid grid { 14, 101, 1, 1 };
    Selection() { SelectionRules::setupGrid(grid); }
};

} // namespace

class TestCatalogueView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filter_data();
    void filter();
    void showAllShowsHeaderToo();
    void copyIntoNewRow();
    void copyOverExistingRow();
    void copyNumberFollowsLiveHeader();
    void copyGrowsFullSelectionGrid();
    void copyWithoutNameColumn();
    void copyOfEmptyRowCopiesNothing();
    void modelStaysConsistent();
};

void TestCatalogueView::filter_data()
{
    QTest::addColumn<QString>("before"); // an earlier filter, or empty
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("visible");
    const QList<int> tokyoChiba { 1, 2 };
    QTest::newRow("、") << QString() << u"東京、千葉"_qs << tokyoChiba;
    QTest::newRow("-") << QString() << u"東京-千葉"_qs << tokyoChiba;
    QTest::newRow("－") << QString() << u"東京－千葉"_qs << tokyoChiba;
    QTest::newRow("comma") << QString() << u"東京,千葉"_qs << tokyoChiba;
    QTest::newRow("space") << QString() << u"東京 千葉"_qs << tokyoChiba;
    QTest::newRow("blanks at the ends") << QString() << u" \t東京 "_qs << QList<int> { 1 };
    QTest::newRow("full-width space is one word") << QString() << u"東京\u3000千葉"_qs << QList<int> {};
    // A box holding only a separator still counts as a filter and hides the stations, unlike the
    // empty or blank box below, which leaves the rows as they are.
    QTest::newRow("separators only") << QString() << u"、"_qs << QList<int> {};
    QTest::newRow("substring") << QString() << u"奈川"_qs << QList<int> { 3 };
    QTest::newRow("letter case counts") << QString() << u"tokyo"_qs << QList<int> {};
    QTest::newRow("empty box keeps heights") << u"千葉"_qs << QString() << QList<int> { 2 };
    QTest::newRow("blank box keeps heights") << u"千葉"_qs << u"  "_qs << QList<int> { 2 };
    // Row 1, shown by the first filter, must vanish and rows 2 and 3 must come back: a filter
    // starts from all stations, not from those still visible.
    QTest::newRow("second filter replaces first") << u"東京"_qs << u"千葉、神奈川"_qs << QList<int> { 2, 3 };
}

void TestCatalogueView::filter()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QList<int>, visible);
    Catalogue cat;
    const QString rowsBefore = cat.grid.rowText(1) + cat.grid.rowText(2);
    if (!before.isEmpty())
        QVERIFY(CatalogueView::applyFilter(cat.grid, Prefecture, CatalogueView::filterWords(before)));
    CatalogueView::applyFilter(cat.grid, Prefecture, CatalogueView::filterWords(text));
    QCOMPARE(cat.visibleRows(), visible);
    QVERIFY(!cat.grid.isRowHidden(0));
    QCOMPARE(cat.grid.rowText(1) + cat.grid.rowText(2), rowsBefore); // cells untouched
}

void TestCatalogueView::showAllShowsHeaderToo()
{
    Catalogue cat;
    // No station has this prefecture, so rows 1 to 4 are hidden. The filter leaves the header
    // visible, so the test has to hide row 0 itself.
    CatalogueView::applyFilter(cat.grid, Prefecture, { u"沖縄"_qs });
    cat.grid.setRowHidden(0, true);
    CatalogueView::showAll(cat.grid);
    for (int r = 0; r < cat.grid.rowCount(); ++r)
        QVERIFY(!cat.grid.isRowHidden(r));
}

void TestCatalogueView::copyIntoNewRow()
{
    Catalogue cat;
    Selection sel;
    // Rows above the last named one may be empty; the new station still goes below it.
    sel.grid.setCell(1, 3, u"other"_qs);
    sel.grid.setCell(1, 4, u" "_qs);
    sel.grid.setCell(3, 5, u"○"_qs); // a mark on an unnamed row stays the user's

    // A lone blank is no name and a mark alone does not count, so row 3 is the last named row and
    // the station goes to row 4.
    QCOMPARE(CatalogueView::copyToSelection(cat.grid, 2, sel.grid), 4);
    const QStringList row = sel.grid.rowCells(4);
    // Catalogue columns 15, 16, 11, 9, 10 and 12 arrive in columns 4 to 9, in that order. Column
    // 3, the download mark, stays empty.
    QCOMPARE(row.mid(0, 10),
        (QStringList { u"4"_qs, u"銚子"_qs, QString(), QString(), u"X950202"_qs, u"Y950202"_qs, u"H950202"_qs,
            u"B950202"_qs, u"L950202"_qs, u"G950202"_qs }));
    QCOMPARE(cat.grid.cell(1, 2), u"○"_qs);
    QCOMPARE(sel.grid.cell(3, 5), u"○"_qs);

    Selection empty;
    QCOMPARE(CatalogueView::copyToSelection(cat.grid, 1, empty.grid), 1);
}

void TestCatalogueView::copyOverExistingRow()
{
    Catalogue cat;
    Selection sel;
    sel.grid.setCell(1, 2, u"hakone"_qs); // names compare without letter case
    sel.grid.setCell(3, 2, u"○"_qs);
    sel.grid.setCell(4, 2, u"old"_qs);
    // With a name this far down a new station would go to row 6, so the empty cell checked there
    // shows that the match in row 2 was used.
    sel.grid.setCell(1, 5, u"later"_qs);
    // The mark is already there before the copy and must still be there after it: copying sets the
    // mark and does not flip it.
    cat.grid.setCell(1, 3, u"○"_qs);

    QCOMPARE(CatalogueView::copyToSelection(cat.grid, 3, sel.grid), 2);
    QCOMPARE(sel.grid.cell(1, 2), u"Hakone"_qs);
    QCOMPARE(sel.grid.cell(4, 2), u"X950203"_qs);
    QCOMPARE(sel.grid.cell(3, 2), u"○"_qs); // the download mark is never written
    QCOMPARE(sel.grid.findInColumn(1, u"Hakone"_qs), 2);
    QCOMPARE(sel.grid.cell(1, 6), QString()); // no second row
    QCOMPARE(cat.grid.cell(1, 3), u"○"_qs);
}

void TestCatalogueView::copyNumberFollowsLiveHeader()
{
    // Before an import the header says 局番, which the mapping's 局番号 does not find.
    Catalogue cat;
    Selection sel;
    sel.grid.setCell(2, 1, u"kept"_qs);
    // The name makes row 1 the match, so both copies go to the same row. A field whose header is
    // not found keeps its old value and is not cleared.
    sel.grid.setCell(1, 1, u"千代田"_qs);
    CatalogueView::copyToSelection(cat.grid, 1, sel.grid);
    QCOMPARE(sel.grid.cell(2, 1), u"kept"_qs);

    // After an import whose page says 局番号 the number is copied.
    cat.grid.setCell(Code, 0, u"局番号"_qs);
    CatalogueView::copyToSelection(cat.grid, 1, sel.grid);
    QCOMPARE(sel.grid.cell(2, 1), u"950201"_qs);
}

void TestCatalogueView::copyGrowsFullSelectionGrid()
{
    Catalogue cat;
    // Rows 1 and 2 are both named below, so no row is free; the copy has to add one and return its
    // index, 3.
    StringGrid sel(14, 3, 1, 1);
    SelectionRules::setupGrid(sel);
    sel.setCell(1, 1, u"a"_qs);
    sel.setCell(1, 2, u"b"_qs);
    QCOMPARE(CatalogueView::copyToSelection(cat.grid, 2, sel), 3);
    QCOMPARE(sel.rowCount(), 4);
    QCOMPARE(sel.cell(0, 3), u"3"_qs);
    QCOMPARE(sel.cell(1, 3), u"銚子"_qs);
    QCOMPARE(sel.cell(1, 2), u"b"_qs);
}

void TestCatalogueView::copyWithoutNameColumn()
{
    Catalogue cat;
    // Renaming the header takes the name column away from the lookup. The error has to come before
    // the first write, so both the selection row and the catalogue mark are checked afterwards.
    cat.grid.setCell(Name, 0, u"局名"_qs);
    Selection sel;
    const QString before = sel.grid.rowText(1);
    try {
        CatalogueView::copyToSelection(cat.grid, 1, sel.grid);
        QFAIL("no error");
    } catch (const Error &e) {
        QVERIFY(e.text().contains(u"「名称」"_qs));
    }
    QCOMPARE(sel.grid.rowText(1), before);
    QCOMPARE(cat.grid.cell(1, 1), QString());
}

void TestCatalogueView::copyOfEmptyRowCopiesNothing()
{
    Catalogue cat;
    Selection sel;
    const QString before = sel.grid.rowText(1);
    QCOMPARE(CatalogueView::copyToSelection(cat.grid, 4, sel.grid), -1);
    QCOMPARE(sel.grid.rowText(1), before);
    QCOMPARE(cat.grid.cell(1, 4), QString());
}

void TestCatalogueView::modelStaysConsistent()
{
    // Every command of the catalogue and the selection grid, watched by the model tester.
    Catalogue cat;
    StringGrid sel(14, 3, 1, 1);
    // The testers are attached before setupGrid so that its changes are watched too, and declared
    // after the grids so that they are destroyed first. QtTest mode turns a broken model rule into
    // a test failure.
    QAbstractItemModelTester catTester(&cat.grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester selTester(&sel, QAbstractItemModelTester::FailureReportingMode::QtTest);

    SelectionRules::setupGrid(sel);
    CatalogueView::applyFilter(cat.grid, Prefecture, { u"千葉"_qs });
    CatalogueView::showAll(cat.grid);
    for (int r = 1; r <= 3; ++r)
        CatalogueView::copyToSelection(cat.grid, r, sel); // the third one grows the grid
    SelectionRules::toggleMark(sel, 3, 1);
    SelectionRules::deleteRow(sel, 1, cat.grid);
    CatalogueFile::apply(CatalogueFile::imageOf(cat.grid), cat.grid);
    // The third copy raised the count from 3 to 4, and deleteRow leaves it there. The catalogue
    // gets its own 5 rows back from apply.
    QCOMPARE(sel.rowCount(), 4);
    QCOMPARE(cat.grid.rowCount(), 5);
}

QTEST_GUILESS_MAIN(TestCatalogueView)
#include "tst_catalogueview.moc"
