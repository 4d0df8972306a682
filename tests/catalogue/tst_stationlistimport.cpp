/*
 * Checks the two halves of the station-list import without a window: turning the page's bytes into
 * catalogue cells, and fetching those bytes over HTTP. The page half builds pages line by line,
 * encodes them in code page 932, runs readPage and applyToCatalogue on a StringGrid and looks at
 * cells, row count and widths; numbering, marks and selection numbers are separate passes, called
 * after the rows are in place. The fetch half points StationListFetch at a local server with
 * canned answers and reads the outcome from its finished() signal. Expected positions rest on the
 * page's layout of eleven lines a row.
 */
#include "catalogue/StationListFetch.h"
#include "catalogue/StationListImport.h"
#include "core/StringGrid.h"

#include "CodePage932.h"
#include "FakeHttpServer.h"
#include "FreePort.h"

#include <QSignalSpy>
#include <QTest>

// Lets a FetchResult travel in a QVariant, which is how QSignalSpy stores signal arguments and
// fetch() reads them back.
Q_DECLARE_METATYPE(StationListImport::FetchResult)

using namespace StationListImport;

namespace {

// Width counted for one byte of code page 932. A column needs bytes * HalfEm + 7, so a 16-byte
// header needs 16 * 7 + 7 = 119.
constexpr int HalfEm = 7;
// Page column k, counted from 1, goes to catalogue column Base + k: 局番 is the third and lands in
// 22, 名称 in 23, 備考 in 28.
constexpr int Base = 19; // 都道府県名 is catalogue column 20

// In page order; headerAndKeptCells takes the expected header of column c from index c - Base - 1.
const QStringList PageHeads { u"都道府県名"_qs, u"コード"_qs, u"局番"_qs, u"名称"_qs, u"市町村"_qs,
    u"地理院掲載施設名"_qs, u"確認施設名"_qs, u"公開年月日"_qs, u"備考"_qs };

QString td(const QString &text) { return u"<td>"_qs + text + u"</td>"_qs; }

// The nine cell lines of a station row as the page writes them.
QStringList stationLines(const QString &prefecture, const QString &number, const QString &name)
{
    // The number and the name carry their own opening tags, because the reader accepts a cell in
    // those two columns just with exactly that tag; the other seven use a plain td.
    return { td(prefecture), td(u"EL"_qs + number + u"00000"_qs), u"<td align=\"right\">"_qs + number + u"</td>"_qs,
        u"<td class=\"hpb-cnt-tb-cell1\">"_qs + name + u"</td>"_qs, td(u"市"_qs), td(u"施設"_qs), td(u"&#160;"_qs),
        td(u"2010/08/13"_qs), td(u"&#160;"_qs) };
}

// A page of n stations: one line before the table, the header, n rows, two closing lines
// and then `trailing` further lines.
QStringList pageLines(int stations, int trailing = 0)
{
    QStringList lines { u"<html><body><table>"_qs, u"<tr>"_qs };
    for (const QString &head : PageHeads)
        lines.append(u"<th>"_qs + head + u"</th>"_qs);
    for (int i = 1; i <= stations; ++i) {
        lines.append({ u"</tr>"_qs, u"<tr>"_qs });
        lines.append(stationLines(
            u"県"_qs + QString::number(i), QString::number(i).rightJustified(6, u'0'), u"局"_qs + QString::number(i)));
    }
    lines.append({ u"</tr>"_qs, u"</table>"_qs });
    for (int i = 0; i < trailing; ++i)
        lines.append(u"<p>note</p>"_qs);
    return lines;
}

// The page's bytes in code page 932, encoded as the simulator serves the page.
QByteArray toPage(const QStringList &lines, const QString &lineEnd = u"\r\n"_qs)
{
    // The last line is ended too. That must not count as one more line, or each page would gain a
    // row.
    return GsiSim::CodePage932::encode(lines.join(lineEnd) + lineEnd);
}

// A catalogue as start-up leaves it: header names, widths, `rows` rows.
std::unique_ptr<StringGrid> catalogue(int rows)
{
    auto grid = std::make_unique<StringGrid>(40, rows, 1, 1);
    for (int c = 0; c < 40; ++c) {
        // The header texts carry their column number, so a header that moved or was overwritten
        // shows in the comparison.
        grid->setCell(c, 0, u"head"_qs + QString::number(c));
        grid->setColumnWidth(c, 42);
    }
    return grid;
}

// A snapshot of all column widths, used both as an argument of applyToCatalogue and to compare
// before with after.
QVector<int> widthsOf(const StringGrid &grid)
{
    QVector<int> widths;
    for (int c = 0; c < grid.columnCount(); ++c)
        widths.append(grid.columnWidth(c));
    return widths;
}

// Reads the page and puts it into the grid with the present widths. A failed QVERIFY leaves just
// this helper: the test is marked as failed, but the caller goes on with an unchanged grid.
void import(StringGrid &grid, const QByteArray &page)
{
    const PageTable table = readPage(QByteArrayView(page), HalfEm);
    QVERIFY(table.hasHeader);
    applyToCatalogue(table, grid, Base, widthsOf(grid));
}

// The data tables hold the mode as an int, and fetchFailures casts it back.
enum class Mode { Answer, AnswerThenStream, Silent };

// Answers every request with canned bytes, optionally followed by an endless body, or says
// nothing at all.
FakeHttpServer::Answer canned(const QByteArray &bytes, Mode mode)
{
    using Then = FakeHttpServer::Answer::Then;
    switch (mode) {
    case Mode::AnswerThenStream:
        // The given bytes go out first, then blocks of 1 MB without end, so the fetcher has to
        // break off by itself.
        return { bytes, Then::Endless, QByteArray(1024 * 1024, 'x') };
    case Mode::Silent:
        // The connection is held open without a byte, so nothing but the stall limit or a stop
        // ends the fetch.
        return { {}, Then::Hold, {} };
    case Mode::Answer:
        break;
    }
    return { bytes, Then::Close, {} };
}

// Runs one fetch to its end and returns what finished() carried.
FetchResult fetch(const QUrl &address, StationListFetch &fetcher, int stallSeconds = 30)
{
    QSignalSpy spy(&fetcher, &StationListFetch::finished);
    fetcher.FetchPage(address, stallSeconds);
    // wait() counts signals from the moment it starts, so this relies on finished() coming from
    // the event loop and not from within FetchPage. On a timeout the error text makes the caller's
    // check fail with a readable reason.
    if (!spy.wait(60000))
        return { u"no finished() signal"_qs, false };
    return spy.at(0).at(0).value<FetchResult>();
}

} // namespace

class TestStationListImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stationCell_data();
    void stationCell();
    void pageShape_data();
    void pageShape();
    void headerAndKeptCells();
    void widthsOnlyGrow();
    void finalPassNumbersAndMarks();
    void selectionNumbersFromTheList_data();
    void selectionNumbersFromTheList();
    void fetchFailures_data();
    void fetchFailures();
    void fetchRefusedConnectionAndStop();
    void fetchDeliversTheBytes();
};

// Runs before every other test, so the type is known by the time the first spy records it.
void TestStationListImport::initTestCase() { qRegisterMetaType<FetchResult>(); }

void TestStationListImport::stationCell_data()
{
    QTest::addColumn<int>("pageColumn"); // 0 to 8
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("cell");

    // The cell is text, not a number: 0012 must not become 12.
    QTest::newRow("station number keeps its zeros") << 2 << u"<td align=\"right\">0012</td>"_qs << u"0012"_qs;
    // A cell holding nothing but the non-breaking space counts as empty; with any other text
    // beside it, as in the next row, the entity is kept as written.
    QTest::newRow("nbsp alone is empty") << 4 << u"<td>&#160;</td>"_qs << QString();
    QTest::newRow("nbsp with text stays") << 4 << u"<td>&#160;x</td>"_qs << u"&#160;x"_qs;
    QTest::newRow("no closing tag") << 3 << u"<td class=\"hpb-cnt-tb-cell1\">つくば"_qs << QString();
    QTest::newRow("closing tag only") << 0 << u"東京都</td>"_qs << QString();
    // The plain tag is right for most columns but not for the number, so the cell stays empty.
    QTest::newRow("other opening tag for the number") << 2 << u"<td>0012</td>"_qs << QString();
    QTest::newRow("name needs its class") << 3 << u"<td>つくば</td>"_qs << QString();
    // Both tags are there, but the closing one comes first and encloses nothing.
    QTest::newRow("closing before opening") << 1 << u"</td><td>EL1"_qs << QString();
    QTest::newRow("first tags count") << 5 << u"  <td>a</td><td>b</td>"_qs << u"a"_qs;
    QTest::newRow("blanks kept") << 8 << u"<td> 備考 </td>"_qs << u" 備考 "_qs;
    QTest::newRow("tag case matters") << 0 << u"<TD>東京都</TD>"_qs << QString();
}

// Swaps one cell line of a one-station page and checks the cell it ends up in.
void TestStationListImport::stationCell()
{
    QFETCH(int, pageColumn);
    QFETCH(QString, line);
    QFETCH(QString, cell);

    QStringList lines = pageLines(1);
    const int first = int(lines.indexOf(u"<tr>"_qs, 2)) + 1; // the station's first cell line
    lines[first + pageColumn] = line;
    auto grid = catalogue(3);
    import(*grid, toPage(lines));
    // pageColumn counts from 0 here, hence the added 1: the number, 2, is read from column 22.
    QCOMPARE(grid->cell(Base + 1 + pageColumn, 1), cell);
}

void TestStationListImport::pageShape_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("rowsBefore");
    QTest::addColumn<bool>("hasHeader");
    QTest::addColumn<int>("rowsAfter");

    // The row count follows the page in both directions: two stations and the header make 3,
    // whether the grid had 2000 rows or 1.
    QTest::newRow("shrinks to the page") << toPage(pageLines(2)) << 2000 << true << 3;
    QTest::newRow("grows to the page") << toPage(pageLines(2)) << 1 << true << 3;
    // The lines after the table are cut into further rows, eleven lines a row.
    QTest::newRow("1 trailing line") << toPage(pageLines(2, 1)) << 5 << true << 4;
    QTest::newRow("11 trailing lines") << toPage(pageLines(2, 11)) << 5 << true << 4;
    QTest::newRow("12 trailing lines") << toPage(pageLines(2, 12)) << 5 << true << 5;
    QTest::newRow("22 trailing lines") << toPage(pageLines(2, 22)) << 5 << true << 5;
    QTest::newRow("LF line ends") << toPage(pageLines(2), u"\n"_qs) << 5 << true << 3;
    QTest::newRow("CR line ends") << toPage(pageLines(2), u"\r"_qs) << 5 << true << 3;
    {
        // A row that starts inside the page is taken whole.
        QStringList lines = pageLines(2);
        lines = lines.mid(0, lines.size() - 7);
        QTest::newRow("cut-off last row") << toPage(lines) << 5 << true << 3;
    }
    {
        QStringList lines = pageLines(2);
        lines.prepend(u"<title>都道府県名</title>"_qs);
        QTest::newRow("line 0 is never the header") << toPage(lines) << 5 << true << 3;
    }
    {
        QStringList lines = pageLines(2);
        // The shorter word is no match: the header must hold the whole 都道府県名.
        lines.replace(lines.indexOf(u"<th>都道府県名</th>"_qs), u"<th>都道府県</th>"_qs);
        QTest::newRow("no header") << toPage(lines) << 5 << false << 5;
    }
    QTest::newRow("header on line 0 only")
        << toPage({ u"<th>都道府県名</th>"_qs, u"<td>x</td>"_qs }) << 5 << false << 5;
    QTest::newRow("empty page") << QByteArray() << 5 << false << 5;
}

void TestStationListImport::pageShape()
{
    QFETCH(QByteArray, page);
    QFETCH(int, rowsBefore);
    QFETCH(bool, hasHeader);
    QFETCH(int, rowsAfter);

    const PageTable table = readPage(QByteArrayView(page), HalfEm);
    QCOMPARE(table.hasHeader, hasHeader);
    // Without a header there is nothing to apply, so the row counts of the data row are not looked
    // at.
    if (!hasHeader) {
        QVERIFY(table.rows.isEmpty());
        return;
    }
    auto grid = catalogue(rowsBefore);
    applyToCatalogue(table, *grid, Base, widthsOf(*grid));
    QCOMPARE(grid->rowCount(), rowsAfter);
    // One cell of the first station and two of the second show that neither rows nor columns are
    // shifted.
    QCOMPARE(grid->cell(Base + 1, 1), u"県1"_qs);
    QCOMPARE(grid->cell(Base + 3, 2), u"000002"_qs);
    QCOMPARE(grid->cell(Base + 4, 2), u"局2"_qs);
    // Rows cut from the lines after the table, or past the page's end, are empty.
    for (int r = 3; r < rowsAfter; ++r) {
        for (int k = 1; k <= PageColumns; ++k)
            QCOMPARE(grid->cell(Base + k, r), QString());
    }
}

// Fills a six-row grid with old texts and imports two stations, to see which cells the page
// replaces and which stay.
void TestStationListImport::headerAndKeptCells()
{
    auto grid = catalogue(6);
    for (int r = 1; r < 6; ++r) {
        for (int c = 0; c < 40; ++c)
            grid->setCell(c, r, QStringLiteral("old %1/%2").arg(c).arg(r));
    }
    grid->setRowHidden(2, true);
    // Row 5 falls away when the grid shrinks to 3 rows; row 2 stays and must still be hidden
    // afterwards.
    grid->setRowHidden(5, true);
    QStringList lines = pageLines(2);
    // A changed header on the page must appear in column 22, which shows that the headers are
    // taken from the page and not from fixed names.
    lines.replace(lines.indexOf(u"<th>局番</th>"_qs), u"<th>局番号</th>"_qs);
    import(*grid, toPage(lines));

    QCOMPARE(grid->rowCount(), 3);
    for (int c = 0; c < 40; ++c) {
        // True for columns 20 to 28, the nine the page fills.
        const bool pageColumn = c > Base && c <= Base + PageColumns;
        const QString header
            = pageColumn ? (c == 22 ? u"局番号"_qs : PageHeads.at(c - Base - 1)) : u"head"_qs + QString::number(c);
        QCOMPARE(grid->cell(c, 0), header);
        if (!pageColumn) {
            // The survey columns keep the station that was there, until the lookup runs.
            QCOMPARE(grid->cell(c, 2), QStringLiteral("old %1/2").arg(c));
        }
    }
    QCOMPARE(grid->cell(Base + 7, 1), QString()); // "&#160;"
    QCOMPARE(grid->cell(Base + 8, 2), u"2010/08/13"_qs);
    QVERIFY(grid->isRowHidden(2));
    QVERIFY(!grid->isRowHidden(1));
}

void TestStationListImport::widthsOnlyGrow()
{
    auto grid = catalogue(3);
    // Column 20, 都道府県名. Its 500 is far beyond what its texts need, so it must not shrink to fit.
    grid->setColumnWidth(Base + 1, 500); // wider than any cell: stays
    grid->setColumnWidth(Base + 4, 10); // narrower than its cells: grows
    QStringList lines = pageLines(2);
    // Ten bytes of code page 932 in the name column: five full-width characters.
    lines.replace(lines.indexOf(u"<td class=\"hpb-cnt-tb-cell1\">局2</td>"_qs),
        u"<td class=\"hpb-cnt-tb-cell1\">筑波山頂上</td>"_qs);
    const QVector<int> before = widthsOf(*grid);
    import(*grid, toPage(lines));

    QCOMPARE(grid->columnWidth(Base + 1), 500);
    // The new name is the longest text in the column: ten bytes give 10 * 7 + 7 = 77, up from the
    // 10 set above.
    QCOMPARE(grid->columnWidth(Base + 4), 10 * HalfEm + 7);
    // 地理院掲載施設名 in the header: 16 bytes.
    QCOMPARE(grid->columnWidth(Base + 6), 16 * HalfEm + 7);
    for (int c = 0; c < 40; ++c)
        QVERIFY2(grid->columnWidth(c) >= before.at(c), qPrintable(QString::number(c)));

    // A second, narrower page leaves the widths alone.
    const QVector<int> grown = widthsOf(*grid);
    import(*grid, toPage(pageLines(1)));
    QCOMPARE(widthsOf(*grid), grown);
}

// Checks the passes that follow the import: numbering in column 0 and the mark in column 1.
void TestStationListImport::finalPassNumbersAndMarks()
{
    auto grid = catalogue(5);
    grid->setColumnWidth(0, 120);
    // For rows 1 to 4: a name found just in the selection's header row, one that differs from a
    // selected name in case and blanks, a blank one and an empty one. Only the second may be
    // marked.
    const QStringList names { u"つくば"_qs, u"Tsukuba1"_qs, u" "_qs, QString() };
    for (int r = 1; r < 5; ++r) {
        grid->setCell(0, r, u"x"_qs);
        grid->setCell(1, r, u"○"_qs); // marks from before the import: recomputed
        grid->setCell(23, r, names.at(r - 1));
    }
    StringGrid selection(14, 6, 1, 1);
    selection.setCell(1, 0, u"つくば"_qs); // the header row is not a station
    selection.setCell(1, 2, u" tsukuba1 "_qs);
    selection.setCell(1, 3, u" "_qs);

    numberRows(*grid);
    markSelectedStations(*grid, 23, selection);

    // Numbering sets this width outright, here from 120 down to 50, unlike the page columns, which
    // only grow.
    QCOMPARE(grid->columnWidth(0), 50);
    QCOMPARE(grid->cell(0, 0), u"head0"_qs);
    for (int r = 1; r < 5; ++r)
        QCOMPARE(grid->cell(0, r), QString::number(r));
    QCOMPARE(grid->cell(1, 1), QString());
    QCOMPARE(grid->cell(1, 2), u"○"_qs);
    QCOMPARE(grid->cell(1, 3), QString()); // a blank name never matches a blank cell
    QCOMPARE(grid->cell(1, 4), QString());
    QCOMPARE(grid->cell(1, 0), u"head1"_qs);
}

// 番号 of the selection grid after the import: a station's 4-character id or an empty cell
// becomes the list's 6-digit number; another station's number, or a station the list does
// not have, stays as it was.
void TestStationListImport::selectionNumbersFromTheList_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // 950223 ends in 0223, so the id belongs to this station and is replaced by the full number.
    QTest::newRow("4-character id") << u"秩父"_qs << u"0223"_qs << u"950223"_qs;
    QTest::newRow("empty, name padded") << u" 秩父 "_qs << QString() << u"950223"_qs;
    // 9392AB does end in 92AB, but a list number that is not six digits is not taken over.
    QTest::newRow("the list's number not six digits") << u"tsukuba1"_qs << u"92AB"_qs << u"92AB"_qs;
    // The name matches, but 950223 does not end in 0999, so the cell is treated as another
    // station's and kept.
    QTest::newRow("another station's number") << u"秩父"_qs << u"0999"_qs << u"0999"_qs;
    QTest::newRow("already six digits") << u"秩父"_qs << u"950223"_qs << u"950223"_qs;
    QTest::newRow("not in the list") << u"横須賀"_qs << u"3067"_qs << u"3067"_qs;
}

void TestStationListImport::selectionNumbersFromTheList()
{
    QFETCH(QString, name);
    QFETCH(QString, before);
    QFETCH(QString, after);
    auto grid = catalogue(4);
    // Column 22 holds the numbers and 23 the names, the two columns handed to
    // updateSelectionNumbers below.
    grid->setCell(22, 1, u"950223"_qs);
    grid->setCell(23, 1, u"秩父"_qs);
    grid->setCell(22, 2, u"9392AB"_qs); // not six digits: never taken
    grid->setCell(23, 2, u"Tsukuba1"_qs);
    grid->setCell(22, 3, u"930067"_qs);
    grid->setCell(23, 3, QString()); // a number without a name matches nothing
    StringGrid selection(14, 4, 1, 1);
    selection.setCell(1, 2, name);
    selection.setCell(2, 2, before);
    selection.setCell(2, 0, u"番号"_qs);
    selection.setCell(1, 3, QString());
    // 0067 is the end of 930067 in list row 3, but neither row has a name. A match by number alone
    // would change this cell.
    selection.setCell(2, 3, u"0067"_qs);

    updateSelectionNumbers(*grid, 23, 22, selection);
    QCOMPARE(selection.cell(2, 2), after);
    // The selection's header row is not a station and keeps its text.
    QCOMPARE(selection.cell(2, 0), u"番号"_qs);
    QCOMPARE(selection.cell(2, 3), u"0067"_qs);
}

void TestStationListImport::fetchFailures_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected"); // part of the error text

    QTest::newRow("error status") << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
                                  << int(Mode::Answer) << u"HTTP 500"_qs;
    QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")
                               << int(Mode::Answer) << u"HTTP 404"_qs;
    // The error has to name the address the server pointed to, which shows where the list would
    // have been found.
    QTest::newRow("redirect is not followed")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://elsewhere.invalid/list.html\r\nContent-Length: 0\r\n\r\n")
        << int(Mode::Answer) << u"http://elsewhere.invalid/list.html"_qs;
    // 100000000 bytes are declared, more than 64 MB, and the fetch must end with the message about
    // that limit.
    QTest::newRow("declared too big") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nabc")
                                      << int(Mode::AnswerThenStream) << u"64 MB"_qs;
    // No length is declared here, so the limit can be noticed just by counting what arrives.
    QTest::newRow("endless body") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
                                  << int(Mode::AnswerThenStream) << u"64 MB"_qs;
    // Three of 1000 declared bytes arrive before the connection closes; this must be an error and
    // not a short page.
    QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nabc")
                               << int(Mode::Answer) << u"基準点一覧のページ"_qs;
    QTest::newRow("silent server") << QByteArray() << int(Mode::Silent) << u"途絶えました"_qs;
}

void TestStationListImport::fetchFailures()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, mode);
    QFETCH(QString, expected);

    FakeHttpServer server([&](const QByteArray &) { return canned(answer, Mode(mode)); });
    QVERIFY(server.isListening());
    StationListFetch fetcher;
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/mss/denshitsu.html").arg(server.serverPort()));
    // A stall limit of one second, so that the silent server fails quickly.
    const FetchResult result = fetch(address, fetcher, 1);
    QVERIFY(!result.ok());
    // A failure must be told apart from a stop by the user.
    QVERIFY(!result.stopped);
    QVERIFY2(result.error.contains(expected), qPrintable(result.error));
    // No part of a broken-off answer may be handed out as a page.
    QVERIFY(fetcher.takePage().isEmpty());
    QVERIFY(!fetcher.isRunning());
}

// Uses one fetcher twice, so it also shows that a failed fetch does not block the next.
void TestStationListImport::fetchRefusedConnectionAndStop()
{
    StationListFetch fetcher;
    const QUrl closed(FreePort::closedUrl().toString() + u"/mss/denshitsu.html");
    const FetchResult refused = fetch(closed, fetcher);
    QVERIFY2(refused.error.contains(u"接続を確認"_qs), qPrintable(refused.error));
    QVERIFY(refused.error.contains(closed.toString()));

    FakeHttpServer silent([](const QByteArray &) { return canned({}, Mode::Silent); });
    // A fresh spy, attached after the refused fetch, so that it counts the second fetch alone.
    QSignalSpy spy(&fetcher, &StationListFetch::finished);
    fetcher.FetchPage(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), 30);
    QVERIFY(fetcher.isRunning());
    fetcher.stop();
    // Waits for the signal whether it comes from within stop() or later. The macro gives up after
    // five seconds, well before the 30-second stall limit could end the fetch instead.
    QTRY_COMPARE(spy.size(), 1);
    const auto stopped = spy.at(0).at(0).value<FetchResult>();
    QVERIFY(stopped.stopped);
    QVERIFY(!fetcher.isRunning());
    // One fetch gives one finished(): the wait lets a second one, such as from the aborted
    // connection, show itself.
    QTest::qWait(50);
    QCOMPARE(spy.size(), 1);
}

void TestStationListImport::fetchDeliversTheBytes()
{
    QByteArray body = toPage(pageLines(3));
    // Raw bytes with an explicit count. The page must arrive byte for byte, without being turned
    // into text and back on the way, whatever charset the answer declares.
    body.append("\x81\x60\xFF", 3);
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    FakeHttpServer server([&](const QByteArray &) { return canned(answer, Mode::Answer); });
    StationListFetch fetcher;
    const FetchResult result = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())), fetcher);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(fetcher.takePage(), body);
    // The first call hands the page over and leaves nothing behind, so a caller has to keep what
    // it took.
    QVERIFY(fetcher.takePage().isEmpty());
}

// These tests need an event loop for the fetches but no window, so the application object is one
// without a GUI.
QTEST_GUILESS_MAIN(TestStationListImport)
#include "tst_stationlistimport.moc"
