/*
 * Runs the station-list import through the main window against a simulator and checks the grids,
 * status bar, log, error box and stored catalogue file. The tests build a KijunApplication on a
 * loopback configuration, press BitBtn6 and let finishImport run the event loop until the import
 * is over. The same button starts an import, stops a fetch and stops the lookup that follows, so
 * its presses depend on the current state. Errors reach m_errors through a sink set before each
 * test. Tests that read Kijyun.dat close the window and leave the application's scope first.
 */
#include "catalogue/CatalogueFile.h"
#include "widgets/ErrorBox.h"
#include "app/KijunApplication.h"
#include "core/RunState.h"
#include "core/StringGrid.h"
#include "app/TMain.h"
#include "widgets/LogView.h"

#include "GsiSim.h"
#include "StationTable.h"
#include "FreePort.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString Importing = u"読込中"_qs;
const QString Done = u"読込終了"_qs;
const QString Idle = u"作動してない"_qs;
const QString ImportCaption = u"基準点データ読込"_qs;

// Every outside server on loopback: the tests never reach the internet.
AppConfig loopbackConfig(const TestFolder &folder, const QUrl &stationList)
{
    // The shared loopback configuration comes first and the station list address is put over it,
    // so each test can choose a simulator or a closed port for that one server.
    AppConfig config = TestConfig::loopback(folder.path());
    config.stationListServer = stationList;
    return config;
}

// Waits until the import has ended; a survey-results lookup that runs meanwhile is
// stopped with the button, as a user would, so that only the import is under test.
bool finishImport(TMain *w)
{
    // The condition is polled while events are handled, so the click lands between two steps of
    // the import. The result is false if the import still runs after 60 seconds, and callers must
    // check it.
    return QTest::qWaitFor(
        [w] {
            if (w->surveyLookupRunning())
                w->BitBtn6->click();
            return !w->catalogueImportRunning();
        },
        60000);
}

// The expected values come from this table, in page order: index i here is catalogue row i + 1,
// because row 0 holds the headers.
const QList<GsiSim::Station> &stations() { return GsiSim::StationTable::instance().stations(); }

} // namespace

class TestMainImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void fullImportFromSimulator();
    void pageWithoutTableKeepsCatalogue_data();
    void pageWithoutTableKeepsCatalogue();
    void failedFetchChangesNothing_data();
    void failedFetchChangesNothing();
    void markColumnFollowsSelection();
    void stopWhileFetching();
    void closeWhileFetching();

private:
    // Texts the error box would have shown, in order; emptied before each test so that counts such
    // as "exactly one error" hold.
    QStringList m_errors;
};

void TestMainImport::init()
{
    m_errors.clear();
    // The sink captures this object, so cleanup() has to take it out again before the object goes.
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

void TestMainImport::cleanup() { ErrorBox::setSink({}); }

void TestMainImport::fullImportFromSimulator()
{
    GsiSimProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    TestFolder folder;
    const int n = int(stations().size());
    // Guards against a short table, with which the loops below would prove little.
    QVERIFY(n > 1000);
    {
        KijunApplication app(loopbackConfig(folder, sim.baseUrl()));
        TMain *w = app.main;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Measured before the press: the first panel shrinks to 300 during the import and must
        // return to exactly this width.
        const int fullWidth = w->statusPanelWidth(0);
        StringGrid *cat = w->catalogueGrid();
        // Columns 0 to 19 lie left of the page's nine columns, 20 to 28, and their header names
        // must survive the import.
        const QStringList namesBefore = cat->rowCells(0).mid(0, 20);

        // A station put in by its 4-character id before the import reads the list's number after it.
        const GsiSim::Station &first = stations().at(0);
        QCOMPARE(first.number.size(), 6);
        StringGrid *sel = w->selectionGrid();
        sel->setCell(1, 5, first.name);
        // The last four of the six characters: 950223 would be put in as 0223.
        sel->setCell(2, 5, first.number.right(4));

        const auto log = [w] { return w->RichEdit1->toPlainText(); };
        w->BitBtn6->click();
        // No events have been handled since the click, so the word, the panel width, the button's
        // caption and the log line must all be set within the click itself.
        QCOMPARE(app.state.statusWord, Importing);
        QCOMPARE(w->statusPanelWidth(0), 300);
        QCOMPARE(w->BitBtn6->text(), u"中止"_qs);
        QVERIFY2(log().contains(u"基準点一覧のページ (%1"_qs.arg(sim.baseUrl().toString())), qPrintable(log()));
        // The count once the page is read, and the lookup's progress in words on its bar.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(u"基準点一覧から %1 局を読み込みました。"_qs.arg(n)), 30000);
        // Guarded because the lookup may not have shown its bar yet or may already be over; the
        // bar's text is checked just when there is a bar to read.
        if (w->catalogueImportRunning() && w->JvProgressBar1->isVisible()) {
            QVERIFY(w->JvProgressBar1->isTextVisible());
            QVERIFY2(
                w->JvProgressBar1->text().startsWith(u"基準点成果の照会 "_qs), qPrintable(w->JvProgressBar1->text()));
        }
        // Must come before the final checks: the station count is logged while the import may
        // still be in its lookup.
        QVERIFY(finishImport(w));
        // finishImport stops the lookup: the closing line says so, with the count.
        QVERIFY2(
            log().contains(QRegularExpression(
                u"基準点データ読込を(終えました|中止しました): 一覧 %1 局、うち基準点成果のある局 \\d+。"_qs.arg(n))),
            qPrintable(log()));
        // The 4-character id put in above has become the list's full number.
        QCOMPARE(sel->cell(2, 5), first.number);

        // Just the messages that speak of the station list fail the test; others are let through
        // here.
        QVERIFY2(m_errors.filter(u"基準点一覧"_qs).isEmpty(), qPrintable(m_errors.join(u'\n')));
        // An import whose lookup was stopped still ends as done, unlike one stopped during the
        // fetch, which goes back to the earlier word.
        QCOMPARE(app.state.statusWord, Done);
        QCOMPARE(w->statusPanelWidth(0), fullWidth);
        QCOMPARE(w->BitBtn6->text(), ImportCaption);
        QVERIFY(!w->JvProgressBar1->isVisible());

        // Every station in page order, then one row cut from the five lines after the table.
        QCOMPARE(cat->rowCount(), n + 2);
        // Grid row i + 1 holds station i, and mid(20, 9) cuts out columns 20 to 28, the nine the
        // page fills.
        for (int i = 0; i < n; ++i) {
            const GsiSim::Station &s = stations().at(i);
            const QStringList expected { s.prefecture, s.elCode, s.number, s.name, s.municipality, s.publishedFacility,
                s.confirmedFacility, s.publishedDate, s.remarks };
            QCOMPARE(cat->rowCells(i + 1).mid(20, 9), expected);
        }
        // Nine empty strings: the extra row holds nothing from the lines after the table.
        QCOMPARE(cat->rowCells(n + 1).mid(20, 9), QStringList(9));
        QCOMPARE(cat->rowCells(0).mid(0, 20), namesBefore);
        QCOMPARE(cat->cell(22, 0), u"局番"_qs);
        QCOMPARE(cat->columnWidth(0), 50);
        for (int r = 1; r < cat->rowCount(); ++r)
            QCOMPARE(cat->cell(0, r), QString::number(r));
        // The close writes the catalogue, so it must come before the file is parsed below.
        QVERIFY(w->close());
    }
    const CatalogueFile::ParseResult file = CatalogueFile::parse(folder.read(u"Kijyun.dat"_qs));
    QVERIFY2(file.ok(), qPrintable(file.problem));
    // The stored rows include the header row, so the count equals the grid's and row 1 is the
    // first station.
    QCOMPARE(file.image.rows.size(), n + 2);
    QCOMPARE(file.image.widths.at(0), 50);
    QVERIFY(file.image.rows.at(1).contains(stations().at(0).name));
}

void TestMainImport::pageWithoutTableKeepsCatalogue_data()
{
    QTest::addColumn<QString>("variant");
    QTest::newRow("no header") << u"no-header"_qs;
    QTest::newRow("empty page") << u"empty"_qs;
}

// A page that arrives but has no station table must leave the grid as it was and give one message.
void TestMainImport::pageWithoutTableKeepsCatalogue()
{
    QFETCH(QString, variant);
    GsiSimProcess sim({ u"--page-variant"_qs, variant });
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    TestFolder folder;
    {
        KijunApplication app(loopbackConfig(folder, sim.baseUrl()));
        TMain *w = app.main;
        StringGrid *cat = w->catalogueGrid();
        // A mark in the name column of row 1, which a wrongly applied page would overwrite.
        cat->setCell(23, 1, u"前回の局"_qs);
        const QVector<QStringList> before { cat->rowCells(0), cat->rowCells(1) };

        w->BitBtn6->click();
        QVERIFY(finishImport(w));

        QCOMPARE(m_errors.size(), 1);
        // The message names the header that was looked for and not found.
        QVERIFY2(m_errors.at(0).contains(u"都道府県名"_qs), qPrintable(m_errors.at(0)));
        QCOMPARE(cat->rowCount(), 2000);
        QCOMPARE(cat->rowCells(0), before.at(0));
        QCOMPARE(cat->rowCells(1), before.at(1));
        // No import had been done before, so the word to come back to is the idle one.
        QCOMPARE(app.state.statusWord, Idle);
        QCOMPARE(w->statusPanelWidth(0), w->StatusBar1->width());
        QCOMPARE(w->BitBtn6->text(), ImportCaption);
        QVERIFY(w->close());
    }
    // The catalogue was never at risk, so the close stores it as usual.
    const CatalogueFile::ParseResult file = CatalogueFile::parse(folder.read(u"Kijyun.dat"_qs));
    QVERIFY2(file.ok(), qPrintable(file.problem));
    QCOMPARE(file.image.rows.size(), 2000);
}

void TestMainImport::failedFetchChangesNothing_data()
{
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<QString>("expected");
    // The two failures must read differently: a refused connection asks the user to check the
    // connection, a placeholder address names the setting to fill in.
    QTest::newRow("refused connection") << false << u"接続を確認"_qs;
    QTest::newRow("placeholder host") << true << u"station_list_server"_qs;
}

void TestMainImport::failedFetchChangesNothing()
{
    QFETCH(bool, placeholder);
    QFETCH(QString, expected);
    TestFolder folder;
    AppConfig config = loopbackConfig(folder, FreePort::closedUrl());
    if (placeholder)
        config.stationListServer = AppConfig::defaults(folder.path()).stationListServer;
    KijunApplication app(config);
    TMain *w = app.main;
    StringGrid *cat = w->catalogueGrid();
    cat->setCell(20, 5, u"東京都"_qs);
    // As after an earlier import: the word the failed one must come back to.
    app.state.statusWord = Done;

    w->BitBtn6->click();
    QVERIFY(finishImport(w));

    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.at(0).contains(expected), qPrintable(m_errors.at(0)));
    QCOMPARE(app.state.statusWord, Done);
    QCOMPARE(w->statusPanelWidth(0), w->StatusBar1->width());
    QCOMPARE(w->BitBtn6->text(), ImportCaption);
    QCOMPARE(cat->rowCount(), 2000);
    QCOMPARE(cat->cell(20, 5), u"東京都"_qs);
    QCOMPARE(cat->cell(20, 0), u"都道府県名"_qs);
    // Column 0 is still empty, so the row numbering did not run either.
    QCOMPARE(cat->cell(0, 1), QString());
}

void TestMainImport::markColumnFollowsSelection()
{
    GsiSimProcess sim({ u"--page-stations"_qs, u"6"_qs });
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    TestFolder folder;
    KijunApplication app(loopbackConfig(folder, sim.baseUrl()));
    TMain *w = app.main;
    StringGrid *cat = w->catalogueGrid();
    StringGrid *selection = w->selectionGrid();
    // Index 2 is the third station, so it is expected in catalogue row 3.
    const QString chosen = stations().at(2).name;
    // The blank and the tab around the name must be ignored in the comparison.
    selection->setCell(1, 1, u" "_qs + chosen + u"\t"_qs);
    selection->setCell(1, 2, u" "_qs); // a row the delete left behind
    for (int r = 1; r <= 7; ++r)
        cat->setCell(1, r, u"○"_qs); // marks from before: the rows now hold other stations

    w->BitBtn6->click();
    QVERIFY(finishImport(w));

    QCOMPARE(app.state.statusWord, Done);
    // One header row, six stations and the one row cut from the lines after the table.
    QCOMPARE(cat->rowCount(), 8);
    QCOMPARE(cat->cell(23, 3), chosen);
    // The old marks in all seven rows are recomputed, and the blank selection row marks nothing,
    // not even the empty last row.
    for (int r = 1; r < cat->rowCount(); ++r)
        QCOMPARE(cat->cell(1, r), r == 3 ? u"○"_qs : QString());
}

void TestMainImport::stopWhileFetching()
{
    GsiSimProcess sim({ u"--page-stations"_qs, u"3"_qs });
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    TestFolder folder;
    KijunApplication app(loopbackConfig(folder, sim.baseUrl()));
    TMain *w = app.main;
    StringGrid *cat = w->catalogueGrid();

    // The second press, before the page can arrive, is the stop, not a second import.
    w->BitBtn6->click();
    QVERIFY(w->catalogueImportRunning());
    w->BitBtn6->click();
    QVERIFY(!w->catalogueImportRunning());
    // Gives an answer already on its way time to arrive; it must not be applied after the stop.
    QTest::qWait(100);

    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(app.state.statusWord, Idle);
    QCOMPARE(w->statusPanelWidth(0), w->StatusBar1->width());
    QCOMPARE(w->BitBtn6->text(), ImportCaption);
    QCOMPARE(cat->rowCount(), 2000);

    // A stopped import leaves the way open for the next one.
    w->BitBtn6->click();
    QVERIFY(finishImport(w));
    QCOMPARE(app.state.statusWord, Done);
    // One header row, three stations and the row cut from the lines after the table.
    QCOMPARE(cat->rowCount(), 5);
}

// Closing the window during the fetch must end the import at once and write no catalogue.
void TestMainImport::closeWhileFetching()
{
    GsiSimProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    TestFolder folder;
    {
        KijunApplication app(loopbackConfig(folder, sim.baseUrl()));
        TMain *w = app.main;
        w->BitBtn6->click();
        QVERIFY(w->close());
        QVERIFY(!app.state.columnNames);
        QVERIFY(!w->catalogueImportRunning());
        // Events run on after the close, so a late page would show up as a changed row count or an
        // error.
        QTest::qWait(300);
        QCOMPARE(w->catalogueGrid()->rowCount(), 2000);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }
    // The close came while the import ran: no catalogue file was written.
    QVERIFY(!QFileInfo::exists(folder.file(u"Kijyun.dat"_qs)));
}

QTEST_MAIN(TestMainImport)
#include "tst_mainimport.moc"
