#pragma once

#include "core/AppConfig.h"
#include "core/DownloadTypes.h"
#include "download/RunLogFile.h"
#include "download/RunSignals.h"
#include "sources/SourceRun.h"
#include "sources/SourceSettings.h"
#include "sources/WindowFiles.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DownloadRun;
class RunLock;

// One fetch, as データ取得 and kijun-cli fetch both run it: the stored settings (the data
// source chosen in 設定, its account, the transfers at once, refetching, the output format
// and the hourly files, the stall time of endpoints.ini, the trusted host keys), with what
// the caller overrides, decide how the run goes; the request says what it fetches. The
// classic source runs the classic run once per day of the range, each day under its
// heading; every other source runs one SourceRun over the whole range. Either way the
// caller sees one run: log lines, one result per file, progress, then finished() or
// failed(). The settings are read afresh at every start.
//
// A run holds its save folder for as long as it goes on (RunLock): a second run into the
// same folder, from the window or kijun-cli, is refused at its start. Before it starts, a
// run removes what a killed run left in the folder (RunLeftovers). Every line of the run
// also goes to the run log on disk (RunLogFile), the account's password never.
class FetchJob : public RunSignals
{
    Q_OBJECT

public:
    // What a caller sets in place of the stored settings; unset: as stored.
    struct Overrides
    {
        std::optional<QString> user; // with it, the stored password only for the stored user
        std::optional<QString> password;
        std::optional<int> parallel; // transfers at once, 1…SourceRun::MaxParallel
        std::optional<bool> refetch;
        std::optional<WindowFiles::Format> format;
        std::optional<bool> keepHourly;
        QString confirmedHostKey; // a fingerprint checked another way (see SourceRun)
        std::optional<SourceSettings::ProxySetting> proxy; // unset: the proxy of 設定
        // Who says what to do about a changed host key: the window (設定) or kijun-cli.
        SourceSettings::Speaker speaker = SourceSettings::Speaker::Window;
    };

    // The account a run uses: the override, else the stored one.
    struct Account
    {
        QString user;
        QString password;
        bool passwordUnreadable = false; // the stored password is taken and does not open here
    };

    // What the window's settings file holds for a run without the window: the marked
    // stations of the selection grid and the save folder.
    struct StoredWindow
    {
        QList<StationRef> stations;
        QString saveFolder;
    };

    using Failure = SourceRun::Failure;

    explicit FetchJob(const AppConfig &config, QObject *parent = nullptr);
    ~FetchJob() override;

    void setOverrides(const Overrides &overrides) { m_overrides = overrides; }
    const Overrides &overrides() const { return m_overrides; }

    // Starts a run. request gives a fresh request each time it is called: once for a
    // source run, once per day for the classic run (whose stations are handed out anew
    // each day). A request without a source takes the one chosen in 設定. Throws Error,
    // before anything is sent or written, when the range of days, the source, the account
    // or the save folder cannot be used. A call while a run is going on is ignored
    // (returns false).
    bool start(const std::function<DownloadRequest()> &request);
    // Ends the run at once without further signals; the files being written are removed.
    void stop();
    // 中止 in the window and a stop signal of kijun-cli: as stop(), with a log line saying
    // where the run stopped. The folder keeps the whole files and what the run had joined of
    // them; the hourly files of a window not joined yet are removed (unless the hourly files
    // are kept), with a line naming them.
    void cancel();
    bool isRunning() const;

    // The answer to hostKeyQuestion().
    void answerHostKey(bool trust);

    // Files that did not arrive whole (or could not be processed) in the current or last run.
    int failedFileCount() const;
    Failure failure() const { return m_failure; }
    // The source of the current or last run.
    const DataSource &source() const { return m_source; }

    // The run log on disk (its folder and today's file, for ログを開く).
    const RunLogFile &runLog() const { return m_runLog; }

    // The two engines, for the window's other parts and the tests.
    DownloadRun *classicRun() const { return m_classic; }
    SourceRun *sourceRun() const { return m_sources; }

    // The days of the request's range; throws Error when it is backwards or too long.
    static QList<QDate> daysOf(const DownloadRequest &request);
    // The account for a run: the overrides, else what 設定 stored. A stored password that
    // does not open on this computer comes empty, marked; start() then refuses the run.
    static Account account(const QString &programFolder, const Overrides &overrides);
    // Whether a run of the source logs in with the account: every server but a web server.
    static bool usesAccount(const DataSource &source);
    // Throws Error when the settings file is missing.
    static StoredWindow storedWindow(const QString &programFolder);

    // Its signals are RunSignals', passed on from the engine that runs.

private:
    // Where a run starts and where it ends, whatever engine it ran on.
    void begin(const DataSource &source);
    void end(bool whole, const QString &errorText = {});
    void prepareSourceRun(const DataSource &source);
    // Takes the save folder for this run and clears what a killed run left in it; throws
    // Error naming the run that holds it.
    void takeFolder(const DownloadRequest &request, const DataSource &source, const QList<QDate> &days);
    void releaseFolder();
    void writeLog(const QString &text);
    bool startClassicDay();
    void classicDayFinished();

    AppConfig m_config;
    Overrides m_overrides;
    DownloadRun *m_classic = nullptr;
    SourceRun *m_sources = nullptr;

    DataSource m_source;
    Failure m_failure = Failure::None;
    std::function<DownloadRequest()> m_request;
    QList<QDate> m_classicDays; // the days the classic run has still to fetch
    int m_classicDayCount = 0;
    int m_classicFailed = 0;
    QString m_lastFinished; // the classic run's last station and kind, for where 中止 stopped
    std::unique_ptr<RunLock> m_lock;
    RunLogFile m_runLog;
    bool m_logFailed = false; // said once per run
};
