// The one fetch job: the stored settings reach the run whichever face starts it, and what
// the caller overrides wins over them.
#include "fetch/FetchJob.h"

#include "core/Error.h"
#include "settings/PasswordProtector.h"
#include "sources/SourceSettings.h"

#include "FakeHttpServer.h"
#include "FreePort.h"
#include "TestConfig.h"
#include "ForeignSlot.h"
#include "TestFolder.h"
#include "TinyproxyServer.h"

#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs fetch jobs against a temporary program folder and loopback addresses, and checks what they
// take from the stored settings, the overrides and the request. Each test writes its settings
// first, then builds the job, sets any overrides and calls start with a callback that returns the
// request. Two tests expect a refusal, which arrives as a thrown Error and must leave nothing
// running. A failure after the start is read from the job once it has stopped. The data functions
// supply the rows for the tests whose names they share.
Q_DECLARE_METATYPE(FetchJob::Overrides)

class TestFetchJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsAndOverridesReachTheRun_data();
    void settingsAndOverridesReachTheRun();
    void refusedBeforeAnythingStarts();
    void classicThroughTheProxy();
    void passwordsThatDoNotOpenStopTheStart_data();
    void passwordsThatDoNotOpenStopTheStart();
};

void TestFetchJob::settingsAndOverridesReachTheRun_data()
{
    // Columns are looked up by name at run time, so these strings and types must agree with the
    // QFETCH and QTEST calls in the test.
    QTest::addColumn<FetchJob::Overrides>("overrides");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<bool>("refetch");
    QTest::addColumn<WindowFiles::Format>("format");
    QTest::addColumn<QString>("user");

    // Empty overrides, so the expected values are the ones the test saves: 3 parallel, no refetch,
    // RINEX 3 and the user "stored".
    QTest::newRow("as stored") << FetchJob::Overrides() << 3 << false << WindowFiles::Format::Rinex3 << u"stored"_s;
    FetchJob::Overrides overrides;
    overrides.parallel = 1;
    overrides.refetch = true;
    overrides.format = WindowFiles::Format::Rinex2;
    overrides.user = u"other"_s;
    overrides.password = u"pw"_s;
    // Every expected value here differs from the stored one, so a setting that ignored its
    // override would fail.
    QTest::newRow("overridden") << overrides << 1 << true << WindowFiles::Format::Rinex2 << u"other"_s;
}

// The stall time of endpoints.ini counts for every run, the window's and kijun-cli's alike.
void TestFetchJob::settingsAndOverridesReachTheRun()
{
    QFETCH(FetchJob::Overrides, overrides);
    TestFolder program;
    AppConfig config = TestConfig::loopback(program.path());
    config.transferStallSeconds = 7;
    const DataSource source
        = DataSources::custom(u"sftp://127.0.0.1:%1/%Y/%n/%s%n0.%yo.gz"_s.arg(FreePort::closedUrl().port()), {});
    SourceSettings::save(
        program.path(), { DataSources::Custom, source.observationTemplate, {} }, { u"stored"_s, u"secret"_s });
    SourceSettings::saveTransfers(program.path(), { 3, false });
    SourceSettings::Output output;
    output.formats.insert(DataSources::Custom, WindowFiles::Format::Rinex3);
    SourceSettings::saveOutput(program.path(), output);

    FetchJob job(config);
    job.setOverrides(overrides);
    QVERIFY(job.start([&] {
        // No source in the request: the one chosen in 設定.
        return DownloadRequest::fixed({ { u"0001"_s, {} } }, QDate(2026, 4, 15), 0, program.file(u"GPS"_s), {});
    }));
    QCOMPARE(job.source().name, DataSources::Custom);
    const SourceRun *run = job.sourceRun();
    QVERIFY(run->isRunning());
    QCOMPARE(run->stallSeconds(), 7);
    // QTEST compares with the named column of the current row, so the same line serves both rows.
    QTEST(run->parallel(), "parallel");
    QTEST(run->refetch(), "refetch");
    QTEST(run->windowFormat(), "format");
    // Asked of the folder and the overrides directly, not of the running job.
    QTEST(FetchJob::account(program.path(), overrides).user, "user");
    // No event loop turns between the stop and the check, so the job must count as stopped when
    // stop returns.
    job.stop();
    QVERIFY(!job.isRunning());
}

// A range that cannot be fetched, or a source without an address, ends the start with an
// error and nothing running.
void TestFetchJob::refusedBeforeAnythingStarts()
{
    TestFolder program;
    FetchJob job(TestConfig::loopback(program.path()));
    DataSource empty;
    empty.name = DataSources::Custom;
    const QDate day(2026, 4, 15);
    // The first request has a source with a name but no address; the second has a real source but
    // a range that ends on 14 April, the day before it begins.
    for (const DownloadRequest &request : { DownloadRequest::fixed({}, day, 0, program.file(u"GPS"_s), empty),
             DownloadRequest::fixed(
                 {}, day, 0, program.file(u"GPS"_s), *DataSources::builtIn(DataSources::Classic), day.addDays(-1)) }) {
        QVERIFY_THROWS_EXCEPTION(Error, job.start([&request] { return request; }));
        QVERIFY(!job.isRunning());
    }
}

// The classic run goes through the proxy as well; a proxy that refuses the credentials ends
// it as the proxy's failure, named so.
void TestFetchJob::classicThroughTheProxy()
{
    if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    // Answers 200 to whatever is asked, so the failure expected below cannot come from an error
    // status of the data server.
    FakeHttpServer server([](const QByteArray &) {
        return FakeHttpServer::Answer { FakeHttpServer::response(200, "x"), FakeHttpServer::Answer::Then::Close, {} };
    });
    TinyproxyServer proxy(TinyproxyServer::Mode::Tunnels, u"kanri"_s, u"pr0xy-Pass"_s);
    QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
    TestFolder program;
    AppConfig config = TestConfig::loopback(program.path());
    config.gnssDataServer = server.url();
    FetchJob job(config);
    FetchJob::Overrides overrides;
    // The user is the one the proxy knows and only the password differs.
    overrides.proxy = SourceSettings::ProxySetting { SourceSettings::ProxySetting::Mode::Manual, proxy.url(),
        u"kanri"_s, u"wrong-Pass"_s };
    job.setOverrides(overrides);
    QString failure;
    // Connected before the start so that an early failure is not missed.
    connect(&job, &FetchJob::failed, &job, [&failure](const QString &text) { failure = text; });
    QVERIFY(job.start([&] {
        return DownloadRequest::fixed({ { u"0001"_s, {} } }, QDate(2026, 4, 15), 0, program.file(u"GPS"_s),
            *DataSources::builtIn(DataSources::Classic));
    }));
    QTRY_VERIFY_WITH_TIMEOUT(!job.isRunning(), 30000);
    QCOMPARE(job.failure(), FetchJob::Failure::Proxy);
    // The message names the proxy with its user, but must not carry the password.
    QVERIFY2(failure.contains(u"プロキシ http://kanri@127.0.0.1:"_s), qPrintable(failure));
    QVERIFY(!failure.contains(u"wrong-Pass"_s));
    // The target address in the proxy's own log shows that the request went to the proxy.
    QVERIFY(proxy.log().contains("http://127.0.0.1:"));
}

void TestFetchJob::passwordsThatDoNotOpenStopTheStart_data()
{
    QTest::addColumn<bool>("classic"); // else an SFTP source
    QTest::addColumn<bool>("proxy"); // the proxy's password, else the account's
    QTest::newRow("account, SFTP") << false << false;
    QTest::newRow("proxy, SFTP") << false << true;
    QTest::newRow("proxy, classic") << true << true;
}

// DATASOURCE.ini from another computer, as データ取得 finds it: the start is refused with
// the advice, before the save folder is taken and before any connection to the server or
// the proxy (bare loopback listeners here).
void TestFetchJob::passwordsThatDoNotOpenStopTheStart()
{
    QFETCH(bool, classic);
    QFETCH(bool, proxy);
    // Neither listener accepts anything, so a connection attempt would stay visible for the checks
    // at the end.
    QTcpServer server;
    QTcpServer proxyServer;
    QVERIFY(server.listen(QHostAddress::LocalHost) && proxyServer.listen(QHostAddress::LocalHost));
    TestFolder program;
    const QString sftp = u"sftp://127.0.0.1:%1/%Y/%n/%s%n0.%yo.gz"_s.arg(server.serverPort());
    // In the proxy rows the account's password is protected on this machine and opens, which
    // leaves the proxy's as the only one that can stop the start. Both markers are filled in one
    // pass, so percent signs in the inserted template are not read again.
    QString ini = u"[data_source]\nname=custom\ntemplate=%1\n[account]\nuser=surveyor\npassword=%2\n"_s.arg(
        sftp, proxy ? PasswordProtector().protect(u"himitsu"_s) : foreignSlot(u"himitsu"_s));
    if (proxy) {
        ini += u"[proxy]\nmode=manual\naddress=http://127.0.0.1:%1\nuser=kanri\npassword=%2\n"_s.arg(
            QString::number(proxyServer.serverPort()), foreignSlot(u"Pr0xy-Himitsu"_s));
    }
    program.write(SourceSettings::FileName, ini.toUtf8());
    AppConfig config = TestConfig::loopback(program.path());
    // The classic source gets the same listener as the SFTP template, so one check covers both
    // kinds.
    config.gnssDataServer = QUrl(u"http://127.0.0.1:%1/"_s.arg(server.serverPort()));

    FetchJob job(config);
    // A default DataSource leaves the choice to the custom source written in the settings file.
    const DataSource source = classic ? *DataSources::builtIn(DataSources::Classic) : DataSource();
    try {
        job.start([&] {
            return DownloadRequest::fixed({ { u"0001"_s, {} } }, QDate(2026, 4, 15), 0, program.file(u"GPS"_s), source);
        });
        // Reached only if start did not throw; QFAIL records the failure and returns from the
        // test.
        QFAIL("the run started");
    } catch (const Error &error) {
        const QString what = proxy ? u"プロキシのパスワードは、このコンピューターでは読めません"_s
                                   : u"データ配信元のパスワードは、このコンピューターでは読めません"_s;
        QVERIFY2(error.text().contains(what) && error.text().contains(u"「設定」"_s), qPrintable(error.text()));
    }
    QVERIFY(!job.isRunning());
    QVERIFY(!QFileInfo::exists(program.file(u"GPS"_s)));
    // Turns the event loop for 50 ms, so that a connection begun late would still be noticed.
    QTest::qWait(50);
    // The first call sees connections taken in during the wait, the second polls once more without
    // blocking.
    QVERIFY(!server.hasPendingConnections() && !server.waitForNewConnection(0));
    QVERIFY(!proxyServer.hasPendingConnections() && !proxyServer.waitForNewConnection(0));
}

// Creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestFetchJob)
#include "tst_fetchjob.moc"
