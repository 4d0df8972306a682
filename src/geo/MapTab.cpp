/*
 * Keeps a map view in step with two grids. A change in either grid merely starts a timer; when it
 * fires, the stations are rebuilt from the built-in list and the catalogue, or just the marks are
 * worked out, and the result goes to the view. A click runs the other way: toggle() writes to the
 * selection grid, whose change signal brings the redraw. Marks, fitting and clicks all look
 * stations up in m_stations, so sendStations() has to run before sendMarks().
 */
#include "MapTab.h"

#include "geo/MapView.h"
#include "geo/SelectionMarks.h"
#include "core/AppConfig.h"
#include "widgets/ErrorBox.h"
#include "core/StringGrid.h"

#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How close the map comes to the marked stations at most: a few of them close together
// still show the country around them.
constexpr int FitMaxZoom = 11;

} // namespace

// Either grid may be null: its connections are then left out, and without a selection grid clicks,
// marks and fitting do nothing.
MapTab::MapTab(StringGrid *selection, StringGrid *catalogue, const QString &tileAddress, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_catalogue(catalogue)
    , m_view(new MapView(this))
    , m_marksTimer(new QTimer(this))
    , m_stationsTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("MapTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setTileAddress(tileAddress);
    connect(m_view, &MapView::stationClicked, this, &MapTab::toggle);

    // Grid edits come cell by cell (an import writes thousands): redraw once they settle.
    m_marksTimer->setSingleShot(true);
    // Zero fires as soon as the event loop is reached again, so edits made in one go end in a
    // single redraw.
    m_marksTimer->setInterval(0);
    connect(m_marksTimer, &QTimer::timeout, this, &MapTab::sendMarks);
    m_stationsTimer->setSingleShot(true);
    // Each further change starts the 50 ms anew, so the rebuild waits for a pause in the edits.
    m_stationsTimer->setInterval(50);
    // The marks depend on m_stations, so they are sent again after it, even if the selection grid
    // did not change.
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
    // Filled directly and not through the timers, so the view has its stations before the tab is
    // first shown.
    sendStations();
    sendMarks();
}

MapTab::~MapTab() = default;

QString MapTab::defaultTileAddress() { return AppConfig::defaultMapTiles(); }

void MapTab::setTileAddress(const QString &address) { m_view->setTileAddress(address); }

QString MapTab::tileAddress() const { return m_view->tileAddress(); }

void MapTab::setTileCache(const QString &folder, qint64 maxBytes)
{
    m_view->tiles()->setCache(folder.isEmpty() ? nullptr : std::make_unique<TileCache>(folder, maxBytes));
}

void MapTab::setProxyFor(TileStore::ProxyFor proxyFor) { m_view->tiles()->setProxyFor(std::move(proxyFor)); }

void MapTab::setLoopbackOnly(bool on) { m_view->tiles()->setLoopbackOnly(on); }

QList<QUrl> MapTab::refusedRequests() const { return m_view->tiles()->refusedRequests(); }

void MapTab::setSite(double latitude, double longitude, const QString &label)
{
    // The points 55 km to the north, east, south and west span about 110 km, which leaves 5 km
    // outside the 50 km ring on each side.
    const Geodesy::LatLon site { latitude, longitude };
    // Remembered for fitMarked(), which keeps the site in view along with the marked stations.
    m_site = site;
    m_view->setSite(site, label);
    // The 50 km ring and a little around it.
    m_view->fitTo({ Geodesy::direct(site, 0, 55000), Geodesy::direct(site, 90, 55000),
                      Geodesy::direct(site, 180, 55000), Geodesy::direct(site, 270, 55000) },
        MapView::MaxZoom, 0.0);
}

void MapTab::clearSite()
{
    m_site.reset();
    m_view->clearSite();
}

void MapTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restored window, and leaves the
    // view alone; switching to the tab does not.
    if (!event->spontaneous())
        fitMarked();
}

void MapTab::fitMarked()
{
    if (!m_selection)
        return;
    // The view the user panned to stays, unless the stations to look at have changed.
    const QSet<QString> marked = SelectionMarks::state(*m_selection, m_stations).marked;
    // m_fitted is unset until the first fit, so the first showing moves the view even with nothing
    // marked.
    if (m_fitted && *m_fitted == marked)
        return;
    m_fitted = marked;
    QVector<Geodesy::LatLon> points;
    for (const StationPosition &s : std::as_const(m_stations)) {
        if (marked.contains(s.id))
            points << s.position;
    }
    // A site alone is enough to fit to. Japan as a whole is shown when there is neither a site nor
    // a marked station with a known position.
    if (m_site)
        points << *m_site;
    if (points.isEmpty())
        m_view->showJapan();
    else
        m_view->fitTo(points, FitMaxZoom);
}

void MapTab::toggle(const QString &id)
{
    if (!m_selection)
        return;
    // An id that is not in m_stations is ignored, without a signal.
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

void MapTab::sendStations()
{
    QVector<StationPosition> stations = stationsWithCatalogue(StationPositions::builtIn(), m_catalogue);
    // Most catalogue edits (a lookup filling other columns) leave the stations as they are.
    const auto same = [](const StationPosition &a, const StationPosition &b) {
        return a.id == b.id && a.name == b.name && a.position.lat == b.position.lat && a.position.lon == b.position.lon;
    };
    // The sizes are compared first because std::equal runs over the length of the new list and
    // would read past the end of a shorter m_stations.
    const bool changed = stations.size() != m_stations.size()
        || !std::equal(stations.cbegin(), stations.cend(), m_stations.cbegin(), same);
    m_stations = std::move(stations);
    if (changed || m_view->stationCount() == 0)
        m_view->setStations(m_stations);
}

void MapTab::sendMarks()
{
    if (!m_selection)
        return;
    const SelectionMarks::State state = SelectionMarks::state(*m_selection, m_stations);
    m_view->setMarks(state.listed, state.marked);
}

void MapTab::setStationsWithData(const std::optional<QStringList> &ids)
{
    // An empty list and no list differ: an empty one becomes an empty set, meaning that no station
    // has data, while nullopt means that no day is looked at.
    m_view->setStationsWithData(
        ids ? std::optional<QSet<QString>>(QSet<QString>(ids->cbegin(), ids->cend())) : std::nullopt);
}
