// データ取得 through the controller: the request it builds from the window, and the seam
// where a run engine for another data source plugs in.
#include "fetch/DownloadController.h"
#include "widgets/ErrorBox.h"
#include "widgets/LogView.h"
#include "core/RunState.h"
#include "core/StringGrid.h"

#include "GsiSim.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// An engine of the classic run's shape that records what it was asked.
class FakeEngine : public QObject
{
    Q_OBJECT

public:
    // A second start while running returns false and records nothing, so the size of requests
    // counts accepted runs and not presses.
    bool start(const DownloadRequest &request)
    {
        if (m_running)
            return false;
        m_running = true;
        requests.append(request);
        return true;
    }
    // Ends the run without emitting a signal. The counter goes up even when nothing runs, which is
    // why a caller can only expect at least one stop.
    void stop()
    {
        ++stops;
        m_running = false;
    }
    // Reports through logLine alone: neither finished nor failed follows, so whoever cancels must
    // reset its own state without waiting for an end signal.
    void cancel()
    {
        ++cancels;
        m_running = false;
        Q_EMIT logLine(u"ここで中止しました"_s, LogColour::Red);
    }
    bool isRunning() const { return m_running; }
    // The running flag drops before the signal goes out, because directly connected slots run
    // inside the emit and may ask isRunning() or start again.
    void end(bool whole)
    {
        m_running = false;
        if (whole)
            Q_EMIT finished();
        else
            Q_EMIT failed(u"接続できません"_s);
    }

    // Holds copies of the requests, so a test can go on querying one after start() has returned.
    QList<DownloadRequest> requests;
    int stops = 0;
    int cancels = 0;

Q_SIGNALS:
    void progress(int done, int planned, qint64 bytes);
    void logLine(const QString &text, LogColour colour);
    void archiveFinished(const ArchiveResult &result);
    void finished();
    void failed(const QString &errorText);

private:
    bool m_running = false;
};

class TestDownloadController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void otherSourceGoesToItsEngine();
    void sourceWithoutEngineIsRefused();
    void progressAndStop();
    void classicRangeIsOneRunPerDay();

private:
    // Member order matters: the controller is built last from the folder, state, grid and widgets
    // above it, and is destroyed first. The date lambda captures this, so a Window has to stay
    // where it was constructed.
    struct Window
    {
        TestFolder folder;
        RunState state;
        StringGrid grid { 14, 4, 1, 1 };
        QWidget owner;
        QPushButton *button = new QPushButton(u"データ取得"_s, &owner);
        LogView *log = new LogView(&owner);
        QProgressBar *bar = new QProgressBar(&owner);
        QDate date { 2010, 8, 26 };
        DownloadController controller { TestConfig::loopback(folder.path()), state, &grid, [this] { return date; },
            { &owner, button, log, bar } };
    };
    // Filled by the sink that init() installs; a test with several refusals clears it between
    // them.
    QStringList m_errors;
};

// Qt Test calls this before each test function, so no test sees the errors of the one before.
void TestDownloadController::init()
{
    m_errors.clear();
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

void TestDownloadController::otherSourceGoesToItsEngine()
{
    Window w;
    FakeEngine engine;
    w.controller.addEngine(&engine);
    DataSource hourly;
    hourly.name = u"gsi-sftp-4.01"_s;
    w.controller.setSourceProvider([&hourly] { return hourly; });
    // One marked row is the whole station list: 940001 comes out as id 0001 below, and the next
    // call to nextStation() is empty.
    w.grid.setCell(1, 1, u"相馬"_s);
    w.grid.setCell(2, 1, u"940001"_s);
    w.grid.setCell(3, 1, u"○"_s);
    w.state.saveFolder = w.folder.file(u"GPS"_s);
    w.state.timeWindowIndex = 4;
    w.log->appendLine(u"old"_s, Qt::black);

    // click() runs its slots before returning, so the engine's record can be checked without an
    // event loop.
    w.button->click();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(engine.requests.size(), 1);
    QVERIFY(!w.controller.classicRun()->isRunning());
    QVERIFY(w.controller.isRunning());
    QCOMPARE(w.log->toPlainText(), QString()); // a press starts a fresh log

    // Every value is read when the engine asks for it.
    const DownloadRequest &request = engine.requests.first();
    QCOMPARE(request.source.name, hourly.name);
    // Changed after the start on purpose: the window index was 4 when the button was pressed, and
    // request.window() must now give 5.
    w.state.timeWindowIndex = 5;
    w.date = QDate(2011, 1, 2);
    w.state.saveFolder = w.folder.file(u"other"_s);
    QCOMPARE(request.window(), 5);
    QCOMPARE(request.date(), QDate(2011, 1, 2));
    QCOMPARE(request.saveFolder(), w.folder.file(u"other"_s));
    const auto station = request.nextStation();
    QVERIFY(station);
    QCOMPARE(station->id, u"0001"_s);
    QVERIFY(!request.nextStation());

    // What the engine reports reaches the window; a failure ends the run.
    QList<ArchiveResult> results;
    connect(&w.controller, &DownloadController::archiveFinished, this,
        [&results](const ArchiveResult &r) { results.append(r); });
    ArchiveResult result;
    result.station = *station;
    Q_EMIT engine.archiveFinished(result);
    Q_EMIT engine.logLine(u"相馬 観測データ [失敗]"_s, LogColour::Red);
    // A server's text that no message escaped opens no line of the log box of its own.
    Q_EMIT engine.logLine(u"名前\x1b[31m\r\u2029相馬 GPS 航法データ [成功]"_s, LogColour::Black);
    engine.end(false);
    QCOMPARE(results.size(), 1);
    // Three lines for three messages: the escape, carriage return and paragraph separator show as
    // visible text, so the second message stays on one line. The failure text appears here and
    // also in m_errors.
    QCOMPARE(w.log->toPlainText(),
        u"相馬 観測データ [失敗]\n名前\\x1b[31m\\r\\u2029相馬 GPS 航法データ [成功]\n接続できません"_s); // the error
                                                                                                         // stays in the
                                                                                                         // log
    QCOMPARE(m_errors, QStringList { u"接続できません"_s });
    QVERIFY(!w.controller.isRunning());
    QCOMPARE(w.button->text(), u"データ取得"_s);

    // The failed run must leave the controller able to start again; this second request then gives
    // stopAll() a running engine to stop.
    w.button->click();
    QCOMPARE(engine.requests.size(), 2);
    w.controller.stopAll();
    QVERIFY(engine.stops >= 1);
    QVERIFY(!w.controller.isRunning());
}

// During a run the button reads 中止 and the bar counts the files; 中止 stops the run with
// the engine's line saying where, and both go back.
void TestDownloadController::progressAndStop()
{
    Window w;
    FakeEngine engine;
    w.controller.addEngine(&engine);
    w.controller.setSourceProvider([] {
        DataSource hourly;
        hourly.name = u"gsi-sftp-4.01"_s;
        return hourly;
    });
    w.state.saveFolder = w.folder.file(u"GPS"_s);
    bool ended = false;
    connect(&w.controller, &DownloadController::runFinished, this, [&ended] { ended = true; });

    w.button->click();
    QCOMPARE(w.button->text(), u"中止"_s);
    QVERIFY(!w.bar->isHidden());
    // 3 << 20 is 3145728 bytes, which the tooltip shows as 3.0 MB when divided by 1024 twice.
    Q_EMIT engine.progress(12, 48, 3 << 20);
    QCOMPARE(w.bar->maximum(), 48);
    QCOMPARE(w.bar->value(), 12);
    QVERIFY2(w.bar->toolTip().contains(u"12 / 48"_s) && w.bar->toolTip().contains(u"3.0 MB"_s),
        qPrintable(w.bar->toolTip()));
    QVERIFY2(w.bar->toolTip().contains(u"残り約"_s), qPrintable(w.bar->toolTip()));

    // The same button cancels while a run is under way, so the request count stays at 1 and
    // cancels becomes 1.
    w.button->click();
    QCOMPARE(engine.cancels, 1);
    QCOMPARE(engine.requests.size(), 1);
    QVERIFY(!w.controller.isRunning());
    QCOMPARE(w.button->text(), u"データ取得"_s);
    QVERIFY(w.bar->isHidden());
    QCOMPARE(w.log->toPlainText(), u"ここで中止しました"_s);
    // Cancelling is not finishing: runFinished stays silent here and comes only with the engine's
    // own end further down.
    QVERIFY(!ended);
    QVERIFY(m_errors.isEmpty());

    // A run that ends by itself puts them back too.
    w.button->click();
    engine.end(true);
    QVERIFY(ended);
    QCOMPARE(w.button->text(), u"データ取得"_s);
}

// The classic source fetches a range of days as one classic run per day, each with its own
// heading; a backwards or too long range is refused before anything starts.
void TestDownloadController::classicRangeIsOneRunPerDay()
{
    GsiSimProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    TestFolder folder;
    RunState state;
    state.saveFolder = folder.file(u"GPS"_s);
    state.timeWindowIndex = 0;
    StringGrid grid { 14, 4, 1, 1 };
    grid.setCell(1, 1, u"相馬"_s);
    grid.setCell(2, 1, u"940001"_s);
    grid.setCell(3, 1, u"○"_s);
    QWidget owner;
    auto *button = new QPushButton(u"データ取得"_s, &owner);
    auto *log = new LogView(&owner);
    // The null pointer stands in the progress bar's place, so this run also covers a controller
    // without one.
    DownloadController controller { TestConfig::loopback(folder.path(), sim.baseUrl()), state, &grid,
        [] { return QDate(2010, 8, 26); }, { &owner, button, log, nullptr } };
    controller.classicRun()->setPreflightPauseMs(0);
    // Both ends of the range count, as 26 to 28 August below makes three days, so adding MaxDays
    // gives one day too many.
    QDate last = QDate(2010, 8, 26).addDays(DownloadRequest::MaxDays);
    controller.setLastDateProvider([&last] { return last; });
    button->click();
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(u"31"_s), qPrintable(m_errors.first()));
    QVERIFY(!controller.isRunning());

    m_errors.clear();
    // The provider captured this variable by reference, so the next press reads the new end date
    // without another setLastDateProvider call.
    last = QDate(2010, 8, 28);
    bool ended = false;
    connect(&controller, &DownloadController::runFinished, this, [&ended] { ended = true; });
    button->click();
    QCOMPARE(button->text(), u"中止"_s);
    // The classic run needs the event loop, unlike the fake engine. A runFinished after each day
    // would end this wait early, and the later headings would be missing.
    QVERIFY(QTest::qWaitFor([&] { return ended; }, 60000));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    const QString text = log->toPlainText();
    const qsizetype first = text.indexOf(u"■ 2010/08/26"_s);
    const qsizetype second = text.indexOf(u"■ 2010/08/27"_s);
    const qsizetype third = text.indexOf(u"■ 2010/08/28"_s);
    // indexOf gives -1 for a missing heading, so the first test and the rising order together
    // prove that all three are present.
    QVERIFY2(first >= 0 && first < second && second < third, qPrintable(text));
    QVERIFY(!text.contains(u"■ 2010/08/29"_s));
    QStringList days;
    // Only observation files are counted. The target starts with a slash, so section 0 is empty
    // and section 4 is the day of the year: 26 August 2010 is day 238. A day fetched twice would
    // show as a repeated entry.
    for (const QString &target : sim.requestedTargets(u"GET"_s)) {
        if (target.endsWith(u"o.gz"_s))
            days << target.section(u'/', 4, 4);
    }
    QCOMPARE(days, (QStringList { u"238"_s, u"239"_s, u"240"_s }));
    QCOMPARE(button->text(), u"データ取得"_s);
}

// No engine is added here, so the press must end in one error naming the source, without falling
// back to the classic run.
void TestDownloadController::sourceWithoutEngineIsRefused()
{
    Window w;
    DataSource custom;
    custom.name = u"custom"_s;
    w.controller.setSourceProvider([&custom] { return custom; });
    w.state.saveFolder = w.folder.file(u"GPS"_s);
    w.button->click();
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(u"custom"_s), qPrintable(m_errors.first()));
    QVERIFY(!w.controller.isRunning());
}

// The widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestDownloadController)
#include "tst_downloadcontroller.moc"
