#pragma once

#include "download/DownloadTypes.h"
#include "network/CurlSession.h"
#include "sources/DataSources.h"
#include "sources/HostKeyStore.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

// One download run from a data source other than the classic one: for every station, the
// observation files first, then each navigation kind, and for hourly sources every GPS hour
// of the time window. Files are fetched through libcurl over one connection per host,
// unpacked (gzip) and stored in the save folder, with one log line per station and kind.
// It has the shape of the classic run, so the window's controller picks one by
// request.source.isClassic() and treats both alike.
class SourceRun : public QObject
{
    Q_OBJECT

public:
    // Why a run ended early; kijun-cli turns it into its exit code.
    enum class Failure { None, Account, HostKey, Connection, Other };

    // What a station and kind brought, for the step that joins or unpacks it further.
    struct KindFiles
    {
        StationRef station;
        QString kind;
        DataSource::Split split = DataSource::Split::Daily;
        QStringList files; // stored files in fetch order (absolute paths)
    };
    // Called once per station and kind that stored at least one file; returns an error
    // text for the log, or nothing when all went well. Until a join step is set, hourly
    // files stay as they arrived.
    using KindProcessor = std::function<QString(const KindFiles &)>;

    static constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;

    explicit SourceRun(QObject *parent = nullptr);
    ~SourceRun() override;

    void setAccount(const QString &user, const QString &password);
    void setHostKeyStore(const HostKeyStore &store) { m_hostKeys = store; }
    // A fingerprint the user has checked on another way (kijun-cli --trust-host-key): a
    // server showing exactly this key is trusted and the key stored, also in place of an
    // older key.
    void setConfirmedHostKey(const QString &fingerprint) { m_confirmedKey = fingerprint; }
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }
    void setMaxFileBytes(qint64 bytes) { m_maxBytes = bytes; }
    void setKindProcessor(KindProcessor processor) { m_processor = std::move(processor); }

    // Starts a run. Throws Error, before anything is sent or written, when the save folder
    // is unusable, the source needs an account and none is set, or the source cannot be
    // used. A call while a run is going on is ignored (returns false).
    bool start(const DownloadRequest &request);
    // Ends a running run at once without further signals; the file being written is removed.
    void stop();
    bool isRunning() const { return m_running; }

    // The answer to hostKeyQuestion(): trust (the key is stored and the run goes on) or refuse
    // (the run ends with failed()).
    void answerHostKey(bool trust);

    int fileCount() const { return m_fileCount; }
    int failedFileCount() const { return m_failedCount; }
    Failure failure() const { return m_failure; }

Q_SIGNALS:
    void logLine(const QString &text, LogColour colour);
    void archiveFinished(const ArchiveResult &result);
    // The SFTP server's key is not trusted yet; the run waits for answerHostKey().
    void hostKeyQuestion(const QString &host, const QString &fingerprint);
    void finished();
    void failed(const QString &errorText);

private:
    struct Job
    {
        QString kind;
        QString addressTemplate;
    };

    void nextStation();
    void nextFile();
    void fetchCurrent();
    void transferFinished(const CurlResult &result);
    void finishKind();
    void finishRun();
    void failRun(const QString &text, Failure failure);
    ArchiveResult::Outcome store(const CurlResult &result, ArchiveResult &archive);
    QString currentAddress() const;
    QString slotLabel(const DataSources::FileSlot &slot) const;

    std::unique_ptr<CurlSession> m_session;
    HostKeyStore m_hostKeys;
    QString m_confirmedKey;
    QString m_user;
    QString m_password;
    int m_stallSeconds = 60;
    qint64 m_maxBytes = MaxFileBytes;
    KindProcessor m_processor;

    bool m_running = false;
    bool m_waitingForAnswer = false;
    quint64 m_generation = 0;
    Failure m_failure = Failure::None;
    int m_fileCount = 0;
    int m_failedCount = 0;

    DownloadRequest m_request;
    QDate m_date;
    int m_window = 0;
    QString m_saveFolder;
    QString m_storedFile; // where the file under way is stored when whole
    QList<Job> m_jobs;
    StationRef m_station;
    int m_jobIndex = 0;
    QList<DataSources::FileSlot> m_slots;
    int m_slotIndex = 0;
    // The station and kind under way.
    QStringList m_stored;
    QStringList m_missingLabels;
    QStringList m_failedLabels;
    QString m_lastError;
    CurlResult m_pendingKey;
};
