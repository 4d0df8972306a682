// kijun-cli check and list against sshd on loopback, straight and through tinyproxy: the
// stages and their exit codes, the proxy options and curl's environment variables, and a
// day's listing with an hour missing.
#include "CliRun.h"
#include "GsiSim.h"
#include "FreePort.h"
#include "SftpFixture.h"
#include "TestFolder.h"
#include "TinyproxyServer.h"

#include "sources/DataSources.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The folders of the test server, the dates passed to the program and the fixed names such as
// 0002105g all follow from this day, as does 2026-04-14, the day before it, which is used as a
// folder that does not exist. Change them together.
const QDate Day(2026, 4, 15); // GPS day 105
// Given both to the tunnelling proxy and, through KIJUN_PROXY_PASSWORD, to the child process, so
// the two agree. check() searches the output for it, so it has to be a word that would not turn up
// there by chance.
const QString ProxyPassword = QStringLiteral("Pr0xy-Himitsu");

} // namespace

// Runs the built kijun-cli as a child process and judges it by exit code and text. One SFTP server
// and two proxies, one that tunnels and one that refuses, are started in initTestCase() and shared
// by the tests. The refusing proxy acts as a detector: a run that ends at its refusal must have
// used it, and one that succeeds must have gone round it.
class TestCliCheck : public QObject
{
    Q_OBJECT

private:
    // The servers are held by pointer because they may be started only after the skip checks in
    // initTestCase(). cli() and account() read this one without a null check, so neither can be
    // called before it is made.
    std::unique_ptr<SftpFixture> m_sftp;
    std::unique_ptr<TinyproxyServer> m_proxy;
    std::unique_ptr<TinyproxyServer> m_refusing;
    QTemporaryDir m_home; // its trusted keys hold the server's after the first check
    TestFolder m_program;

    // Runs the program in an environment built in layers: the system's, less its proxy variables,
    // then the test's folders and passwords, then the caller's variables. An empty home means the
    // shared m_home, where the server's key is already trusted.
    CliRun cli(const QStringList &args, const QMap<QString, QString> &variables = {}, const QString &home = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A proxy set on the machine that runs the tests would be picked up by the child and
        // change the result of the connection stage, so these are dropped before a row sets its
        // own.
        for (const char *name :
            { "all_proxy", "ALL_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "http_proxy" })
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.isEmpty() ? m_home.path() : home);
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), m_program.path());
        env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), m_sftp->password());
        env.insert(QStringLiteral("KIJUN_PROXY_PASSWORD"), ProxyPassword);
        // Applied last so that a caller can replace a value set above. The wrong-password case
        // depends on this to override KIJUN_TEST_PASSWORD.
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            env.insert(it.key(), it.value());
        return CliRun::run(QStringLiteral(KIJUN_CLI_PATH), args, env);
    }

    // The source is at index 2, and checkFailures() overwrites it there. Further options are
    // appended by the callers, which leaves that index as it is.
    QStringList account(const QString &command) const
    {
        return { command, QStringLiteral("--source"), DataSources::Sftp401, QStringLiteral("--user"), m_sftp->user(),
            QStringLiteral("--password-env"), QStringLiteral("KIJUN_TEST_PASSWORD") };
    }

private Q_SLOTS:
    void initTestCase()
    {
        // QSKIP here skips the whole test class, so a machine without sshd or tinyproxy reports a
        // skip and not a row of failures.
        for (const QString &reason : { SshdServer::skipReason(), TinyproxyServer::skipReason() }) {
            if (!reason.isEmpty())
                QSKIP(qPrintable(reason));
        }
        // 0002 lacks 15:00 and 16:00 Japan time (hours g and h of GPS day 105).
        m_sftp = std::make_unique<SftpFixture>(
            SftpFixture::tree({ DataSources::Sftp401 }, { QStringLiteral("0001"), QStringLiteral("0002") }, { Day },
                { QStringLiteral("0002105g.26d.gz"), QStringLiteral("0002105h.26d.gz") }));
        QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
        // Has to come before the first cli() call: the program is pointed at m_program and takes
        // the loopback address of the source from the endpoints written there.
        m_sftp->writeEndpoints(m_program.path());
        m_proxy
            = std::make_unique<TinyproxyServer>(TinyproxyServer::Mode::Tunnels, QStringLiteral("kanri"), ProxyPassword);
        m_refusing = std::make_unique<TinyproxyServer>(TinyproxyServer::Mode::Refuses);
        QVERIFY(m_proxy->isReady() && m_refusing->isReady());

        // The key is confirmed once; the checks after this one find it trusted.
        const CliRun first = cli(account(QStringLiteral("check"))
            << QStringLiteral("--date") << Day.toString(Qt::ISODate) << QStringLiteral("--trust-host-key")
            << m_sftp->hostKeyFingerprint());
        // A failure here keeps the tests below from running. That is wanted, because they expect a
        // trusted key and would otherwise stop at stage 3.
        QVERIFY2(first.code == 0, qPrintable(first.out + first.err));
    }

    void cleanupTestCase()
    {
        // After a skip these pointers are still null, and resetting a null pointer does nothing.
        m_proxy.reset();
        m_refusing.reset();
        m_sftp.reset();
    }

    void check_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("environment"); // NAME=value, or empty
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("code");
        // The digit at its end is also the number of stage lines expected: "[NG] 2" stands for two
        // lines, the second of them failed. Rows that are refused before the stages leave it
        // empty, and check() then skips the stage checks.
        QTest::addColumn<QString>("lastLine"); // the start of the last stage line
        QTest::addColumn<QString>("says"); // a word the output holds

        const QString day = Day.toString(Qt::ISODate);
        // The URL carries the user but no password; the rows that need the password name its
        // variable with --proxy-password-env.
        const QString proxy = QStringLiteral("http://kanri@127.0.0.1:%1").arg(m_proxy->port());
        const QString refusing = m_refusing->url();
        QTest::newRow("every stage") << QStringList() << QString() << day << 0 << "[OK] 6"
                                     << "観測点 2 か所";
        QTest::newRow("through the proxy") << QStringList { QStringLiteral("--proxy"), proxy,
            QStringLiteral("--proxy-password-env"), QStringLiteral("KIJUN_PROXY_PASSWORD") }
                                           << QString() << day << 0 << "[OK] 6"
                                           << "プロキシ http://kanri@127.0.0.1";
        // cli() sets KIJUN_PROXY_PASSWORD for this row too, so the failure at stage 2 shows that
        // the variable is not read unless the option names it.
        QTest::newRow("proxy password missing")
            << QStringList { QStringLiteral("--proxy"), proxy } << QString() << day << 2 << "[NG] 2"
            << "プロキシ";
        QTest::newRow("proxy refuses") << QStringList { QStringLiteral("--proxy"), refusing } << QString() << day << 2
                                       << "[NG] 2"
                                       << "プロキシ";
        // The server can be reached directly, so a program that ignored the variable would reach
        // "[OK] 6". Stopping at stage 2 proves that the variable was taken.
        QTest::newRow("proxy from https_proxy")
            << QStringList() << QStringLiteral("https_proxy=%1").arg(refusing) << day << 2 << "[NG] 2"
            << "プロキシ";
        QTest::newRow("proxy from ALL_PROXY")
            << QStringList() << QStringLiteral("ALL_PROXY=%1").arg(refusing) << day << 2 << "[NG] 2"
            << "プロキシ";
        // check() splits this text at commas into two variables, so a value in this column cannot
        // itself hold a comma. Success shows that the refusing proxy was passed over for
        // 127.0.0.1.
        QTest::newRow("no_proxy exempts the server")
            << QStringList() << QStringLiteral("https_proxy=%1,no_proxy=127.0.0.1").arg(refusing) << day << 0
            << "[OK] 6"
            << "";
        QTest::newRow("--no-proxy goes straight")
            << QStringList { QStringLiteral("--no-proxy") } << QStringLiteral("all_proxy=%1").arg(refusing) << day << 0
            << "[OK] 6"
            << "";
        // The tree holds Day alone, so the folder of the day before is missing. Connection and
        // login succeed first, and the run ends with 1, where the rows about proxies and options
        // expect 2.
        QTest::newRow("missing folder") << QStringList() << QString() << QStringLiteral("2026-04-14") << 1 << "[NG] 5"
                                        << "公開";
        // The program must name the option to use instead, without repeating the password it was
        // given; the last check in check() covers the second half.
        QTest::newRow("password on the command line") << QStringList { QStringLiteral("--proxy"),
            QStringLiteral("http://kanri:%1@127.0.0.1:3128").arg(ProxyPassword) }
                                                      << QString() << day << 2 << ""
                                                      << "--proxy-password-env";
        QTest::newRow("date with a letter after it")
            << QStringList() << QString() << QStringLiteral("2026-04-15x") << 2 << ""
            << "2026-04-15x";
        // The date is worked out in Japan time, nine hours ahead of UTC. At 16:00 UTC on 14 April
        // it is already 01:00 on the 15th in Japan, so the row asks for the 16th.
        QTest::newRow("tomorrow in Japan")
            << QStringList() << QString()
            << QDateTime::currentDateTimeUtc().addSecs(9 * 3600).date().addDays(1).toString(Qt::ISODate) << 2 << ""
            << "まだ来ていない日";
        QTest::newRow("--proxy with --no-proxy")
            << QStringList { QStringLiteral("--proxy"), proxy, QStringLiteral("--no-proxy") } << QString() << day << 2
            << ""
            << "--no-proxy";
    }

    void check()
    {
        QFETCH(QStringList, extra);
        QFETCH(QString, environment);
        QFETCH(QString, date);
        QFETCH(int, code);
        QFETCH(QString, lastLine);
        QFETCH(QString, says);
        QMap<QString, QString> variables;
        // Splits at the first "=" and keeps the rest whole, so a value that contains "=" survives:
        // "a=b=c" gives the name a and the value b=c.
        for (const QString &pair : environment.split(u',', Qt::SkipEmptyParts))
            variables.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        const CliRun result
            = cli(account(QStringLiteral("check")) << QStringLiteral("--date") << date << extra, variables);
        const QString all = result.out + result.err;
        QVERIFY2(result.code == code, qPrintable(all));
        if (!lastLine.isEmpty()) {
            // Stage lines are taken from standard output alone and recognised by the mark at the
            // start of the line, so other text around them does not disturb the count.
            const QStringList stages
                = result.out.split(u'\n').filter(QRegularExpression(QStringLiteral("^\\[(OK|NG)\\]")));
            QVERIFY2(stages.last().startsWith(lastLine), qPrintable(all));
            // Together these two lines state that a check stops at its first failure: for "[NG] 5"
            // there must be five stage lines with one failure among them, and the line above has
            // shown that it is the last.
            QCOMPARE(stages.size(), lastLine.back().digitValue());
            QCOMPARE(stages.filter(QStringLiteral("[NG]")).size(), lastLine.startsWith(u"[NG]") ? 1 : 0);
        }
        QVERIFY2(all.contains(says), qPrintable(all));
        QVERIFY(!all.contains(m_sftp->password()));
        QVERIFY(!all.contains(ProxyPassword));
    }

    // The stages that need the user: a server never trusted, a closed port, a wrong password.
    void checkFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("says");
        // The text ends at the prefix because a data row holds fixed words here; checkFailures()
        // compares the whole fingerprint for this case.
        QTest::newRow("unknown host key") << "key" << 2 << "[NG] 3"
                                          << "--trust-host-key SHA256:";
        // A closed port gives exit code 1, while an unknown key and a wrong password, which the
        // user has to settle, give 2.
        QTest::newRow("closed port") << "port" << 1 << "[NG] 2"
                                     << "ファイアウォール";
        QTest::newRow("wrong password") << "password" << 2 << "[NG] 4"
                                        << "1 か月";
    }

    // One word selects the single thing that differs from a good check: the home folder, the port
    // or the password. The rest stays as in a run that succeeds, so the stage that fails can be
    // put down to that change.
    void checkFailures()
    {
        QFETCH(QString, failure);
        QFETCH(int, code);
        QFETCH(QString, lastLine);
        QFETCH(QString, says);
        QTemporaryDir freshHome;
        QStringList args = account(QStringLiteral("check")) << QStringLiteral("--date") << Day.toString(Qt::ISODate);
        QMap<QString, QString> variables;
        // The source is given as a URL template instead of a name. arg() fills in %1 and leaves
        // %Y, %n and the others alone, since it replaces only markers made of digits; the program
        // receives those as they are.
        if (failure == QLatin1String("port"))
            args[2]
                = QStringLiteral("sftp://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz").arg(FreePort::loopback());
        if (failure == QLatin1String("password"))
            variables.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), QStringLiteral("wrong-Pass1"));
        // The key case gets an empty home with no trusted keys. Using m_home would find the key
        // confirmed in initTestCase() and go past stage 3.
        const CliRun result = cli(args, variables, failure == QLatin1String("key") ? freshHome.path() : QString());
        const QString all = result.out + result.err;
        QVERIFY2(result.code == code, qPrintable(all));
        const QStringList stages = result.out.split(u'\n').filter(QRegularExpression(QStringLiteral("^\\[(OK|NG)\\]")));
        QVERIFY2(!stages.isEmpty() && stages.last().startsWith(lastLine), qPrintable(all));
        QVERIFY2(all.contains(says), qPrintable(all));
        QVERIFY(!all.contains(m_sftp->password()));
        if (failure == QLatin1String("key"))
            QVERIFY(all.contains(m_sftp->hostKeyFingerprint()));
    }

    // kijun-cli fetch through the proxy, and the proxy's refusal as exit code 2.
    void fetchThroughTheProxy()
    {
        QTemporaryDir out;
        // Kept const and copied for the first run, so that the second starts without the proxy
        // options and takes its proxy from HTTPS_PROXY alone.
        const QStringList fetch = account(QStringLiteral("fetch"))
            << QStringLiteral("--stations") << QStringLiteral("0001") << QStringLiteral("--date")
            << Day.toString(Qt::ISODate) << QStringLiteral("--window") << QStringLiteral("2") << QStringLiteral("--out")
            << out.path();
        CliRun result = cli(QStringList(fetch)
            << QStringLiteral("--proxy") << QStringLiteral("http://kanri@127.0.0.1:%1").arg(m_proxy->port())
            << QStringLiteral("--proxy-password-env") << QStringLiteral("KIJUN_PROXY_PASSWORD"));
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QVERIFY(result.err.contains(QStringLiteral("0001 観測データ [成功] 6/6")));
        QVERIFY(!result.err.contains(ProxyPassword));

        result = cli(fetch, { { QStringLiteral("HTTPS_PROXY"), m_refusing->url() } });
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains(QStringLiteral("プロキシ")), qPrintable(result.err));
    }

    void list()
    {
        const QString day = Day.toString(Qt::ISODate);
        // Window 0 is the whole day: 24 hours each.
        CliRun result = cli(account(QStringLiteral("list")) << QStringLiteral("--date") << day);
        QVERIFY2(result.code == 0, qPrintable(result.out + result.err));
        // Each line holds the station, the hours found out of those asked for, and the letters of
        // the missing ones. 0002 lacks g and h, so 24 - 2 = 22. Missing hours are a result here
        // and not an error: the exit code stays 0.
        QCOMPARE(result.out, QStringLiteral("0001\t24/24\n0002\t22/24\tgh\n"));

        // Window 1 (09:00～14:59 Japan time, GPS a…f) has all of 0002's; a station not in
        // the folder has none.
        result = cli(account(QStringLiteral("list"))
            << QStringLiteral("--date") << day << QStringLiteral("--window") << QStringLiteral("1")
            << QStringLiteral("--stations") << QStringLiteral("0002,0003"));
        QVERIFY2(result.code == 0, qPrintable(result.out + result.err));
        QCOMPARE(result.out, QStringLiteral("0002\t6/6\n0003\t0/6\tabcdef\n"));

        // Through the proxy, as the check goes.
        result = cli(account(QStringLiteral("list"))
            << QStringLiteral("--date") << day << QStringLiteral("--window") << QStringLiteral("2")
            << QStringLiteral("--proxy") << QStringLiteral("http://kanri@127.0.0.1:%1").arg(m_proxy->port())
            << QStringLiteral("--proxy-password-env") << QStringLiteral("KIJUN_PROXY_PASSWORD"));
        QVERIFY2(result.code == 0, qPrintable(result.out + result.err));
        // Both missing hours of 0002 fall in window 2, so four of its six are there. The same
        // numbers as on a direct connection would give show that the listing arrived whole through
        // the tunnel.
        QCOMPARE(result.out, QStringLiteral("0001\t6/6\n0002\t4/6\tgh\n"));

        result = cli(account(QStringLiteral("list"))
            << QStringLiteral("--date") << day << QStringLiteral("--proxy") << m_refusing->url());
        QCOMPARE(result.code, 2);
        QVERIFY(result.err.contains(QStringLiteral("プロキシ")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestCliCheck)
#include "tst_clicheck.moc"
