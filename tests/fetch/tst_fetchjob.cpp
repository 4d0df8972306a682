// The one fetch job: the stored settings reach the run whichever face starts it, and what
// the caller overrides wins over them.
#include "fetch/FetchJob.h"

#include "core/Error.h"
#include "sources/SourceSettings.h"

#include "FreePort.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FetchJob::Overrides)

class TestFetchJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsAndOverridesReachTheRun_data();
    void settingsAndOverridesReachTheRun();
    void refusedBeforeAnythingStarts();
};

void TestFetchJob::settingsAndOverridesReachTheRun_data()
{
    QTest::addColumn<FetchJob::Overrides>("overrides");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<bool>("refetch");
    QTest::addColumn<WindowFiles::Format>("format");
    QTest::addColumn<QString>("user");

    QTest::newRow("as stored") << FetchJob::Overrides() << 3 << false << WindowFiles::Format::Rinex3 << u"stored"_s;
    FetchJob::Overrides overrides;
    overrides.parallel = 1;
    overrides.refetch = true;
    overrides.format = WindowFiles::Format::Rinex2;
    overrides.user = u"other"_s;
    overrides.password = u"pw"_s;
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
    QTEST(run->parallel(), "parallel");
    QTEST(run->refetch(), "refetch");
    QTEST(run->windowFormat(), "format");
    QTEST(FetchJob::account(program.path(), overrides).user, "user");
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
    for (const DownloadRequest &request : { DownloadRequest::fixed({}, day, 0, program.file(u"GPS"_s), empty),
             DownloadRequest::fixed(
                 {}, day, 0, program.file(u"GPS"_s), *DataSources::builtIn(DataSources::Classic), day.addDays(-1)) }) {
        QVERIFY_THROWS_EXCEPTION(Error, job.start([&request] { return request; }));
        QVERIFY(!job.isRunning());
    }
}

QTEST_GUILESS_MAIN(TestFetchJob)
#include "tst_fetchjob.moc"
