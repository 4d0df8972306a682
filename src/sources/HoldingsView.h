#pragma once

#include "core/AppConfig.h"
#include "core/DownloadTypes.h"
#include "sources/DayFolder.h"
#include "sources/ServerCheck.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

// 配信状況: what the chosen data source's server holds for the chosen day or range of days and
// the time window, before a run. One press lists the day folders (with the account, host keys
// and proxy of 設定) and draws a picture: a row per day and station (the marked ones, or every
// station in the folders), a column per hourly file of the window, each cell present, missing,
// or not out yet (its hour, or its day for daily files, is not over).
class HoldingsView : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        std::function<QDate()> date; // the observation date (Japan time)
        std::function<QDate()> lastDate; // the last day of a range (unset or invalid: one day)
        std::function<int()> window; // 0…8
        std::function<QList<StationRef>()> markedStations;
    };

    HoldingsView(const AppConfig &config, Inputs inputs, QWidget *parent = nullptr);

    // Lists the day folders and redraws. Throws Error when the chosen source cannot be
    // listed, the range cannot be fetched, or its settings cannot be used.
    void look();
    // The clock that tells which files are due (tests).
    void setClock(std::function<QDateTime()> nowUtc) { m_nowUtc = std::move(nowUtc); }
    ServerCheck *check() const { return m_check; }

Q_SIGNALS:
    // The stations with data on the day looked at (lower-case ids), for the 地図 tab.
    void stationsWithData(const QStringList &ids);

private:
    void listed(const DayFolder &folder, bool missing);
    void finished(ServerCheck::Fault fault);
    void draw();
    QString rangeText() const;
    QDateTime now() const;

    AppConfig m_config;
    Inputs m_inputs;
    ServerCheck *m_check = nullptr;
    QPushButton *m_look = nullptr;
    QCheckBox *m_allStations = nullptr;
    QLabel *m_status = nullptr;
    QTableWidget *m_table = nullptr;

    DataSource m_source;
    QList<QDate> m_days;
    int m_window = 0;
    std::function<QDateTime()> m_nowUtc;
    QList<StationRef> m_marked;
    QList<DayFolder> m_folders;
    QList<QDate> m_missingDays; // GPS days
    ServerCheck::StageReport m_failure;
};
