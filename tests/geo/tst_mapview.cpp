// The map widget itself, driven by real mouse and wheel events: dragging pans, the wheel
// zooms around the cursor, tiles come from gsi-sim's tile server (in this process, so that a
// test can spoil its answers), land in the disk cache within its limit, and a map without
// tiles says why and still shows the stations. The map refuses every host beyond loopback.
#include "core/Error.h"
#include "geo/MapView.h"
#include "geo/TileCache.h"
#include "geo/TileStore.h"

#include "EventWait.h"
#include "FreePort.h"
#include "GsiSimServer.h"
#include "TestFolder.h"
#include "TileHandler.h"
#include "TinyproxyServer.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

constexpr int Wait = 20000;
const QColor Ground(0xe6, 0xec, 0xef);

// gsi-sim's tiles, or the answer a test asks for instead.
class TileGate : public GsiSim::EndpointHandler
{
public:
    enum class Answer { Tiles, Hold, ServerError, NotAnImage, Missing };
    Answer answer = Answer::Tiles;
    QList<QByteArray> seen;

    bool accepts(const GsiSim::HttpRequest &request) const override { return m_tiles.accepts(request); }
    GsiSim::HttpResponse handle(const GsiSim::HttpRequest &request) override
    {
        seen << request.path;
        switch (answer) {
        case Answer::Tiles:
            break;
        case Answer::Hold: {
            GsiSim::HttpResponse r;
            r.delivery.kind = GsiSim::Delivery::Kind::NoAnswer;
            return r;
        }
        case Answer::ServerError:
            return GsiSim::HttpResponse::html(500, "<html><body>busy</body></html>");
        case Answer::NotAnImage:
            return GsiSim::HttpResponse::html(200, "<html><body>maintenance</body></html>");
        case Answer::Missing:
            return GsiSim::HttpResponse::notFound();
        }
        return m_tiles.handle(request);
    }

private:
    GsiSim::TileHandler m_tiles;
};

QStringList tileFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, { u"*.tile"_s }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

qint64 bytesIn(const QString &folder)
{
    qint64 total = 0;
    for (const QString &file : tileFiles(folder))
        total += QFileInfo(file).size();
    return total;
}

void sendWheel(QWidget *widget, const QPoint &at, int delta)
{
    QWheelEvent wheel(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

} // namespace

class TestMapView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void dragPansAndIsNoClick();
    void wheelZoomsAroundTheCursor_data();
    void wheelZoomsAroundTheCursor();
    void tilesLandInTheCacheWithinItsLimit();
    void requestsAreBoundedAndDroppedOutOfView();
    void withoutTilesTheReasonShows_data();
    void withoutTilesTheReasonShows();
    void tilesGoThroughTheProxy();
    void attributionNamesTheSource_data();
    void attributionNamesTheSource();

private:
    // A map of 512 x 384 pixels (or size) on the tiles of address, shown; with a cache folder
    // the tiles are kept there, at most limit bytes of them.
    std::unique_ptr<MapView> openMap(const QString &address, const QString &cache = QString(),
        qint64 limit = TileCache::DefaultMaxBytes, const TileStore::Limits &limits = {}, QSize size = { 512, 384 },
        Geodesy::LatLon centre = { 35.3, 139.6 });
    // The tile under a point of the view.
    static TileKey keyAt(const MapView &view, const QPoint &point);
    // Every tile of the view is there.
    static bool allTilesShown(const MapView &view);
    QString simAddress() const { return m_server.baseUrl().toString() + u"/xyz/std/{z}/{x}/{y}.png"_s; }

    GsiSim::GsiSimServer m_server;
    TileGate *m_gate = nullptr;
    std::unique_ptr<TestFolder> m_folder;
};

void TestMapView::initTestCase()
{
    auto gate = std::make_unique<TileGate>();
    m_gate = gate.get();
    m_server.addHandler(std::move(gate));
    QVERIFY2(m_server.listen(), qPrintable(m_server.errorString()));
    m_folder = std::make_unique<TestFolder>();
    QVERIFY(m_server.setLogFile(m_folder->file(u"server.log"_s)));
}

void TestMapView::init()
{
    m_gate->answer = TileGate::Answer::Tiles;
    EventWait::pump(50); // what a test before sent has arrived
    m_gate->seen.clear();
}

std::unique_ptr<MapView> TestMapView::openMap(const QString &address, const QString &cache, qint64 limit,
    const TileStore::Limits &limits, QSize size, Geodesy::LatLon centre)
{
    auto view = std::make_unique<MapView>();
    view->tiles()->setLoopbackOnly(true);
    view->tiles()->setLimits(limits);
    if (!cache.isEmpty())
        view->tiles()->setCache(std::make_unique<TileCache>(cache, limit));
    view->setTileAddress(address);
    view->resize(size);
    view->setView(centre, 10);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("the map was not shown");
    return view;
}

TileKey TestMapView::keyAt(const MapView &view, const QPoint &point)
{
    const Geodesy::LatLon at = view.positionAt(point);
    const double n = std::ldexp(1.0, view.zoom());
    const double lat = at.lat * std::numbers::pi / 180;
    return { view.zoom(), int((at.lon + 180) / 360 * n),
        int((1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * n) };
}

bool TestMapView::allTilesShown(const MapView &view)
{
    const QRect r = view.rect();
    for (const QPoint &corner : { r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center() }) {
        if (!view.tiles()->tile(keyAt(view, corner)))
            return false;
    }
    return true;
}

// The place grabbed stays under the cursor, and pressing on a station to drag does not
// toggle it.
void TestMapView::dragPansAndIsNoClick()
{
    const auto view = openMap(simAddress());
    const QPoint from(200, 150);
    const Geodesy::LatLon grabbed = view->positionAt(from);
    view->setStations({ StationPosition { u"9001"_s, u"試験"_s, grabbed, -1, false } });
    QSignalSpy clicks(view.get(), &MapView::stationClicked);

    const QPoint to(320, 90);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.get(), from + QPoint(2, -1));
    QTest::mouseMove(view.get(), (from + to) / 2);
    QTest::mouseMove(view.get(), to);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    const QPointF now = view->pointOf(grabbed);
    QVERIFY2(
        qAbs(now.x() - to.x()) <= 1 && qAbs(now.y() - to.y()) <= 1, qPrintable(u"%1,%2"_s.arg(now.x()).arg(now.y())));
    QCOMPARE(view->zoom(), 10);
    QCOMPARE(clicks.size(), 0);
    // A click where the station now is does report it.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, to);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.first().first().toString(), u"9001"_s);
}

void TestMapView::wheelZoomsAroundTheCursor_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("expected");
    QTest::newRow("a notch in") << 10 << QList<int> { 120 } << 11;
    QTest::newRow("a notch out") << 10 << QList<int> { -120 } << 9;
    QTest::newRow("two notches at once") << 10 << QList<int> { 240 } << 12;
    // A touchpad sends parts of a notch; they add up.
    QTest::newRow("parts of a notch") << 10 << QList<int> { 40, 40, 40 } << 11;
    QTest::newRow("no closer than 18") << MapView::MaxZoom << QList<int> { 120 } << MapView::MaxZoom;
    QTest::newRow("no farther than 4") << MapView::MinZoom << QList<int> { -120 } << MapView::MinZoom;
}

void TestMapView::wheelZoomsAroundTheCursor()
{
    QFETCH(int, zoom);
    QFETCH(QList<int>, deltas);
    QFETCH(int, expected);
    const auto view = openMap(simAddress());
    view->setView({ 35.3, 139.6 }, zoom);
    const QPoint cursor(400, 100); // well away from the middle
    const Geodesy::LatLon under = view->positionAt(cursor);
    for (const int delta : deltas)
        sendWheel(view.get(), cursor, delta);
    QCOMPARE(view->zoom(), expected);
    const QPointF now = view->pointOf(under);
    QVERIFY2(qAbs(now.x() - cursor.x()) <= 1 && qAbs(now.y() - cursor.y()) <= 1,
        qPrintable(u"%1,%2"_s.arg(now.x()).arg(now.y())));
}

// Tiles fetched once come from disk afterwards, even with the server gone, and the cache
// never holds more than its limit.
void TestMapView::tilesLandInTheCacheWithinItsLimit()
{
    const QString folder = m_folder->file(u"cache"_s);
    const qint64 tileBytes = GsiSim::TileHandler::tilePng(10, 908, 403).size();
    const qint64 limit = 16 * tileBytes; // about the tiles of one view
    {
        const auto view = openMap(simAddress(), folder, limit);
        WAIT_FOR(allTilesShown(*view), Wait);
        QVERIFY(!tileFiles(folder).isEmpty());
        // Elsewhere, and again: new tiles push the ones used longest ago out.
        for (const Geodesy::LatLon &place : { Geodesy::LatLon { 43.0, 141.3 }, Geodesy::LatLon { 33.6, 130.4 } }) {
            view->setView(place, 10);
            WAIT_FOR(allTilesShown(*view), Wait);
            QVERIFY2(bytesIn(folder) <= limit, qPrintable(QString::number(bytesIn(folder))));
        }
        QVERIFY(m_gate->seen.size() > tileFiles(folder).size());
    }
    // The last place again: every tile from disk, none asked for.
    m_gate->seen.clear();
    m_gate->answer = TileGate::Answer::ServerError;
    const auto view = openMap(simAddress(), folder, limit, {}, { 512, 384 }, { 33.6, 130.4 });
    QVERIFY(allTilesShown(*view));
    EventWait::pump(100);
    QVERIFY2(m_gate->seen.isEmpty(), m_gate->seen.join(' ').constData());
    QVERIFY(view->statusText().isEmpty());

    // A tile kept too long is still shown, and fetched again.
    const TileKey middle = keyAt(*view, view->rect().center());
    const QString name = u"/10/%1/%2.tile"_s.arg(middle.x).arg(middle.y);
    const QStringList kept = tileFiles(folder).filter(name);
    QCOMPARE(kept.size(), 1);
    QFile file(kept.first());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTime().addDays(-(TileCache::FreshDays + 1)), QFileDevice::FileModificationTime));
    file.close();
    m_gate->answer = TileGate::Answer::Hold;
    const auto again = openMap(simAddress(), folder, limit, {}, { 512, 384 }, { 33.6, 130.4 });
    QVERIFY(allTilesShown(*again));
    const QByteArray path = u"/xyz/std/10/%1/%2.png"_s.arg(middle.x).arg(middle.y).toUtf8();
    WAIT_FOR(m_gate->seen.contains(path), Wait);
    QCOMPARE(m_gate->seen.size(), 1);
}

// A server that never answers holds at most the limit of requests; moving the map away drops
// them for the tiles now in view, and none waits beyond its deadline.
void TestMapView::requestsAreBoundedAndDroppedOutOfView()
{
    m_gate->answer = TileGate::Answer::Hold;
    TileStore::Limits limits;
    limits.inFlight = 4;
    limits.deadlineMs = 2000;
    const auto view = openMap(simAddress(), QString(), 0, limits, { 1024, 768 }); // some 20 tiles
    WAIT_FOR(m_gate->seen.size() >= 4, Wait);
    const qsizetype asked = m_gate->seen.size();
    EventWait::pump(300);
    QCOMPARE(m_gate->seen.size(), asked); // nothing more while four are held
    QCOMPARE(view->tiles()->inFlight().size(), 4);
    QVERIFY(view->tiles()->queued() > 0);

    const QList<TileKey> before = view->tiles()->inFlight();
    view->setView({ 43.0, 141.3 }, 11);
    const QList<TileKey> after = view->tiles()->inFlight();
    QCOMPARE(after.size(), 4);
    for (const TileKey &key : after) {
        QCOMPARE(key.z, 11);
        QVERIFY(!before.contains(key));
    }
    WAIT_FOR(m_gate->seen.size() == asked + 4, Wait);

    // The deadline ends the requests held; the map says why.
    WAIT_FOR(view->statusText().contains(u"応答が遅すぎます"_s), Wait);
}

void TestMapView::withoutTilesTheReasonShows_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("address"); // empty: the simulator's
    QTest::addColumn<QString>("reason"); // empty: no line at all
    QTest::addColumn<bool>("recovers"); // tiles come once the server serves them again
    const QString closed = FreePort::closedUrl().toString() + u"/xyz/std/{z}/{x}/{y}.png"_s;
    const int tiles = int(TileGate::Answer::Tiles);
    QTest::newRow("no address") << tiles << u" "_s << u"タイルの配信元が設定されていません"_s << false;
    QTest::newRow("nothing listens") << tiles << closed << u"地図の画像を取得できません: 127.0.0.1 に接続できません"_s
                                     << false;
    QTest::newRow("server error") << int(TileGate::Answer::ServerError) << QString() << u"HTTP 500"_s << true;
    QTest::newRow("not an image") << int(TileGate::Answer::NotAnImage) << QString() << u"画像として読めません"_s
                                  << true;
    // Beyond the source's coverage there is no tile, and nothing is wrong.
    QTest::newRow("no tile there") << int(TileGate::Answer::Missing) << QString() << QString() << false;
}

void TestMapView::withoutTilesTheReasonShows()
{
    QFETCH(int, answer);
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QFETCH(bool, recovers);
    m_gate->answer = TileGate::Answer(answer);
    const QString cache = m_folder->file(u"reason-cache/"_s + QString::fromUtf8(QTest::currentDataTag()));
    TileStore::Limits limits;
    limits.retryAfterMs = 300;
    const auto view = openMap(address.isEmpty() ? simAddress() : address, cache, TileCache::DefaultMaxBytes, limits);
    const QPoint station(100, 100);
    view->setStations({ StationPosition { u"9001"_s, u"試験"_s, view->positionAt(station), -1, false } });
    auto *status = view->findChild<QLabel *>(u"mapStatus"_s);
    if (reason.isEmpty()) {
        WAIT_FOR(m_gate->seen.size() >= 4 && view->tiles()->inFlight().isEmpty(), Wait);
        QVERIFY2(!status->isVisible(), qPrintable(status->text()));
    } else {
        WAIT_FOR(status->isVisible() && status->text().contains(reason), Wait);
    }
    // The stations on the plain ground; nothing is kept on disk.
    const QImage image = view->grab().toImage();
    const QColor fill = image.pixelColor(station);
    QVERIFY2(fill.blue() > fill.red() + 50, qPrintable(fill.name()));
    QCOMPARE(image.pixelColor(station + QPoint(150, 120)), Ground);
    QVERIFY(tileFiles(cache).isEmpty());

    if (recovers) {
        m_gate->answer = TileGate::Answer::Tiles;
        WAIT_FOR(allTilesShown(*view), Wait);
        QVERIFY(!status->isVisible());
        QVERIFY(!tileFiles(cache).isEmpty());
    }
}

// The proxy the settings name carries the tiles; a proxy setting that cannot be used is
// what the line says, and nothing is fetched.
void TestMapView::tilesGoThroughTheProxy()
{
    if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    TinyproxyServer proxy;
    QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
    TileStore::Limits limits;
    limits.retryAfterMs = 300;
    const auto view = openMap(simAddress(), QString(), 0, limits);
    QList<QUrl> asked;
    view->tiles()->setProxyFor([&asked](const QUrl &url) -> std::optional<ProxyServer> {
        asked << url;
        throw Error(u"プロキシのアドレス「socks5://x」は使えません"_s);
    });
    view->setView({ 35.0, 135.0 }, 9);
    WAIT_FOR(view->statusText().contains(u"socks5://x"_s), Wait);
    QVERIFY(m_gate->seen.isEmpty());
    QVERIFY(!asked.isEmpty());

    view->tiles()->setProxyFor([&proxy](const QUrl &) {
        return std::optional<ProxyServer>(ProxyServer { u"127.0.0.1"_s, proxy.port(), {}, {} });
    });
    WAIT_FOR(allTilesShown(*view), Wait);
    QVERIFY(view->statusText().isEmpty());
    QVERIFY2(proxy.log().contains("/xyz/std/9/"), proxy.log().constData());
}

void TestMapView::attributionNamesTheSource_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("text"); // empty: no attribution shown
    // GSI asks for its tiles to be credited as 地理院タイル, linked to its list of tiles.
    QTest::newRow("GSI") << u"https://cyberjapandata.gsi.go.jp/xyz/std/{z}/{x}/{y}.png"_s
                         << u"<a href=\"https://maps.gsi.go.jp/development/ichiran.html\" "
                            "target=\"_blank\">地理院タイル</a>"_s;
    QTest::newRow("other source") << u"http://127.0.0.1:9/tiles/{z}/{x}/{y}.png"_s
                                  << u"背景地図: http://127.0.0.1:9/tiles/{z}/{x}/{y}.png"_s;
    QTest::newRow("none") << u" "_s << QString();
}

void TestMapView::attributionNamesTheSource()
{
    QFETCH(QString, address);
    QFETCH(QString, text);
    const auto view = openMap(address);
    auto *label = view->findChild<QLabel *>(u"mapAttribution"_s);
    QCOMPARE(label->isVisible(), !text.isEmpty());
    if (!text.isEmpty()) {
        QCOMPARE(label->text(), text);
        QVERIFY(label->openExternalLinks());
        QVERIFY(view->rect().contains(label->geometry()));
    }
    // GSI's server is beyond this machine: the test's map refuses it before any request.
    for (const QUrl &url : view->tiles()->refusedRequests())
        QCOMPARE(url.host(), u"cyberjapandata.gsi.go.jp"_s);
}

QTEST_MAIN(TestMapView)
#include "tst_mapview.moc"
