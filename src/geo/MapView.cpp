/*
 * Paints a map in Web Mercator and lets the user pan, zoom and pick stations on it. Positions are
 * turned into world coordinates (0 to 1 across, y growing southward) when they are handed in; the
 * view is only a centre and a zoom, and toWidget and toWorld convert from those when painting or
 * hit testing. View changes go through moveTo, which clamps them, asks the store for the visible
 * tiles and schedules a repaint. A fit lasts until moveTo drops it, so applyFit puts it back.
 * Marker kinds are drawn and hit tested in opposite orders.
 */
#include "MapView.h"

#include "geo/TileStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

// Web Mercator stops short of the poles.
constexpr double MaxLatitude = 85.0511287798;

const QColor Background(0xe6, 0xec, 0xef); // the plain ground without tiles
const QColor RingColour(0x1b, 0x7a, 0x2b);
const QColor SiteFill(0x2e, 0xcc, 0x40);

// Sizes are in pixels. The edge is stroked centred on the radius, so a marker reaches radius +
// width / 2 from its middle; stationAt counts on that.
struct Style
{
    double radius;
    QColor edge;
    double width;
    QColor fill;
};

// Marked stations stand out most, those of the selection grid less, every other least.
const Style MarkedStyle { 8, QColor(0x8c, 0x00, 0x00), 2, QColor(0xe8, 0x30, 0x2c, 242) };
const Style ListedStyle { 6, QColor(0xa0, 0x5a, 0x00), 1.5, QColor(0xff, 0xb3, 0x47, 230) };
const Style PlainStyle { 5, QColor(0x1f, 0x4e, 0x99), 1, QColor(0x4a, 0x90, 0xe2, 191) };
// A station without data on the day looked at: hollow, its dashed edge still telling its kind.
const QColor HollowFill(0xff, 0xff, 0xff, 230);

constexpr double SiteRadius = 7;
// setSite builds the rings in this order and paintRings labels them by the same index.
const int RingKm[] = { 50, 20, 10 };

// The clamp keeps tan and 1 / cos finite: at the poles y would run to infinity, while at
// MaxLatitude it comes to 0 or 1. Longitude is not clamped. Latitude 0, longitude 135 gives x =
// 315 / 360 = 0.875 and y = 0.5.
QPointF worldOf(const Geodesy::LatLon &p)
{
    const double lat = std::clamp(p.lat, -MaxLatitude, MaxLatitude) * std::numbers::pi / 180.0;
    const double x = (p.lon + 180.0) / 360.0;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0;
    return { x, y };
}

// Inverse of worldOf, sinh and atan undoing the logarithm: y = 0.5 gives n = 0 and latitude 0, y =
// 0 gives n = pi and the northern limit.
Geodesy::LatLon latLonOf(const QPointF &w)
{
    const double n = std::numbers::pi * (1.0 - 2.0 * w.y());
    return { std::atan(std::sinh(n)) * 180.0 / std::numbers::pi, w.x() * 360.0 - 180.0 };
}

QPen edgePen(const QColor &colour, double width, bool dashed)
{
    QPen pen(colour, width);
    // The division needs a width above 0. A width of 2 gives the pattern 1.5 and 1, a width of 1
    // gives 3 and 2: the same dashes on screen.
    if (dashed) {
        // Dash lengths are in pen widths; these are 3 and 2 pixels.
        pen.setDashPattern({ 3.0 / width, 2.0 / width });
    }
    return pen;
}

// Leaves its pen and brush on the painter, so whoever draws next has to set their own.
void drawMarker(QPainter &p, const QPointF &at, const Style &style, bool hollow)
{
    p.setPen(edgePen(style.edge, style.width, hollow));
    p.setBrush(hollow ? HollowFill : style.fill);
    p.drawEllipse(at, style.radius, style.radius);
}

// A label in a small white box, left of or right of its anchor.
void drawLabel(QPainter &p, const QPointF &anchor, const QString &text, bool bold, bool toLeft)
{
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(bold);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    // Leaves 4 pixels beside the text on each side and 1 above and below.
    const QSizeF size(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
    // The anchor is the middle of the box's left edge, or of its right edge with toLeft.
    const QPointF topLeft(toLeft ? anchor.x() - size.width() : anchor.x(), anchor.y() - size.height() / 2);
    const QRectF box(topLeft, size);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.drawText(box, Qt::AlignCenter, text);
}

// Text with a white halo, readable on any tile.
void drawHaloText(QPainter &p, const QPointF &baseline, const QString &text, const QFont &font, const QColor &colour)
{
    // The text becomes an outline so that it can be stroked. The 3 pixel stroke lies half inside
    // the letters, so the fill has to come second to cover that half; 1.5 pixels of white remain
    // around them.
    QPainterPath path;
    path.addText(baseline, font, text);
    p.setPen(QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

const QString GsiHost = QStringLiteral("cyberjapandata.gsi.go.jp");
// GSI asks for its tiles to be credited with this link.
const QString GsiAttribution
    = QStringLiteral("<a href=\"https://maps.gsi.go.jp/development/ichiran.html\" target=\"_blank\">地理院タイル</a>");

} // namespace

// Defined here because the header only forward declares TileKey. The target is in widget pixels
// and may reach past the widget's edges.
struct MapView::VisibleTile
{
    TileKey key;
    QRectF target;
};

MapView::MapView(QWidget *parent)
    : QWidget(parent)
    , m_tiles(new TileStore(this))
    , m_status(new QLabel(this))
    , m_attribution(new QLabel(this))
    , m_zoomIn(new QToolButton(this))
    , m_zoomOut(new QToolButton(this))
{
    setObjectName(QStringLiteral("mapView"));
    // Without tracking, move events come only while a button is held and hovering would show no
    // names.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);

    m_status->setObjectName(QStringLiteral("mapStatus"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 248, 220, 235); color: #5a4500;"
                                           " border: 1px solid #c9a227; border-radius: 3px; padding: 3px 8px; }"));
    m_status->hide();

    m_attribution->setObjectName(QStringLiteral("mapAttribution"));
    m_attribution->setOpenExternalLinks(true);
    m_attribution->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_attribution->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255, 255, 255, 205); color: #333; padding: 1px 5px; }"));
    // A child without a cursor of its own would show the map's hand.
    m_attribution->setCursor(Qt::ArrowCursor);

    for (QToolButton *button : { m_zoomIn, m_zoomOut }) {
        button->setFixedSize(28, 28);
        button->setCursor(Qt::ArrowCursor);
        // Keeps the keyboard focus on the map after a click on a button, so the arrow keys go on
        // panning.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #999;"
                                             " font: bold 16px; color: #333; }"
                                             " QToolButton:hover { background: #f0f0f0; }"));
    }
    m_zoomIn->setObjectName(QStringLiteral("mapZoomIn"));
    m_zoomIn->setText(QStringLiteral("+"));
    m_zoomIn->setToolTip(QStringLiteral("拡大"));
    m_zoomOut->setObjectName(QStringLiteral("mapZoomOut"));
    m_zoomOut->setText(QStringLiteral("−"));
    m_zoomOut->setToolTip(QStringLiteral("縮小"));
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { zoomAround(rect().center(), m_zoom + 1); });
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { zoomAround(rect().center(), m_zoom - 1); });

    // QWidget::update has several overloads; this picks the one without arguments.
    connect(m_tiles, &TileStore::tilesChanged, this, qOverload<>(&QWidget::update));
    connect(m_tiles, &TileStore::problemChanged, this, &MapView::updateStatus);
    // The fit is stored even though the widget has not been laid out yet; resizeEvent applies it
    // again at the real size.
    showJapan();
    setTileAddress(QString());
}

MapView::~MapView() = default;

void MapView::setTileAddress(const QString &address)
{
    m_tiles->setAddress(address);
    // Read back from the store, so that attribution and status follow the address it holds rather
    // than the argument.
    const QString shown = m_tiles->address();
    if (shown.isEmpty())
        m_attribution->clear();
    else if (shown.contains(GsiHost))
        m_attribution->setText(GsiAttribution);
    else
        m_attribution->setText(QStringLiteral("背景地図: %1").arg(shown.toHtmlEscaped()));
    m_attribution->setVisible(!shown.isEmpty());
    // This also places the overlays, so it has to follow the new attribution text, whose size is
    // measured there.
    updateStatus();
    requestTiles();
    update();
}

QString MapView::tileAddress() const { return m_tiles->address(); }

// Replaces the whole list and projects each position once; painting then only scales and shifts.
// Listed, marked and data sets are kept by id and stay as they were.
void MapView::setStations(const QVector<StationPosition> &stations)
{
    m_stations.clear();
    m_stations.reserve(stations.size());
    for (const StationPosition &s : stations)
        m_stations.append({ s.id, QStringLiteral("%1 (%2)").arg(s.name, s.id), worldOf(s.position) });
    // A hovered station that is gone from the new list must not stay remembered; one still present
    // keeps its label.
    if (!m_hover.isEmpty() && !stationPoint(m_hover))
        m_hover.clear();
    update();
}

// Ids are compared exactly here, case included, unlike those of setStationsWithData. An id in both
// sets counts as marked.
void MapView::setMarks(const QSet<QString> &listed, const QSet<QString> &marked)
{
    m_listed = listed;
    m_marked = marked;
    update();
}

// An empty set is not the same as nothing: with the empty set every station is hollow, with
// nothing none is. Ids are stored in lower case because isHollow looks them up that way.
void MapView::setStationsWithData(const std::optional<QSet<QString>> &ids)
{
    if (!ids) {
        m_withData.reset();
    } else {
        QSet<QString> lower;
        for (const QString &id : *ids)
            lower.insert(id.toLower());
        m_withData = lower;
    }
    update();
}

// The rings are computed once, as geodesic points in world coordinates, since a circle on the
// ground is not an exact circle in Mercator.
void MapView::setSite(const Geodesy::LatLon &position, const QString &label)
{
    Site site { position, worldOf(position), label, {}, {} };
    for (const int km : RingKm) {
        QPolygonF ring;
        // Steps of 4 degrees give 91 points. 360 is included so that the last point meets the
        // first and drawPolyline, which does not close a shape, draws a closed ring.
        for (int azimuth = 0; azimuth <= 360; azimuth += 4)
            ring << worldOf(Geodesy::direct(position, azimuth, km * 1000.0));
        site.rings << ring;
        // Azimuth 0 is the first point, so the label sits at the ring's north.
        site.ringTops << ring.first();
    }
    m_site = site;
    update();
}

void MapView::clearSite()
{
    m_site.reset();
    update();
}

Geodesy::LatLon MapView::centre() const { return latLonOf(m_centre); }

void MapView::setView(const Geodesy::LatLon &centre, int zoom)
{
    m_fit.reset();
    moveTo(worldOf(centre), zoom);
}

// An empty list changes nothing, not even an earlier fit. The fit is stored before it is applied
// because applyFit gives up while the widget has no size; resizeEvent then tries again.
void MapView::fitTo(const QVector<Geodesy::LatLon> &points, int maxZoom, double pad)
{
    if (points.isEmpty())
        return;
    Fit fit { {}, maxZoom, pad };
    for (const Geodesy::LatLon &p : points)
        fit.points << worldOf(p);
    m_fit = fit;
    applyFit();
}

void MapView::showJapan()
{
    // Kyushu to Hokkaido; Okinawa and the far islands are a drag away.
    fitTo({ { 30.0, 128.5 }, { 45.6, 146.0 } }, 5, 0.0);
}

void MapView::applyFit()
{
    if (!m_fit || width() <= 0 || height() <= 0)
        return;
    // The box starts inside out, so the first point sets all four sides. This works because the
    // coordinates lie between 0 and 1.
    double left = 1, top = 1, right = 0, bottom = 0;
    for (const QPointF &p : std::as_const(m_fit->points)) {
        left = qMin(left, p.x());
        right = qMax(right, p.x());
        top = qMin(top, p.y());
        bottom = qMax(bottom, p.y());
    }
    // The margin grows with the extent, so a single point gets none: its box is empty, the loop
    // below never steps down and the zoom stays at the allowed maximum.
    const double padX = (right - left) * m_fit->pad;
    const double padY = (bottom - top) * m_fit->pad;
    const double w = right - left + 2 * padX;
    const double h = bottom - top + 2 * padY;
    int zoom = qBound(MinZoom, m_fit->maxZoom, MaxZoom);
    // Steps out until the box fits. For showJapan at zoom 5 the world is 8192 pixels wide and the
    // box about 398 by 452; a smaller widget drops to zoom 4. MinZoom ends the search even if the
    // box is still too large.
    while (zoom > MinZoom
        && (w * TileSize * std::ldexp(1.0, zoom) > width() || h * TileSize * std::ldexp(1.0, zoom) > height()))
        --zoom;
    // moveTo drops the fit, as it must for a pan or zoom by hand. The copy puts it back so that
    // the next resize fits again.
    const std::optional<Fit> keep = m_fit;
    moveTo(QPointF((left + right) / 2, (top + bottom) / 2), zoom);
    m_fit = keep;
}

// Doubles with each zoom level: 256 * 2^5 = 8192 pixels at zoom 5.
double MapView::scale() const { return TileSize * std::ldexp(1.0, m_zoom); }

QPointF MapView::origin() const
{
    // Whole pixels, so that tiles land on the screen's pixels and stay sharp.
    const QPointF o = m_centre * scale() - QPointF(width() / 2.0, height() / 2.0);
    return { std::round(o.x()), std::round(o.y()) };
}

QPointF MapView::toWidget(const QPointF &world) const { return world * scale() - origin(); }

// Uses the same rounded origin as toWidget, so the two undo each other. Points off the edge of the
// world give values outside 0 to 1.
QPointF MapView::toWorld(const QPointF &point) const { return (point + origin()) / scale(); }

QPointF MapView::pointOf(const Geodesy::LatLon &position) const { return toWidget(worldOf(position)); }

Geodesy::LatLon MapView::positionAt(const QPointF &point) const { return latLonOf(toWorld(point)); }

// Searches in list order, so the first of two equal ids wins. The point may lie outside the
// widget.
std::optional<QPointF> MapView::stationPoint(const QString &id) const
{
    for (const Station &s : m_stations) {
        if (s.id == id)
            return toWidget(s.world);
    }
    return std::nullopt;
}

// Marked is tested first, so a station that is both listed and marked counts as marked.
MapView::Kind MapView::kindOf(const QString &id) const
{
    if (m_marked.contains(id))
        return Kind::Marked;
    return m_listed.contains(id) ? Kind::Listed : Kind::Plain;
}

bool MapView::isHollow(const QString &id) const { return m_withData && !m_withData->contains(id.toLower()); }

QString MapView::stationAt(const QPointF &point) const
{
    // The kinds in the order they are drawn, the top one first; in a kind the nearest.
    for (const Kind kind : { Kind::Marked, Kind::Listed, Kind::Plain }) {
        const Style &style = kind == Kind::Marked ? MarkedStyle : kind == Kind::Listed ? ListedStyle : PlainStyle;
        // The drawn marker with its outer half edge, plus one pixel of leeway: 8 + 1 + 1 = 10
        // pixels for a marked station.
        const double reach = style.radius + style.width / 2 + 1;
        QString best;
        // Distances are compared squared, which saves the square root; the start value makes the
        // reach the limit.
        double bestDistance = reach * reach;
        for (const Station &s : m_stations) {
            if (kindOf(s.id) != kind)
                continue;
            const QPointF d = toWidget(s.world) - point;
            const double distance = QPointF::dotProduct(d, d);
            // With <= the later of two equally near stations wins, which is also the one painted
            // over the other.
            if (distance <= bestDistance) {
                bestDistance = distance;
                best = s.id;
            }
        }
        if (!best.isEmpty())
            return best;
    }
    return QString();
}

// The centre is held inside the world, so at the edges up to half the widget can show plain
// ground. The zoom is set first because requestTiles works out the tiles from both.
void MapView::moveTo(const QPointF &centreWorld, int zoom)
{
    m_zoom = qBound(MinZoom, zoom, MaxZoom);
    m_centre = QPointF(std::clamp(centreWorld.x(), 0.0, 1.0), std::clamp(centreWorld.y(), 0.0, 1.0));
    m_fit.reset();
    requestTiles();
    update();
}

void MapView::zoomAround(const QPointF &point, int zoom)
{
    zoom = qBound(MinZoom, zoom, MaxZoom);
    // At a zoom limit nothing moves, and a fit in force stays in force.
    if (zoom == m_zoom)
        return;
    // The place under the point stays under it.
    const QPointF world = toWorld(point);
    const QPointF offset = point - QPointF(width() / 2.0, height() / 2.0);
    // The point's offset from the middle is taken off at the new scale. 100 pixels right of the
    // middle, going from zoom 5 to 6: the point lies 100 / 8192 = 0.0122 from the old centre and
    // must lie 100 / 16384 = 0.0061 from the new one, so the centre moves 0.0061 towards it. Near
    // the world's edge the clamp in moveTo can shift the place.
    moveTo(world - offset / (TileSize * std::ldexp(1.0, zoom)), zoom);
}

QVector<MapView::VisibleTile> MapView::visibleTiles() const
{
    QVector<VisibleTile> tiles;
    if (width() <= 0 || height() <= 0)
        return tiles;
    const QPointF o = origin();
    const int count = 1 << m_zoom;
    // The origin is negative when the view reaches past the world's west or north edge. floor
    // rounds such values down, where a plain cast would round towards 0, and qMax then starts at
    // the first tile.
    const int x0 = qMax(0, int(std::floor(o.x() / TileSize)));
    const int y0 = qMax(0, int(std::floor(o.y() / TileSize)));
    // The last visible pixel counts, hence the - 1: from origin 512 with a width of 256 it is
    // pixel 767 in tile 2; without it tile 3 would be fetched unseen.
    const int x1 = qMin(count - 1, int(std::floor((o.x() + width() - 1) / TileSize)));
    const int y1 = qMin(count - 1, int(std::floor((o.y() + height() - 1) / TileSize)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x)
            tiles.append({ { m_zoom, x, y }, QRectF(x * TileSize - o.x(), y * TileSize - o.y(), TileSize, TileSize) });
    }
    // The middle of the view first: it is what the eye is on.
    const QPointF mid(width() / 2.0, height() / 2.0);
    std::sort(tiles.begin(), tiles.end(), [&mid](const VisibleTile &a, const VisibleTile &b) {
        const QPointF da = a.target.center() - mid;
        const QPointF db = b.target.center() - mid;
        return QPointF::dotProduct(da, da) < QPointF::dotProduct(db, db);
    });
    return tiles;
}

void MapView::requestTiles()
{
    // A hidden map asks for nothing, and what it asked for is dropped.
    QList<TileKey> keys;
    // Before the widget is first shown this gives an empty list; showEvent asks again.
    if (isVisible() && !m_tiles->address().isEmpty()) {
        for (const VisibleTile &t : visibleTiles())
            keys << t.key;
    }
    m_tiles->want(keys);
}

QString MapView::statusText() const
{
    // A missing address comes before a reported problem, so only one reason is shown at a time.
    if (m_tiles->address().isEmpty())
        return QStringLiteral("タイルの配信元が設定されていません（endpoints.ini の map_tiles）。"
                              "背景の地図なしで表示しています。");
    if (!m_tiles->problem().isEmpty())
        return QStringLiteral("地図の画像を取得できません: %1").arg(m_tiles->problem());
    return QString();
}

void MapView::updateStatus()
{
    const QString text = statusText();
    m_status->setText(text);
    // Visibility is set before placing, as placeOverlays skips a hidden status line.
    m_status->setVisible(!text.isEmpty());
    placeOverlays();
}

void MapView::placeOverlays()
{
    m_zoomIn->move(10, 10);
    // One pixel of overlap lets the two buttons share a border line.
    m_zoomOut->move(10, 10 + m_zoomIn->height() - 1);
    // isVisibleTo asks whether the label would show along with the map, so it is also placed while
    // the map itself is hidden.
    if (m_status->isVisibleTo(this)) {
        // As wide as the text, wrapped where the map is narrower; clear of the zoom buttons.
        constexpr int Frame = 2 * (8 + 1); // padding and border of the style sheet, each side
        constexpr int FrameHeight = 2 * (3 + 1);
        const QFontMetrics metrics(m_status->font());
        // The 110 pixels leave 55 on each side of the centred line, and the buttons end at 10 + 28
        // = 38. On a very narrow map the floor of 120 takes precedence.
        const int room = qMax(120, width() - 110);
        const int w = qMin(room, metrics.horizontalAdvance(m_status->text()) + Frame + 2);
        // The height of 10000 is just room to wrap in; the returned rectangle gives the height the
        // text needs at this width.
        const QRect text = metrics.boundingRect(QRect(0, 0, w - Frame, 10000), Qt::TextWordWrap, m_status->text());
        m_status->setFixedSize(w, text.height() + FrameHeight + 2);
        m_status->move((width() - w) / 2, 10);
    }
    m_attribution->adjustSize();
    m_attribution->move(width() - m_attribution->width(), height() - m_attribution->height());
}

void MapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    // applyFit asks for the tiles itself through moveTo. Without a fit the centre stays and only
    // the set of visible tiles changes.
    if (m_fit)
        applyFit();
    else
        requestTiles();
}

void MapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeOverlays();
    requestTiles();
}

void MapView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Withdraws the requests directly rather than through requestTiles: a minimised window may
    // also send this event while isVisible() stays true, and the tiles would be asked for again.
    m_tiles->want({});
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Background);
    // From here on the order is bottom to top: what is painted later covers what came before.
    paintTiles(p);
    p.setRenderHint(QPainter::Antialiasing);
    paintRings(p);
    paintStations(p);
    paintLabels(p);
    paintLegend(p);
}

void MapView::paintTiles(QPainter &p)
{
    if (m_tiles->address().isEmpty())
        return;
    for (const VisibleTile &t : visibleTiles()) {
        if (const QImage *image = m_tiles->tile(t.key)) {
            p.drawImage(t.target.topLeft(), *image);
            continue;
        }
        // A tile the store reports as blank leaves the plain ground; no enlarged tile stands in
        // for it.
        if (m_tiles->isBlank(t.key))
            continue;
        // Until the tile comes, the one of a lower zoom stands in for it, enlarged.
        for (int up = 1; up <= 4 && t.key.z - up >= 0; ++up) {
            // Each level up halves the tile numbers, so shifting by up gives the tile that covers
            // this one. The nearest level is tried first, being the sharpest.
            const TileKey parent { t.key.z - up, t.key.x >> up, t.key.y >> up };
            const QImage *image = m_tiles->tile(parent);
            if (!image)
                continue;
            // The part of the parent this tile covers, for images of TileSize pixels. With up = 2
            // it is 64 pixels wide; tile x = 13 has parent 3, and 13 - 12 = 1 puts the source at
            // pixel 64.
            const double part = double(TileSize >> up);
            const QRectF source((t.key.x - (parent.x << up)) * part, (t.key.y - (parent.y << up)) * part, part, part);
            // Smoothing is limited to the enlarged image; tiles at their own size are drawn
            // without it.
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(t.target, *image, source);
            p.restore();
            break;
        }
    }
}

void MapView::paintRings(QPainter &p)
{
    if (!m_site)
        return;
    QPen pen(RingColour, 1.5);
    // Qt counts dashes in pen widths, so dividing by the width gives 6 and 4 pixels.
    pen.setDashPattern({ 6 / 1.5, 4 / 1.5 });
    QFont font = p.font();
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < m_site->rings.size(); ++i) {
        QPolygonF ring;
        for (const QPointF &w : m_site->rings.at(i))
            ring << toWidget(w);
        // Set again for every ring, because drawHaloText leaves its own pen and brush behind.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(ring);
        // The ring's size on its northern edge, where it hides no station.
        const QString text = QStringLiteral("%1 km").arg(RingKm[i]);
        const QPointF top = toWidget(m_site->ringTops.at(i));
        drawHaloText(p, QPointF(top.x() - metrics.horizontalAdvance(text) / 2, top.y() - 4), text, font, RingColour);
    }
}

void MapView::paintStations(QPainter &p)
{
    // The margin is wider than the largest marker's reach of 9 pixels, so a marker cut by the
    // widget's edge is still drawn.
    const QRectF area = QRectF(rect()).adjusted(-12, -12, 12, 12);
    // One pass per kind, so that marked stations end up on top. stationAt runs through the kinds
    // the other way; change both together, or a click would pick a covered station.
    for (const Kind kind : { Kind::Plain, Kind::Listed, Kind::Marked }) {
        const Style &style = kind == Kind::Marked ? MarkedStyle : kind == Kind::Listed ? ListedStyle : PlainStyle;
        for (const Station &s : std::as_const(m_stations)) {
            const QPointF at = toWidget(s.world);
            if (area.contains(at) && kindOf(s.id) == kind)
                drawMarker(p, at, style, isHollow(s.id));
        }
    }
    // The site lies above the stations but takes no part in hit testing, so a station beneath it
    // can still be clicked.
    if (m_site) {
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(SiteFill);
        p.drawEllipse(toWidget(m_site->world), SiteRadius, SiteRadius);
    }
}

void MapView::paintLabels(QPainter &p)
{
    // Marked stations and the site keep their names on the map; the others show theirs
    // under the cursor only, so that a thousand names never cover each other.
    const QRectF area = QRectF(rect()).adjusted(-200, -20, 20, 20);
    for (const Station &s : std::as_const(m_stations)) {
        const QPointF at = toWidget(s.world);
        if ((m_marked.contains(s.id) || s.id == m_hover) && area.contains(at)) {
            const Style &style = m_marked.contains(s.id) ? MarkedStyle
                : m_listed.contains(s.id)                ? ListedStyle
                                                         : PlainStyle;
            drawLabel(p, at + QPointF(style.radius + 4, 0), s.label, false, false);
        }
    }
    // Left of its marker, on the side the station labels leave free.
    if (m_site)
        drawLabel(p, toWidget(m_site->world) - QPointF(SiteRadius + 4, 0), m_site->label, true, true);
}

void MapView::paintLegend(QPainter &p)
{
    struct Row
    {
        QString text;
        std::function<void(QPainter &, const QPointF &)> symbol;
    };
    // Every legend dot has radius 5, whatever its size on the map. The style is captured by value
    // because the returned function outlives this call.
    const auto dot = [](const Style &style, bool hollow) {
        return [style, hollow](QPainter &q, const QPointF &c) {
            drawMarker(q, c, Style { 5, style.edge, style.width, style.fill }, hollow);
        };
    };
    // The order matters: the first three rows form the first column when there are two.
    const Row rows[] = {
        { QStringLiteral("取得する (○)"), dot(MarkedStyle, false) },
        { QStringLiteral("基本の一覧にある"), dot(ListedStyle, false) },
        { QStringLiteral("電子基準点"), dot(PlainStyle, false) },
        { QStringLiteral("観測点"),
            [](QPainter &q, const QPointF &c) {
                q.setPen(QPen(Qt::black, 1));
                q.setBrush(SiteFill);
                q.drawEllipse(c, 5, 5);
            } },
        { QStringLiteral("白抜き・破線の縁: その日のデータなし"), dot(PlainStyle, true) },
        { QStringLiteral("破線の円: 観測点から 10・20・50 km"),
            [](QPainter &q, const QPointF &c) {
                QPen pen(RingColour, 1.5);
                pen.setDashPattern({ 3 / 1.5, 2 / 1.5 });
                q.setPen(pen);
                q.setBrush(Qt::NoBrush);
                q.drawEllipse(c, 6, 6);
            } },
    };
    constexpr int Count = int(std::size(rows));
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double rowHeight = qMax(17.0, metrics.height() + 3);
    constexpr double SymbolWidth = 20;
    // Two columns where the map is wide enough, so that the legend covers little of it.
    double widths[2] = {};
    // i / 3 picks the column, so the two widths hold for at most six rows.
    for (int i = 0; i < Count; ++i)
        widths[i / 3] = qMax(widths[i / 3], metrics.horizontalAdvance(rows[i].text));
    const bool two = 10 + 2 * SymbolWidth + widths[0] + widths[1] + 40 < width() * 0.75;
    const int perColumn = two ? 3 : Count;
    // In a single column the wider of both groups sets the width and the second column takes none.
    const double columnWidth[2]
        = { SymbolWidth + (two ? widths[0] : qMax(widths[0], widths[1])) + 14, two ? SymbolWidth + widths[1] + 8 : 0 };
    const QRectF box(10, height() - 22 - (perColumn * rowHeight + 8), columnWidth[0] + columnWidth[1] + 8,
        perColumn * rowHeight + 8);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(box, 4, 4);
    for (int i = 0; i < Count; ++i) {
        // Division gives the column and the remainder the row: with two columns, row 4 lands in
        // column 1, second from the top.
        const double x = box.left() + 4 + (i / perColumn) * columnWidth[0];
        const double y = box.top() + 4 + (i % perColumn) * rowHeight;
        rows[i].symbol(p, QPointF(x + SymbolWidth / 2, y + rowHeight / 2));
        // Set after every symbol, since the symbols leave their own pen.
        p.setPen(QColor(0x22, 0x22, 0x22));
        p.drawText(QRectF(x + SymbolWidth + 2, y, columnWidth[i / perColumn], rowHeight),
            Qt::AlignVCenter | Qt::AlignLeft, rows[i].text);
    }
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->position().toPoint();
    // A drag is measured from this centre and the press point, not from move to move, so rounding
    // does not add up.
    m_pressCentre = m_centre;
    // Remembered so that a release over a different station does not count as a click.
    m_pressStation = stationAt(event->position());
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // The button state is checked too, so that a press whose release never arrived does not drag
    // the map.
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        // Small jitters stay a click. Once the distance is passed, the press remains a drag even
        // if the mouse comes back.
        if (!m_dragging && (at.toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (m_dragging) {
            // The map follows the hand, so the centre goes the opposite way: 100 pixels to the
            // right at zoom 5 moves it 100 / 8192 = 0.0122 to the west.
            moveTo(m_pressCentre - (at - QPointF(m_pressAt)) / scale(), m_zoom);
            return;
        }
    }
    const QString hover = stationAt(at);
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
    if (!m_dragging)
        setCursor(m_hover.isEmpty() ? Qt::OpenHandCursor : Qt::PointingHandCursor);
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Saved before the state is reset, as the end of a drag must not count as a click.
    const bool dragged = m_dragging;
    m_pressed = false;
    m_dragging = false;
    const QString station = stationAt(event->position());
    setCursor(station.isEmpty() ? Qt::OpenHandCursor : Qt::PointingHandCursor);
    if (!dragged && !station.isEmpty() && station == m_pressStation)
        Q_EMIT stationClicked(station);
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // On a station the second click is a click of its own (it toggles again); elsewhere
    // a double click zooms in there.
    if (event->button() == Qt::LeftButton && stationAt(event->position()).isEmpty())
        zoomAround(event->position(), m_zoom + 1);
    else
        mousePressEvent(event);
}

void MapView::wheelEvent(QWheelEvent *event)
{
    // A notch is 120; a touchpad sends parts of it, summed up here.
    m_wheelRest += event->angleDelta().y();
    // Integer division rounds towards 0 and the remainder keeps its sign: three events of 50 make
    // 150, one step with 30 left; -150 gives one step back with -30 left.
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    if (steps != 0)
        zoomAround(event->position(), m_zoom + steps);
    event->accept();
}

void MapView::keyPressEvent(QKeyEvent *event)
{
    // 80 pixels in world units, so a key press moves the view equally far on screen at every zoom.
    const double step = 80.0 / scale();
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is the shifted equals key; this lets it zoom without Shift.
    case Qt::Key_Equal:
        zoomAround(rect().center(), m_zoom + 1);
        break;
    case Qt::Key_Minus:
        zoomAround(rect().center(), m_zoom - 1);
        break;
    case Qt::Key_Left:
        moveTo(m_centre - QPointF(step, 0), m_zoom);
        break;
    case Qt::Key_Right:
        moveTo(m_centre + QPointF(step, 0), m_zoom);
        break;
    case Qt::Key_Up:
        moveTo(m_centre - QPointF(0, step), m_zoom);
        break;
    case Qt::Key_Down:
        moveTo(m_centre + QPointF(0, step), m_zoom);
        break;
    default:
        // Other keys go to the base class, which leaves them for the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void MapView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // No move event comes once the mouse is outside, so the hovered name has to be taken away
    // here.
    if (!m_hover.isEmpty()) {
        m_hover.clear();
        update();
    }
}
