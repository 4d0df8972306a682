#pragma once

#include "core/DownloadTypes.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// What a run writes into the log, and the counts its closing lines come from: the heading of
// each day of a range, the result lines, the closing lines and the line of a run stopped by
// 中止. The classic run (one line per archive) and the runs from the other data sources (one
// line per station and kind) both write through it, so the window, kijun-cli and the tests
// all show the same lines, and a count means the same in both.
class RunReport
{
public:
    struct Line
    {
        QString text;
        LogColour colour = LogColour::Black;
        friend bool operator==(const Line &, const Line &) = default;
    };
    using Lines = QList<Line>;

    enum class Style {
        Classic, // one line per archive, the classic closing lines
        Sources, // one line per station and kind
    };

    // What became of one file of a station and kind.
    struct FileEntry
    {
        QString label; // the hour ("15時") or the day the file covers
        ArchiveResult::Outcome outcome = ArchiveResult::Outcome::Failed;
        QString errorText;
        // Arrived, but the step after the transfers could not use it (an archive that does
        // not unpack): counted as failed, once, and said by the step's error line.
        bool unusable = false;
    };
    // A station and kind whose files have all ended, with what the step after the transfers
    // made of them: its notes, and why it could not finish (empty when it did).
    struct KindEntry
    {
        StationRef station;
        QString kind;
        QList<FileEntry> files;
        QStringList notes;
        QString processError;
    };

    explicit RunReport(Style style = Style::Classic)
        : m_style(style)
    {
    }

    // Counts from zero again, for a new run.
    void reset()
    {
        m_received = m_failed = m_missing = m_kept = m_retries = 0;
        m_days.clear();
    }
    // The day the entries that follow belong to, for the closing lines of a range.
    void setDay(const QDate &day);

    // "■ 2026/04/15 (通日 105)": the heading of each day of a range.
    static Line dayHeading(const QDate &day);

    // The name a log line gives a kind of file: "観測データ" for o, "GPS 航法データ" for n, …;
    // a kind without a name of its own as it is.
    static QString kindName(const QString &kind);

    // The classic line of one archive: "<station name> <kind name> [成功]" in black when it
    // arrived whole, "… [なし]" in black (as a partial result) when the server has no such
    // file, "… [失敗]" in red otherwise.
    static Line archiveLine(const ArchiveResult &result);
    // archiveLine, counted.
    Line archive(const ArchiveResult &result);

    // The line of a station and kind ([成功], [一部] with what is missing, [なし] when the
    // server has none of its files, or [失敗] with why), then the notes and the error of the
    // step after the transfers; counted, each file once (a file the step could not use as
    // failed). Files not on the server are no failure of the run: [なし] is black, as [一部] is.
    Lines kind(const KindEntry &entry);
    // A station and kind already whole in the save folder (windowFiles): not fetched again;
    // its files count as kept.
    Line kept(const StationRef &station, const QString &kind, const QStringList &windowFiles, int files);
    // A station whose id cannot go into a file name: said once for the run, one failure.
    Line unusableStation(const StationRef &station);

    // The window's files of the asked day lie partly in the next GPS day's folder.
    static Line windowCrossesDay(int window, const QDate &nextGpsDay);

    // The closing lines of the run, from the counts. A source run's last line counts what
    // arrived, what was already in the save folder and what did not arrive (not on the
    // server, failed): green when everything arrived or was already there, red when nothing
    // arrived and nothing was there, black (as a [一部] line) in between. In a range with
    // files that did not arrive, a line per day comes first, red only for a day with failures
    // and nothing arrived or already there. The last line ends with the number of
    // retries, when there were any.
    Lines closing() const;
    // The classic closing lines of a run that received this many archives: the count, or the
    // green advice when nothing arrived.
    static Lines classicClosing(int receivedCount);

    // The line of a classic run stopped by 中止, after the last archive that ended (station
    // and kind, empty when none had).
    static Line classicStopped(const QString &lastFinished);
    // The line of a source run stopped by 中止 at a place ("yyyy/MM/dd station kind", empty
    // when every group had been reported), with the files done of those planned; refetch:
    // the next press fetches everything again, not only what is missing.
    static Line sourceStopped(const QString &where, int done, int planned, bool refetch = false);
    // The line of the hourly files a stopped run removed because their window file was not
    // joined yet (names: the files' names).
    static Line hourlyRemoved(const QStringList &names);

    // A file tried again, or the run waiting for its server to come back: the closing line
    // counts them.
    void countRetry() { ++m_retries; }
    int retries() const { return m_retries; }

    int received() const { return m_received; }
    int failed() const { return m_failed; }
    int kept() const { return m_kept; }
    // Of failed(): the files the server did not have.
    int missing() const { return m_missing; }

private:
    struct Counts
    {
        int received = 0;
        int failed = 0; // missing included
        int missing = 0;
        int kept = 0;
    };
    // What did not arrive, for a closing line: "サーバーになかったもの 8 個、失敗 1 個".
    static QString shortfall(const Counts &counts);
    Counts *day();
    void tally(int received, int missing, int otherFailed, int kept);

    Style m_style;
    int m_received = 0;
    int m_failed = 0;
    int m_missing = 0;
    int m_kept = 0;
    int m_retries = 0;
    QList<std::pair<QDate, Counts>> m_days;
};
