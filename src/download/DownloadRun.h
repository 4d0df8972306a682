#pragma once

#include "core/AppConfig.h"
#include "core/DownloadTypes.h"
#include "network/Proxy.h"
#include "download/RunReport.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class TransferClient;
struct TransferOutcome;

// The classic run behind データ取得: a pre-flight HEAD of the GNSS data server, then the
// observation and navigation archives of every station the request hands out, one after
// the other, each streamed into the save folder, unpacked and deleted, with one log line
// and one result per archive and a summary (or the advice lines) at the end.
//
// The run is a state machine driven by the event loop: it never waits inside a call, so
// the window stays live and the user may change marks, the save folder or the date while
// it runs. It asks the request for the next station when it reaches it, for the save folder
// and the year at every archive, and for the day-of-year code and the time window once,
// after the pause that follows the pre-flight request.
class DownloadRun : public QObject
{
    Q_OBJECT

public:
    using LogColour = ::LogColour;

    static constexpr int DefaultPreflightPauseMs = 1000;
    // An archive larger than this is not an archive of this server: its transfer fails
    // instead of filling the disk.
    static constexpr qint64 MaxArchiveBytes = 512LL * 1024 * 1024;

    explicit DownloadRun(const AppConfig &config, QObject *parent = nullptr);
    ~DownloadRun() override;

    // The HTTP proxy the requests go through (nothing: straight); taken by the next request.
    void setProxy(const std::optional<ProxyServer> &proxy);
    // Whether the last run failed because the proxy refused it (407, or refused the server).
    bool proxyRefused() const { return m_proxyRefused; }

    // Starts a run. Throws Error, before any request is sent or anything is written, when
    // the save folder is unusable. A call while a run is going on is ignored (returns false).
    bool start(const DownloadRequest &request);
    // Ends a running run at once without further signals: the transfer is aborted and the
    // archive being written is removed. Safe to call when no run is going on.
    void stop();
    bool isRunning() const { return m_phase != Phase::Idle; }

    // Archives received whole in the current or last run.
    int fileCount() const { return m_report.received(); }
    // The counts of the current or last run.
    const RunReport &report() const { return m_report; }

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

    // Where an archive lies on the server: /data/GPS_products/<yyyy>/<day code>/<name>.
    static QUrl archiveAddress(const QUrl &server, int year, const QString &dayCode, const QString &archiveName);

    // Unpacks an archive beside itself; returns whether it was unpacked (the archive is
    // deleted by the caller either way).
    static bool TAR32(const QString &archivePath);

Q_SIGNALS:
    void logLine(const QString &text, LogColour colour);
    // One archive has ended, however it ended (after its log line).
    void archiveFinished(const ArchiveResult &result);
    // An archive's transfer begins ("相馬 観測データ (00012382.10o.gz)"), for a face that
    // shows the file under way.
    void fileStarted(const QString &text);
    // The run has ended normally with its summary or advice lines.
    void finished();
    // The run has ended early with an error the window shows.
    void failed(const QString &errorText);

private:
    enum class Phase { Idle, Preflight, Pause, Fetching };

    void sendPreflight();
    void preflightFinished(const TransferOutcome &outcome);
    void beginStations();
    void nextStation();
    void FetchStation();
    void FetchArchive();
    void archiveTransferred(const TransferOutcome &outcome);
    bool reportArchive(ArchiveResult &result);
    void advance();
    void finishRun();
    void failRun(const QString &text);

    void scheduleAdvance();
    bool emitLine(const QString &text, LogColour colour);
    QDate observationDate() const;
    void discardLocalFile();

    AppConfig m_config;
    DownloadRequest m_request;
    TransferClient *m_transfer = nullptr;
    QTimer m_pauseTimer;
    int m_pauseMs = DefaultPreflightPauseMs;

    Phase m_phase = Phase::Idle;
    quint64 m_generation = 0; // tells a stopped run's queued steps from the current run's
    RunReport m_report;

    // Fixed for the run.
    std::optional<ProxyServer> m_proxy;
    bool m_proxyRefused = false;
    QString m_dayCode;
    QString m_window;
    // The station and archive being fetched.
    StationRef m_station;
    QChar m_kind;
    QUrl m_address;
    QFile m_localFile;
};
