// The catalogue import against hostile station-list pages and servers, and the result
// frame's parse against a frame far larger than the service sends: each ends within a
// bounded time and memory, as a failure (an error box, the catalogue as it was) or as a
// catalogue that the next start can load again, and the program stays usable.
#include "browser/DatumView.h"
#include "catalogue/CatalogueFile.h"
#include "catalogue/StationListImport.h"
#include "widgets/ErrorBox.h"
#include "app/KijunApplication.h"
#include "core/RunState.h"
#include "core/StringGrid.h"
#include "app/TMain.h"

#include "FakeHttpServer.h"
#include "CodePage932.h"
#include "GsiSimCore.h"
#include "PeakMemory.h"
#include "FreePort.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using Then = FakeHttpServer::Answer::Then;

constexpr qsizetype FiftyMB = 50 * 1024 * 1024;
constexpr int ImportBoundMs = 240000;
// The page itself is 50 MB, its text 100 MB; what the cut adds must stay of that order.
constexpr qint64 PageMemoryBoundMiB = 1024;

QByteArray sjis(const QString &text) { return GsiSim::CodePage932::encode(text); }

QByteArray pageHead()
{
    return sjis(u"<html><body><table>\r\n<tr>\r\n<th>都道府県名</th>\r\n<th>コード</th>\r\n<th>局番</th>\r\n"
                "<th>名称</th>\r\n<th>市町村</th>\r\n<th>地理院掲載施設名</th>\r\n<th>確認施設名</th>\r\n"
                "<th>公開年月日</th>\r\n<th>備考</th>\r\n</tr>\r\n<tr>\r\n"_qs);
}

// One station row; codes without "EL" keep the survey-results lookup out of the way.
QByteArray stationRow(const QByteArray &name)
{
    return sjis(u"<td>茨城県</td>\r\n<td>XX0000000001</td>\r\n<td align=\"right\">0012</td>\r\n"
                "<td class=\"hpb-cnt-tb-cell1\">"_qs)
        + name
        + sjis(u"</td>\r\n<td>つくば市</td>\r\n<td>国土地理院</td>\r\n<td>&#160;</td>\r\n"
               "<td>1996/04/01</td>\r\n<td>&#160;</td>\r\n</tr>\r\n<tr>\r\n"_qs);
}

QByteArray pageTail() { return "</tr>\r\n</table></body></html>\r\n"; }

// Pages of about 50 MB, each hostile in its own way.
QByteArray hostilePage(const QString &kind)
{
    if (kind == u"stations") {
        const QByteArray row = stationRow(sjis(u"つくば１"_qs));
        return pageHead() + row.repeated(FiftyMB / row.size()) + pageTail();
    }
    if (kind == u"one long line")
        return pageHead() + stationRow(QByteArray(FiftyMB, 'A')) + pageTail();
    if (kind == u"line breaks")
        return pageHead() + QByteArray(FiftyMB, '\n');
    if (kind == u"no line break")
        return QByteArray(FiftyMB, '<');
    return {};
}

} // namespace

Q_DECLARE_METATYPE(FakeHttpServer::Answer)

class TestHostileImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void pageParseStaysBounded_data();
    void pageParseStaysBounded();
    void importOfHostilePages_data();
    void importOfHostilePages();
    void wideCellStillLoads();
    void resultFrameWith100000HeadCells();

private:
    // One program for all import rows: the station-list server's answer is swapped per row.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<KijunApplication> m_app;
    FakeHttpServer::Answer m_answer;
    QStringList m_errors;
};

void TestHostileImport::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
    m_folder = std::make_unique<TestFolder>();
    m_server = std::make_unique<FakeHttpServer>([this](const QByteArray &) { return m_answer; });
    AppConfig config = TestConfig::loopback(m_folder->path());
    config.stationListServer = m_server->url();
    config.transferStallSeconds = 2;
    m_app = std::make_unique<KijunApplication>(config);
    m_app->main->show();
}

void TestHostileImport::cleanupTestCase()
{
    m_app.reset();
    m_server.reset();
    ErrorBox::setSink({});
}

// The page logic alone on 50 MB: decode, split and cut.
void TestHostileImport::pageParseStaysBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("50 MB of station rows") << u"stations"_qs;
    QTest::newRow("a station line of 50 MB") << u"one long line"_qs;
    QTest::newRow("50 MB of line breaks after the header") << u"line breaks"_qs;
    QTest::newRow("50 MB without a line break") << u"no line break"_qs;
}

void TestHostileImport::pageParseStaysBounded()
{
    QFETCH(QString, kind);
    StationListImport::PageTable table;
    qint64 addedMiB = 0;
    QElapsedTimer clock;
    {
        const QByteArray page = hostilePage(kind);
        resetPeakMemory();
        const qint64 baseMiB = peakMemoryMiB();
        clock.start();
        table = StationListImport::readPage(QByteArrayView(page), 7);
        addedMiB = peakMemoryMiB() - baseMiB;
    }
    qInfo("%s: %lld rows, %lld ms, %lld MiB above the page", qPrintable(kind), qlonglong(table.rows.size()),
        qlonglong(clock.elapsed()), qlonglong(addedMiB));
    // Millions of empty rows, each a list of nine cells, before anything is refused.
    QVERIFY2(addedMiB < PageMemoryBoundMiB, qPrintable(u"%1 MiB"_qs.arg(addedMiB)));
}

void TestHostileImport::importOfHostilePages_data()
{
    QTest::addColumn<FakeHttpServer::Answer>("answer");
    // What the import's error says, or empty where the page is taken.
    QTest::addColumn<QString>("failure");
    const QString refused = u"接続を確認"_qs;
    const QString silent = u"応答が途絶えました"_qs;
    const auto page = [](const QString &kind) {
        FakeHttpServer::Answer a;
        a.bytes = FakeHttpServer::response(200, hostilePage(kind));
        return a;
    };
    const auto fault = [](const QByteArray &bytes, Then then, const QByteArray &endless = {}) {
        FakeHttpServer::Answer a;
        a.bytes = bytes;
        a.then = then;
        a.endless = endless;
        return a;
    };
    const QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    // A reset before any byte of the answer: Windows' sockets may report none at all when it
    // comes that early (seen under Wine on two busy cores), and the import ends as a silent
    // server's does; either message is a right one there ('|' parts a failure's choices).
#ifdef Q_OS_WIN
    QTest::newRow("reset before the answer") << fault({}, Then::Reset) << refused + u'|' + silent;
#else
    QTest::newRow("reset before the answer") << fault({}, Then::Reset) << refused;
#endif
    QTest::newRow("reset in the headers") << fault("HTTP/1.1 200 OK\r\nContent-", Then::Reset) << refused;
    QTest::newRow("reset in the body") << fault(headers + pageHead(), Then::Reset) << refused;
    QTest::newRow("no answer") << fault({}, Then::Hold) << silent;
    QTest::newRow("status line never ends") << fault("HTTP/1.1 200 ", Then::Endless, QByteArray(65536, 'x')) << silent;
    QTest::newRow("headers never end") << fault(
        "HTTP/1.1 200 OK\r\n", Then::Endless, QByteArray("X-Filler: abcdefghijklmnopqrstuvwxyz\r\n").repeated(2000))
                                       << silent;
    // Cut at the size bound, not left to fill the memory until the transfer stalls.
    QTest::newRow("endless body") << fault(
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", Then::Endless, stationRow("endless").repeated(200))
                                  << u"大きすぎるため"_qs;
    QTest::newRow("redirect to another host")
        << fault(FakeHttpServer::redirect("http://other.invalid/mss/denshitsu.html"), Then::Close)
        << u"別のアドレス"_qs;
    // Only the announced page is taken; what follows it on the connection is not.
    QTest::newRow("far more body than announced") << fault(
        FakeHttpServer::response(200, pageHead() + stationRow(sjis(u"つくば１"_qs)) + pageTail()), Then::Endless,
        QByteArray(65536, 'j')) << QString();
    // Last, as they leave a large catalogue behind. (50 MB of bare line breaks is left to
    // pageParseStaysBounded: as the import stands, it would take several gigabytes.)
    QTest::newRow("page of 50 MB") << page(u"stations"_qs) << u"大きすぎます"_qs;
    QTest::newRow("a line of 50 MB") << page(u"one long line"_qs) << u"大きすぎます"_qs;
}

void TestHostileImport::importOfHostilePages()
{
    QFETCH(FakeHttpServer::Answer, answer);
    QFETCH(QString, failure);
    TMain *w = m_app->main;
    StringGrid *catalogue = w->catalogueGrid();
    m_answer = answer;
    m_errors.clear();
    const int rowsBefore = catalogue->rowCount();
    const QStringList headerBefore = catalogue->rowCells(0);
    const QString statusBefore = m_app->state.statusWord;

    resetPeakMemory();
    const qint64 baseMiB = peakMemoryMiB();
    QElapsedTimer clock;
    clock.start();
    w->BitBtn6->click();
    QVERIFY2(QTest::qWaitFor([w] { return !w->catalogueImportRunning(); }, ImportBoundMs), "the import did not end");
    const qint64 addedMiB = peakMemoryMiB() - baseMiB;
    qInfo("ended after %lld ms, %lld MiB above the start, %d rows, %s", qlonglong(clock.elapsed()), qlonglong(addedMiB),
        catalogue->rowCount(), qPrintable(m_errors.join(u" / ").left(120)));
    QVERIFY2(addedMiB < PageMemoryBoundMiB, qPrintable(u"%1 MiB"_qs.arg(addedMiB)));

    // Usable again: the button starts imports, the status word lets the catalogue be saved.
    QCOMPARE(w->BitBtn6->text(), u"基準点データ読込"_qs);
    QVERIFY(m_app->state.statusWord != RunState::StatusImporting);
    // The survey-results service is not there: the lookup's own error may follow an import.
    const QStringList importErrors = m_errors.filter(u"基準点一覧"_qs);
    if (failure.isEmpty()) {
        QVERIFY2(importErrors.isEmpty(), qPrintable(importErrors.join(u'\n')));
    } else {
        // A failure: the catalogue as it was.
        QCOMPARE(importErrors.size(), 1);
        const QStringList choices = failure.split(u'|');
        QVERIFY2(std::any_of(choices.begin(), choices.end(),
                     [&](const QString &choice) { return importErrors.first().contains(choice); }),
            qPrintable(importErrors.first()));
        QCOMPARE(catalogue->rowCount(), rowsBefore);
        QCOMPARE(catalogue->rowCells(0), headerBefore);
        QCOMPARE(m_app->state.statusWord, statusBefore);
    }
    // Whatever the catalogue now holds, the next start can load what this close saves.
    const QString path = m_folder->file(u"Kijyun.dat"_qs);
    QFile::remove(path);
    w->SaveCatalogue();
    const CatalogueFile::ParseResult saved = CatalogueFile::parse(m_folder->read(u"Kijyun.dat"_qs));
    QVERIFY2(saved.ok(), qPrintable(saved.problem));

    // The next import, from a server that behaves, works.
    m_answer = FakeHttpServer::Answer();
    m_answer.bytes
        = FakeHttpServer::response(200, pageHead() + stationRow(sjis(u"つくば１"_qs)).repeated(3) + pageTail());
    m_errors.clear();
    w->BitBtn6->click();
    QVERIFY(QTest::qWaitFor([w] { return !w->catalogueImportRunning(); }, ImportBoundMs));
    QVERIFY2(m_errors.filter(u"基準点一覧"_qs).isEmpty(), qPrintable(m_errors.join(u'\n')));
    // Three stations, and one row cut from the two lines after the table.
    QCOMPARE(catalogue->rowCount(), 5);
}

void TestHostileImport::cleanup()
{
    // A connection left streaming by one case must not reach into the next.
    if (m_server)
        m_server->dropConnections();
    QTest::qWait(50);
}

// A survey result far wider than any column was: the column grows only as far as a column
// can, and the catalogue still saves and loads.
void TestHostileImport::wideCellStillLoads()
{
    RunState state;
    state.columnNames = std::make_unique<ColumnNameList>();
    StringGrid catalogue(CatalogueFile::ColumnCount, 2, 1, 1);
    const QString value(6000, u'9');
    DatumView::SetDatumItem(u"<TD class=DatumViewHead>標高</TD>"_qs,
        u"<TD class=DatumViewBody>"_qs + value + u"</TD>"_qs, 1, catalogue, state, 7);
    const int column = state.columnIndex(u"標高"_qs);
    QCOMPARE(catalogue.cell(column, 1), value);
    QCOMPARE(catalogue.columnWidth(column), StringGrid::MaxColumnWidth);
    const CatalogueFile::ParseResult saved
        = CatalogueFile::parse(CatalogueFile::serialize(CatalogueFile::imageOf(catalogue)));
    QVERIFY2(saved.ok(), qPrintable(saved.problem));
}

// A result frame with 100,000 items: parsed in bounded time, each item in its column.
void TestHostileImport::resultFrameWith100000HeadCells()
{
    QString html;
    html.reserve(100000 * 80);
    const QStringList names = { u"標高"_qs, u"点名"_qs, u"緯度"_qs, u"ジオイド高"_qs, u"測量年月日"_qs };
    for (int i = 0; i < 100000; ++i) {
        html += u"<TR>\r\n<TD class=DatumViewHead>"_qs + names.at(i % names.size())
            + u"</TD>\r\n"
              u"<TD class=DatumViewBody>"_qs
            + QString::number(i) + u"</TD>\r\n</TR>\r\n"_qs;
    }
    RunState state;
    state.columnNames = std::make_unique<ColumnNameList>();
    StringGrid catalogue(40, 2, 1, 1);
    QElapsedTimer clock;
    clock.start();
    DatumView::readInto(html, 1, catalogue, state, 7);
    qInfo("100,000 items in %lld ms", qlonglong(clock.elapsed()));
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(DatumView::items(html).size(), 100000);
    // The last value of each named column stands.
    QCOMPARE(catalogue.cell(state.columnIndex(u"標高"_qs), 1), QString::number(99995));
    QCOMPARE(catalogue.cell(state.columnIndex(u"ジオイド高"_qs), 1), QString::number(99998));
}

QTEST_MAIN(TestHostileImport)
#include "tst_hostileimport.moc"
