#pragma once

#include "core/DownloadTypes.h"
#include "sources/DataSources.h"
#include "sources/WindowFiles.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// What a run from a data source fetches, worked out before anything is sent. The run is a
// row of groups: for every day of the range, every station, every kind (observation first,
// then GPS navigation, then the other navigation kinds), in that order. A group has the
// files of its day's time window (one per GPS hour for hourly sources), each with its
// address and the name it gets in the save folder. Whether a group is already whole in the
// save folder is read from there; nothing else touches a disk or a server.
class SourcePlan
{
public:
    struct Job
    {
        QString kind; // "o", "n", "N", "g", …
        QString addressTemplate;
    };
    // Where a fetched file goes in the save folder.
    struct Target
    {
        QString fileName;
        bool gunzip = false; // plain gzip, unpacked on the way
    };

    SourcePlan() = default;
    // Throws Error when an address template has an unknown token.
    SourcePlan(const DataSource &source, const QList<QDate> &days, int window);

    // The stations, in the order the request handed them out.
    void setStations(const QList<StationRef> &stations);

    const DataSource &source() const { return m_source; }
    const QList<QDate> &days() const { return m_days; }
    int window() const { return m_window; }
    const QList<Job> &jobs() const { return m_jobs; }
    const QList<StationRef> &stations() const { return m_stations; }

    int groupCount() const { return int(m_days.size() * m_stations.size() * m_jobs.size()); }
    int dayOf(int group) const { return group / int(m_stations.size() * m_jobs.size()); }
    int stationOf(int group) const { return (group / int(m_jobs.size())) % int(m_stations.size()); }
    int jobOf(int group) const { return group % int(m_jobs.size()); }
    // The first group of a day's block: its heading goes before it.
    bool startsDay(int group) const { return stationOf(group) == 0 && jobOf(group) == 0; }
    QDate date(int group) const { return m_days.at(dayOf(group)); }
    const StationRef &station(int group) const { return m_stations.at(stationOf(group)); }
    const QString &kind(int group) const { return m_jobs.at(jobOf(group)).kind; }

    // The files of a group (the same for every group of a day).
    const QList<DataSources::FileSlot> &files(int group) const { return m_daySlots.at(dayOf(group)); }
    int fileCount(int group) const { return int(files(group).size()); }
    // The address of a file of a group.
    QString address(int group, int file) const;
    // How the log names a file of a group: its hour in Japan time, or its day.
    QString label(int group, int file) const;
    // The name a file fetched from address gets in the save folder.
    static Target target(const QString &address);

    // False when the group's station id cannot go into a file name: nothing of it is fetched.
    bool usable(int group) const { return DataSources::isSafeStationId(station(group).id); }
    // The files the run plans: every file of every group of a usable station.
    int plannedFiles() const;

    // The session digit of the window files: a daily file is the whole day (0) whatever
    // window was asked for.
    int nameWindow() const { return m_source.split == DataSource::Split::Daily ? 0 : m_window; }
    // The window files a group ends up as.
    QStringList windowFiles(int group, WindowFiles::Format format) const;
    // True when the group's window files are all whole in saveFolder; an hourly observation
    // window joined from fewer hours than it has is not.
    bool isWhole(int group, const QString &saveFolder, WindowFiles::Format format) const;

    // The GPS day after day into which the time window reaches (the files are filed by GPS
    // day, which ends at 08:59:30 Japan time); invalid when it does not.
    QDate crossesInto(const QDate &day) const;

    // Lines for the log about the files of the plan that are not published yet at nowUtc (a
    // file is published once the hour, or the GPS day, it covers is over): which hours of
    // which day, so that a run for today says why they are missing. Empty when all are out.
    QStringList notYetPublished(const QDateTime &nowUtc) const;
    // When a file of the source is out on the server (UTC): once the hour it covers is over,
    // for a daily file once its GPS day is.
    static QDateTime publishedAt(const DataSource &source, const DataSources::FileSlot &slot);

private:
    DataSource m_source;
    QList<QDate> m_days;
    int m_window = 0;
    QList<Job> m_jobs;
    QList<QList<DataSources::FileSlot>> m_daySlots;
    QList<StationRef> m_stations;
};
