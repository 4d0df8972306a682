#pragma once

#include "core/AppConfig.h"
#include "core/DownloadTypes.h"
#include "download/DownloadRun.h"

#include <QDate>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class FetchJob;
class LogView;
class QProgressBar;
class QUrl;
class QPushButton;
class QWidget;
class StringGrid;
struct RunState;

// データ取得: builds the request from what the window shows (the marked rows of the
// selection grid when the run reaches them, the picked date and time window, the save
// folder of the settings), hands it to the one fetch job (FetchJob, which takes the data
// source and the rest from the settings at every press) and writes what the run reports
// into the log box. An Error from the job's start is shown in the standard error box and
// nothing starts.
//
// addEngine() puts another engine in the job's place for every source but the classic one
// (tests). An engine is any QObject with the classic run's shape: start(request), stop(),
// isRunning() and the signals logLine, archiveFinished, finished and failed.
class DownloadController : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *owner = nullptr; // where errors are shown
        QPushButton *startButton = nullptr; // データ取得, 中止 while a run goes on
        LogView *log = nullptr;
        QProgressBar *progress = nullptr; // files done of files planned (optional)
        QPushButton *openLogButton = nullptr; // ログを開く (optional)
    };

    // Opens a file or folder in the system's own program (tests put a recorder in its place).
    using Opener = std::function<bool(const QUrl &)>;

    DownloadController(const AppConfig &config, RunState &state, const StringGrid *selection,
        std::function<QDate()> observationDate, const Widgets &widgets, QObject *parent = nullptr);
    ~DownloadController() override;

    // The last day of the range a press fetches (unset or the observation date: one day).
    void setLastDateProvider(std::function<QDate()> lastDate) { m_lastDate = std::move(lastDate); }

    // The data source a press fetches from; unset: the one chosen in 設定.
    void setSourceProvider(std::function<DataSource()> source) { m_source = std::move(source); }

    // Asked at each press before anything starts: empty when the run can go, else the line
    // for the log (the check has then shown the user where to fill in what is missing, the
    // data service's account) and nothing starts.
    void setAccountCheck(std::function<QString()> check) { m_accountCheck = std::move(check); }

    // Plugs in the engine for every source that is not the classic one, in the job's place.
    template <typename Run> void addEngine(Run *run) { m_otherEngine = wire(run); }

    // The one fetch job behind the button.
    FetchJob *job() const { return m_job; }
    DownloadRun *classicRun() const;

    // The request one press builds: every value is read when the run asks for it.
    DownloadRequest currentRequest() const;

    // データ取得; while a run goes on the button reads 中止 and a press stops the run.
    void BitBtn1Click();
    // 中止: ends the run cleanly (the file under way removed) with a line saying where.
    void cancel();
    bool isRunning() const;
    // Ends whatever runs (the window closing).
    void stopAll();
    // The window is about to close: during a run, asks whether to stop it (中止して閉じる,
    // which stops it as 中止 does) or go on with it (取得を続ける); without asking, stops it.
    // True when the window may close.
    bool confirmClose(bool ask = true);
    // ログを開く: today's run log on disk, or its folder while today has none. When nothing
    // opens it, a box (openLogFailedBox) says why and where it is, and copies its path on
    // パスをコピー (copyLogPathButton).
    void openRunLog();
    void setOpener(Opener opener) { m_opener = std::move(opener); }

Q_SIGNALS:
    void archiveFinished(const ArchiveResult &result);
    void runFinished();

private:
    struct Engine
    {
        QPointer<QObject> object;
        std::function<bool(const std::function<DownloadRequest()> &)> start;
        std::function<void()> stop;
        std::function<bool()> isRunning;
        std::function<void()> cancel; // stops with a line saying where (else stop)
    };

    // The engine of a run object, its signals connected to the window.
    template <typename Run> Engine wire(Run *run)
    {
        Engine engine;
        engine.object = run;
        engine.start = [run](const std::function<DownloadRequest()> &request) {
            if (run->isRunning())
                return false;
            if constexpr (requires { run->start(request); })
                return run->start(request);
            else
                return run->start(request());
        };
        engine.stop = [run] { run->stop(); };
        engine.isRunning = [run] { return run->isRunning(); };
        if constexpr (requires { run->cancel(); })
            engine.cancel = [run] { run->cancel(); };
        if constexpr (requires { &Run::progress; })
            connect(run, &Run::progress, this, &DownloadController::showProgress);
        if constexpr (requires { &Run::fileStarted; })
            connect(run, &Run::fileStarted, this, &DownloadController::showFileStarted);
        connect(run, &Run::logLine, this, &DownloadController::showLine);
        connect(run, &Run::archiveFinished, this, &DownloadController::archiveFinished);
        connect(run, &Run::finished, this, [this] { endRun(true); });
        connect(run, &Run::failed, this, [this](const QString &text) {
            endRun(false);
            showFailure(text);
        });
        return engine;
    }

    void showLine(const QString &text, LogColour colour);
    void showProgress(int done, int planned, qint64 bytes);
    // The file under way, as the log box's last line while the run goes on.
    void showFileStarted(const QString &text);
    void beginRun();
    // The run ended (finished, failed or stopped): the button and the progress bar go back.
    void endRun(bool finished);
    void showFailure(const QString &text);
    const Engine *engineFor(const DataSource &source) const;

    AppConfig m_config;
    RunState &m_state;
    QPointer<const StringGrid> m_selection;
    std::function<QDate()> m_observationDate;
    std::function<DataSource()> m_source;
    Widgets m_w;
    FetchJob *m_job = nullptr;
    Engine m_jobEngine;
    Engine m_otherEngine;
    std::function<QDate()> m_lastDate;
    std::function<QString()> m_accountCheck;
    QString m_startText; // the button's text outside a run
    QElapsedTimer m_clock; // since the run began, for the time left
    Opener m_opener;
};
