#pragma once

#include "geo/StationPositions.h"

#include <QSet>
#include <QUrl>
#include <QWidget>

#include <optional>

class MapBridge;
class QTimer;
class QWebChannel;
class QWebEngineView;
class StringGrid;

// The 地図 tab: every reference station on a Leaflet map in the embedded browser, the
// selection grid's stations drawn apart and its marked ones more so. A click on a station
// toggles its mark in the selection grid, and a change in the grid redraws the markers.
// The site of the nearest-station search is drawn with rings of 10, 20 and 50 km.
class MapTab : public QWidget
{
    Q_OBJECT

public:
    // tileAddress: see setTileAddress; the page asks for nothing before it is set.
    MapTab(StringGrid *selection, StringGrid *catalogue, const QString &tileAddress = defaultTileAddress(),
        QWidget *parent = nullptr);
    ~MapTab() override;

    // GSI's standard map tiles, with the attribution GSI asks for.
    static QString defaultTileAddress();
    // {z}/{x}/{y} address of the tiles; empty: no tiles, the markers on a plain ground.
    // The GSI attribution is shown for GSI's tiles, a plain source note for others.
    void setTileAddress(const QString &address);
    QString tileAddress() const { return m_tileAddress; }

    // Refuses every request beyond this machine and the program's resources (tests).
    void setLoopbackOnly(bool on);
    // The addresses refused so far.
    QList<QUrl> refusedRequests() const { return m_refused; }

    void setSite(double latitude, double longitude, const QString &label);
    void clearSite();
    // The stations that have data on a day (配信状況): the others are drawn hollow.
    // Nothing: no day looked at, every station drawn as usual.
    void setStationsWithData(const std::optional<QStringList> &ids);

    QWebEngineView *view() const { return m_view; }
    // Whether the page has loaded and shows the stations.
    bool isReady() const { return m_ready; }

Q_SIGNALS:
    // The page has loaded and drawn the stations.
    void ready();
    // A click on the map changed the mark of a station.
    void stationToggled(const QString &id, bool marked);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class MapBridge;
    // Brings the marked stations into view when they changed since the map last did.
    void fitMarked();
    void pageReady();
    void toggle(const QString &id);
    void scheduleMarks();
    void scheduleStations();
    void sendTiles();
    void sendStations();
    void sendMarks();
    void sendSite();
    void sendWithData();
    void run(const QString &script);

    StringGrid *m_selection;
    StringGrid *m_catalogue;
    QWebEngineView *m_view;
    QWebChannel *m_channel;
    MapBridge *m_bridge;
    QTimer *m_marksTimer;
    QTimer *m_stationsTimer;
    QString m_tileAddress;
    QVector<StationPosition> m_stations;
    QString m_sentStations; // the station list the page has, as sent
    std::optional<QStringList> m_withData;
    struct Site
    {
        double lat;
        double lon;
        QString label;
    };
    std::optional<Site> m_site;
    bool m_ready = false;
    std::optional<QSet<QString>> m_fitted; // the marked stations the view was last fitted to
    QList<QUrl> m_refused;
};
