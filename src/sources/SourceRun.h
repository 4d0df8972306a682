#pragma once

#include "core/DownloadTypes.h"
#include "download/RunReport.h"
#include "download/RunSignals.h"
#include "network/TransferSession.h"
#include "sources/DayFolder.h"
#include "sources/HostKeyStore.h"
#include "sources/ServerCheck.h"
#include "sources/SourcePlan.h"
#include "sources/SourceSettings.h"
#include "sources/TransferPool.h"
#include "sources/WindowFiles.h"

#include <QMap>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One download run from a data source other than the classic one: for every day of the
// range, every station, the observation files first, then each navigation kind, and for
// hourly sources every GPS hour of the time window (SourcePlan). Files are fetched over a
// few connections per host at once (TransferPool), unpacked (gzip) and stored in the save
// folder. Results and log lines come in the order of days, stations and kinds whatever
// order the transfers end in: one log line per station and kind, and a heading per day
// when the range has more than one (RunReport).
// A station and kind whose window file is already whole in the save folder is not fetched
// again unless refetching is asked for, so a rerun after an interruption fetches only what
// is missing.
// It has the shape of the classic run, so the window's controller picks one by
// request.source.isClassic() and treats both alike.
//
// Threads: every method runs on the thread that owns the run (the main thread), and so do
// its signals. A station and kind whose files are all in goes to the step after the
// transfers (the KindProcessor) on a worker of m_workers at once, while the transfers go on;
// its outcome comes back through m_assembledMutex and is reported when the groups before it
// are. m_assembled is the only member the workers touch, always under m_assembledMutex (the
// one lock of the class, held only to move outcomes in and out); everything else belongs to
// the main thread. A worker's task holds copies of what it needs (the files, the processor)
// and never the run's members. stop(), cancel() and the destructor wait for the tasks under
// way, so a window file is either whole or not there.
class SourceRun : public RunSignals
{
    Q_OBJECT

public:
    // Why a run ended early; kijun-cli turns it into its exit code.
    enum class Failure { None, Account, HostKey, Proxy, Connection, Other };

    // What a station and kind brought, for the step that joins or unpacks it further.
    struct KindFiles
    {
        StationRef station;
        QString kind;
        DataSource::Split split = DataSource::Split::Daily;
        QStringList files; // stored files in fetch order (absolute paths)
        QDate date; // the observation date (Japan time) of the files
        int window = 0;
    };
    // What the step after the transfers made of a station and kind: notes for the log (gaps,
    // what a conversion left out) and, when it could not finish, why (the fetched files are
    // then left as they arrived).
    struct KindOutcome
    {
        QString error;
        QStringList notes;
        // With an error: the stored files at fault (an archive that does not unpack), which
        // the run counts as failed. Empty: the step failed as a whole (the files arrived and
        // stay as they did); the run counts the error once.
        QStringList failedFiles;
    };
    // Called once per station and kind that stored at least one file, on a worker thread,
    // for several stations and kinds at once (each its own files): it must touch nothing
    // shared without a lock of its own. Until one is set, files stay as they arrived.
    using KindProcessor = std::function<KindOutcome(const KindFiles &)>;

    static constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;
    // Transfers at once per run. GSI's service is shared by every surveyor in the country:
    // a few connections speed a long run up, many would only crowd the others out.
    static constexpr int DefaultParallel = 2;
    static constexpr int MaxParallel = 4;

    explicit SourceRun(QObject *parent = nullptr);
    ~SourceRun() override;

    void setAccount(const QString &user, const QString &password);
    void setHostKeyStore(const HostKeyStore &store) { m_hostKeys = store; }
    // A fingerprint the user has checked on another way (kijun-cli --trust-host-key): a
    // server showing exactly this key is trusted and the key stored, also in place of an
    // older key.
    void setConfirmedHostKey(const QString &fingerprint) { m_confirmedKey = fingerprint; }
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }
    // Who says what to do (the window or kijun-cli), for a changed host key.
    void setSpeaker(SourceSettings::Speaker speaker) { m_speaker = speaker; }
    int stallSeconds() const { return m_stallSeconds; }
    void setMaxFileBytes(qint64 bytes) { m_maxBytes = bytes; }
    void setKindProcessor(KindProcessor processor) { m_processor = std::move(processor); }
    // Whether a run stopped by 中止 leaves the hourly files of a station and kind it had not
    // handed to the processor yet (時間ごとのファイルを残す). Off: they are removed, so that
    // the folder holds only what the processor made, as after a run that went through.
    // Without a processor the files are what the run makes, and stay.
    void setKeepUnprocessed(bool keep) { m_keepUnprocessed = keep; }
    // Transfers at once, 1…MaxParallel (taken at the next start).
    void setParallel(int transfers) { m_parallel = qBound(1, transfers, MaxParallel); }
    int parallel() const { return m_parallel; }
    // Fetches again what is already whole in the save folder.
    void setRefetch(bool refetch) { m_refetch = refetch; }
    bool refetch() const { return m_refetch; }
    // The RINEX version the joining step writes, for the names of the window files.
    void setWindowFormat(WindowFiles::Format format) { m_windowFormat = format; }
    // How the connections reach the server (taken at the next start).
    void setProxy(const SourceSettings::ProxySetting &proxy) { m_proxySetting = proxy; }
    // Whether a source whose server lists folders has each day folder listed once before
    // the transfers, so that only the files there are asked for (on by default).
    void setListDayFolders(bool list) { m_listDays = list; }
    WindowFiles::Format windowFormat() const { return m_windowFormat; }
    // Pauses in seconds before each new try of a file whose transfer broke off (a dropped
    // connection, a stall, a server gone for a moment): as many tries again as pauses. A
    // file not on the server, a refused login or host key are never tried again, and a
    // file counts once, however many tries it took.
    void setRetryPauses(const QList<int> &seconds) { m_retryPauses = seconds; }

    // Starts a run. Throws Error, before anything is sent or written, when the save folder
    // is unusable, the source needs an account and none is set, the range of days is not
    // usable, or the source cannot be used. A call while a run is going on is ignored
    // (returns false).
    bool start(const DownloadRequest &request);
    // What start() refuses up front, without starting anything: throws Error.
    void check(const DownloadRequest &request) const;
    // Ends a running run at once without further signals; the files being written are removed.
    void stop();
    // 中止: as stop(), with a log line saying where the run stopped. What arrived whole is
    // reported and processed first; the hourly files of a station and kind that had not all
    // arrived are removed (unless setKeepUnprocessed()), with a line naming them.
    void cancel();
    bool isRunning() const { return m_running; }

    // The answer to hostKeyQuestion(): trust (the key is stored and the run goes on) or refuse
    // (the run ends with failed()).
    void answerHostKey(bool trust);

    int fileCount() const { return m_report.received(); }
    int failedFileCount() const { return m_report.failed(); }
    // Files not fetched because they were already whole in the save folder.
    int keptFileCount() const { return m_report.kept(); }
    // The counts of the current or last run.
    const RunReport &report() const { return m_report; }
    Failure failure() const { return m_failure; }

    // Its signals are RunSignals'.

private:
    // One station and kind of one day: its files' results, kept until the groups before it
    // are reported.
    struct Group
    {
        QList<std::optional<ArchiveResult>> results;
        int waiting = 0; // files not finished yet
        bool kept = false; // already whole in the save folder
        bool unusable = false; // the station id cannot be used in a file name
        bool assembling = false; // with a worker of m_workers; its outcome is not back yet
        std::optional<KindOutcome> outcome; // what the step after the transfers made of it
    };
    // A worker's outcome for a group of the run of that generation.
    struct Assembled
    {
        quint64 generation = 0;
        int group = -1;
        KindOutcome outcome;
    };

    void collectStations();
    // Lists the day folders of the run (sources whose server lists them), then pumps.
    void listDayFolders();
    void listingFinished(ServerCheck::Fault fault);
    // Lists the days not listed yet again after the next retry pause, when the listing
    // stalled and has tries left.
    bool retryListing();
    // A file the listing of its day folder does not hold: reported as not on the server
    // without a transfer. False when the file is to be asked for.
    bool skipUnlisted(int group, int file);
    // Whether the listing of the file's day folder shows the file is not there.
    bool listedAbsent(int group, int file) const;
    // The size the listing of the file's day folder told (-1: none, or not listed).
    qint64 listedSize(int group, int file) const;
    // The address of the file the run will ask for next as it stands, when that is known,
    // with its listedSize().
    QString likelyNextAddress(qint64 *listedSize) const;
    void pump();
    bool advanceCursor();
    // Takes the save folder as read now; a change of folder forgets what was found whole.
    void useSaveFolder(const QString &folder);
    void openGroup(int group);
    void dispatch(const TransferPool::Work &work, int connection = -1);
    void transferFinished(int connection, const TransferResult &result);
    // The server (or the proxy) is gone for every connection: the file goes back to the
    // front, and the run waits once, for the next of the retry pauses, before it connects
    // again; a connection that finds the server gone meanwhile only hands its file back.
    // False when the pauses are used up (the run then ends).
    bool waitForServer(int connection, const TransferPool::Work &work, const TransferResult &result);
    // Logs a warning about the server's host key once per run; false when the run ended
    // meanwhile (a receiver stopped it).
    bool warnOfHostKey(const QString &warning);
    // Sends the connection's file again after its pause, when it has tries left.
    bool retryLater(int connection, const TransferPool::Work &work, const TransferResult &result);
    // What a transfer's status means for its file: the one place a file's result is decided.
    static ArchiveResult::Outcome decide(
        const TransferResult &result, const QString &storedFile, ArchiveResult &archive);
    // The files of a group that arrived whole, in fetch order.
    static QStringList storedFiles(const Group &state);
    KindFiles kindFiles(int group, const QStringList &stored) const;
    // Hands a group whose files are all in to a worker, when there is a step for them.
    void assembleLater(int group);
    // Takes the workers' outcomes into their groups (main thread); true when any came.
    bool takeAssembled();
    // Ends the workers' tasks: those not started are dropped, those under way waited for.
    void endAssembly();
    void flush();
    void report(int group, const Group &state);
    bool emitLine(const RunReport::Line &line);
    void finishRun();
    void failRun(const QString &text, Failure failure);

    TransferPool m_pool;
    HostKeyStore m_hostKeys;
    QString m_confirmedKey;
    QString m_user;
    QString m_password;
    int m_stallSeconds = 60;
    qint64 m_maxBytes = MaxFileBytes;
    KindProcessor m_processor;
    bool m_keepUnprocessed = false;
    int m_parallel = DefaultParallel;
    bool m_refetch = false;
    WindowFiles::Format m_windowFormat = WindowFiles::Format::AsDelivered;

    bool m_running = false;
    int m_pendingTransfer = -1; // the connection waiting for the answer about the host key
    quint64 m_generation = 0;
    Failure m_failure = Failure::None;
    RunReport m_report { RunReport::Style::Sources };
    int m_done = 0;
    int m_planned = 0;
    qint64 m_bytes = 0;

    DownloadRequest m_request;
    SourcePlan m_plan;
    QString m_saveFolder;
    QMap<int, Group> m_open;
    // Whether a group not opened yet is whole on disk, as likelyNextAddress() found it;
    // openGroup() takes it from here instead of looking again. Cleared when the save folder
    // changes (useSaveFolder()).
    mutable QHash<int, bool> m_foundWhole;
    int m_nextGroup = 0; // where the next transfer comes from
    int m_nextSlot = 0;
    int m_reportGroup = 0; // the next group to report
    TransferResult m_pendingKey;
    QList<int> m_retryPauses;
    QHash<quint64, int> m_tries; // tries again so far per file (group << 32 | file)
    QList<TransferPool::Work> m_retryReady; // files whose pause is over
    bool m_serverWait = false; // the run waits for the server to come back (waitForServer())
    int m_serverTries = 0; // waits for the server since it last answered
    bool m_keyWarned = false; // the host-key warning was logged this run
    SourceSettings::Speaker m_speaker = SourceSettings::Speaker::Window;

    // The step after the transfers: one worker per core. While as many groups as
    // AssemblyQueueFactor × workers wait for or are under assembly, no new transfer starts,
    // so the files waiting on disk and in memory stay few however long the run. (Twice as
    // many left the workers idle between bursts of groups at four transfers: 5.1–5.6 s
    // against 3.6–3.9 s for 50 stations on two cores, at the same peak memory.)
    static constexpr int AssemblyQueueFactor = 4;
    QThreadPool m_workers;
    int m_assembling = 0; // groups handed to the workers whose outcome is not taken yet
    QMutex m_assembledMutex;
    QList<Assembled> m_assembled; // guarded by m_assembledMutex

    SourceSettings::ProxySetting m_proxySetting;
    std::optional<ProxyServer> m_proxy; // for the run's server, resolved at the start
    bool m_listDays = true;
    ServerCheck *m_lister = nullptr;
    bool m_listerAsks = false; // the listing waits for the answer about the host key
    QString m_listerKeyHost;
    QString m_listerKey;
    ServerCheck::StageReport m_listerFailure;
    int m_listingTries = 0; // listings tried again so far this run
    QHash<QDate, DayFolder> m_listed; // by GPS day: what the server holds
};
