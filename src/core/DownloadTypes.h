#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The values a download run works with, shared by the window, the command-line tool and
// every kind of run (the classic HTTP run and the runs of the other data sources).

// A station as a run fetches it: its id (the name part of the file names) and its name
// (what the log shows).
struct StationRef
{
    QString id;
    QString name;
};

// A data source: where the files of a station, day and time window lie and how they are
// fetched. Built-in sources and custom templates both take this form.
//
// Templates name one file each and use these tokens: %Y year, %y two-digit year, %n day of
// year (3 digits), %s / %S station id in lower / upper case, %H hour letter a…x (GPS time),
// %w time window digit 0…8.
struct DataSource
{
    enum class Split {
        WindowDigit, // one file per window, named by the window digit (the classic layout)
        Hourly, // one file per GPS hour of the window, named by the hour letter
        Daily, // one file per day whatever the window (digit 0)
    };

    QString name; // "classic", "gsi-sftp-4.01", … or "custom"
    QString observationTemplate; // full address template, e.g. sftp://host/data/…/%s%n%H.%yd.gz
    QMap<QString, QString> navigationTemplates; // kind ("n", "g", "N", …) → address template
    Split split = Split::WindowDigit;
    bool needsAccount = false;

    bool isClassic() const { return name == QLatin1String("classic"); }
};

// What one press of データ取得 (or one kijun-cli fetch) fetches. A run asks for each value
// when it needs it, so that a change the user makes while the run goes on (a mark, the
// save folder, the date) is seen where the run has always seen it.
struct DownloadRequest
{
    // The next station to fetch, or nothing when none is left.
    std::function<std::optional<StationRef>()> nextStation;
    std::function<QDate()> date;
    // The last day of a range (unset, invalid or the same as date: one day).
    std::function<QDate()> lastDate;
    std::function<int()> window; // 0…8
    std::function<QString()> saveFolder;
    DataSource source;

    // A request whose values are fixed from the start (command line, tests, benchmarks).
    static constexpr int MaxDays = 31;

    // The days from date to lastDate, one after the other; empty when the range is
    // backwards or longer than MaxDays.
    QList<QDate> days() const
    {
        const QDate first = date ? date() : QDate();
        const QDate last = lastDate ? lastDate() : QDate();
        if (!first.isValid())
            return {};
        if (!last.isValid() || last == first)
            return { first };
        const qint64 count = first.daysTo(last) + 1;
        if (count < 1 || count > MaxDays)
            return {};
        QList<QDate> result;
        for (qint64 i = 0; i < count; ++i)
            result << first.addDays(i);
        return result;
    }

    static DownloadRequest fixed(const QList<StationRef> &stations, const QDate &date, int window,
        const QString &saveFolder, const DataSource &source, const QDate &lastDate = {})
    {
        DownloadRequest request;
        auto next = std::make_shared<int>(0);
        request.nextStation = [stations, next]() -> std::optional<StationRef> {
            if (*next >= stations.size())
                return std::nullopt;
            return stations.at((*next)++);
        };
        request.date = [date] { return date; };
        request.lastDate = [lastDate] { return lastDate; };
        request.window = [window] { return window; };
        request.saveFolder = [saveFolder] { return saveFolder; };
        request.source = source;
        return request;
    }
};

enum class LogColour { Black, Red, Green };

// The result of one file of a run.
struct ArchiveResult
{
    enum class Outcome {
        Received, // arrived whole (and was unpacked where that applies)
        Missing, // the server has no such file
        Failed, // refused, broken off, damaged, or not writable
        Stalled, // no data for the stall interval
        Empty, // accepted, but nothing arrived
    };

    StationRef station;
    QString kind; // "o", "n", … as in the file name
    QChar hour; // hour letter a…x for hourly sources, null otherwise
    QString address; // where it was fetched from; never carries a password
    QString localFile; // what it became in the save folder (empty unless received)
    Outcome outcome = Outcome::Failed;
    qint64 bytes = 0;
    QString errorText; // Japanese, for the log and the command line
};
