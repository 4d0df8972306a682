// The nearest-station panel and the map tab in a small window of their own, over the same
// selection and catalogue grids, in the real embedded browser. Tiles come from gsi-sim on
// loopback; every other address is blocked before it can leave the machine.
#include "geo/MapTab.h"
#include "geo/NearestPanel.h"
#include "selection/SelectionRules.h"
#include "widgets/ErrorBox.h"
#include "widgets/GridView.h"
#include "core/StringGrid.h"

#include "GsiSim.h"
#include "TileHandler.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Upper limit in milliseconds for one wait. Waits end as soon as their condition holds, so the
// full time is spent only when something fails to happen.
constexpr int Wait = 20000;

// Runs the event loop until the condition holds. QTest's own waits sleep between rounds of
// events, which starves the browser engine that shares this thread.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // A condition that already holds returns at once, without an event loop and so without
    // delivering any pending events.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    // The condition is tried every 5 ms between the loop's other events. It may spin a loop of its
    // own, as the markerKind waits do through evaluate; each call has its own loop and timer for
    // that reason.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(5);
    // The loop is the receiver, so when the condition wins, destroying the loop at the end of the
    // call also drops this pending timeout.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Success and timeout leave the loop the same way; asking once more tells them apart.
    return condition();
}

// Evaluates the condition anew on every poll, with locals captured by reference, and prints its
// source text on failure. QVERIFY2 returns from the enclosing function, so this works only in
// functions returning void, not in evaluate or markerKind.
#define WAIT_FOR(condition, timeoutMs) QVERIFY2(waitUntil([&] { return bool(condition); }, timeoutMs), #condition)

// Turns the asynchronous runJavaScript into a plain call by running events until the answer comes.
// After a timeout the result is an invalid QVariant, which callers see as 0, an empty text or an
// empty list, so their comparisons fail rather than hang.
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    // The optional keeps "no answer yet" apart from an answer that is itself an invalid QVariant,
    // such as a script yielding undefined.
    std::optional<QVariant> result;
    view->page()->runJavaScript(script, [&result](const QVariant &v) { result = v; });
    waitUntil([&result] { return result.has_value(); }, Wait);
    return result.value_or(QVariant());
}

// Lets the map reach loopback and its own resources only, and notes anything else.
class LoopbackOnly : public QWebEngineUrlRequestInterceptor
{
public:
    // Full addresses that were refused. They pile up over the whole run, and cleanupTestCase
    // requires that there are none.
    QStringList blocked;
    // Paths of the tile requests let through. Not cleared between tests, so a request made during
    // an earlier test counts as well.
    QStringList tiles;

    // An interceptor set on the profile is called on the UI thread, the same one the tests run on,
    // so the two lists need no lock.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        // These schemes carry content from inside the program or the page itself and never reach
        // the network, so they pass unrecorded.
        if (scheme == u"qrc"_s || scheme == u"data"_s || scheme == u"blob"_s)
            return;
        const QString host = url.host();
        // The host must match in full; a longer name that merely starts with localhost does not
        // pass. QUrl::host() gives an IPv6 address without its brackets, hence the bare ::1.
        if ((scheme == u"http"_s || scheme == u"https"_s)
            && (host == u"127.0.0.1"_s || host == u"localhost"_s || host == u"::1"_s)) {
            if (url.path().startsWith(u"/xyz/"_s))
                tiles << url.path();
            return;
        }
        // Reached by foreign hosts and also by any scheme not named above, such as ws or file,
        // whatever its host.
        blocked << url.toString();
        info.block(true);
    }
};

// Types text a key at a time, Japanese marks included (QTest::keyClicks takes ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    // A line edit inserts the text carried by the key event, so the unknown key code does not
    // matter and marks such as ° and ′ arrive like typed letters.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The fixture folder is a string literal defined by the build and joined to the slash at compile
// time, which QStringLiteral requires.
QString real(const QString &name) { return QStringLiteral(KIJUN_REAL_FIXTURES "/") + name; }

} // namespace

// All tests share one window, built in initTestCase and only partly reset by init: the panel's
// last result and the map's view carry over. Qt Test runs the slots in the order declared here,
// not in the order of their definitions below.
class TestGeoWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void droppedRoverListsAndCopies();
    void typedSitesList_data();
    void typedSitesList();
    void badInputChangesNothing_data();
    void badInputChangesNothing();
    void mapShowsEveryStationOnTiles();
    void withoutTilesTheStationsStay();
    void clickOnMarkerMarksTheGrid();
    void markInGridRedrawsMarker();
    void catalogueStationsReachTheMap();
    void stationsWithoutDataHollow();
    void screenshot(); // last: leaves the window as the README shows it

private:
    void dropFile(const QString &path);
    int selectionRowOf(const QString &name) const;
    QString markerKind(const QString &id);

    // Has to stay alive as long as the map may ask for tiles, so the window is destroyed in
    // cleanupTestCase before this member goes.
    std::unique_ptr<GsiSimProcess> m_sim;
    // The profile only borrows this object, so cleanupTestCase takes it off the profile before the
    // test object is destroyed.
    LoopbackOnly m_interceptor;
    std::unique_ptr<QWidget> m_window;
    // The raw pointers from here on point into the widget tree under m_window and end with it.
    StringGrid *m_selection = nullptr;
    StringGrid *m_catalogue = nullptr;
    NearestPanel *m_panel = nullptr;
    MapTab *m_map = nullptr;
    QTabWidget *m_tabs = nullptr;
    // Every text sent to ErrorBox lands here. init empties it, so a test sees only its own errors.
    QStringList m_errors;
    // One entry for each time the panel asks for a day and time window, which lets a test check
    // both the values and that no request was made.
    QList<QPair<QDate, int>> m_dateWindows;
};

void TestGeoWindows::initTestCase()
{
    m_sim = std::make_unique<GsiSimProcess>();
    QVERIFY2(m_sim->isReady(), qPrintable(m_sim->errorString()));
    // Installed before the map exists, so that even its first request passes through the filter.
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&m_interceptor);
    ErrorBox::setSink([this](const QString &text) { m_errors << text; });

    // The selection and catalogue grids as the main window has them; the catalogue holds
    // one station (0759) as an import leaves it.
    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(u"近くの基準点と地図"_s);
    // Both grids address cells by column first, then row: the catalogue has 40 columns and 20
    // rows, so setCell(22, 1) below is column 22 of the first row under the headings.
    m_selection = new StringGrid(14, 101, 1, 1, m_window.get());
    m_catalogue = new StringGrid(40, 20, 1, 1, m_window.get());
    SelectionRules::setupGrid(*m_selection);
    m_catalogue->setCell(1, 0, u"選択"_s);
    m_catalogue->setCell(22, 0, u"局番号"_s);
    m_catalogue->setCell(23, 0, u"名称"_s);
    // The last four digits of the catalogue number match the station id: 930759 goes with 0759 in
    // the panel and on the map.
    m_catalogue->setCell(22, 1, u"930759"_s);
    m_catalogue->setCell(23, 1, u"三浦２"_s);

    m_tabs = new QTabWidget(m_window.get());
    auto *basic = new QWidget;
    auto *basicLayout = new QHBoxLayout(basic);
    basicLayout->addWidget(new GridView(m_selection, basic), 1);
    // The callback only records the request. Nothing in this window acts on a day or time window.
    m_panel = new NearestPanel(
        m_selection, m_catalogue,
        [this](const QDate &d, int w) {
            m_dateWindows.append({ d, w });
        },
        basic);
    basicLayout->addWidget(m_panel, 1);
    // The placeholders are filled in for each tile: zoom 10, column 908, row 403 becomes
    // /xyz/std/10/908/403.png on the simulator, the path prefix the interceptor looks for.
    m_map = new MapTab(m_selection, m_catalogue, m_sim->baseUrl().toString() + u"/xyz/std/{z}/{x}/{y}.png"_s);
    // The order of the two addTab calls fixes the indices used throughout: 0 is the panel, 1 the
    // map. The tab widget also takes ownership of both pages.
    m_tabs->addTab(basic, u"基本"_s);
    m_tabs->addTab(m_map, u"地図"_s);
    connect(m_panel, &NearestPanel::siteChanged, m_map, &MapTab::setSite);
    auto *layout = new QHBoxLayout(m_window.get());
    layout->addWidget(m_tabs);
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The tests call the page's kijunMap object straight away, so none may start before the page
    // has loaded.
    WAIT_FOR(m_map->isReady(), Wait);
}

void TestGeoWindows::init()
{
    m_errors.clear();
    m_dateWindows.clear();
    // Row 0 holds the headings and is kept. Tests rely on the name and mark cells being empty
    // afterwards, since copying fills the grid from row 1.
    for (int r = 1; r < m_selection->rowCount(); ++r)
        m_selection->setRowText(r, QString::number(r));
    // The panel's copy also marks the station in the catalogue. Only that mark is removed; the
    // station stays for the next test.
    m_catalogue->setCell(1, 1, QString());
    m_tabs->setCurrentIndex(0);
}

void TestGeoWindows::cleanupTestCase()
{
    // The sink captures this test object, so it is removed before the object goes away.
    ErrorBox::setSink({});
    // The window goes first, while the filter is still in place, so nothing the page asks for
    // while closing escapes it. The check below then covers the whole run.
    m_window.reset();
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
    QVERIFY2(m_interceptor.blocked.isEmpty(), qPrintable(m_interceptor.blocked.join(u' ')));
}

void TestGeoWindows::dropFile(const QString &path)
{
    // The mime data stays alive to the end of the function and so outlasts the reading of the
    // file, which happens only in processEvents.
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(path) });
    const QPoint at = m_panel->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_panel, &enter);
    // A failed check here leaves only this helper. The caller carries on, though the test is
    // already counted as failed.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_panel, &drop);
    QVERIFY(drop.isAccepted());
    QCoreApplication::processEvents(); // the file is read right after the drop
}

int TestGeoWindows::selectionRowOf(const QString &name) const
{
    // Starts below the headings and gives the first match in the name column, or -1 if the name is
    // not there.
    for (int r = 1; r < m_selection->rowCount(); ++r) {
        if (m_selection->cell(1, r) == name)
            return r;
    }
    return -1;
}

QString TestGeoWindows::markerKind(const QString &id)
{
    // The answer starts with plain:, listed: or marked: and ends with a colour, and the tests
    // compare only those parts. The id goes between the quotes as it stands, so callers pass bare
    // digits.
    return evaluate(m_map->view(), u"kijunMap.markerKind(%1)"_s.arg(u"'"_s + id + u"'"_s)).toString();
}

void TestGeoWindows::droppedRoverListsAndCopies()
{
    dropFile(real(u"07590920.05o"_s));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    auto *list = m_panel->findChild<QTableWidget *>(u"nearestList"_s);
    QCOMPARE(list->rowCount(), 4);
    QCOMPARE(list->item(0, 0)->text(), u"0759"_s);
    QCOMPARE(list->item(0, 1)->text(), u"三浦２"_s);
    QVERIFY(m_panel->message().contains(u"時間帯 1"_s));

    auto *copy = m_panel->findChild<QPushButton *>(u"nearestCopy"_s);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The file name agrees with the expected date: in 07590920.05o the station is 0759, the day
    // 092 and the year 05. Day 92 of 2005 is 2 April, as January to March take 90 days.
    QCOMPARE(m_dateWindows, (QList<QPair<QDate, int>> { { QDate(2005, 4, 2), 1 } }));
    for (int i = 0; i < 4; ++i) {
        const QString name = list->item(i, 1)->text();
        const int row = selectionRowOf(name);
        // The copy keeps the list's order and starts at the top: list row 0 goes to grid row 1,
        // list row 3 to grid row 4.
        QVERIFY2(row == i + 1, qPrintable(name));
        QCOMPARE(m_selection->cell(3, row), u"○"_s);
    }
    QCOMPARE(m_selection->cell(2, 1), u"930759"_s); // copied from the catalogue
    QCOMPARE(m_catalogue->cell(1, 1), u"○"_s);
    QCOMPARE(m_selection->cell(2, 2), list->item(1, 0)->text()); // not in the catalogue: its id
    QVERIFY(m_panel->message().contains(u"時間帯 1 (9:00:00～14:59:30)"_s));

    // A second press adds nothing twice.
    QTest::mouseClick(copy, Qt::LeftButton);
    // The four stations fill rows 1 to 4, so a repeated entry would show up in row 5.
    QCOMPARE(m_selection->cell(1, 5), QString());
}

void TestGeoWindows::typedSitesList_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("texts"); // latitude, longitude or X, Y
    QTest::addColumn<QString>("firstId");
    // The seconds mark stands before the decimals: 35°09′39″.15 is 35 + 9/60 + 39.15/3600 =
    // 35.160875 degrees, and the longitude comes to about 139.613836. That is within metres of the
    // position the map tests use for 0759.
    QTest::newRow("dms") << u"latlon"_s << QStringList { u"35°09′39″.15"_s, u"139°36′49″.81"_s } << u"0759"_s;
    // The published zone IX point, near 東京千代田.
    QTest::newRow("plane") << u"plane"_s << QStringList { u"-33369.3352"_s, u"-6837.3391"_s } << u"1222"_s;
}

void TestGeoWindows::typedSitesList()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, texts);
    QFETCH(QString, firstId);
    const bool plane = mode == u"plane"_s;
    auto *a = m_panel->findChild<QLineEdit *>(plane ? u"nearestPlaneX"_s : u"nearestLatitude"_s);
    auto *b = m_panel->findChild<QLineEdit *>(plane ? u"nearestPlaneY"_s : u"nearestLongitude"_s);
    a->clear();
    b->clear();
    typeText(a, texts.at(0));
    typeText(b, texts.at(1));
    QTest::mouseClick(m_panel->findChild<QPushButton *>(u"nearestSearch"_s), Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    // value(0) yields a default station when the list is empty, so a search without result fails
    // the comparison instead of reading past the end.
    QCOMPARE(m_panel->neighbours().value(0).station.id, firstId);

    // Without a rover file the day and window are left alone.
    QTest::mouseClick(m_panel->findChild<QPushButton *>(u"nearestCopy"_s), Qt::LeftButton);
    // The first test dropped a rover file, which does carry a day and window. A typed search has
    // to forget them, or the copy would request them again here.
    QVERIFY(m_dateWindows.isEmpty());
    QCOMPARE(m_selection->cell(3, 1), u"○"_s);
    QVERIFY(m_panel->message().contains(u"入れました"_s));
}

void TestGeoWindows::badInputChangesNothing_data()
{
    QTest::addColumn<QString>("file"); // empty: the typed position below
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("navigation file") << real(u"07590920.05n"_s) << QString() << u"観測ファイルではありません"_s;
    // A proper observation file, unlike the row above, but from a receiver in Europe: it is the
    // position that gets refused, not the format.
    QTest::newRow("European rover") << real(u"crinex/delf0010.21o"_s) << QString() << u"範囲外"_s;
    QTest::newRow("station list") << real(u"rtklib_STA_GSI.txt"_s) << QString() << u"RINEX"_s;
    QTest::newRow("latitude outside") << QString() << u"60.0"_s << u"範囲外"_s;
    // The message has to quote the text as typed, so the user can see which field was not
    // understood.
    QTest::newRow("latitude unreadable") << QString() << u"三十五度"_s << u"緯度「三十五度」"_s;
}

void TestGeoWindows::badInputChangesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, latitude);
    QFETCH(QString, messagePart);
    // A good drop comes first, so that there is a list and a message to preserve; with an empty
    // panel "unchanged" would prove little.
    dropFile(real(u"07590920.05o"_s));
    const QString before = m_panel->message();
    const auto neighbours = m_panel->neighbours();
    if (file.isEmpty()) {
        auto *lat = m_panel->findChild<QLineEdit *>(u"nearestLatitude"_s);
        auto *lon = m_panel->findChild<QLineEdit *>(u"nearestLongitude"_s);
        lat->clear();
        lon->clear();
        typeText(lat, latitude);
        typeText(lon, u"139.6"_s);
        QTest::mouseClick(m_panel->findChild<QPushButton *>(u"nearestSearch"_s), Qt::LeftButton);
    } else {
        dropFile(file);
    }
    // Exactly one error: the good drop must raise none and the bad input must not report twice.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(messagePart), qPrintable(m_errors.first()));
    QCOMPARE(m_panel->message(), before);
    QCOMPARE(m_panel->neighbours().size(), neighbours.size());
    QCOMPARE(m_panel->neighbours().first().station.id, u"0759"_s);
    // Nobody pressed the copy button, so neither the good drop nor the bad input may have touched
    // the selection.
    QCOMPARE(m_selection->cell(1, 1), QString());
    QVERIFY(m_dateWindows.isEmpty());
}

void TestGeoWindows::mapShowsEveryStationOnTiles()
{
    m_tabs->setCurrentIndex(1);
    // The built-in table gives 1322 stations. The catalogue's own 0759 is among them and adds no
    // second marker.
    QCOMPARE(evaluate(m_map->view(), u"kijunMap.markerCount()"_s).toInt(), 1322);
    // Tiles come from the address set, here the loopback simulator.
    WAIT_FOR(!m_interceptor.tiles.isEmpty(), Wait);
    // The interceptor sees a request leave the browser; this checks that it also arrives at the
    // simulator.
    WAIT_FOR(m_sim->requestedTargets(u"GET"_s).filter(u"/xyz/std/"_s).size() > 0, Wait);
    // The simulator's tiles are real PNG images.
    const QImage tile = QImage::fromData(GsiSim::TileHandler::tilePng(10, 908, 403), "PNG");
    QCOMPARE(tile.size(), QSize(256, 256));
    QVERIFY(evaluate(m_map->view(), u"document.querySelector('.leaflet-control-attribution').textContent"_s)
                .toString()
                .contains(u"127.0.0.1"_s));
}

void TestGeoWindows::withoutTilesTheStationsStay()
{
    m_tabs->setCurrentIndex(1);
    // Kept so that it can be put back at the end, because later tests use the same map.
    const QString address = m_map->tileAddress();
    m_map->setTileAddress(QString());
    WAIT_FOR(evaluate(m_map->view(), u"document.querySelectorAll('.leaflet-tile').length"_s).toInt() == 0, Wait);
    QCOMPARE(evaluate(m_map->view(), u"kijunMap.markerCount()"_s).toInt(), 1322);
    // Leaflet draws vector markers as SVG path elements, apart from the tile images. Finding some
    // shows that the stations are really drawn, not only counted by the script.
    QCOMPARE(
        evaluate(m_map->view(), u"document.querySelectorAll('path.leaflet-interactive').length"_s).toInt() > 0, true);
    m_map->setTileAddress(address);
    WAIT_FOR(evaluate(m_map->view(), u"document.querySelectorAll('.leaflet-tile').length"_s).toInt() > 0, Wait);
}

void TestGeoWindows::clickOnMarkerMarksTheGrid()
{
    m_tabs->setCurrentIndex(1);
    m_map->setSite(35.160867766, 139.613844940, u"三浦"_s);
    // Zoomed in far enough for the marker to stand clear of its neighbours.
    evaluate(m_map->view(), u"kijunMap.show(35.160867766, 139.613844940, 12)"_s);
    // The answer is an x, y pair in page pixels, used directly as a position in the view. An
    // unanswered script gives an empty list and stops at the size check.
    const QVariantList p = evaluate(m_map->view(), u"kijunMap.markerPoint('0759')"_s).toList();
    QCOMPARE(p.size(), 2);
    const QPoint at(qRound(p.at(0).toDouble()), qRound(p.at(1).toDouble()));
    QVERIFY(m_map->view()->rect().contains(at));

    // The view hands its input to an inner widget, its focus proxy. A click sent to the view
    // itself would not reach the page.
    QWidget *target = m_map->view()->focusProxy();
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    // The click travels to the browser's process and comes back as an event, so the grid changes
    // some time after mouseClick returns.
    WAIT_FOR(selectionRowOf(u"三浦２"_s) == 1 && m_selection->cell(3, 1) == u"○"_s, Wait);
    QCOMPARE(m_selection->cell(2, 1), u"930759"_s);
    WAIT_FOR(markerKind(u"0759"_s).startsWith(u"marked:"_s), Wait);

    // A second click takes the mark away again; the row stays.
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    WAIT_FOR(m_selection->cell(3, 1).isEmpty(), Wait);
    QCOMPARE(selectionRowOf(u"三浦２"_s), 1);
    WAIT_FOR(markerKind(u"0759"_s).startsWith(u"listed:"_s), Wait);
}

void TestGeoWindows::markInGridRedrawsMarker()
{
    m_tabs->setCurrentIndex(1);
    // init has just cleared the grid, but the map may not have redrawn yet. Waiting for plain
    // makes sure the next change is the one observed.
    WAIT_FOR(markerKind(u"3067"_s).startsWith(u"plain:"_s), Wait);
    m_selection->setCell(1, 1, u"横須賀"_s);
    WAIT_FOR(markerKind(u"3067"_s).startsWith(u"listed:"_s), Wait);
    SelectionRules::toggleMark(*m_selection, 1, 1);
    WAIT_FOR(markerKind(u"3067"_s).startsWith(u"marked:"_s), Wait);
    // Marked through the name column above and unmarked through the mark column here: the toggle
    // works on the row from either one.
    SelectionRules::toggleMark(*m_selection, SelectionRules::MarkColumn, 1);
    WAIT_FOR(markerKind(u"3067"_s).startsWith(u"listed:"_s), Wait);
}

// 配信状況 hands the map the stations that have data on a day: the others are drawn
// hollow, a marked one keeping its red edge; forgetting the day draws them as before.
void TestGeoWindows::stationsWithoutDataHollow()
{
    // Runs after catalogueStationsReachTheMap, which is declared earlier. By then init has cleared
    // the selection, so 3067 is plain again.
    m_tabs->setCurrentIndex(1);
    WAIT_FOR(markerKind(u"3067"_s).startsWith(u"plain:"_s), Wait);
    m_map->setStationsWithData(QStringList { u"3067"_s });
    // A hollow marker shows by its white fill at the end of the kind. 0759 is missing from the
    // list just given, 3067 is in it.
    WAIT_FOR(markerKind(u"0759"_s).endsWith(u"#ffffff"_s), Wait);
    QVERIFY(!markerKind(u"3067"_s).endsWith(u"#ffffff"_s));
    m_map->setStationsWithData(std::nullopt);
    WAIT_FOR(!markerKind(u"0759"_s).endsWith(u"#ffffff"_s), Wait);
}

void TestGeoWindows::catalogueStationsReachTheMap()
{
    // A station the built-in table lacks, with its position from the survey results.
    m_catalogue->setCell(9, 0, u"緯度"_s);
    m_catalogue->setCell(10, 0, u"経度"_s);
    // The map is expected to use the last four digits, so 029999 appears as marker 9999 below.
    m_catalogue->setCell(22, 2, u"029999"_s);
    m_catalogue->setCell(23, 2, u"新設局"_s);
    m_catalogue->setCell(9, 2, u"35°20′00″"_s);
    m_catalogue->setCell(10, 2, u"139°30′00″"_s);
    // One more than the 1322 built-in stations, without any call to the map: the change in the
    // catalogue alone has to bring it about.
    WAIT_FOR(evaluate(m_map->view(), u"kijunMap.markerCount()"_s).toInt() == 1323, Wait);
    m_selection->setCell(1, 1, u"新設局"_s);
    m_selection->setCell(3, 1, u"○"_s);
    WAIT_FOR(markerKind(u"9999"_s).startsWith(u"marked:"_s), Wait);

    // Emptying the row must take the marker away again, which brings the count back to 1322.
    m_catalogue->setRowText(2, QString());
    WAIT_FOR(evaluate(m_map->view(), u"kijunMap.markerCount()"_s).toInt() == 1322, Wait);
}

void TestGeoWindows::screenshot()
{
    // KIJUN_MAP_SCREENSHOT=file.png (under Xvfb) saves the map as the README shows it;
    // KIJUN_NEAREST_SCREENSHOT=file.png the 基本 tab with the panel.
    const QString path = qEnvironmentVariable("KIJUN_MAP_SCREENSHOT");
    // The second variable is read only after this check, so it has an effect only when this one is
    // set too.
    if (path.isEmpty())
        QSKIP("KIJUN_MAP_SCREENSHOT not set");
    m_tabs->setCurrentIndex(0);
    dropFile(real(u"07590920.05o"_s));
    QTest::mouseClick(m_panel->findChild<QPushButton *>(u"nearestCopy"_s), Qt::LeftButton);
    const QString basic = qEnvironmentVariable("KIJUN_NEAREST_SCREENSHOT");
    if (!basic.isEmpty()) {
        // Gives the window a second to paint. It is a running loop, not a sleep, because painting
        // needs events.
        QEventLoop paint;
        QTimer::singleShot(1000, &paint, &QEventLoop::quit);
        paint.exec();
        QVERIFY(m_window->screen()->grabWindow(m_window->winId()).save(basic));
    }
    m_tabs->setCurrentIndex(1);
    evaluate(m_map->view(), u"kijunMap.show(35.25, 139.67, 10)"_s);
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    // Three seconds for the tiles of the new view to load and for the page to be drawn before the
    // screen is read.
    settle.exec();
    QVERIFY(m_window->screen()->grabWindow(m_window->winId()).save(path));
}

// Creates the QApplication and runs the slots. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestGeoWindows)
#include "tst_geowindows.moc"
