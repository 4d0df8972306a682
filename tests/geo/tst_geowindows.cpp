// The nearest-station panel and the map tab in a small window of their own, over the same
// selection and catalogue grids, driven by real mouse events. Tiles come from gsi-sim on
// loopback; the map refuses every other address before it can leave the machine. The
// markers are read off a grab of the map, as the user sees them.
#include "geo/MapTab.h"
#include "geo/MapView.h"
#include "geo/NearestPanel.h"
#include "geo/TileStore.h"
#include "selection/SelectionRules.h"
#include "widgets/ErrorBox.h"
#include "widgets/GridView.h"
#include "core/StringGrid.h"

#include "EventWait.h"
#include "GsiSim.h"
#include "TestFolder.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Upper limit in milliseconds for one wait. Waits end as soon as their condition holds, so the
// full time is spent only when something fails to happen.
constexpr int Wait = 20000;

// How a marker is drawn at a point of the map's grab: its fill tells its kind.
QString kindAt(const QImage &image, const QPointF &at)
{
    const QColor c = image.pixelColor(at.toPoint());
    if (c.red() > 235 && c.green() > 235 && c.blue() > 235)
        return u"hollow"_s;
    if (c.red() > 180 && c.green() < 110 && c.blue() < 110)
        return u"marked"_s;
    if (c.red() > 200 && c.green() > 140 && c.green() < 200 && c.blue() < 150)
        return u"listed"_s;
    if (c.blue() > c.red() + 50)
        return u"plain"_s;
    return c.name();
}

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
    void mapOpensOnTheMarkedStationsOrJapan();
    void clickOnMarkerMarksTheGrid();
    void markInGridRedrawsMarker();
    void catalogueStationsReachTheMap();
    void stationsWithoutDataHollow();
    void siteHasItsRings();
    void screenshot(); // last: leaves the window as the README shows it

private:
    void dropFile(const QString &path);
    int selectionRowOf(const QString &name) const;
    // How the station's marker is drawn now ("plain", "listed", "marked", "hollow").
    QString markerKind(const QString &id);
    // The map at the station, zoomed in far enough for it to stand clear of its neighbours.
    QPointF showStation(const QString &id, int zoom = 12);

    std::unique_ptr<GsiSimProcess> m_sim;
    TestFolder m_folder;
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
    ErrorBox::setSink([this](const QString &text) { m_errors << text; });

    // The selection and catalogue grids as the main window has them; the catalogue holds
    // one station (0759) as an import leaves it.
    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(u"近くの基準点と地図"_s);
    m_selection = new StringGrid(14, 101, 1, 1, m_window.get());
    m_catalogue = new StringGrid(40, 20, 1, 1, m_window.get());
    SelectionRules::setupGrid(*m_selection);
    m_catalogue->setCell(1, 0, u"選択"_s);
    m_catalogue->setCell(22, 0, u"局番号"_s);
    m_catalogue->setCell(23, 0, u"名称"_s);
    m_catalogue->setCell(22, 1, u"930759"_s);
    m_catalogue->setCell(23, 1, u"三浦２"_s);

    m_tabs = new QTabWidget(m_window.get());
    auto *basic = new QWidget;
    auto *basicLayout = new QHBoxLayout(basic);
    basicLayout->addWidget(new GridView(m_selection, basic), 1);
    m_panel = new NearestPanel(
        m_selection, m_catalogue,
        [this](const QDate &d, int w) {
            m_dateWindows.append({ d, w });
        },
        basic);
    basicLayout->addWidget(m_panel, 1);
    m_map = new MapTab(m_selection, m_catalogue, m_sim->baseUrl().toString() + u"/xyz/std/{z}/{x}/{y}.png"_s);
    m_map->setLoopbackOnly(true);
    m_map->setTileCache(m_folder.file(u"tiles"_s));
    m_tabs->addTab(basic, u"基本"_s);
    m_tabs->addTab(m_map, u"地図"_s);
    connect(m_panel, &NearestPanel::siteChanged, m_map, &MapTab::setSite);
    auto *layout = new QHBoxLayout(m_window.get());
    layout->addWidget(m_tabs);
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestGeoWindows::init()
{
    m_errors.clear();
    m_dateWindows.clear();
    for (int r = 1; r < m_selection->rowCount(); ++r)
        m_selection->setRowText(r, QString::number(r));
    m_catalogue->setCell(1, 1, QString());
    // The site a rover file leaves covers the marker of 0759, where it was recorded.
    m_map->clearSite();
    m_tabs->setCurrentIndex(0);
}

void TestGeoWindows::cleanupTestCase()
{
    ErrorBox::setSink({});
    const QList<QUrl> refused = m_map->refusedRequests();
    m_window.reset();
    QVERIFY2(refused.isEmpty(), qPrintable(refused.value(0).toString()));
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
    const std::optional<QPointF> at = m_map->view()->stationPoint(id);
    if (!at || !m_map->view()->rect().contains(at->toPoint()))
        return u"not in view"_s;
    return kindAt(m_map->view()->grab().toImage(), *at);
}

QPointF TestGeoWindows::showStation(const QString &id, int zoom)
{
    const StationPosition *station = StationPositions::builtIn().find(id);
    if (!station)
        return {};
    m_map->view()->setView(station->position, zoom);
    return m_map->view()->stationPoint(id).value_or(QPointF());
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
    MapView *view = m_map->view();
    QCOMPARE(view->stationCount(), 1322);
    // Tiles come from the address set, here the loopback simulator, and are drawn.
    WAIT_FOR(m_sim->requestedTargets(u"GET"_s).filter(u"/xyz/std/"_s).size() > 0, Wait);
    const QPointF middle = QRectF(view->rect()).center();
    const Geodesy::LatLon at = view->positionAt(middle);
    const double n = std::ldexp(1.0, view->zoom());
    const int x = int((at.lon + 180) / 360 * n);
    const double lat = at.lat * std::numbers::pi / 180;
    const int y = int((1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * n);
    WAIT_FOR(view->tiles()->tile({ view->zoom(), x, y }) != nullptr, Wait);
    QVERIFY(view->statusText().isEmpty());
    // A source other than GSI gets a plain note of where the map comes from.
    auto *attribution = view->findChild<QLabel *>(u"mapAttribution"_s);
    QVERIFY(attribution->isVisible());
    QVERIFY2(attribution->text().contains(u"背景地図: http://127.0.0.1"_s), qPrintable(attribution->text()));
}

void TestGeoWindows::withoutTilesTheStationsStay()
{
    m_tabs->setCurrentIndex(1);
    const QString address = m_map->tileAddress();
    m_map->setTileAddress(QString());
    const QPointF at = showStation(u"0759"_s, 10);
    QCOMPARE(markerKind(u"0759"_s), u"plain"_s);
    // The plain ground, and a line that says why.
    const QImage image = m_map->view()->grab().toImage();
    QCOMPARE(image.pixelColor((at + QPointF(30, 30)).toPoint()), QColor(0xe6, 0xec, 0xef));
    auto *status = m_map->view()->findChild<QLabel *>(u"mapStatus"_s);
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().contains(u"タイルの配信元が設定されていません"_s), qPrintable(status->text()));
    QVERIFY(!m_map->view()->findChild<QLabel *>(u"mapAttribution"_s)->isVisible());
    m_map->setTileAddress(address);
    QVERIFY(!status->isVisible());
}

// Shown after the marks changed, the map brings the marked stations into view; with none
// marked, all of Japan.
void TestGeoWindows::mapOpensOnTheMarkedStationsOrJapan()
{
    m_selection->setCell(1, 1, u"三浦２"_s);
    m_selection->setCell(3, 1, u"○"_s);
    m_selection->setCell(1, 2, u"鋸南"_s);
    m_selection->setCell(3, 2, u"○"_s);
    EventWait::pump(20);
    m_tabs->setCurrentIndex(1);
    MapView *view = m_map->view();
    for (const QString &id : { u"0759"_s, u"3039"_s }) {
        const QPointF at = view->stationPoint(id).value();
        QVERIFY2(QRectF(view->rect()).adjusted(20, 20, -20, -20).contains(at), qPrintable(id));
    }
    QVERIFY2(view->zoom() >= 9, qPrintable(QString::number(view->zoom())));

    m_tabs->setCurrentIndex(0);
    m_selection->setCell(3, 1, QString());
    m_selection->setCell(3, 2, QString());
    EventWait::pump(20);
    m_tabs->setCurrentIndex(1);
    QCOMPARE(view->zoom(), 5);
    for (const QString &id : { u"0849"_s /* 稚内 */, u"1182"_s /* 根室 */, u"1218"_s /* 鹿児島 */ }) {
        const QPointF at = view->stationPoint(id).value();
        QVERIFY2(view->rect().contains(at.toPoint()), qPrintable(id));
    }
}

void TestGeoWindows::clickOnMarkerMarksTheGrid()
{
    m_tabs->setCurrentIndex(1);
    const QPointF at = showStation(u"0759"_s);
    QVERIFY(m_map->view()->rect().contains(at.toPoint()));

    QTest::mouseClick(m_map->view(), Qt::LeftButton, {}, at.toPoint());
    QCOMPARE(selectionRowOf(u"三浦２"_s), 1);
    QCOMPARE(m_selection->cell(3, 1), u"○"_s);
    QCOMPARE(m_selection->cell(2, 1), u"930759"_s);
    WAIT_FOR(markerKind(u"0759"_s) == u"marked"_s, Wait);

    // A second click takes the mark away again; the row stays.
    QTest::mouseClick(m_map->view(), Qt::LeftButton, {}, at.toPoint());
    QVERIFY(m_selection->cell(3, 1).isEmpty());
    QCOMPARE(selectionRowOf(u"三浦２"_s), 1);
    WAIT_FOR(markerKind(u"0759"_s) == u"listed"_s, Wait);
}

void TestGeoWindows::markInGridRedrawsMarker()
{
    m_tabs->setCurrentIndex(1);
    showStation(u"3067"_s, 11);
    WAIT_FOR(markerKind(u"3067"_s) == u"plain"_s, Wait);
    m_selection->setCell(1, 1, u"横須賀"_s);
    WAIT_FOR(markerKind(u"3067"_s) == u"listed"_s, Wait);
    SelectionRules::toggleMark(*m_selection, 1, 1);
    WAIT_FOR(markerKind(u"3067"_s) == u"marked"_s, Wait);
    SelectionRules::toggleMark(*m_selection, SelectionRules::MarkColumn, 1);
    WAIT_FOR(markerKind(u"3067"_s) == u"listed"_s, Wait);
}

// 配信状況 hands the map the stations that have data on a day: the others are drawn
// hollow, a marked one keeping its red edge; forgetting the day draws them as before.
void TestGeoWindows::stationsWithoutDataHollow()
{
    m_tabs->setCurrentIndex(1);
    showStation(u"3067"_s, 10);
    WAIT_FOR(markerKind(u"0759"_s) == u"plain"_s, Wait);
    m_map->setStationsWithData(QStringList { u"3067"_s });
    QCOMPARE(markerKind(u"0759"_s), u"hollow"_s);
    QCOMPARE(markerKind(u"3067"_s), u"plain"_s);
    m_map->setStationsWithData(std::nullopt);
    QCOMPARE(markerKind(u"0759"_s), u"plain"_s);
}

void TestGeoWindows::catalogueStationsReachTheMap()
{
    // A station the built-in table lacks, with its position from the survey results.
    m_catalogue->setCell(9, 0, u"緯度"_s);
    m_catalogue->setCell(10, 0, u"経度"_s);
    m_catalogue->setCell(22, 2, u"029999"_s);
    m_catalogue->setCell(23, 2, u"新設局"_s);
    m_catalogue->setCell(9, 2, u"35°20′00″"_s);
    m_catalogue->setCell(10, 2, u"139°30′00″"_s);
    WAIT_FOR(m_map->view()->stationCount() == 1323, Wait);
    m_tabs->setCurrentIndex(1);
    m_map->view()->setView({ 35 + 20 / 60.0, 139.5 }, 12);
    m_selection->setCell(1, 1, u"新設局"_s);
    m_selection->setCell(3, 1, u"○"_s);
    WAIT_FOR(markerKind(u"9999"_s) == u"marked"_s, Wait);

    m_catalogue->setRowText(2, QString());
    WAIT_FOR(m_map->view()->stationCount() == 1322, Wait);
}

// The rings are 10, 20 and 50 km on the ground: at zoom 10 near Miura a pixel is
// 40075016.686 m * cos(latitude) / 2^18 across (Web Mercator), so each ring crosses the
// parallel of the site that many pixels east of it.
void TestGeoWindows::siteHasItsRings()
{
    m_tabs->setCurrentIndex(1);
    const Geodesy::LatLon site { 35.160867766, 139.613844940 };
    m_map->setSite(site.lat, site.lon, u"三浦"_s);
    m_map->view()->setView({ site.lat, site.lon + 0.25 }, 10);
    const QPointF centre = m_map->view()->pointOf(site);
    const double metresPerPixel = 40075016.686 * std::cos(site.lat * std::numbers::pi / 180) / std::ldexp(1.0, 18);
    const QImage image = m_map->view()->grab().toImage();
    for (const int km : { 10, 20, 50 }) {
        const double x = centre.x() + km * 1000 / metresPerPixel;
        bool green = false;
        for (int dy = -10; dy <= 10 && !green; ++dy) {
            for (int dx = -1; dx <= 1 && !green; ++dx) {
                const QColor c = image.pixelColor(qRound(x) + dx, qRound(centre.y()) + dy);
                green = c.green() > c.red() + 40 && c.green() > c.blue() + 30;
            }
        }
        QVERIFY2(green, qPrintable(u"no ring %1 km east of the site"_s.arg(km)));
    }
    m_map->clearSite();
}

void TestGeoWindows::screenshot()
{
    // KIJUN_MAP_SCREENSHOT=file.png (under Xvfb) saves the map as the README shows it;
    // KIJUN_NEAREST_SCREENSHOT=file.png the 基本 tab with the panel.
    const QString path = qEnvironmentVariable("KIJUN_MAP_SCREENSHOT");
    if (path.isEmpty())
        QSKIP("KIJUN_MAP_SCREENSHOT not set");
    m_tabs->setCurrentIndex(0);
    dropFile(real(u"07590920.05o"_s));
    QTest::mouseClick(m_panel->findChild<QPushButton *>(u"nearestCopy"_s), Qt::LeftButton);
    const QString basic = qEnvironmentVariable("KIJUN_NEAREST_SCREENSHOT");
    if (!basic.isEmpty()) {
        QEventLoop paint;
        QTimer::singleShot(1000, &paint, &QEventLoop::quit);
        paint.exec();
        QVERIFY(m_window->screen()->grabWindow(m_window->winId()).save(basic));
    }
    m_tabs->setCurrentIndex(1);
    m_map->view()->setView({ 35.25, 139.67 }, 10);
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();
    QVERIFY(m_window->screen()->grabWindow(m_window->winId()).save(path));
}

// Creates the QApplication and runs the slots. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestGeoWindows)
#include "tst_geowindows.moc"
