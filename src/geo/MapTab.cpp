#include "MapTab.h"

#include "geo/SelectionMarks.h"
#include "core/AppConfig.h"
#include "widgets/ErrorBox.h"
#include "core/StringGrid.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

// What the page may call: a click on a station and the page's "ready".
class MapBridge : public QObject
{
    Q_OBJECT

public:
    explicit MapBridge(MapTab *tab)
        : QObject(tab)
        , m_tab(tab)
    {
    }

    Q_INVOKABLE void toggle(const QString &id) { m_tab->toggle(id); }
    Q_INVOKABLE void pageReady() { m_tab->pageReady(); }

private:
    MapTab *m_tab;
};

namespace {

const QString GsiAttribution
    = QStringLiteral("<a href=\"https://maps.gsi.go.jp/development/ichiran.html\" target=\"_blank\">地理院タイル</a>");

// The page stays on its own document: a link (the tile attribution) opens in the user's
// browser instead of replacing the map.
class MapPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (url.scheme() == QLatin1String("qrc"))
            return true;
        if (type == NavigationTypeLinkClicked
            && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
        Q_UNUSED(isMainFrame);
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override
    {
        // target="_blank": hand the address to the user's browser once it is known.
        auto *page = new MapPage(this);
        connect(page, &QWebEnginePage::urlChanged, page, [page](const QUrl &url) {
            if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
                QDesktopServices::openUrl(url);
            page->deleteLater();
        });
        return page;
    }
};

// With loopbackOnly the map may load its own resources and loopback tiles, nothing else.
class LoopbackTiles : public QWebEngineUrlRequestInterceptor
{
public:
    LoopbackTiles(std::function<void(const QUrl &)> refused, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_refused(std::move(refused))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
            return;
        const QString host = url.host().toLower();
        QHostAddress address;
        if (host == QLatin1String("localhost") || (address.setAddress(host) && address.isLoopback()))
            return;
        info.block(true);
        m_refused(url);
    }

private:
    std::function<void(const QUrl &)> m_refused;
};

QString jsString(const QString &text)
{
    // A JSON array of one string is a valid JavaScript literal; strip the brackets.
    const QByteArray json = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString jsArray(const QSet<QString> &ids)
{
    QJsonArray array;
    for (const QString &id : ids)
        array.append(id);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

MapTab::MapTab(StringGrid *selection, StringGrid *catalogue, const QString &tileAddress, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_catalogue(catalogue)
    , m_view(new QWebEngineView(this))
    , m_channel(new QWebChannel(this))
    , m_bridge(new MapBridge(this))
    , m_marksTimer(new QTimer(this))
    , m_stationsTimer(new QTimer(this))
    , m_tileAddress(tileAddress.trimmed())
{
    setObjectName(QStringLiteral("MapTab"));
    m_view->setObjectName(QStringLiteral("mapView"));
    auto *page = new MapPage(m_view);
    m_view->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    m_channel->registerObject(QStringLiteral("bridge"), m_bridge);
    page->setWebChannel(m_channel);

    // A file dropped on the map goes to the window (a rover file), never into the page.
    m_view->setAcceptDrops(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Grid edits come cell by cell (an import writes thousands): redraw once they settle.
    m_marksTimer->setSingleShot(true);
    m_marksTimer->setInterval(0);
    connect(m_marksTimer, &QTimer::timeout, this, &MapTab::sendMarks);
    m_stationsTimer->setSingleShot(true);
    m_stationsTimer->setInterval(50);
    connect(m_stationsTimer, &QTimer::timeout, this, [this] {
        sendStations();
        sendMarks();
    });
    if (m_selection) {
        connect(m_selection, &QAbstractItemModel::dataChanged, this, &MapTab::scheduleMarks);
        connect(m_selection, &QAbstractItemModel::modelReset, this, &MapTab::scheduleMarks);
        connect(m_selection, &QAbstractItemModel::rowsRemoved, this, &MapTab::scheduleMarks);
        connect(m_selection, &StringGrid::layoutReset, this, &MapTab::scheduleMarks);
    }
    if (m_catalogue) {
        connect(m_catalogue, &QAbstractItemModel::dataChanged, this, &MapTab::scheduleStations);
        connect(m_catalogue, &QAbstractItemModel::modelReset, this, &MapTab::scheduleStations);
        connect(m_catalogue, &StringGrid::layoutReset, this, &MapTab::scheduleStations);
    }

    m_stations = stationsWithCatalogue(StationPositions::builtIn(), m_catalogue);
    m_view->setUrl(QUrl(QStringLiteral("qrc:/geo/map/map.html")));
}

MapTab::~MapTab() = default;

QString MapTab::defaultTileAddress() { return AppConfig::defaultMapTiles(); }

void MapTab::setTileAddress(const QString &address)
{
    m_tileAddress = address.trimmed();
    sendTiles();
}

void MapTab::setLoopbackOnly(bool on)
{
    if (!on) {
        m_view->page()->setUrlRequestInterceptor(nullptr);
        return;
    }
    // The interceptor runs on the engine's IO thread: the refusal is noted back here.
    QPointer<MapTab> self(this);
    m_view->page()->setUrlRequestInterceptor(new LoopbackTiles(
        [self](const QUrl &url) {
            if (MapTab *tab = self.data())
                QMetaObject::invokeMethod(
                    tab, [tab, url] { tab->m_refused.append(url); }, Qt::QueuedConnection);
        },
        m_view->page()));
}

void MapTab::setSite(double latitude, double longitude, const QString &label)
{
    m_site = Site { latitude, longitude, label };
    sendSite();
}

void MapTab::clearSite()
{
    m_site.reset();
    run(QStringLiteral("kijunMap.clearSite();"));
}

void MapTab::pageReady()
{
    m_ready = true;
    m_sentStations.clear(); // a new page has no markers yet
    sendTiles();
    sendStations();
    sendMarks();
    sendSite();
    sendWithData();
    if (isVisible())
        fitMarked();
    Q_EMIT ready();
}

void MapTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        fitMarked();
}

void MapTab::fitMarked()
{
    if (!m_ready || !m_selection)
        return;
    // The view the user panned to stays, unless the stations to look at have changed.
    const QSet<QString> marked = SelectionMarks::state(*m_selection, m_stations).marked;
    if (m_fitted && *m_fitted == marked)
        return;
    m_fitted = marked;
    run(QStringLiteral("kijunMap.fitMarked();"));
}

void MapTab::toggle(const QString &id)
{
    if (!m_selection)
        return;
    for (const StationPosition &s : std::as_const(m_stations)) {
        if (s.id == id) {
            bool marked = false;
            ErrorBox::guard(this, [&] { marked = SelectionMarks::toggle(s, m_catalogue, *m_selection); });
            Q_EMIT stationToggled(id, marked);
            return;
        }
    }
}

void MapTab::scheduleMarks() { m_marksTimer->start(); }

void MapTab::scheduleStations() { m_stationsTimer->start(); }

void MapTab::run(const QString &script)
{
    // Before the page is ready the scripts have nothing to act on; pageReady sends all.
    if (m_ready)
        m_view->page()->runJavaScript(script);
}

void MapTab::sendTiles()
{
    const bool gsi = m_tileAddress.contains(QStringLiteral("cyberjapandata.gsi.go.jp"));
    const QString attribution
        = gsi ? GsiAttribution : QStringLiteral("背景地図: %1").arg(m_tileAddress.toHtmlEscaped());
    run(QStringLiteral("kijunMap.setTiles(%1, %2);").arg(jsString(m_tileAddress), jsString(attribution)));
}

void MapTab::sendStations()
{
    m_stations = stationsWithCatalogue(StationPositions::builtIn(), m_catalogue);
    QJsonArray list;
    for (const StationPosition &s : std::as_const(m_stations))
        list.append(QJsonObject { { QStringLiteral("id"), s.id }, { QStringLiteral("name"), s.name },
            { QStringLiteral("lat"), s.position.lat }, { QStringLiteral("lon"), s.position.lon } });
    // Most catalogue edits (a lookup filling other columns) leave the map as it is; the
    // page then keeps its markers instead of drawing all of them again.
    const QString json = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    if (!m_ready || json == m_sentStations)
        return;
    m_sentStations = json;
    run(QStringLiteral("kijunMap.setStations(%1);").arg(json));
}

void MapTab::sendMarks()
{
    if (!m_selection)
        return;
    const SelectionMarks::State state = SelectionMarks::state(*m_selection, m_stations);
    run(QStringLiteral("kijunMap.setMarks(%1, %2);").arg(jsArray(state.listed), jsArray(state.marked)));
}

void MapTab::sendSite()
{
    if (m_site) {
        run(QStringLiteral("kijunMap.setSite(%1, %2, %3);")
                .arg(m_site->lat, 0, 'f', 9)
                .arg(m_site->lon, 0, 'f', 9)
                .arg(jsString(m_site->label)));
    }
}

void MapTab::setStationsWithData(const std::optional<QStringList> &ids)
{
    m_withData = ids;
    sendWithData();
}

void MapTab::sendWithData()
{
    run(QStringLiteral("kijunMap.setWithData(%1);")
            .arg(m_withData ? jsArray(QSet<QString>(m_withData->cbegin(), m_withData->cend()))
                            : QStringLiteral("null")));
}

#include "MapTab.moc"
