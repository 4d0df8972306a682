/*
 * Checks how survey values are read out of a result table and written into the catalogue grid. The
 * input is ready-made text in MSHTML's form, so no browser is started. The tests climb from the
 * bare pattern search to pairs of head and value, then to writing one pair, and finally to a whole
 * table. The writing tests each use a fresh grid together with a run state, whose column names
 * decide where a head belongs. Cells the answer does not name must keep their contents.
 */
#include "browser/DatumView.h"
#include "core/RunState.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"

#include "StationTable.h"

#include <QStringEncoder>
#include <QTest>

using DatumView::Item;
using namespace Qt::StringLiterals;

// Lets the list travel through the test tables as a QVariant, which addColumn() and QFETCH need.
Q_DECLARE_METATYPE(QList<Item>)

namespace {

// A result table as the browser layer hands it over: MSHTML's serialisation.
const QString ResultTable = u"<DIV id=DatumViewArea><TABLE class=DatumView cellSpacing=0>\r\n"
                            "<TBODY>\r\n"
                            "<TR><TD class=DatumViewHeadMenu colSpan=2>基準点成果情報</TD></TR>\r\n"
                            "<TR>\r\n"
                            "<TD class=DatumViewHead>点名</TD>\r\n"
                            "<TD class=DatumViewBody> つくば１ </TD>\r\n"
                            "</TR>\r\n"
                            "<TR>\r\n"
                            "<TD class=DatumViewHead>緯度</TD>\r\n"
                            "<TD class=DatumViewBody>36°06′20.1234″</TD>\r\n"
                            "</TR>\r\n"
                            "<TR>\r\n"
                            "<TD class=DatumViewHead>測量年月日</TD>\r\n"
                            "<TD class=DatumViewBody>2011/05/31</TD>\r\n"
                            "</TR>\r\n"
                            "<TR><TD class=DatumViewHeadMenu colSpan=2>現況</TD></TR>\r\n"
                            "<TR>\r\n"
                            "<TD class=DatumViewHead>アンテナ高</TD>\r\n"
                            "<TD class=DatumViewBody>0.123</TD>\r\n"
                            "</TR></TBODY></TABLE></DIV>\r\n"_s;

// A grid with the column names loaded. Row 1 is filled with old0 to old39 so that each write
// shows, while row 2 stays empty and reveals writes to the wrong row.
struct Catalogue
{
    Catalogue()
        : grid(40, 3, 1, 1)
    {
        state.columnNames = std::make_unique<ColumnNameList>();
        for (int c = 0; c < 40; ++c) {
            // Narrow enough that most values have to widen their column.
            grid.setColumnWidth(c, 20);
            grid.setCell(c, 1, u"old%1"_s.arg(c));
        }
    }
    RunState state;
    StringGrid grid;
};

} // namespace

class TestDatumView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchAll_data();
    void matchAll();
    void items_data();
    void items();
    void setDatumItem_data();
    void setDatumItem();
    void readIntoWritesNamedColumnsAndOnlyWidens();
    void nothingWrittenOnceColumnNamesAreReleased();
};

void TestDatumView::matchAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    const QString line = DatumView::LineExpression;
    QTest::newRow("no match") << u"abc"_s << line << QString();
    // The match begins at the marker, not at the start of the line, and takes the CR LF with it.
    // Each match is followed by a comma and a blank, the last one too.
    QTest::newRow("from marker to line end, break included")
        << u"<TD class=DatumViewHead>点名</TD>\r\nx"_s << line << u"DatumViewHead>点名</TD>\r\n, "_s;
    QTest::newRow("one match per line, in order")
        << u"a DatumViewA\r\nb DatumViewB\r\n"_s << line << u"DatumViewA\r\n, DatumViewB\r\n, "_s;
    // The pattern demands the line break, so an unfinished last line is lost.
    QTest::newRow("last line without break") << u"DatumViewA"_s << line << QString();
    QTest::newRow("LF only never matches") << u"DatumViewA\nDatumViewB\n"_s << line << QString();
    // The match may not run past a CR, and this one has no LF behind it, so even the proper break
    // at the end does not help.
    QTest::newRow("lone CR ends the line") << u"DatumViewA\rB\r\n"_s << line << QString();
    QTest::newRow("letter case counts") << u"datumviewA\r\n"_s << line << QString();
    QTest::newRow("matches do not overlap") << u"aaaa"_s << u"aa"_s << u"aa, aa, "_s;
    // An empty match is found before a, before b and at the end, which gives three separators with
    // nothing between them.
    QTest::newRow("empty matches") << u"ab"_s << u"x*"_s << u", , , "_s;
}

void TestDatumView::matchAll()
{
    QFETCH(QString, text);
    QFETCH(QString, expression);
    QTEST(DatumView::MatchAll(text, expression), "expected");
}

void TestDatumView::items_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QList<Item>>("expected");

    QTest::newRow("result table") << ResultTable
                                  << QList<Item> { { u"点名"_s, u"つくば１"_s }, { u"緯度"_s, u"36°06′20.1234″"_s },
                                         { u"測量年月日"_s, u"2011/05/31"_s }, { u"アンテナ高"_s, u"0.123"_s } };
    QTest::newRow("head untrimmed, value trimmed of controls")
        << u"<TD class=DatumViewHead> 標高 </TD>\r\n<TD class=DatumViewBody>\t\u0001 12.5 \u0000</TD>\r\n"_s
        << QList<Item> { { u" 標高 "_s, u"12.5"_s } };
    QTest::newRow("ideographic space is kept")
        << u"<TD class=DatumViewHead>地形図</TD>\r\n<TD class=DatumViewBody>\u3000筑波\u3000</TD>\r\n"_s
        << QList<Item> { { u"地形図"_s, u"\u3000筑波\u3000"_s } };
    // The line after a head is taken as its value whatever it is. Without the body marker the
    // value is empty, but the pair still counts.
    QTest::newRow("value piece without its marker")
        << u"<TD class=DatumViewHead>標高</TD>\r\n<TD class=DatumViewOther>1</TD>\r\n"_s
        << QList<Item> { { u"標高"_s, QString() } };
    // The first closing tag lies ahead of the marker, which leaves no text between the two, so the
    // head is empty. The value is read independently.
    QTest::newRow("closing tag before the marker")
        << u"</TD><TD class=DatumViewHead>標高\r\n<TD class=DatumViewBody>1</TD>\r\n"_s
        << QList<Item> { { QString(), u"1"_s } };
    // The closing tag is matched in upper case only, so neither text has an end and both come out
    // empty.
    QTest::newRow("lower-case closing tag")
        << u"<TD class=DatumViewHead>標高</td>\r\n<TD class=DatumViewBody>1</td>\r\n"_s
        << QList<Item> { { QString(), QString() } };
    QTest::newRow("menu line passed over, next line still a head")
        << u"<TD class=DatumViewHeadMenu>x</TD>\r\n<TD class=DatumViewHead>点名</TD>\r\n"
           "<TD class=DatumViewBody>A</TD>\r\n"_s
        << QList<Item> { { u"点名"_s, u"A"_s } };
    // The head line is complete, but the value line lacks its CR LF and is not matched, so the
    // pair has an empty value.
    QTest::newRow("last value line without a break")
        << u"<TD class=DatumViewHead>点名</TD>\r\n<TD class=DatumViewBody>A</TD>"_s
        << QList<Item> { { u"点名"_s, QString() } };
    QTest::newRow("quoted attributes (Chromium's form) carry no markers")
        << u"<td class=\"DatumViewHead\">点名</td>\n<td class=\"DatumViewBody\">A</td>\n"_s << QList<Item> {};
    QTest::newRow("empty") << QString() << QList<Item> {};
}

void TestDatumView::items()
{
    QFETCH(QString, html);
    QTEST(DatumView::items(html), "expected");
}

void TestDatumView::setDatumItem_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("column"); // the column written, -1 for none
    QTest::addColumn<int>("width"); // its width afterwards

    // Ten one-byte characters at 7 pixels plus 7 make 77, which is more than the initial 20.
    QTest::newRow("named column") << u"標高"_s << u"1234567890"_s << 11 << 10 * 7 + 7;
    // Ignoring case also covers full-width letters: ｙ finds the column written with Ｙ.
    QTest::newRow("letter case ignored") << u"平面直角座標系（ｙ）"_s << u"12.5"_s << 16 << 4 * 7 + 7;
    QTest::newRow("column 0 never written") << u"no"_s << u"5"_s << -1 << 0;
    QTest::newRow("head naming no column") << u"測量年月日"_s << u"2011"_s << -1 << 0;
    // Heads are compared untrimmed, so one extra blank is enough to miss the column.
    QTest::newRow("head with a trailing blank") << u"標高 "_s << u"1"_s << -1 << 0;
    QTest::newRow("full-width name, two bytes a character")
        << u"平面直角座標系（Ｘ）"_s << u"-1234.567"_s << 15 << 9 * 7 + 7;
    // An empty text needs only 0 * 7 + 7 = 7 pixels, so the column stays at 20, yet the old cell
    // text is replaced.
    QTest::newRow("empty value written, no narrower") << u"点名"_s << QString() << 3 << 20;
}

void TestDatumView::setDatumItem()
{
    QFETCH(QString, head);
    QFETCH(QString, value);
    QFETCH(int, column);
    QFETCH(int, width);

    Catalogue c;
    const QStringList before = c.grid.rowCells(1);
    DatumView::SetDatumItem(u"<TD class=DatumViewHead>"_s + head + u"</TD>"_s,
        u"<TD class=DatumViewBody>"_s + value + u"</TD>"_s, 1, c.grid, c.state, 7);
    // The whole row is compared, so a value landing in a wrong column fails as well. For -1 the
    // row must be unchanged.
    QStringList after = before;
    if (column >= 0) {
        after[column] = value;
        QCOMPARE(c.grid.columnWidth(column), width);
    }
    QCOMPARE(c.grid.rowCells(1), after);
}

void TestDatumView::readIntoWritesNamedColumnsAndOnlyWidens()
{
    Catalogue c;
    // The latitude is 17 bytes long and needs 17 * 7 + 7 = 126 pixels. The column is already wider
    // and must not shrink.
    c.grid.setColumnWidth(9, 500);
    DatumView::readInto(ResultTable, 1, c.grid, c.state, 7);

    QCOMPARE(c.grid.cell(3, 1), u"つくば１"_s);
    QCOMPARE(c.grid.cell(9, 1), u"36°06′20.1234″"_s);
    QCOMPARE(c.grid.cell(13, 1), u"0.123"_s);
    QCOMPARE(c.grid.cell(11, 1), u"old11"_s); // not in the answer: kept
    QCOMPARE(c.grid.cell(0, 1), u"old0"_s);
    QCOMPARE(c.grid.rowCells(2), QStringList(40, QString()));
    // Four full-width characters are 8 bytes, hence 63 pixels. The blanks around the name in the
    // table are trimmed and do not count.
    QCOMPARE(c.grid.columnWidth(3), 8 * 7 + 7);
    QCOMPARE(c.grid.columnWidth(9), 500);
    QCOMPARE(c.grid.columnWidth(13), 5 * 7 + 7);
    QCOMPARE(c.grid.columnWidth(11), 20);
}

// With the names gone no head can be matched to a column, so reading a full table must leave the
// row as it was.
void TestDatumView::nothingWrittenOnceColumnNamesAreReleased()
{
    Catalogue c;
    c.state.columnNames.reset();
    const QStringList before = c.grid.rowCells(1);
    DatumView::readInto(ResultTable, 1, c.grid, c.state, 7);
    QCOMPARE(c.grid.rowCells(1), before);
}

QTEST_GUILESS_MAIN(TestDatumView)
#include "tst_datumview.moc"
