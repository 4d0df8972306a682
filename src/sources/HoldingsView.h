#pragma once

#include "core/AppConfig.h"
#include "core/DownloadTypes.h"
#include "sources/DayFolder.h"
#include "sources/ServerCheck.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

// 配信状況: what the chosen data source's server holds for the chosen day and time window,
// before a run. One press lists the day folders (with the account, host keys and proxy of
// 設定) and draws a picture: a row per station (the marked ones, or every station in the
// folder), a column per hourly file of the window, each cell present or missing.
class HoldingsView : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        std::function<QDate()> date; // the observation date (Japan time)
        std::function<int()> window; // 0…8
        std::function<QList<StationRef>()> markedStations;
    };

    HoldingsView(const AppConfig &config, Inputs inputs, QWidget *parent = nullptr);

    // Lists the day folders and redraws. Throws Error when the chosen source cannot be
    // listed or its settings cannot be used.
    void look();
    ServerCheck *check() const { return m_check; }

Q_SIGNALS:
    // The stations with data on the day looked at (lower-case ids), for the 地図 tab.
    void stationsWithData(const QStringList &ids);

private:
    void listed(const DayFolder &folder, bool missing);
    void finished(ServerCheck::Fault fault);
    void draw();

    AppConfig m_config;
    Inputs m_inputs;
    ServerCheck *m_check = nullptr;
    QPushButton *m_look = nullptr;
    QCheckBox *m_allStations = nullptr;
    QLabel *m_status = nullptr;
    QTableWidget *m_table = nullptr;

    DataSource m_source;
    QDate m_date;
    int m_window = 0;
    QList<StationRef> m_marked;
    QList<DayFolder> m_folders;
    QStringList m_missingDays;
    ServerCheck::StageReport m_failure;
};
