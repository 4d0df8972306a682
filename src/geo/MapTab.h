#pragma once

#include "geo/StationPositions.h"
#include "geo/TileCache.h"
#include "geo/TileStore.h"

#include <QSet>
#include <QUrl>
#include <QWidget>

#include <optional>

class MapView;
class QTimer;
class StringGrid;

// The 地図 tab: every reference station on a map of GSI's tiles (MapView, painted by the
// program itself, the same on every platform), the selection grid's stations drawn apart
// and its marked ones more so. A click on a station toggles its mark in the selection grid,
// and a change in the grid redraws the markers. The site of the nearest-station search is
// drawn with rings of 10, 20 and 50 km.
class MapTab : public QWidget
{
    Q_OBJECT

public:
    // tileAddress: see setTileAddress. Tiles are kept in memory only until setTileCache.
    MapTab(StringGrid *selection, StringGrid *catalogue, const QString &tileAddress = defaultTileAddress(),
        QWidget *parent = nullptr);
    ~MapTab() override;

    // GSI's standard map tiles, with the attribution GSI asks for.
    static QString defaultTileAddress();
    // {z}/{x}/{y} address of the tiles; empty: no tiles, the markers on a plain ground.
    // The GSI attribution is shown for GSI's tiles, a plain source note for others.
    void setTileAddress(const QString &address);
    QString tileAddress() const;
    // Keeps the tiles in folder as well, at most maxBytes of them; empty: memory only.
    void setTileCache(const QString &folder, qint64 maxBytes = TileCache::DefaultMaxBytes);
    // The proxy a tile request goes through, asked of the settings by the window.
    void setProxyFor(TileStore::ProxyFor proxyFor);

    // Refuses every tile address beyond this machine (tests).
    void setLoopbackOnly(bool on);
    // The tile addresses refused so far.
    QList<QUrl> refusedRequests() const;

    void setSite(double latitude, double longitude, const QString &label);
    void clearSite();
    // The stations that have data on a day (配信状況): the others are drawn hollow.
    // Nothing: no day looked at, every station drawn as usual.
    void setStationsWithData(const std::optional<QStringList> &ids);

    MapView *view() const { return m_view; }

Q_SIGNALS:
    // A click on the map changed the mark of a station.
    void stationToggled(const QString &id, bool marked);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Brings the marked stations into view when they changed since the map last did.
    void fitMarked();
    void toggle(const QString &id);
    void scheduleMarks();
    void scheduleStations();
    void sendStations();
    void sendMarks();

    StringGrid *m_selection;
    StringGrid *m_catalogue;
    MapView *m_view;
    QTimer *m_marksTimer;
    QTimer *m_stationsTimer;
    QVector<StationPosition> m_stations;
    std::optional<Geodesy::LatLon> m_site;
    std::optional<QSet<QString>> m_fitted; // the marked stations the view was last fitted to
};
