#pragma once

#include "geo/NearestStations.h"

#include <QGroupBox>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class StringGrid;

// "近くの基準点" on the 基本 tab: the user gives the site (latitude and longitude, a plane
// rectangular position, or the rover's observation file by dialog or drop), Kijun lists
// the nearest stations, and one button puts them into the selection grid marked "○" and,
// for a rover file, sets the observation day and time window.
class NearestPanel : public QGroupBox
{
    Q_OBJECT

public:
    // Sets the date picker's day and the time window (index 0-8) as the main window does.
    using DateWindowSetter = std::function<void(const QDate &date, int window)>;

    NearestPanel(
        StringGrid *selection, StringGrid *catalogue, DateWindowSetter setDateWindow, QWidget *parent = nullptr);

    // Reads the rover file and lists the stations around it. A file that cannot be used
    // is reported and changes nothing. Returns whether the list now stands for the file.
    bool openRoverFile(const QString &path);

    // Lists the stations nearest to the site given in the boxes of the chosen kind.
    bool search();

    // Puts the listed stations into the selection grid marked and, for a rover file, sets
    // day and window. Returns the number of stations.
    int copyToSelection();

    const QVector<NearestStations::Neighbour> &neighbours() const { return m_neighbours; }
    QString message() const;

    // The first local file of a drop, or empty: lets the main window pass drops on.
    static QString roverPathFrom(const QMimeData *mime);

Q_SIGNALS:
    // A new site was found (for the map): position and a short label.
    void siteChanged(double latitude, double longitude, const QString &label);
    // Stations went into the selection grid.
    void stationsCopied(int count);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void chooseRoverFile();
    void showList(const Geodesy::LatLon &site, const QString &label);
    void setMessage(const QString &text);

    StringGrid *m_selection;
    StringGrid *m_catalogue;
    DateWindowSetter m_setDateWindow;

    QRadioButton *m_latLonMode;
    QRadioButton *m_planeMode;
    QRadioButton *m_roverMode;
    QLineEdit *m_latitude;
    QLineEdit *m_longitude;
    QComboBox *m_zone;
    QLineEdit *m_planeX;
    QLineEdit *m_planeY;
    QLineEdit *m_roverPath;
    QPushButton *m_browse;
    QSpinBox *m_count;
    QPushButton *m_search;
    QTableWidget *m_list;
    QPushButton *m_copy;
    QLabel *m_message;

    QVector<NearestStations::Neighbour> m_neighbours;
    std::optional<ObservationWindow::Choice> m_choice; // only for a rover file
};
