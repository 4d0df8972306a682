#pragma once

#include "geo/Geodesy.h"
#include "geo/StationPositions.h"

#include <QPointF>
#include <QPolygonF>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class TileStore;
struct TileKey;

// A slippy map painted by the program itself: XYZ tiles of 256 pixels in Web Mercator
// (TileStore fetches them) under the reference stations, the site with its 10, 20 and 50 km
// rings, a legend, the tiles' attribution and a status line that says why tiles are
// missing. Dragging pans, the wheel zooms around the cursor (one zoom level a notch), a
// click on a station reports it. The map knows nothing of the grids: MapTab tells it which
// stations are listed, marked or without data.
class MapView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MinZoom = 4;
    static constexpr int MaxZoom = 18;
    static constexpr int TileSize = 256;

    explicit MapView(QWidget *parent = nullptr);
    ~MapView() override;

    TileStore *tiles() const { return m_tiles; }
    // {z}/{x}/{y} address of the tiles; empty: the plain background, with a line saying so.
    void setTileAddress(const QString &address);
    QString tileAddress() const;

    void setStations(const QVector<StationPosition> &stations);
    qsizetype stationCount() const { return m_stations.size(); }
    // Ids of the stations in the selection grid, and of those marked there.
    void setMarks(const QSet<QString> &listed, const QSet<QString> &marked);
    // The stations with data on the day looked at (ids in any case): the others are drawn
    // hollow. Nothing: every station drawn as usual.
    void setStationsWithData(const std::optional<QSet<QString>> &ids);
    void setSite(const Geodesy::LatLon &position, const QString &label);
    void clearSite();

    Geodesy::LatLon centre() const;
    int zoom() const { return m_zoom; }
    // Shows the position in the middle at the zoom (held within MinZoom and MaxZoom).
    void setView(const Geodesy::LatLon &centre, int zoom);
    // Brings every point into view, with a margin of pad times their extent on each side, at
    // the closest zoom up to maxZoom. Until the map is moved by hand the points stay in view
    // when the widget changes size (a tab not yet laid out fits once it is).
    void fitTo(const QVector<Geodesy::LatLon> &points, int maxZoom, double pad = 0.2);
    // Japan from Kyushu to Hokkaido, as the map opens with nothing marked.
    void showJapan();

    // Where a position is drawn, in the widget's coordinates, and the other way round.
    QPointF pointOf(const Geodesy::LatLon &position) const;
    Geodesy::LatLon positionAt(const QPointF &point) const;
    // Where the station's marker is drawn; nothing for an unknown id.
    std::optional<QPointF> stationPoint(const QString &id) const;
    // The station whose marker is under the point (the one drawn on top), or empty.
    QString stationAt(const QPointF &point) const;

    // The status line: why the background has no tiles, empty while they come.
    QString statusText() const;

Q_SIGNALS:
    // A click (not a drag) on a station's marker.
    void stationClicked(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    enum class Kind { Plain, Listed, Marked };
    struct Station
    {
        QString id;
        QString label;
        QPointF world; // Web Mercator, 0 to 1 across the world
    };
    struct Site
    {
        Geodesy::LatLon position;
        QPointF world;
        QString label;
        QVector<QPolygonF> rings; // 50, 20 and 10 km, in world coordinates
        QVector<QPointF> ringTops; // the northern point of each ring
    };
    struct Fit
    {
        QVector<QPointF> points;
        int maxZoom;
        double pad;
    };
    struct VisibleTile;

    double scale() const; // pixels across the world at the zoom
    QPointF origin() const; // the world pixel at the widget's top left corner
    QPointF toWidget(const QPointF &world) const;
    QPointF toWorld(const QPointF &point) const;
    QVector<VisibleTile> visibleTiles() const;
    Kind kindOf(const QString &id) const;
    bool isHollow(const QString &id) const;
    void moveTo(const QPointF &centreWorld, int zoom);
    void zoomAround(const QPointF &point, int zoom);
    void applyFit();
    void requestTiles();
    void updateStatus();
    void placeOverlays();

    void paintTiles(QPainter &p);
    void paintRings(QPainter &p);
    void paintStations(QPainter &p);
    void paintLabels(QPainter &p);
    void paintLegend(QPainter &p);

    TileStore *m_tiles;
    QLabel *m_status;
    QLabel *m_attribution;
    QToolButton *m_zoomIn;
    QToolButton *m_zoomOut;

    QVector<Station> m_stations;
    QSet<QString> m_listed;
    QSet<QString> m_marked;
    std::optional<QSet<QString>> m_withData; // lower case
    std::optional<Site> m_site;

    QPointF m_centre { 0.5, 0.5 }; // world coordinates
    int m_zoom = 5;
    std::optional<Fit> m_fit;

    QString m_hover;
    QPoint m_pressAt;
    QPointF m_pressCentre;
    QString m_pressStation;
    bool m_pressed = false;
    bool m_dragging = false;
    int m_wheelRest = 0;
};
