#include "DownloadController.h"

#include "selection/SelectionRules.h"
#include "shell/ErrorBox.h"
#include "shell/LogView.h"
#include "shell/RunState.h"
#include "shell/StringGrid.h"

#include <QPushButton>

DownloadController::DownloadController(const AppConfig &config, RunState &state, const StringGrid *selection,
    std::function<QDate()> observationDate, const Widgets &widgets, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_state(state)
    , m_selection(selection)
    , m_observationDate(std::move(observationDate))
    , m_w(widgets)
    , m_classic(new DownloadRun(config, this))
{
    m_classicEngine.object = m_classic;
    m_classicEngine.start = [this](const DownloadRequest &request) { return m_classic->start(request); };
    m_classicEngine.stop = [this] { m_classic->stop(); };
    m_classicEngine.isRunning = [this] { return m_classic->isRunning(); };
    connect(m_classic, &DownloadRun::logLine, this, &DownloadController::showLine);
    connect(m_classic, &DownloadRun::archiveFinished, this, &DownloadController::archiveFinished);
    connect(m_classic, &DownloadRun::finished, this, &DownloadController::runFinished);
    connect(m_classic, &DownloadRun::failed, this, &DownloadController::showFailure);

    connect(m_w.startButton, &QPushButton::clicked, this,
        [this] { ErrorBox::guard(m_w.owner, [this] { BitBtn1Click(); }); });
}

DownloadController::~DownloadController() { stopAll(); }

DownloadRequest DownloadController::currentRequest() const
{
    DownloadRequest request;
    request.nextStation = SelectionRules::markedStations(m_selection.data());
    request.date = [date = m_observationDate] { return date ? date() : QDate::currentDate(); };
    RunState *state = &m_state;
    request.window = [state] { return state->timeWindowIndex; };
    request.saveFolder = [state] { return state->saveFolder; };
    if (m_source) {
        request.source = m_source();
    } else {
        request.source.name = QStringLiteral("classic");
    }
    return request;
}

const DownloadController::Engine *DownloadController::engineFor(const DataSource &source) const
{
    if (source.isClassic())
        return &m_classicEngine;
    return m_otherEngine.object ? &m_otherEngine : nullptr;
}

void DownloadController::BitBtn1Click()
{
    if (isRunning())
        return;
    const DownloadRequest request = currentRequest();
    const Engine *engine = engineFor(request.source);
    if (!engine) {
        throw Error(QStringLiteral("データの取得元「%1」からはまだ取得できません。"
                                   "「設定」で取得元を選び直して下さい。")
                        .arg(request.source.name));
    }
    m_w.log->clear();
    engine->start(request);
}

bool DownloadController::isRunning() const
{
    return m_classicEngine.isRunning() || (m_otherEngine.object && m_otherEngine.isRunning());
}

void DownloadController::stopAll()
{
    // A run must not outlive the close: the files are written and the column-name list
    // released by then, and the application is about to end.
    m_classicEngine.stop();
    if (m_otherEngine.object)
        m_otherEngine.stop();
}

void DownloadController::showLine(const QString &text, LogColour colour)
{
    m_w.log->appendLine(text, LogView::colourOf(colour));
}

void DownloadController::showFailure(const QString &text) { ErrorBox::show(m_w.owner, text); }
