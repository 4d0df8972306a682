// The nearest-station panel and the 地図 tab inside the main window: a rover file dropped on
// the window lists its stations, one click marks them and sets day and window through the
// pickers, and the map shows and toggles them. Tiles come from gsi-sim on loopback and land
// in the test's own folder; the map refuses every other host.
#include "download/DayCodes.h"
#include "geo/MapTab.h"
#include "geo/MapView.h"
#include "geo/TileStore.h"
#include "geo/NearestPanel.h"
#include "pickers/TGet_Date.h"
#include "widgets/ErrorBox.h"
#include "app/KijunApplication.h"
#include "widgets/Panel.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"
#include "app/TMain.h"

#include "EventWait.h"
#include "GsiSim.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int Wait = 30000;

// The fill of the marker drawn at a point of the map: red for a marked station.
bool looksMarked(MapView *view, const QPointF &at)
{
    const QColor c = view->grab().toImage().pixelColor(at.toPoint());
    return c.red() > 180 && c.green() < 110 && c.blue() < 110;
}

QString real(const QString &name) { return QStringLiteral(KIJUN_REAL_FIXTURES "/") + name; }

} // namespace

class TestMainMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void droppedRoverMarksStationsAndSetsDayAndWindow();
    void mapShowsTheMarksAndClicksToggleTheGrid();
    void foreignTileHostIsRefused();
    void badDropChangesNothing();
    void screenshots(); // last: the window as the README shows it

private:
    void dropOnWindow(const QString &path);
    int selectionRowOf(const QString &name) const;

    // The simulator and the folder are declared before the application, so they are destroyed
    // after it.
    std::unique_ptr<GsiSimProcess> m_sim;
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<KijunApplication> m_app;
    // Borrowed from m_app and valid only until that is reset. It stays null if the set-up stops
    // before the application is built.
    TMain *m_main = nullptr;
    QStringList m_errors;
};

void TestMainMap::initTestCase()
{
    m_sim = std::make_unique<GsiSimProcess>();
    QVERIFY2(m_sim->isReady(), qPrintable(m_sim->errorString()));
    ErrorBox::setSink([this](const QString &text) { m_errors << text; });
    m_folder = std::make_unique<TestFolder>();
    AppConfig config = TestConfig::loopback(m_folder->path(), m_sim->baseUrl());
    config.mapTiles = m_sim->baseUrl().toString() + u"/xyz/std/{z}/{x}/{y}.png"_s;
    m_app = std::make_unique<KijunApplication>(config);
    m_main = m_app->main;
    QVERIFY(m_main->config().mapTiles.startsWith(m_sim->baseUrl().toString()));
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
}

void TestMainMap::cleanupTestCase()
{
    ErrorBox::setSink({});
    // Qt Test calls this even when initTestCase failed, in which case there may be no window to
    // ask.
    if (m_main) {
        // Nothing but the foreign address set on purpose was ever asked for.
        for (const QUrl &url : m_main->Map->refusedRequests())
            QCOMPARE(url.host(), u"192.0.2.1"_s);
        m_main->close();
    }
    // The application goes last, after its window has been closed and the refused requests have
    // been read from the map.
    m_app.reset();
}

// Onto the window itself, away from the panel: the window passes the file on.
void TestMainMap::dropOnWindow(const QString &path)
{
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(path) });
    const QPoint at = m_main->Panel1->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event goes straight to the main window, not to the panel, so a filled list proves that
    // the window forwards the file.
    QApplication::sendEvent(m_main, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_main, &drop);
    QVERIFY(drop.isAccepted());
    EventWait::pump(50); // the file is read right after the drop
}

int TestMainMap::selectionRowOf(const QString &name) const
{
    const StringGrid *grid = m_main->selectionGrid();
    // Row 0 holds the headings. The first row with the name wins, and -1 means it is not listed.
    for (int r = 1; r < grid->rowCount(); ++r) {
        if (grid->cell(1, r) == name)
            return r;
    }
    return -1;
}

void TestMainMap::droppedRoverMarksStationsAndSetsDayAndWindow()
{
    // Starts on another tab, so that the switch to the panel checked below can only come from the
    // drop.
    m_main->PageControl1->setCurrentWidget(m_main->TabSheet3);
    dropOnWindow(real(u"07590920.05o"_s));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    // The panel comes to the front with the list.
    QCOMPARE(m_main->PageControl1->currentWidget(), m_main->TabSheet1);
    QCOMPARE(m_main->BasicSidePages->currentWidget(), m_main->Nearest);
    auto *list = m_main->Nearest->findChild<QTableWidget *>(u"nearestList"_s);
    QCOMPARE(list->rowCount(), 4);
    // The expected order of the list. The rover file's own station, 0759, comes first.
    const QStringList ids { u"0759"_s, u"3067"_s, u"3039"_s, u"3034"_s };
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(list->item(i, 0)->text(), ids.at(i));

    // Before the click nothing else has moved.
    QCOMPARE(m_app->state.timeWindowIndex, 2);
    QVERIFY(m_app->getDate->observationDate() != QDate(2005, 4, 2));

    QTest::mouseClick(m_main->Nearest->findChild<QPushButton *>(u"nearestCopy"_s), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    for (int i = 0; i < ids.size(); ++i) {
        const int row = selectionRowOf(list->item(i, 1)->text());
        // List row 0 goes to grid row 1 and so on, in the same order.
        QCOMPARE(row, i + 1);
        QCOMPARE(m_main->selectionGrid()->cell(3, row), u"○"_s);
        QCOMPARE(m_main->selectionGrid()->cell(2, row), ids.at(i)); // the empty catalogue: its id
    }
    // Day and window as a pick by hand leaves them: calendar, run state and the three panels.
    const QDate day(2005, 4, 2);
    QCOMPARE(m_app->getDate->observationDate(), day);
    QCOMPARE(m_app->state.timeWindowIndex, 1);
    QCOMPARE(m_app->state.timeWindowColour, SharedTables::timeWindow(1).windowsColour);
    QCOMPARE(m_main->Panel1->text(), SharedTables::timeWindowLabel(1));
    // The expected panel texts are worked out from the day with the program's own function. 2
    // April 2005 is day 92 of the year, the 092 in the file name.
    const DayCodes codes = dayCodesFor(day.startOfDay());
    QCOMPARE(m_main->Panel2->text(), codes.dayOfYear);
    QCOMPARE(m_main->Panel3->text(), codes.eraLabel);
}

void TestMainMap::mapShowsTheMarksAndClicksToggleTheGrid()
{
    QCOMPARE(selectionRowOf(u"三浦２"_s), 1); // left by the test before
    m_main->PageControl1->setCurrentWidget(m_main->MapSheet);
    MapView *view = m_main->Map->view();
    // The map opens on the marked stations around Miura, not on all of Japan.
    const Geodesy::LatLon centre = view->centre();
    QVERIFY2(qAbs(centre.lat - 35.3) < 0.5 && qAbs(centre.lon - 139.6) < 0.5 && view->zoom() >= 8,
        qPrintable(u"%1 %2 %3"_s.arg(centre.lat).arg(centre.lon).arg(view->zoom())));
    for (const QString &id : { u"0759"_s, u"3067"_s, u"3039"_s, u"3034"_s }) {
        const QPointF at = view->stationPoint(id).value();
        QVERIFY2(view->rect().contains(at.toPoint()), qPrintable(id));
        if (id != u"0759"_s) // under the site, where the rover was
            WAIT_FOR(looksMarked(view, at), Wait);
    }
    WAIT_FOR(m_sim->requestedTargets(u"GET"_s).filter(u"/xyz/std/"_s).size() > 0, Wait);
    // The tiles land in the test's folder, never in the user's cache.
    WAIT_FOR(view->tiles()->cache() && view->tiles()->cache()->bytesKept() > 0, Wait);
    QVERIFY(view->tiles()->cache()->folder().startsWith(m_folder->path()));

    // 横須賀 (the site covers 三浦２'s marker, where the rover was).
    view->setView({ 35.3, 139.65 }, 12);
    const QPoint at = view->stationPoint(u"3067"_s).value().toPoint();
    const int row = selectionRowOf(u"横須賀"_s);
    QCOMPARE(m_main->selectionGrid()->cell(3, row), u"○"_s);
    QTest::mouseClick(view, Qt::LeftButton, {}, at);
    QVERIFY(m_main->selectionGrid()->cell(3, row).isEmpty());
    WAIT_FOR(!looksMarked(view, at), Wait);
    QTest::mouseClick(view, Qt::LeftButton, {}, at);
    QCOMPARE(m_main->selectionGrid()->cell(3, row), u"○"_s);
    WAIT_FOR(looksMarked(view, at), Wait);
    QCOMPARE(selectionRowOf(u"横須賀"_s), row);
}

void TestMainMap::foreignTileHostIsRefused()
{
    m_main->PageControl1->setCurrentWidget(m_main->MapSheet);
    const QString address = m_main->Map->tileAddress();
    m_main->Map->setTileAddress(u"http://192.0.2.1/xyz/std/{z}/{x}/{y}.png"_s);
    WAIT_FOR(!m_main->Map->refusedRequests().isEmpty(), Wait);
    for (const QUrl &url : m_main->Map->refusedRequests())
        QCOMPARE(url.host(), u"192.0.2.1"_s);
    QVERIFY(m_main->Map->view()->statusText().contains(u"地図の画像を取得できません"_s));
    m_main->Map->setTileAddress(address);
    const int refused = int(m_main->Map->refusedRequests().size());
    m_main->Map->view()->setView({ 35.5, 139.5 }, 9);
    EventWait::pump(500);
    QCOMPARE(m_main->Map->refusedRequests().size(), refused); // loopback tiles pass again
}

void TestMainMap::badDropChangesNothing()
{
    // Nothing else empties the list between tests, so it is cleared here for the count of exactly
    // one error.
    m_errors.clear();
    auto *list = m_main->Nearest->findChild<QTableWidget *>(u"nearestList"_s);
    // The list still holds the stations of the first test's drop, and these must survive the
    // refused navigation file.
    const QString first = list->item(0, 0)->text();
    const int window = m_app->state.timeWindowIndex;
    dropOnWindow(real(u"07590920.05n"_s));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(u"観測ファイルではありません"_s), qPrintable(m_errors.first()));
    QCOMPARE(list->item(0, 0)->text(), first);
    QCOMPARE(m_app->state.timeWindowIndex, window);
}

void TestMainMap::screenshots()
{
    // KIJUN_MAIN_SCREENSHOTS=folder (under Xvfb) saves basic.png and map.png of the window.
    const QString folder = qEnvironmentVariable("KIJUN_MAIN_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("KIJUN_MAIN_SCREENSHOTS not set");
    dropOnWindow(real(u"07590920.05o"_s));
    EventWait::pump(1000);
    QVERIFY(m_main->grab().save(folder + u"/basic.png"_s));
    m_main->PageControl1->setCurrentWidget(m_main->MapSheet);
    m_main->Map->view()->setView({ 35.25, 139.67 }, 10);
    EventWait::pump(3000);
    QVERIFY(m_main->screen()->grabWindow(m_main->winId()).save(folder + u"/map.png"_s));
}

QTEST_MAIN(TestMainMap)
#include "tst_mainmap.moc"
