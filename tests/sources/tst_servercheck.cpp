// The connection test and the day-folder listing against the real sshd on loopback, straight
// and through tinyproxy: each stage reports in order, a failing stage is named with what to
// do, the fault decides the exit code, and no password shows anywhere.
#include "sources/DataSources.h"
#include "sources/ServerCheck.h"

#include "FreePort.h"
#include "SshdServer.h"
#include "TinyproxyServer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Day 350 counts up from December 1, which is day 335 of a common year. initTestCase() writes the
// folder 2026/350 out by hand, so the date and that path have to change together.
const QDate Day(2026, 12, 16); // GPS day 350
// The password tinyproxy is set up to ask for. test() also searches the reports for it in rows
// without a proxy, so it must not be a string that ordinary report text could contain.
const QString ProxyPassword = QStringLiteral("Pr0xy-Himitsu");

// What one check signalled, collected by run() in order of arrival and compared by the tests after
// the check has ended.
struct Outcome
{
    QList<ServerCheck::StageReport> stages;
    ServerCheck::Fault fault = ServerCheck::Fault::None;
    // The flag is the signal's own "missing": true for a day the server does not have.
    QList<QPair<DayFolder, bool>> days;
    QStringList questions;
};

} // namespace

// One sshd serves the whole class, while each test makes its own ServerCheck. Whatever is counted
// on the server therefore adds up over the tests and has to be compared as a difference.
class TestServerCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void test_data();
    void test();
    void hostKeyQuestion();
    void listing();

private:
    DataSource source(quint16 port) const;
    Outcome run(ServerCheck &check, const std::function<void()> &start);

    // Stays null when initTestCase() skips; cleanupTestCase() then resets an empty pointer, which
    // does nothing.
    std::unique_ptr<SshdServer> m_sshd;
};

void TestServerCheck::initTestCase()
{
    // A skip in initTestCase() skips the test functions too, so they can use m_sshd without a null
    // check.
    if (const QString reason = SshdServer::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    m_sshd = std::make_unique<SshdServer>();
    QVERIFY2(m_sshd->isReady(), qPrintable(m_sshd->errorString()));
    // Day 350 with two stations, the second without its evening hours; day 349 is missing.
    const QString folder = m_sshd->root() + QStringLiteral("/data/GRJE_4.01/2026/350");
    QVERIFY(QDir().mkpath(folder));
    for (const QString &station : { QStringLiteral("0001"), QStringLiteral("0350") }) {
        // The letters a to x stand for the 24 hours of a GPS day. Station 0001 gets 24 files and
        // 0350 stops after p with 16: the 2 stations and 40 files that test() looks for in the
        // last report.
        for (char hour = 'a'; hour <= 'x'; ++hour) {
            if (station == QLatin1String("0350") && hour > 'p')
                continue;
            // Gives names such as 0001350a.26d.gz, the form source() asks for. Opening for writing
            // creates the file and nothing is put in it, so these tests can rest on names and
            // counts but not on contents.
            QFile file(folder + u'/' + station + QStringLiteral("350") + QLatin1Char(hour) + QStringLiteral(".26d.gz"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    m_sshd->makeReadable();
}

void TestServerCheck::cleanupTestCase() { m_sshd.reset(); }

DataSource TestServerCheck::source(quint16 port) const
{
    // arg() replaces %1 and leaves the letter tokens for DataSources. For Day, station 0001 and
    // hour a the address ends in /2026/350/0001350a.26d.gz.
    return DataSources::custom(QStringLiteral("sftp://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz").arg(port), {});
}

Outcome TestServerCheck::run(ServerCheck &check, const std::function<void()> &start)
{
    // The start comes in as a function so that the connections below exist before the check can
    // emit anything. The caller picks a test or a listing; the collecting is the same for both.
    Outcome outcome;
    // Context of the connections below, whose lambdas write into the local outcome. The check
    // outlives this function; when the guard goes, the connections go with it, and a late signal
    // cannot reach an outcome that no longer exists.
    QObject guard;
    connect(&check, &ServerCheck::stageFinished, &guard,
        [&](const ServerCheck::StageReport &report) { outcome.stages << report; });
    connect(&check, &ServerCheck::dayListed, &guard, [&](const DayFolder &folder, bool missing) {
        outcome.days.append({ folder, missing });
    });
    connect(&check, &ServerCheck::hostKeyQuestion, &guard, [&](const QString &, const QString &fingerprint) {
        outcome.questions << fingerprint;
        // The answer is a fixed no, given from inside the signal, so a check with an unknown key
        // ends here without anyone to ask.
        check.answerHostKey(false);
    });
    QSignalSpy finished(&check, &ServerCheck::finished);
    start();
    // wait() runs the event loop for at most 60 seconds. A timeout only warns: what was collected
    // so far is returned and left to the caller's comparisons.
    if (!finished.wait(60000))
        qWarning("the check did not end");
    outcome.fault = check.fault();
    return outcome;
}

void TestServerCheck::test_data()
{
    QTest::addColumn<QString>("proxy"); // "", "open", "auth", "auth-wrong", "refuses"
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("key"); // "trusted", "changed", "unknown"
    QTest::addColumn<QString>("password"); // "" = the right one
    QTest::addColumn<QDate>("day");
    // Also sets how many reports are expected, as the check stops at the failing stage: 3 means
    // two passed reports and then a failed one.
    QTest::addColumn<int>("failedStage"); // 0: all six passed
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("advice"); // a word the failed stage's advice holds

    QTest::newRow("all stages pass") << "" << false << "trusted"
                                     << "" << Day << 0 << 0 << "";
    QTest::newRow("through the proxy with its account") << "auth" << false << "trusted"
                                                        << "" << Day << 0 << 0 << "";
    QTest::newRow("closed port") << "" << true << "trusted"
                                 << "" << Day << 2 << 1 << "ファイアウォール";
    // With a proxy in between, stage 1 still passes and the tunnel fails in stage 2. The exit code
    // is 2, where a closed port without a proxy gives 1.
    QTest::newRow("proxy refuses the tunnel") << "refuses" << false << "trusted"
                                              << "" << Day << 2 << 2 << "プロキシ";
    QTest::newRow("proxy password wrong") << "auth-wrong" << false << "trusted"
                                          << "" << Day << 2 << 2 << "プロキシ";
    // Fails because run() answers the question with no. The report has to show the server's
    // fingerprint, which test() checks for this row.
    QTest::newRow("unknown host key") << "" << false << "unknown"
                                      << "" << Day << 3 << 2 << "指紋";
    QTest::newRow("changed host key") << "" << false << "changed"
                                      << "" << Day << 3 << 2 << "なりすまし";
    QTest::newRow("wrong password") << "" << false << "trusted"
                                    << "wrong-Pass1" << Day << 4 << 2 << "1 か月";
    // December 15 is day 349, for which initTestCase() makes no folder. Login has passed by then,
    // so the failure falls on stage 5.
    QTest::newRow("missing folder") << "" << false << "trusted"
                                    << "" << QDate(2026, 12, 15) << 5 << 1 << "公開";
}

void TestServerCheck::test()
{
    QFETCH(QString, proxy);
    QFETCH(bool, closedPort);
    QFETCH(QString, key);
    QFETCH(QString, password);
    QFETCH(QDate, day);
    QFETCH(int, failedStage);
    QFETCH(int, exitCode);
    QFETCH(QString, advice);

    // Declared outside the if block so that the proxy keeps running until the check is over.
    std::unique_ptr<TinyproxyServer> tinyproxy;
    ServerAccess access = ServerAccess::of(source(closedPort ? FreePort::loopback() : m_sshd->port()));
    access.user = m_sshd->user();
    access.password = password.isEmpty() ? m_sshd->password() : password;
    access.timeoutSeconds = 15;
    if (!proxy.isEmpty()) {
        if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        // True for "auth" and "auth-wrong" alike: both rows get a proxy that wants an account, and
        // they differ only in the password sent to it below.
        const bool auth = proxy.startsWith(QLatin1String("auth"));
        tinyproxy = std::make_unique<TinyproxyServer>(
            proxy == QLatin1String("refuses") ? TinyproxyServer::Mode::Refuses : TinyproxyServer::Mode::Tunnels,
            auth ? QStringLiteral("kanri") : QString(), ProxyPassword);
        QVERIFY2(tinyproxy->isReady(), qPrintable(tinyproxy->errorString()));
        access.proxy = Proxy::parse(tinyproxy->url());
        if (auth) {
            access.proxy->user = QStringLiteral("kanri");
            access.proxy->password = proxy == QLatin1String("auth") ? ProxyPassword : QStringLiteral("wrong-Proxy");
        }
    }

    ServerCheck check;
    const QString fingerprint = m_sshd->hostKeyFingerprint();
    // Plays the store of known keys. In the "trusted" rows a key other than the sshd's own would
    // come out as changed, so those rows also prove that the right fingerprint is passed in.
    check.setHostKeyCheck([&](const QString &, const QString &shown, QString *trusted) {
        if (key == QLatin1String("trusted"))
            return shown == fingerprint ? ServerCheck::KeyVerdict::Trusted : ServerCheck::KeyVerdict::Changed;
        if (key == QLatin1String("changed")) {
            *trusted = QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
            return ServerCheck::KeyVerdict::Changed;
        }
        return ServerCheck::KeyVerdict::Unknown;
    });
    // The source is built from access.port, not from a second call for a free port, which could
    // give another number: the account and the source must name the same server.
    const Outcome outcome = run(check, [&] { QVERIFY(check.startTest(access, source(access.port), day)); });

    const int expectedStages = failedStage == 0 ? 6 : failedStage;
    QCOMPARE(outcome.stages.size(), expectedStages);
    for (int i = 0; i < outcome.stages.size(); ++i) {
        const ServerCheck::StageReport &report = outcome.stages.at(i);
        // Stage numbers start at 1 and list indexes at 0. With failedStage 3, indexes 0 and 1 must
        // have passed and index 2 must not; with 0 no index matches, so all must have passed.
        QCOMPARE(int(report.stage), i + 1);
        QVERIFY2(report.passed == (i + 1 != failedStage), qPrintable(report.text + u' ' + report.advice));
        QVERIFY(!report.text.isEmpty());
        // The three are looked for in each row, whether or not the row uses them, and in passed
        // reports as well as failed ones.
        for (const QString &secret : { access.password, ProxyPassword, QStringLiteral("wrong-Proxy") }) {
            QVERIFY2(!report.text.contains(secret) && !report.advice.contains(secret), qPrintable(report.text));
        }
    }
    QCOMPARE(ServerCheck::exitCode(outcome.fault), exitCode);
    if (failedStage == 0) {
        QCOMPARE(outcome.fault, ServerCheck::Fault::None);
        QVERIFY2(outcome.stages.last().text.contains(QStringLiteral("観測点 2 か所")),
            qPrintable(outcome.stages.last().text));
        QVERIFY(outcome.stages.last().text.contains(QStringLiteral("40 個")));
        if (!proxy.isEmpty())
            QVERIFY(outcome.stages.at(1).text.contains(QStringLiteral("プロキシ")));
        // No stage failed, so there is no advice to look at; the "" in the advice column of these
        // rows is not used.
        return;
    }
    const ServerCheck::StageReport &failed = outcome.stages.last();
    QVERIFY2(failed.advice.contains(advice), qPrintable(failed.text + u'\n' + failed.advice));
    if (key == QLatin1String("unknown"))
        QVERIFY(failed.text.contains(fingerprint));
    if (failedStage == 2 && !proxy.isEmpty())
        QVERIFY(failed.text.contains(QStringLiteral("プロキシ")));
}

// A key not trusted yet is put to the question; a "no" ends the check before the login.
void TestServerCheck::hostKeyQuestion()
{
    ServerCheck check;
    check.setHostKeyCheck([](const QString &, const QString &, QString *) { return ServerCheck::KeyVerdict::Unknown; });
    ServerAccess access = ServerAccess::of(source(m_sshd->port()));
    access.user = m_sshd->user();
    access.password = m_sshd->password();
    // Earlier tests have logged in to the same sshd, so only the difference tells whether this
    // check got as far as a login.
    const int loginsBefore = m_sshd->acceptedLogins();
    const Outcome outcome = run(check, [&] { QVERIFY(check.startTest(access, source(access.port), Day)); });
    // Comparing the whole list also proves that the question came exactly once.
    QCOMPARE(outcome.questions, QStringList { m_sshd->hostKeyFingerprint() });
    QCOMPARE(outcome.fault, ServerCheck::Fault::HostKey);
    QCOMPARE(m_sshd->acceptedLogins(), loginsBefore);
}

// A listing reports nothing while it goes through, then each day folder once; a day not on
// the server is told apart from a failure.
void TestServerCheck::listing()
{
    ServerCheck check;
    const QString fingerprint = m_sshd->hostKeyFingerprint();
    check.setHostKeyCheck([&](const QString &, const QString &shown, QString *) {
        return shown == fingerprint ? ServerCheck::KeyVerdict::Trusted : ServerCheck::KeyVerdict::Changed;
    });
    ServerAccess access = ServerAccess::of(source(m_sshd->port()));
    access.user = m_sshd->user();
    access.password = m_sshd->password();
    const Outcome outcome = run(check, [&] {
        // The second day is day 349, which has no folder. The results are expected in the order
        // the days are given here, not in date order.
        QVERIFY(check.startListing(access, source(access.port), { Day, Day.addDays(-1) }));
    });
    QCOMPARE(outcome.fault, ServerCheck::Fault::None);
    QVERIFY(outcome.stages.isEmpty());
    QCOMPARE(outcome.days.size(), 2);
    const DayFolder &folder = outcome.days.at(0).first;
    QVERIFY(!outcome.days.at(0).second);
    QCOMPARE(folder.gpsDay(), Day);
    // p is the last hour made for station 0350 and q the first one left out, so the two lines pin
    // the edge from both sides.
    QVERIFY(folder.has(QStringLiteral("0350"), QStringLiteral("o"), u'p'));
    QVERIFY(!folder.has(QStringLiteral("0350"), QStringLiteral("o"), u'q'));
    QVERIFY(outcome.days.at(1).second);
}

QTEST_GUILESS_MAIN(TestServerCheck)
#include "tst_servercheck.moc"
