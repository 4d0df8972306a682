// データ取得 through the controller: the request it builds from the window, and the seam
// where a run engine for another data source plugs in.
#include "download/DownloadController.h"
#include "shell/ErrorBox.h"
#include "shell/LogView.h"
#include "shell/RunState.h"
#include "shell/StringGrid.h"

#include "TestConfig.h"
#include "TestFolder.h"

#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// An engine of the classic run's shape that records what it was asked.
class FakeEngine : public QObject
{
    Q_OBJECT

public:
    // Refuses without recording while a run is on, so the size of requests counts accepted starts
    // only.
    bool start(const DownloadRequest &request)
    {
        if (m_running)
            return false;
        m_running = true;
        requests.append(request);
        return true;
    }
    // Counted even when idle, and it emits nothing: the test itself sends the signals a real run
    // would.
    void stop()
    {
        ++stops;
        m_running = false;
    }
    bool isRunning() const { return m_running; }

    // Kept after start() returns, so a test can call a request's functions later, as a run would.
    QList<DownloadRequest> requests;
    int stops = 0;

Q_SIGNALS:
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

private:
    // Declaration order matters: the controller comes last because it is built from the members
    // above it, and so it is destroyed first, before the owner deletes its child button and log.
    struct Window
    {
        TestFolder folder;
        RunState state;
        StringGrid grid { 14, 4, 1, 1 };
        QWidget owner;
        QPushButton *button = new QPushButton(&owner);
        LogView *log = new LogView(&owner);
        QDate date { 2010, 8, 26 };
        // The lambda reads date through this at each call, so a test can change the day after
        // construction.
        DownloadController controller { TestConfig::loopback(folder.path()), state, &grid, [this] { return date; },
            { &owner, button, log } };
    };
    QStringList m_errors;
};

void TestDownloadController::init()
{
    m_errors.clear();
    // Collects error texts in m_errors, where a test can count them.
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
    // Cells are addressed column first, then row: row 1 gets its name, number and mark in columns
    // 1 to 3. The number 940001 comes back below as station id 0001.
    w.grid.setCell(1, 1, u"相馬"_s);
    w.grid.setCell(2, 1, u"940001"_s);
    w.grid.setCell(3, 1, u"○"_s);
    w.state.saveFolder = w.folder.file(u"GPS"_s);
    w.state.timeWindowIndex = 4;
    // Gives the press something to clear; with an empty log the check below would prove nothing.
    w.log->appendLine(u"old"_s, Qt::black);

    // click() calls the connected slots before it returns, so the checks can follow without
    // waiting.
    w.button->click();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(engine.requests.size(), 1);
    QVERIFY(!w.controller.classicRun()->isRunning());
    QVERIFY(w.controller.isRunning());
    QCOMPARE(w.log->toPlainText(), QString()); // a press starts a fresh log

    // Every value is read when the engine asks for it.
    const DownloadRequest &request = engine.requests.first();
    QCOMPARE(request.source.name, hourly.name);
    // Changed after the press: a request that had copied its values would still answer 4 and
    // 2010-08-26.
    w.state.timeWindowIndex = 5;
    w.date = QDate(2011, 1, 2);
    w.state.saveFolder = w.folder.file(u"other"_s);
    QCOMPARE(request.window(), 5);
    QCOMPARE(request.date(), QDate(2011, 1, 2));
    QCOMPARE(request.saveFolder(), w.folder.file(u"other"_s));
    const auto station = request.nextStation();
    QVERIFY(station);
    QCOMPARE(station->id, u"0001"_s);
    // Row 1 alone is marked, so the second call finds no station.
    QVERIFY(!request.nextStation());

    // A second press while it runs is ignored; what the engine reports reaches the window.
    w.button->click();
    QCOMPARE(engine.requests.size(), 1);
    QList<ArchiveResult> results;
    connect(&w.controller, &DownloadController::archiveFinished, this,
        [&results](const ArchiveResult &r) { results.append(r); });
    ArchiveResult result;
    result.station = *station;
    Q_EMIT engine.archiveFinished(result);
    Q_EMIT engine.logLine(u"相馬 o [失敗]"_s, LogColour::Red);
    Q_EMIT engine.failed(u"接続できません"_s);
    QCOMPARE(results.size(), 1);
    // The exact match also shows that the text of failed() is not added to this log.
    QCOMPARE(w.log->toPlainText(), u"相馬 o [失敗]"_s);
    QCOMPARE(m_errors, QStringList { u"接続できません"_s });

    // failed() left the fake's running flag set, so it is this call that must reach its stop().
    w.controller.stopAll();
    QVERIFY(engine.stops >= 1);
    QVERIFY(!w.controller.isRunning());
}

void TestDownloadController::sourceWithoutEngineIsRefused()
{
    Window w;
    DataSource custom;
    custom.name = u"custom"_s;
    w.controller.setSourceProvider([&custom] { return custom; });
    w.state.saveFolder = w.folder.file(u"GPS"_s);
    w.button->click();
    // No engine was added for this name, so the press must end in one error naming the source.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(u"custom"_s), qPrintable(m_errors.first()));
    QVERIFY(!w.controller.isRunning());
}

// The widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestDownloadController)
#include "tst_downloadcontroller.moc"
