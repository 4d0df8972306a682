#pragma once

#include "DownloadRun.h"
#include "DownloadTypes.h"
#include "shell/AppConfig.h"

#include <QDate>
#include <QObject>
#include <QPointer>

#include <functional>

class LogView;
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
// logLine, archiveFinished, finished and failed.
class DownloadController : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *owner = nullptr; // where errors are shown
        QPushButton *startButton = nullptr; // データ取得
        LogView *log = nullptr;
    };

    DownloadController(const AppConfig &config, RunState &state, const StringGrid *selection,
        std::function<QDate()> observationDate, const Widgets &widgets, QObject *parent = nullptr);
    ~DownloadController() override;

    // The data source a press fetches from; the classic source unless set.
    void setSourceProvider(std::function<DataSource()> source) { m_source = std::move(source); }

    // Plugs in the engine for every source that is not the classic one.
    template <typename Run> void addEngine(Run *run)
    {
        Engine engine;
        engine.object = run;
        engine.start = [run](const DownloadRequest &request) { return run->start(request); };
        engine.stop = [run] { run->stop(); };
        engine.isRunning = [run] { return run->isRunning(); };
        connect(run, &Run::logLine, this, &DownloadController::showLine);
        connect(run, &Run::archiveFinished, this, &DownloadController::archiveFinished);
        connect(run, &Run::finished, this, &DownloadController::runFinished);
        connect(run, &Run::failed, this, &DownloadController::showFailure);
        m_otherEngine = engine;
    }

    DownloadRun *classicRun() const { return m_classic; }

    // The request one press builds: every value is read when the run asks for it.
    DownloadRequest currentRequest() const;

    // データ取得. One run at a time: a press while a run goes on is ignored.
    void BitBtn1Click();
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
    };

    void showLine(const QString &text, LogColour colour);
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
};
