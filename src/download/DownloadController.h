#pragma once

#include "DownloadRun.h"
#include "core/DownloadTypes.h"
#include "core/AppConfig.h"

#include <QDate>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class LogView;
class QProgressBar;
class QPushButton;
class QWidget;
class StringGrid;
struct RunState;

// データ取得: builds the request from what the window shows (the marked rows of the
// selection grid when the run reaches them, the picked date and time window, the save
// folder of the settings, the chosen data source), hands it to the run engine of that
// source and writes what the run reports into the log box.
//
// Engines: the classic HTTP run is built in; other sources plug in their own engine with
// addEngine(). An engine is any QObject with the classic run's shape: start(request)
// (throwing Error for an unusable save folder), stop(), isRunning() and the signals
// logLine, archiveFinished, finished and failed. The data source is asked at every press;
// an Error from it, from the engine's preparation or from start() is shown in the standard
// error box and nothing starts.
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
    };

    DownloadController(const AppConfig &config, RunState &state, const StringGrid *selection,
        std::function<QDate()> observationDate, const Widgets &widgets, QObject *parent = nullptr);
    ~DownloadController() override;

    // The last day of the range a press fetches (unset or the observation date: one day).
    void setLastDateProvider(std::function<QDate()> lastDate) { m_lastDate = std::move(lastDate); }

    // The data source a press fetches from; the classic source unless set.
    void setSourceProvider(std::function<DataSource()> source) { m_source = std::move(source); }

    // Asked at each press before a source that needs an account starts: empty when the run
    // can go, else the line for the log (the check has then shown the user where to fill
    // the account in) and nothing starts.
    void setAccountCheck(std::function<QString(const DataSource &)> check) { m_accountCheck = std::move(check); }

    // Plugs in the engine for every source that is not the classic one. prepare, when given,
    // runs with the request right before each start, so that the engine takes the settings as
    // they are at that press; an Error it throws ends the press before anything starts.
    template <typename Run> void addEngine(Run *run, std::function<void(const DownloadRequest &)> prepare = {})
    {
        Engine engine;
        engine.object = run;
        engine.start = [run, prepare = std::move(prepare)](const DownloadRequest &request) {
            if (run->isRunning())
                return false;
            if (prepare)
                prepare(request);
            return run->start(request);
        };
        engine.stop = [run] { run->stop(); };
        engine.isRunning = [run] { return run->isRunning(); };
        if constexpr (requires { run->cancel(); })
            engine.cancel = [run] { run->cancel(); };
        if constexpr (requires { &Run::progress; })
            connect(run, &Run::progress, this, &DownloadController::showProgress);
        connect(run, &Run::logLine, this, &DownloadController::showLine);
        connect(run, &Run::archiveFinished, this, &DownloadController::archiveFinished);
        connect(run, &Run::finished, this, [this] { endRun(true); });
        connect(run, &Run::failed, this, [this](const QString &text) {
            endRun(false);
            showFailure(text);
        });
        m_otherEngine = engine;
    }

    DownloadRun *classicRun() const { return m_classic; }

    // The request one press builds: every value is read when the run asks for it.
    DownloadRequest currentRequest() const;

    // データ取得; while a run goes on the button reads 中止 and a press stops the run.
    void BitBtn1Click();
    // 中止: ends the run cleanly (the file under way removed) with a line saying where.
    void cancel();
    bool isRunning() const;
    // Ends whatever runs (the window closing).
    void stopAll();

Q_SIGNALS:
    void archiveFinished(const ArchiveResult &result);
    void runFinished();

private:
    struct Engine
    {
        QPointer<QObject> object;
        std::function<bool(const DownloadRequest &)> start;
        std::function<void()> stop;
        std::function<bool()> isRunning;
        std::function<void()> cancel; // stops with a line saying where (else stop)
    };

    void showLine(const QString &text, LogColour colour);
    void showProgress(int done, int planned, qint64 bytes);
    void beginRun();
    // The run ended (finished, failed or stopped): the button and the progress bar go back.
    void endRun(bool finished);
    void classicFinished();
    bool startClassicDay();
    void showFailure(const QString &text);
    const Engine *engineFor(const DataSource &source) const;

    AppConfig m_config;
    RunState &m_state;
    QPointer<const StringGrid> m_selection;
    std::function<QDate()> m_observationDate;
    std::function<DataSource()> m_source;
    Widgets m_w;
    DownloadRun *m_classic = nullptr;
    Engine m_classicEngine;
    Engine m_otherEngine;
    std::function<QDate()> m_lastDate;
    std::function<QString(const DataSource &)> m_accountCheck;
    QString m_startText; // the button's text outside a run
    QElapsedTimer m_clock; // since the run began, for the time left
    QList<QDate> m_classicDays; // the days the classic run has still to fetch
    int m_classicDayCount = 0;
    QString m_lastFinished; // the classic run's last station and kind, for where 中止 stopped
};
