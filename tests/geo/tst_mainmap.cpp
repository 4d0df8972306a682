// The nearest-station panel and the 地図 tab inside the main window: a rover file dropped on
// the window lists its stations, one click marks them and sets day and window through the
// pickers, and the map in the real embedded browser shows and toggles them. Tiles come from
// gsi-sim on loopback; the map refuses every other host.
#include "download/DayCodes.h"
#include "geo/MapTab.h"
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
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int Wait = 30000;

// Waits for the script's answer by running events, since the callback is delivered through the
// event loop. After a timeout the result is an invalid QVariant, which reads as 0 or an empty
// text.
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    std::optional<QVariant> result;
    view->page()->runJavaScript(script, [&result](const QVariant &v) { result = v; });
    EventWait::until([&result] { return result.has_value(); }, Wait);
    return result.value_or(QVariant());
}

QString real(const QString &name) { return QStringLiteral(KIJUN_REAL_FIXTURES "/") + name; }

} // namespace

// These tests build on one another: there is no reset between them, so the list, the marks and the
// day set by the first are what the following ones start from. Changing their order breaks them.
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
    QString markerKind(const QString &id);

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
    // Has to be set before the application is constructed, because the configuration is handed
    // over there. The check on config() below confirms that the main window got the loopback
    // address.
    config.mapTiles = m_sim->baseUrl().toString() + u"/xyz/std/{z}/{x}/{y}.png"_s;
    m_app = std::make_unique<KijunApplication>(config);
    m_main = m_app->main;
    QVERIFY(m_main->config().mapTiles.startsWith(m_sim->baseUrl().toString()));
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    WAIT_FOR(m_main->Map->isReady(), Wait);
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

QString TestMainMap::markerKind(const QString &id)
{
    return evaluate(m_main->Map->view(), u"kijunMap.markerKind('%1')"_s.arg(id)).toString();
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
    // Stops here if the first test did not leave its marks, since everything below depends on
    // them.
    QCOMPARE(selectionRowOf(u"三浦２"_s), 1); // left by the test before
    m_main->PageControl1->setCurrentWidget(m_main->MapSheet);
    for (const QString &id : { u"0759"_s, u"3067"_s, u"3039"_s, u"3034"_s })
        WAIT_FOR(markerKind(id).startsWith(u"marked:"_s), Wait);
    // The map opens on the marked stations around Miura, not on all of Japan.
    const QVariantList centre = evaluate(m_main->Map->view(), u"kijunMap.viewCentre()"_s).toList();
    // Latitude, longitude and zoom, in that order.
    QCOMPARE(centre.size(), 3);
    // Half a degree is about 55 km north to south, so the view may shift a little without failing,
    // while a centre in another part of the country does not pass.
    QVERIFY2(qAbs(centre.at(0).toDouble() - 35.3) < 0.5 && qAbs(centre.at(1).toDouble() - 139.6) < 0.5
            && centre.at(2).toInt() >= 8,
        qPrintable(u"%1 %2 %3"_s.arg(centre.at(0).toDouble()).arg(centre.at(1).toDouble()).arg(centre.at(2).toInt())));
    // Not among the four stations copied, so it must have kept the plain look.
    QVERIFY(markerKind(u"1222"_s).startsWith(u"plain:"_s));
    WAIT_FOR(m_sim->requestedTargets(u"GET"_s).filter(u"/xyz/std/"_s).size() > 0, Wait);

    QWebEngineView *view = m_main->Map->view();
    // Centres the map on 0759 at a close zoom, so that its marker is inside the view and the click
    // does not hit a neighbour.
    evaluate(view, u"kijunMap.show(35.160867766, 139.613844940, 12)"_s);
    const QVariantList p = evaluate(view, u"kijunMap.markerPoint('0759')"_s).toList();
    QCOMPARE(p.size(), 2);
    const QPoint at(qRound(p.at(0).toDouble()), qRound(p.at(1).toDouble()));
    QVERIFY(view->rect().contains(at));
    // Mouse input for the page goes to the view's focus proxy, not to the view itself.
    QWidget *target = view->focusProxy();
    QVERIFY(target);

    // The station starts out marked, so the first click removes the mark and the second restores
    // it, leaving the grid as it was found.
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    WAIT_FOR(m_main->selectionGrid()->cell(3, 1).isEmpty(), Wait);
    WAIT_FOR(markerKind(u"0759"_s).startsWith(u"listed:"_s), Wait);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    WAIT_FOR(m_main->selectionGrid()->cell(3, 1) == u"○"_s, Wait);
    WAIT_FOR(markerKind(u"0759"_s).startsWith(u"marked:"_s), Wait);
    QCOMPARE(selectionRowOf(u"三浦２"_s), 1);
}

void TestMainMap::foreignTileHostIsRefused()
{
    m_main->PageControl1->setCurrentWidget(m_main->MapSheet);
    const QString address = m_main->Map->tileAddress();
    // An address from the range reserved for documentation, where no real host answers. Even a
    // request that got through would reach nobody.
    m_main->Map->setTileAddress(u"http://192.0.2.1/xyz/std/{z}/{x}/{y}.png"_s);
    // Here the map itself does the refusing and keeps the list; this test installs no interceptor
    // of its own.
    WAIT_FOR(!m_main->Map->refusedRequests().isEmpty(), Wait);
    for (const QUrl &url : m_main->Map->refusedRequests())
        QCOMPARE(url.host(), u"192.0.2.1"_s);
    m_main->Map->setTileAddress(address);
    // Lets requests still under way for the foreign address be refused and counted before the
    // number is taken as the baseline.
    EventWait::pump(200);
    const int refused = int(m_main->Map->refusedRequests().size());
    // Moving to another place makes the map ask for fresh tiles. If the loopback address were
    // still refused, the count would grow within the pause that follows.
    evaluate(m_main->Map->view(), u"kijunMap.show(35.5, 139.5, 9)"_s);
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
    // The drop also brings the tab with the panel to the front, so the first picture needs no tab
    // switch.
    dropOnWindow(real(u"07590920.05o"_s));
    EventWait::pump(1000);
    QVERIFY(m_main->grab().save(folder + u"/basic.png"_s));
    m_main->PageControl1->setCurrentWidget(m_main->MapSheet);
    evaluate(m_main->Map->view(), u"kijunMap.show(35.25, 139.67, 10)"_s);
    EventWait::pump(3000);
    // Read from the screen, unlike basic.png, so that the page's content is captured as the
    // browser has drawn it.
    QVERIFY(m_main->screen()->grabWindow(m_main->winId()).save(folder + u"/map.png"_s));
}

QTEST_MAIN(TestMainMap)
#include "tst_mainmap.moc"
