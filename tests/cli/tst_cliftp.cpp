// kijun-cli check, list and fetch for a source on an FTP server: Debian's vsftpd on loopback
// serving the tree gsi-sim writes, with hours missing. The listing names the missing hours,
// the run asks only for the files that are there, and each command logs in once.
#include "CliRun.h"
#include "FtpServer.h"
#include "SourceTree.h"
#include "TestFolder.h"
#include "TinyproxyServer.h"

#include "sources/DataSources.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QDate Day(2026, 4, 15); // GPS day 105

} // namespace

class TestCliFtp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FtpServer> m_ftp;
    QTemporaryDir m_home;
    QTemporaryDir m_save;
    TestFolder m_program;

    CliRun cli(const QStringList &args, const QString &password = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "all_proxy", "ALL_PROXY", "ftp_proxy", "FTP_PROXY", "no_proxy", "NO_PROXY" })
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), m_program.path());
        env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), password.isEmpty() ? m_ftp->password() : password);
        return CliRun::run(QStringLiteral(KIJUN_CLI_PATH), args, env);
    }

    // The hourly observation files of the 4.01 tree, reached by FTP.
    QStringList account(const QString &command) const
    {
        return { command, QStringLiteral("--source"),
            QStringLiteral("ftp://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz").arg(m_ftp->port()),
            QStringLiteral("--user"), m_ftp->user(), QStringLiteral("--password-env"),
            QStringLiteral("KIJUN_TEST_PASSWORD") };
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = FtpServer::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_ftp = std::make_unique<FtpServer>();
        QVERIFY2(m_ftp->isReady(), qPrintable(m_ftp->errorString()));
        GsiSim::SourceTreeOptions tree;
        tree.folder = m_ftp->root();
        tree.sources = { DataSources::Sftp401 };
        tree.stations = { QStringLiteral("0001"), QStringLiteral("0002") };
        tree.days = { Day, Day.addDays(1) };
        // 0002 lacks 15:00 and 16:00 Japan time (hours g and h of GPS day 105).
        tree.missing = GsiSim::NamePatterns({ QStringLiteral("0002105g.26d.gz"), QStringLiteral("0002105h.26d.gz") });
        QString error;
        QVERIFY2(GsiSim::writeSourceTree(tree, &error) > 0, qPrintable(error));
        m_ftp->makeReadable();
    }

    void cleanupTestCase() { m_ftp.reset(); }

    void check_data()
    {
        QTest::addColumn<QString>("password"); // empty: the right one
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastLine"); // how the last stage line starts

        QTest::newRow("all stages") << QString() << Day << 0 << "[OK] 6 ";
        QTest::newRow("wrong password") << "wrong-Pass1" << Day << 2 << "[NG] 4 ログイン";
        QTest::newRow("missing folder") << QString() << Day.addDays(-1) << 1 << "[NG] 5 日のフォルダー";
    }

    void check()
    {
        QFETCH(QString, password);
        QFETCH(QDate, date);
        QFETCH(int, code);
        QFETCH(QString, lastLine);
        const CliRun result
            = cli(account(QStringLiteral("check")) << QStringLiteral("--date") << date.toString(Qt::ISODate), password);
        QVERIFY2(result.code == code, qPrintable(result.out + result.err));
        QStringList stages;
        for (const QString &line : result.out.split(u'\n')) {
            if (line.startsWith(u'['))
                stages << line;
        }
        QVERIFY2(stages.last().startsWith(lastLine), qPrintable(result.out));
        // FTP has no host key: the stage says it does not apply, in words, and passes on.
        QVERIFY2(stages.at(2).startsWith(QStringLiteral("[--] 3 ホスト鍵: 対象外")), qPrintable(result.out));
        QVERIFY(!result.out.contains(m_ftp->password()) && !result.err.contains(m_ftp->password()));
        if (code == 0)
            QVERIFY2(
                stages.last().contains(QStringLiteral("観測点 2 か所、1 時間ファイル 46 個")), qPrintable(result.out));
        if (code == 1)
            QVERIFY2(result.out.contains(QStringLiteral("がサーバーにありません")), qPrintable(result.out));
    }

    void list()
    {
        const int logins = m_ftp->acceptedLogins();
        // Window 8 crosses into the next GPS day: two folders, one login.
        CliRun result = cli(account(QStringLiteral("list")) << QStringLiteral("--date") << Day.toString(Qt::ISODate)
                                                            << QStringLiteral("--window") << QStringLiteral("8"));
        QVERIFY2(result.code == 0, qPrintable(result.out + result.err));
        QCOMPARE(result.out, QStringLiteral("0001\t6/6\n0002\t6/6\n"));
        QCOMPARE(m_ftp->acceptedLogins(), logins + 1);

        result = cli(account(QStringLiteral("list")) << QStringLiteral("--date") << Day.toString(Qt::ISODate));
        QVERIFY2(result.code == 0, qPrintable(result.out + result.err));
        QCOMPARE(result.out, QStringLiteral("0001\t24/24\n0002\t22/24\tgh\n"));
    }

    // Through the office's proxy the control and the data connections go through its CONNECT
    // tunnel; a proxy that refuses is the proxy's fault (exit 2).
    void throughTheProxy()
    {
        if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        TinyproxyServer proxy;
        TinyproxyServer refusing(TinyproxyServer::Mode::Refuses);
        QVERIFY2(proxy.isReady() && refusing.isReady(), qPrintable(proxy.errorString() + refusing.errorString()));
        CliRun result = cli(account(QStringLiteral("list"))
            << QStringLiteral("--date") << Day.toString(Qt::ISODate) << QStringLiteral("--window")
            << QStringLiteral("2") << QStringLiteral("--proxy") << proxy.url());
        QVERIFY2(result.code == 0, qPrintable(result.out + result.err));
        QCOMPARE(result.out, QStringLiteral("0001\t6/6\n0002\t4/6\tgh\n"));
        QVERIFY2(proxy.log().contains(QByteArray("CONNECT 127.0.0.1:").append(QByteArray::number(m_ftp->port()))),
            proxy.log().constData());

        result = cli(account(QStringLiteral("check"))
            << QStringLiteral("--date") << Day.toString(Qt::ISODate) << QStringLiteral("--proxy") << refusing.url());
        QVERIFY2(result.code == 2, qPrintable(result.out + result.err));
        QVERIFY2(result.out.contains(QStringLiteral("[NG] 2 接続: プロキシ")), qPrintable(result.out));
    }

    // An FTPS server whose certificate nobody vouches for (self-signed) is not logged in to:
    // the stage of the host key stops the check as it would stop an unknown SSH key.
    void ftpsCertificateNotTrusted()
    {
        FtpServer::Options options;
        options.implicitTls = true;
        FtpServer ftps(options);
        QVERIFY2(ftps.isReady(), qPrintable(ftps.errorString()));
        const CliRun result = cli({ QStringLiteral("check"), QStringLiteral("--source"),
            QStringLiteral("ftps://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz").arg(ftps.port()),
            QStringLiteral("--user"), ftps.user(), QStringLiteral("--password-env"),
            QStringLiteral("KIJUN_TEST_PASSWORD"), QStringLiteral("--date"), Day.toString(Qt::ISODate) });
        QVERIFY2(result.code == 2, qPrintable(result.out + result.err));
        QVERIFY2(
            result.out.contains(
                QStringLiteral("[NG] 3 ホスト鍵: サーバー 127.0.0.1:%1 の証明書を確かめられません").arg(ftps.port())),
            qPrintable(result.out));
        QVERIFY2(!ftps.commands().join(u' ').contains(QLatin1String("PASS")), qPrintable(ftps.commands().join(u' ')));
        QCOMPARE(ftps.acceptedLogins(), 0);
    }

    // A run asks only for what the listing names and logs the rest as not on the server.
    void fetch()
    {
        const CliRun result = cli(account(QStringLiteral("fetch"))
            << QStringLiteral("--date") << Day.toString(Qt::ISODate) << QStringLiteral("--window")
            << QStringLiteral("2") << QStringLiteral("--stations") << QStringLiteral("0002") << QStringLiteral("--out")
            << m_save.path());
        QVERIFY2(result.err.contains(QStringLiteral("0002 観測データ [一部] 4/6 (15時・16時はサーバーになし)")),
            qPrintable(result.out + result.err));
        QVERIFY(!result.err.contains(m_ftp->password()));
        QStringList retrieved;
        for (const QString &command : m_ftp->commands()) {
            if (command.startsWith(QLatin1String("RETR ")))
                retrieved << command.mid(5);
        }
        QVERIFY2(retrieved.contains(QStringLiteral("0002105i.26d.gz")), qPrintable(retrieved.join(u' ')));
        QVERIFY2(!retrieved.contains(QStringLiteral("0002105g.26d.gz")), qPrintable(retrieved.join(u' ')));
        QVERIFY(!retrieved.contains(QStringLiteral("0002105h.26d.gz")));
        QVERIFY(QFileInfo::exists(m_save.filePath(QStringLiteral("00021052.26o"))));
    }
};

QTEST_GUILESS_MAIN(TestCliFtp)
#include "tst_cliftp.moc"
