#pragma once

#include "shell/AppConfig.h"

#include <QDate>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class StringGrid;
struct RunState;

// One press of データ取得: a pre-flight HEAD of the GNSS data server, then the observation
// and navigation archives of every marked station of the selection grid, one after the
// other, each streamed into the save folder, unpacked and deleted, with one log line per
// archive and a summary (or the advice lines) at the end.
//
// The run is a state machine driven by the event loop: it never waits inside a call, so
// the window stays live and the user may change marks, the save folder or the date while
// it runs. It reads each grid row when it reaches it, the save folder and the year at
// every archive, and the day-of-year code and the time window once, after the pause that
// follows the pre-flight request.
class DownloadRun : public QObject
{
    Q_OBJECT

public:
    enum class LogColour { Black, Red, Green };
    Q_ENUM(LogColour)

    // What the answer to one request amounted to.
    enum class Outcome {
        Received, // a 2xx answer whose whole body arrived and is not empty
        Empty, // accepted, but nothing arrived (an accepted redirect, an empty body)
        Failed, // error status, refused redirect, network error or broken-off body
        Stalled, // no data for the stall interval
    };

    static constexpr int DefaultPreflightPauseMs = 1000;
    // An archive larger than this is not an archive of this server: its transfer fails
    // instead of filling the disk.
    static constexpr qint64 MaxArchiveBytes = 512LL * 1024 * 1024;

    // grid: the selection grid (column 1 name, 2 number, 3 mark), read row by row.
    // observationDate: the date the date picker shows, asked again at every archive.
    DownloadRun(const AppConfig &config, RunState &state, const StringGrid *grid,
        std::function<QDate()> observationDate, QObject *parent = nullptr);
    ~DownloadRun() override;

    // Starts a run. Throws Error, before any request is sent or anything is written, when
    // the save folder is unusable. A call while a run is going on is ignored (returns false).
    bool start();
    // Ends a running run at once without further signals: the transfer is aborted and the
    // archive being written is removed. Safe to call when no run is going on.
    void stop();
    bool isRunning() const { return m_phase != Phase::Idle; }

    // Archives received whole in the current or last run.
    int fileCount() const { return m_fileCount; }

    // The pause after the pre-flight request (tests and benchmarks shorten it).
    void setPreflightPauseMs(int ms) { m_pauseMs = ms; }

    // The redirect rule: whether a redirect to target is accepted (handled) rather than
    // failing the request. A target naming the server's "404.htm" page marks a missing file.
    static bool IdHTTP1Redirect(const QString &target);

    // Whether a station id can go into an archive name: letters A-Z, a-z and digits only
    // (empty is allowed), so that it can neither leave the save folder nor change the
    // request's path or query.
    static bool isSafeStationId(const QString &id);

    // Archive name: station id + day code + window digit + "." + two-digit year + kind + ".gz".
    static QString archiveName(
        const QString &stationId, const QString &dayCode, const QString &window, int year, QChar kind);

    // Checks the save folder and creates it when missing; returns its clean absolute path.
    // Throws Error for an empty, relative or root folder, or one that cannot be created.
    static QString usableSaveFolder(const QString &saveFolder);

    // Unpacks an archive beside itself; a failure is not reported (the archive is deleted
    // by the caller either way).
    static void TAR32(const QString &archivePath);

Q_SIGNALS:
    void logLine(const QString &text, DownloadRun::LogColour colour);
    // The run has ended normally with its summary or advice lines.
    void finished();
    // The run has ended early with an error the window shows.
    void failed(const QString &errorText);

private:
    enum class Phase { Idle, Preflight, Pause, Fetching };

    void sendPreflight();
    void preflightFinished();
    void beginStations();
    void nextStation();
    void FetchStation();
    void FetchArchive();
    void archiveFinished();
    void advance();
    void finishRun();
    void failRun(const QString &text);

    void scheduleAdvance();
    bool emitLine(const QString &text, LogColour colour);

    using FinishHandler = void (DownloadRun::*)();
    void sendRequest(const QByteArray &verb, const QUrl &url, FinishHandler onFinished);
    void readBody();
    void abortTransfer();
    void stallTimedOut();
    Outcome outcomeOf(QNetworkReply *reply, bool head) const;
    void dropReply();
    void discardLocalFile();

    AppConfig m_config;
    RunState &m_state;
    QPointer<const StringGrid> m_grid;
    std::function<QDate()> m_observationDate;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_stallTimer;
    QTimer m_pauseTimer;
    int m_pauseMs = DefaultPreflightPauseMs;

    Phase m_phase = Phase::Idle;
    quint64 m_generation = 0; // tells a stopped run's queued steps from the current run's
    QPointer<QNetworkReply> m_reply;
    FinishHandler m_onFinished = nullptr;
    std::unique_ptr<char[]> m_buffer;
    bool m_stalled = false;
    bool m_writeFailed = false;
    qint64 m_received = 0;
    int m_fileCount = 0;

    // Fixed for the run.
    QString m_dayCode;
    QString m_window;
    // The station being fetched.
    int m_nextRow = 1;
    QString m_stationId;
    QString m_stationName;
    QChar m_kind;
    // The archive being written.
    QFile m_localFile;
};
