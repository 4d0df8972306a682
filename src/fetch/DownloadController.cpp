/*
 * Joins the window's widgets to the engines that fetch. A press of the start button builds a
 * request, picks an engine and starts it, or cancels the run under way. From then on the engine's
 * signals drive the display: log lines, the activity line, the progress bar, and finally endRun,
 * which puts the button and bar back. beginRun and endRun frame a run as the window shows it,
 * while the engines' own isRunning decides whether one is going on.
 */
#include "DownloadController.h"

#include "core/Error.h"
#include "core/RunState.h"
#include "core/StringGrid.h"
#include "fetch/FetchJob.h"
#include "selection/SelectionRules.h"
#include "widgets/ErrorBox.h"
#include "widgets/LogView.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

DownloadController::DownloadController(const AppConfig &config, RunState &state, const StringGrid *selection,
    std::function<QDate()> observationDate, const Widgets &widgets, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_state(state)
    , m_selection(selection)
    , m_observationDate(std::move(observationDate))
    , m_w(widgets)
    , m_job(new FetchJob(config, this))
{
    // The signals are connected before the button is, so no press can start a run whose lines
    // would go unseen.
    m_jobEngine = wire(m_job);
    connect(m_w.startButton, &QPushButton::clicked, this,
        [this] { ErrorBox::guard(m_w.owner, [this] { BitBtn1Click(); }); });
    if (m_w.openLogButton) {
        connect(m_w.openLogButton, &QPushButton::clicked, this,
            [this] { ErrorBox::guard(m_w.owner, [this] { openRunLog(); }); });
    }
    // The default opener reports through its result whether the system took the URL; openRunLog
    // shows its box only on false.
    m_opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

bool DownloadController::confirmClose(bool ask)
{
    if (!isRunning())
        return true;
    if (!ask) {
        cancel();
        return true;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("データ取得中"),
        QStringLiteral("データ取得の途中です。取得を中止して閉じますか？\n"
                       "中止すると、転送中のファイルは削除され、揃ったファイルは残ります。"),
        QMessageBox::NoButton, m_w.owner);
    box.setObjectName(QStringLiteral("closeDuringRunQuestion"));
    QPushButton *stop = box.addButton(QStringLiteral("中止して閉じる"), QMessageBox::AcceptRole);
    stop->setObjectName(QStringLiteral("stopAndCloseButton"));
    QPushButton *keep = box.addButton(QStringLiteral("取得を続ける"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepFetchingButton"));
    // Both Enter and Escape keep the run, so only a deliberate press of the other button gives up
    // the transfers.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    if (box.clickedButton() != stop)
        return false;
    cancel(); // nothing when the run ended while the question was open
    return true;
}

void DownloadController::openRunLog()
{
    const RunLogFile &log = m_job->runLog();
    const QString today = log.currentFile();
    // Today's file exists only once something was logged today. Until then the folder is the
    // target, and it is created first so that there is something to open.
    const QString target = QFileInfo::exists(today) ? today : log.folder();
    QDir().mkpath(log.folder());
    if (m_opener(QUrl::fromLocalFile(target)))
        return;
    // The system found no program for the file (or the folder): the box says where it is
    // and hands its path to the clipboard, to be opened by hand.
    const QString shown = QDir::toNativeSeparators(target);
    const QString what = target == today
        ? QStringLiteral("今日のログ (テキストファイル) を開けませんでした。"
                         "このコンピューターで、テキストファイルを開くプログラムが決まっていないようです。")
        : QStringLiteral("今日のログはまだありません。ログのフォルダーを開けませんでした。");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ログを開く"),
        what
            + QStringLiteral("\n\n場所: %1\n\n「パスをコピー」を押して、メモ帳などのテキストエディターで開いて下さい。")
                  .arg(shown),
        QMessageBox::NoButton, m_w.owner);
    box.setObjectName(QStringLiteral("openLogFailedBox"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *copy = box.addButton(QStringLiteral("パスをコピー"), QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyLogPathButton"));
    QPushButton *close = box.addButton(QStringLiteral("閉じる"), QMessageBox::RejectRole);
    box.setDefaultButton(copy);
    box.setEscapeButton(close);
    box.exec();
    if (box.clickedButton() == copy)
        QGuiApplication::clipboard()->setText(shown);
}

// The job is a child object and is deleted by QObject's destructor, after this class's own members
// are gone. Stopping here ends the runs while the members their signals reach still exist.
DownloadController::~DownloadController() { stopAll(); }

// Day, window and folder are passed as functions and read when the engine calls them, but the
// source is read right here, because engineFor needs it before the start.
DownloadRequest DownloadController::currentRequest() const
{
    DownloadRequest request;
    request.nextStation = SelectionRules::markedStations(m_selection.data());
    request.date = [date = m_observationDate] { return date ? date() : QDate::currentDate(); };
    request.lastDate = m_lastDate ? m_lastDate : [] { return QDate(); };
    // The functions capture the pointer, not the controller, so RunState has to outlive every
    // request built from it.
    RunState *state = &m_state;
    request.window = [state] { return state->timeWindowIndex; };
    request.saveFolder = [state] { return state->saveFolder; };
    if (m_source)
        request.source = m_source();
    return request;
}

DownloadRun *DownloadController::classicRun() const { return m_job->classicRun(); }

// A source without a name goes to the job, as the classic one does, and so does every source while
// no other engine is plugged in. The result points to a member and is not to be kept beyond the
// controller.
const DownloadController::Engine *DownloadController::engineFor(const DataSource &source) const
{
    if (m_otherEngine.object && !source.name.isEmpty() && !source.isClassic())
        return &m_otherEngine;
    return &m_jobEngine;
}

// Whatever is thrown here reaches the guard set up in the constructor, and beginRun is then
// skipped, so the button keeps its text.
void DownloadController::BitBtn1Click()
{
    if (isRunning()) {
        cancel();
        return;
    }
    const DownloadRequest request = currentRequest();
    const Engine *engine = engineFor(request.source);
    FetchJob::daysOf(request); // a range that cannot be fetched leaves the log as it was
    if (m_accountCheck) {
        if (const QString missing = m_accountCheck(); !missing.isEmpty()) {
            m_w.log->clear();
            showLine(missing, LogColour::Red);
            return;
        }
    }
    m_w.log->clear();
    // The job can take the function itself and call currentRequest again; an engine that wants a
    // plain request gets one built at once. The button changes only after start returned true, so
    // an engine has to report its end later than that.
    if (engine->start([this] { return currentRequest(); }))
        beginRun();
}

void DownloadController::cancel()
{
    if (!isRunning())
        return;
    for (const Engine *engine : { &m_jobEngine, &m_otherEngine }) {
        // The engine's functions hold a bare pointer to the run, so the QPointer is tested before
        // any of them is called.
        if (!engine->object || !engine->isRunning())
            continue;
        if (engine->cancel)
            engine->cancel();
        else
            engine->stop();
    }
    // Passing false keeps runFinished for runs that ended by themselves.
    endRun(false);
}

void DownloadController::beginRun()
{
    if (m_w.startButton) {
        // Kept from the first run on, so 中止 can never be saved as the text to go back to.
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
    m_w.log->setActivity(QString());
    if (m_w.startButton && !m_startText.isEmpty())
        m_w.startButton->setText(m_startText);
    if (m_w.progress)
        m_w.progress->hide();
    // Emitted last, so that receivers find the button and bar already restored.
    if (finished)
        Q_EMIT runFinished();
}

void DownloadController::showProgress(int done, int planned, qint64 bytes)
{
    // With nothing planned yet the bar stays in its busy state, since a range of 0 to 0 means just
    // that.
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
        // Elapsed seconds times files left, divided by files done: after 90 s with 30 of 120 done,
        // 90 * 90 / 30 = 270 s, shown as 4:30. The condition above keeps done from being zero.
        // Multiplying first keeps the precision whole numbers would lose, and minutes run past 60,
        // so 4000 s reads 66:40.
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
    return m_jobEngine.isRunning() || (m_otherEngine.object && m_otherEngine.isRunning());
}

// Uses stop even where an engine has cancel, and leaves the button and bar as they are. The job
// needs no test, as it lives as long as the controller.
void DownloadController::stopAll()
{
    // A run must not outlive the close: the files are written and the column-name list
    // released by then, and the application is about to end.
    m_jobEngine.stop();
    if (m_otherEngine.object)
        m_otherEngine.stop();
}

void DownloadController::showLine(const QString &text, LogColour colour)
{
    m_w.log->appendLine(text, LogView::colourOf(colour));
}

void DownloadController::showFileStarted(const QString &text)
{
    m_w.log->setActivity(QStringLiteral("取得中: ") + text);
}

// The failed handler calls endRun first, so the button is back to its usual text before the box
// appears.
void DownloadController::showFailure(const QString &text)
{
    // The log keeps what ended the run after the error box is closed: the box alone leaves
    // an emptied log that tells nothing.
    showLine(text, LogColour::Red);
    ErrorBox::show(m_w.owner, text);
}
