#pragma once

#include "core/DownloadTypes.h"
#include "sources/DataSources.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// What a source's server holds in one day folder. The files of a source for a GPS day lie
// in one folder (…/%Y/%n/ for GSI's sources); its listing tells at once which stations and
// hours are there, so a run asks only for those, and a check or a list shows them.
class DayFolder
{
public:
    // The day folder of a source: the folder part of its observation template with the
    // day's tokens filled in, "scheme://host/path/". Empty when the folder part depends on
    // the station, the hour or the window (no one listing holds the day then).
    static QString address(const DataSource &source, const QDate &gpsDay);
    // Whether a source's server can list folders (sftp, ftp, ftps) and its files of a day
    // lie in one folder.
    static bool canList(const DataSource &source);

    DayFolder() = default;
    // An empty inventory for the files of source on gpsDay (every kind of the source).
    DayFolder(const DataSource &source, const QDate &gpsDay);

    // Files the listing names, with the size it tells (-1: not told); names that are no
    // file of the source are passed over.
    void add(const QString &name, qint64 size = -1);
    void addAll(const QStringList &names);

    // Whether the folder holds the file of station, kind ("o" for observation, or a
    // navigation kind) and hour letter (null for a daily or window file).
    bool has(const QString &stationId, const QString &kind, QChar hour = {}) const;
    // The size the listing told of that file; -1 when it did not, or the file is not there.
    qint64 size(const QString &stationId, const QString &kind, QChar hour = {}) const;
    // The stations with at least one observation file, sorted.
    QStringList stations() const;
    // The files of the source found (every kind), and the observation files among them.
    int fileCount() const { return m_fileCount; }
    int observationCount() const { return m_observationCount; }
    const QDate &gpsDay() const { return m_day; }

    // A station's observation files of a time window as the listed day folders hold them.
    struct Presence
    {
        QString station;
        QList<bool> present; // one per file of the window, in its order
        QString hours; // the hour letters of the window's files (empty for daily files)
        int presentCount() const { return int(present.count(true)); }
        int expectedCount() const { return int(present.size()); }
        // The hour letters of the files that are not there.
        QString missingHours() const;
    };
    // The presence of station's files for the files of a window (DataSources::fileSlots),
    // from the folders listed for their days (a day not among them counts as missing).
    static Presence presence(
        const QList<DayFolder> &folders, const QList<DataSources::FileSlot> &windowFiles, const QString &station);

private:
    // A file name of one kind as a row of parts: text as it stands (the day's tokens
    // filled in), the station, the hour letter, a window digit. Matched by hand: a listing
    // of 62,000 names goes through it, which a regular expression makes several times slower.
    struct Part
    {
        enum class Kind { Text, Station, Hour, Digit };
        Kind kind = Kind::Text;
        QString text;
    };
    struct Pattern
    {
        QString kind;
        QList<Part> parts;
        bool hasHour = false;
    };
    static QList<Part> nameParts(const QString &fileTemplate, const QDate &day, bool *hasHour);
    // Whether name from position matches parts from index; fills station and hour.
    static bool matches(const QList<Part> &parts, qsizetype index, QStringView name, qsizetype position,
        QStringView *station, QChar *hour);

    QDate m_day;
    QList<Pattern> m_patterns;
    // The files of one station and kind: bit 0…23 of present for the hour letters a…x, bit
    // 24 for a file without an hour. Their sizes, once a size is told: a daily file's first,
    // then the hours' up to the last one told (NoSize: not told, or 4 GiB and more).
    struct Files
    {
        quint32 present = 0;
        QList<quint32> sizes;
    };
    static constexpr int NoHour = 24;
    static constexpr quint32 NoSize = 0xffffffff;
    // The bit of an hour letter in present (NoHour for none, -1 for no hour letter).
    static int indexOf(QChar hour);
    // The place of a file's size in sizes, from its bit.
    static int sizeIndex(int bit) { return bit == NoHour ? 0 : bit + 1; }
    // lower-case station → kind → its files. A day of 62,000 names with their sizes takes
    // some hundred kilobytes.
    QHash<QString, QHash<QString, Files>> m_files;
    int m_fileCount = 0;
    int m_observationCount = 0;
};

Q_DECLARE_METATYPE(DayFolder)
