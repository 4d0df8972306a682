/*
 * Looks up the catalogue's rows one after another as a chain of timers and browser callbacks.
 * start waits for the page, checkServicePage makes sure that a search frame is there, and nextRow
 * arms the watch, sends the search and pauses; beginWait then logs the row and poll rereads the
 * frames until an answer or rowTimedOut leads to the next row. Steps share m_row, m_code and
 * m_serial; raising m_serial makes every callback wrapped earlier by whileCurrent do nothing. All
 * endings go through finish.
 */
#include "SurveyLookup.h"

#include "BrowserView.h"
#include "WbCtrl.h"
#include "core/RunState.h"
#include "core/StringGrid.h"
#include "BrowserController.h"
#include "widgets/LogView.h"
#include "widgets/StatusPanels.h"

#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

SurveyLookup::SurveyLookup(BrowserController *browser)
    : QObject(browser)
    , m_browser(browser)
{
    m_pause.setSingleShot(true);
    m_pollTimer.setSingleShot(true);
    m_rowTimer.setSingleShot(true);
    m_rowTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the row early
    connect(&m_pause, &QTimer::timeout, this, &SurveyLookup::beginWait);
    connect(&m_pollTimer, &QTimer::timeout, this, &SurveyLookup::poll);
    connect(&m_rowTimer, &QTimer::timeout, this, &SurveyLookup::rowTimedOut);
}

// The window ends a running lookup before it goes; a lookup dying with the window anyway
// cannot hand its caller a window that is half torn down, so its done is dropped.
SurveyLookup::~SurveyLookup() = default;

void SurveyLookup::start(std::function<void(const QString &)> done)
{
    // The refusal is queued, so done never runs inside start, and the running lookup keeps its own
    // m_done.
    if (m_running) {
        QTimer::singleShot(
            0, this, [done = std::move(done)] { done(QStringLiteral("基準点成果の照会はすでに実行中です。")); });
        return;
    }
    m_running = true;
    m_done = std::move(done);
    // Raised before the wrapping below, because whileCurrent copies the serial at the moment it
    // wraps.
    ++m_serial;
    m_row = 0;

    const BrowserController::Widgets &w = m_browser->widgets();
    QProgressBar *bar = w.progress;
    bar->setParent(w.status->bar());
    // With 101 rows the range is 0 to 100. The lower bound of 1 matters for a catalogue with no
    // data rows, as QProgressBar shows a range of 0 to 0 as a busy indicator.
    bar->setRange(0, qMax(m_browser->catalogue().rowCount() - 1, 1));
    bar->setValue(0);
    // The lookup takes minutes: the bar says how far it is.
    bar->setFormat(QStringLiteral("基準点成果の照会 %v / %m"));
    bar->setTextVisible(true);
    bar->setGeometry(w.status->width(0) + 2, 2, w.status->width(1), w.status->bar()->height() - 3);
    bar->show();
    bar->raise();
    w.pages->setCurrentWidget(w.webTab);

    const int waitSeconds = m_browser->config().pageWaitSeconds;
    m_browser->widgets().browser->whenReady(waitSeconds * 1000, whileCurrent([this, waitSeconds](bool complete) {
        if (complete)
            checkServicePage();
        else
            finish(WbCtrl::pageWaitError(waitSeconds));
    }));
}

void SurveyLookup::stop() { finish(QString()); }

// The browser may show another site, or nothing yet when the window was never painted:
// the service's start page is opened when the page has no search frame.
void SurveyLookup::checkServicePage()
{
    m_browser->walkFrames(false, whileCurrent([this](const WbCtrl::FrameWalk &walk) {
        for (const WbCtrl::Frame &f : walk.frames) {
            if (f.url.contains(WbCtrl::SearchFrame)) {
                nextRow();
                return;
            }
        }
        // navigate comes first because it marks the view as loading; asked before it, whenReady
        // could answer for the page that is being left. A complete load may still have failed,
        // hence the separate question to lastLoadSucceeded.
        m_browser->widgets().browser->navigate(m_browser->surveyStartPage());
        const int waitSeconds = m_browser->config().pageWaitSeconds;
        m_browser->widgets().browser->whenReady(waitSeconds * 1000, whileCurrent([this, waitSeconds](bool complete) {
            if (!complete)
                finish(WbCtrl::pageWaitError(waitSeconds));
            else if (!m_browser->widgets().browser->lastLoadSucceeded())
                finish(QStringLiteral("基準点成果等閲覧サービスのページ（%1）を開けませんでした。"
                                      "ネットワークの接続を確かめて下さい。")
                           .arg(m_browser->surveyStartPage().toString()));
            else
                nextRow();
        }));
    }));
}

void SurveyLookup::nextRow()
{
    // Drops the answers still under way for the row before. The timers do not check the serial, so
    // they are stopped by hand.
    ++m_serial;
    m_pause.stop();
    m_pollTimer.stop();
    m_rowTimer.stop();

    const int codeColumn = m_browser->state().columnIndex(QStringLiteral("コード"));
    if (codeColumn < 0) {
        finish(QString()); // the column-name list is gone: the window has closed
        return;
    }
    const StringGrid *catalogue = &m_browser->catalogue();
    // m_row is raised before the test, so row 0 is never looked up: with 4 rows, 1, 2 and 3 are
    // examined. The match on "EL" is case-sensitive.
    while (++m_row < catalogue->rowCount()) {
        if (catalogue->cell(codeColumn, m_row).contains(u"EL"))
            break;
    }
    if (m_row >= catalogue->rowCount()) {
        finish(QString());
        return;
    }
    m_code = catalogue->cell(codeColumn, m_row);
    m_logged = false;
    m_browser->widgets().progress->setValue(m_row);
    // The row's bound covers the search as well: a browser that stops answering ends the row too.
    m_rowTimer.start(m_browser->config().lookupRowSeconds * 1000);

    // Changes from now on tell this row's answer from one still standing from the last row.
    WbCtrl::armAnswerWatch(m_browser->widgets().browser, whileCurrent([this] {
        // Sent only from the armed watch's callback; a search sent sooner could be answered before
        // the watch began, and that change would go unseen.
        m_browser->SearchByCode(m_code, whileCurrent([this](int searchFrames, const QString &error) {
            if (!error.isEmpty()) {
                finish(error);
            } else if (searchFrames == 0) {
                finish(QStringLiteral("基準点成果等閲覧サービスの検索画面が見つかりません。"
                                      "Web タブでサービスのページが表示されているか確かめて下さい。"));
            } else {
                m_pause.start(PauseMs);
            }
        }));
    }));
}

void SurveyLookup::beginWait()
{
    m_browser->state().pageLoadBeep = 1;
    logRow();
    poll();
}

void SurveyLookup::logRow()
{
    const RunState &state = m_browser->state();
    const StringGrid *catalogue = &m_browser->catalogue();
    insertLogLine(QString::number(m_row) + u' '
            + catalogue->cell(state.columnIndex(QStringLiteral("都道府県名")), m_row) + u' '
            + catalogue->cell(state.columnIndex(QStringLiteral("名称")), m_row),
        Qt::black);
    m_logged = true;
}

void SurveyLookup::poll()
{
    WbCtrl::readFrames(m_browser->widgets().browser, true, whileCurrent([this](const WbCtrl::FrameWalk &walk) {
        bool done = false;
        for (const WbCtrl::Frame &f : walk.frames) {
            // The text alone proves nothing, since it may remain from an earlier row; it must have
            // been added since the watch was armed.
            if (f.url.contains(WbCtrl::SearchFrame) && f.notFoundAdded && f.bodyHtml.contains(WbCtrl::NotFoundText))
                done = true;
            // The frame must have changed and also hold this row's code. Once done is set, no
            // further result frame is read into the row.
            if (f.url.contains(WbCtrl::ResultFrame) && !done && f.changed && f.bodyHtml.contains(m_code)) {
                m_browser->ReadDatumView(m_row, walk);
                done = true;
            }
        }
        // An error outranks an answer found in the frames before it and ends the whole lookup.
        // Otherwise the single-shot timer restarts only after this walk has answered, so the polls
        // of one row never overlap.
        if (!walk.error.isEmpty())
            finish(walk.error);
        else if (done)
            nextRow();
        else
            m_pollTimer.start(PollMs);
    }));
}

void SurveyLookup::rowTimedOut()
{
    // The time can run out before beginWait, while the search itself is unanswered; the row's line
    // is then still missing from the log.
    if (!m_logged)
        logRow();
    insertLogLine(QStringLiteral("%1 %2 秒待っても応答がないため、該当なしとしました")
                      .arg(m_row)
                      .arg(m_browser->config().lookupRowSeconds),
        Qt::red);
    nextRow();
}

void SurveyLookup::finish(const QString &error)
{
    // A second ending, such as stop() after the last row, returns here, so done runs once per
    // start.
    if (!m_running)
        return;
    m_running = false;
    ++m_serial;
    m_pause.stop();
    m_pollTimer.stop();
    m_rowTimer.stop();
    // Taken out of the member with m_running already false, so done may call start again without
    // its new callback being lost.
    const auto done = std::exchange(m_done, nullptr);
    done(error);
}

void SurveyLookup::insertLogLine(const QString &text, const QColor &colour)
{
    m_browser->widgets().log->prependLine(text, colour);
}
