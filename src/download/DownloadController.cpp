/*
 * Turns presses of the start button into runs, and what a run reports into log lines, a progress
 * bar and error messages. A press builds a request, picks the engine for its data source and
 * starts it once the date range and account checks have passed. The classic engine gets one day
 * per run, so a range becomes a queue from which each finished run starts the next; the other
 * engine gets the whole request at once. beginRun and endRun switch the button and the bar between
 * their idle and running states.
 */
#include "DownloadController.h"

#include "selection/SelectionRules.h"
#include "widgets/ErrorBox.h"
#include "widgets/LogView.h"
#include "core/RunState.h"
#include "core/StringGrid.h"

#include <QProgressBar>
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
    // The classic run is wrapped in the same shape as a plugged-in engine. Its cancel member stays
    // empty because cancel() handles the classic run itself.
    m_classicEngine.object = m_classic;
    m_classicEngine.start = [this](const DownloadRequest &request) { return m_classic->start(request); };
    m_classicEngine.stop = [this] { m_classic->stop(); };
    m_classicEngine.isRunning = [this] { return m_classic->isRunning(); };
    connect(m_classic, &DownloadRun::logLine, this, &DownloadController::showLine);
    connect(m_classic, &DownloadRun::archiveFinished, this, &DownloadController::archiveFinished);
    // Remembers the last archive reported, arrived or not, for the line that cancel() writes.
    connect(m_classic, &DownloadRun::archiveFinished, this,
        [this](const ArchiveResult &result) { m_lastFinished = result.station.name + u' ' + result.kind; });
    connect(m_classic, &DownloadRun::finished, this, &DownloadController::classicFinished);
    connect(m_classic, &DownloadRun::failed, this, [this](const QString &text) {
        // Dropping the queue makes one failed day end the whole range.
        m_classicDays.clear();
        endRun(false);
        showFailure(text);
    });

    connect(m_w.startButton, &QPushButton::clicked, this,
        [this] { ErrorBox::guard(m_w.owner, [this] { BitBtn1Click(); }); });
}

DownloadController::~DownloadController() { stopAll(); }

DownloadRequest DownloadController::currentRequest() const
{
    DownloadRequest request;
    request.nextStation = SelectionRules::markedStations(m_selection.data());
    // The provider is copied into the request and called later; without one the day is today.
    request.date = [date = m_observationDate] { return date ? date() : QDate::currentDate(); };
    request.lastDate = m_lastDate ? m_lastDate : [] { return QDate(); };
    // The lambdas keep this pointer, so the state must outlive the request.
    RunState *state = &m_state;
    request.window = [state] { return state->timeWindowIndex; };
    request.saveFolder = [state] { return state->saveFolder; };
    // Unlike the values above, the source is asked right away, so an Error from it ends the press
    // before anything starts.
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
    // The QPointer turns null when the engine's object is destroyed, so a vanished engine counts
    // as none.
    return m_otherEngine.object ? &m_otherEngine : nullptr;
}

void DownloadController::BitBtn1Click()
{
    if (isRunning()) {
        cancel();
        return;
    }
    const DownloadRequest request = currentRequest();
    const Engine *engine = engineFor(request.source);
    if (!engine) {
        throw Error(QStringLiteral("データの取得元「%1」からはまだ取得できません。"
                                   "「設定」で取得元を選び直して下さい。")
                        .arg(request.source.name));
    }
    // An empty list means the range cannot be used. This and the missing engine are thrown before
    // the log is cleared, so the lines of the previous run stay.
    const QList<QDate> days = request.days();
    if (days.isEmpty()) {
        throw Error(
            QStringLiteral("観測日の範囲が正しくありません。終了日は開始日以降、期間は %1 日以内で選んで下さい。")
                .arg(DownloadRequest::MaxDays));
    }
    if (request.source.needsAccount && m_accountCheck) {
        if (const QString missing = m_accountCheck(request.source); !missing.isEmpty()) {
            m_w.log->clear();
            showLine(missing, LogColour::Red);
            return;
        }
    }
    m_w.log->clear();
    // Otherwise cancelling before the first archive would name one from an earlier run.
    m_lastFinished.clear();
    if (request.source.isClassic()) {
        // The classic run fetches one day; a range is that run once per day, one after the
        // other, so it keeps its one transfer at a time and its pause.
        m_classicDays = days;
        // Kept apart from the queue, which shrinks as days are taken.
        m_classicDayCount = int(days.size());
        if (startClassicDay())
            beginRun();
        return;
    }
    // The button changes only after the engine has accepted the request; a false or an exception
    // leaves it as it was.
    if (engine->start(request))
        beginRun();
}

bool DownloadController::startClassicDay()
{
    // The queue must not be empty here; both callers see to that.
    const QDate day = m_classicDays.takeFirst();
    // Each day needs a new request, because the run before has drawn its station source to the
    // end.
    DownloadRequest request = currentRequest();
    if (m_classicDayCount > 1) {
        // In a range the date comes from the queue, not from the window, and the invalid last date
        // makes it a single day.
        request.date = [day] { return day; };
        request.lastDate = [] { return QDate(); };
        showLine(QStringLiteral("■ %1 (通日 %2)")
                     .arg(day.toString(QStringLiteral("yyyy/MM/dd")))
                     .arg(day.dayOfYear(), 3, 10, QChar(u'0')),
            LogColour::Black);
        // Days done before this one: with three days the first call leaves two queued and gives 3
        // - 2 - 1 = 0, the second gives 1.
        showProgress(m_classicDayCount - int(m_classicDays.size()) - 1, m_classicDayCount, 0);
    }
    try {
        return m_classic->start(request);
    } catch (...) {
        m_classicDays.clear();
        endRun(false);
        throw;
    }
}

void DownloadController::classicFinished()
{
    // With days left the next run starts here and the window stays in its running state, so a
    // three-day range that goes through gives one runFinished.
    if (!m_classicDays.isEmpty()) {
        ErrorBox::guard(m_w.owner, [this] { startClassicDay(); });
        if (m_classic->isRunning())
            return;
    }
    endRun(true);
}

void DownloadController::cancel()
{
    if (!isRunning())
        return;
    if (m_classic->isRunning()) {
        m_classicDays.clear();
        m_classic->stop();
        const QString where
            = m_lastFinished.isEmpty() ? QString() : QStringLiteral(" (%1 まで終了)").arg(m_lastFinished);
        showLine(
            QStringLiteral("取得を中止しました%1。転送中だったファイルは削除しました。").arg(where), LogColour::Red);
    } else if (m_otherEngine.object) {
        if (m_otherEngine.cancel)
            m_otherEngine.cancel();
        else
            m_otherEngine.stop();
    }
    // Stopping the classic run emits neither finished nor failed, so the window is put back here;
    // false keeps runFinished from being emitted.
    endRun(false);
}

void DownloadController::beginRun()
{
    if (m_w.startButton) {
        // Taken once only, so that the running text can never be stored as the idle one.
        if (m_startText.isEmpty())
            m_startText = m_w.startButton->text();
        m_w.startButton->setText(QStringLiteral("中止"));
    }
    m_clock.start();
    if (m_w.progress) {
        m_w.progress->setRange(0, 0); // busy until the run knows how many files it plans
        m_w.progress->setTextVisible(false);
        m_w.progress->setToolTip(QString());
        m_w.progress->show();
    }
}

void DownloadController::endRun(bool finished)
{
    if (m_w.startButton && !m_startText.isEmpty())
        m_w.startButton->setText(m_startText);
    if (m_w.progress)
        m_w.progress->hide();
    if (finished)
        Q_EMIT runFinished();
}

void DownloadController::showProgress(int done, int planned, qint64 bytes)
{
    // Until the number of files is known the bar stays in its busy state.
    if (!m_w.progress || planned <= 0)
        return;
    m_w.progress->setRange(0, planned);
    m_w.progress->setValue(qBound(0, done, planned));
    QString text = QStringLiteral("%1/%2").arg(done).arg(planned);
    QString tip = QStringLiteral("%1 / %2 ファイル").arg(done).arg(planned);
    if (bytes > 0)
        tip += QStringLiteral("、%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    // The time left from the pace so far: rough at the start, but what a user waiting needs.
    if (done > 0 && done < planned && m_clock.isValid()) {
        // Elapsed seconds per finished file times the files left: 2 of 6 done after 30 s gives 30
        // * 4 / 2 = 60, shown as 1:00. Multiplying first keeps the whole-number division from
        // losing the fraction.
        const qint64 left = m_clock.elapsed() / 1000 * (planned - done) / done;
        const QString eta = QStringLiteral("残り約 %1:%2").arg(left / 60).arg(left % 60, 2, 10, QChar(u'0'));
        text += u' ' + eta;
        tip += QStringLiteral("、") + eta;
    }
    m_w.progress->setFormat(text);
    m_w.progress->setTextVisible(true);
    m_w.progress->setToolTip(tip);
}

bool DownloadController::isRunning() const
{
    // The other engine's functions hold a plain pointer to its run, so the QPointer is tested
    // before they are called.
    return m_classicEngine.isRunning() || (m_otherEngine.object && m_otherEngine.isRunning());
}

void DownloadController::stopAll()
{
    // A run must not outlive the close: the files are written and the column-name list
    // released by then, and the application is about to end.
    m_classicDays.clear();
    // Unlike cancel(), this writes no line of its own and leaves the button alone.
    m_classicEngine.stop();
    if (m_otherEngine.object)
        m_otherEngine.stop();
}

void DownloadController::showLine(const QString &text, LogColour colour)
{
    m_w.log->appendLine(text, LogView::colourOf(colour));
}

void DownloadController::showFailure(const QString &text)
{
    // The log keeps what ended the run after the error box is closed: the box alone leaves
    // an emptied log that tells nothing.
    showLine(text, LogColour::Red);
    ErrorBox::show(m_w.owner, text);
}
