// kijun-cli fetch and sources as a script runs them, against the real sshd on loopback.
#include "SourceTree.h"
#include "SshdServer.h"
#include "TestFolder.h"

#include "sources/DataSources.h"
#include "sources/SourceSettings.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QDate Day(2026, 4, 15);

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestCliFetch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SshdServer> m_sshd;
    QTemporaryDir m_home;
    TestFolder m_program;

    Result cli(const QStringList &args, const QString &password = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), m_program.path());
        env.remove(QStringLiteral("KIJUN_TEST_PASSWORD"));
        if (!password.isEmpty())
            env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), password);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KIJUN_CLI_PATH), args);
        Result result;
        if (!process.waitForFinished(120000))
            return result;
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QStringList fetchArgs(const QString &out, int window = 2) const
    {
        return { QStringLiteral("fetch"), QStringLiteral("--source"), DataSources::Sftp401,
            QStringLiteral("--stations"), QStringLiteral("0001,0002"), QStringLiteral("--date"),
            Day.toString(Qt::ISODate), QStringLiteral("--window"), QString::number(window), QStringLiteral("--out"),
            out };
    }

    QStringList withAccount(QStringList args) const
    {
        return args << QStringLiteral("--user") << m_sshd->user() << QStringLiteral("--password-env")
                    << QStringLiteral("KIJUN_TEST_PASSWORD");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The password key of the stored account lives in the same per-user folder as the CLI's.
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        const QString reason = SshdServer::skipReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_sshd = std::make_unique<SshdServer>();
        QVERIFY2(m_sshd->isReady(), qPrintable(m_sshd->errorString()));
        GsiSim::SourceTreeOptions tree;
        tree.folder = m_sshd->root();
        tree.sources = { DataSources::Sftp401 };
        tree.stations = { QStringLiteral("0001"), QStringLiteral("0002") };
        tree.days = { Day };
        tree.missing = GsiSim::NamePatterns({ QStringLiteral("0002105g.26d.gz") });
        QString error;
        QVERIFY2(GsiSim::writeSourceTree(tree, &error) > 0, qPrintable(error));
        m_sshd->makeReadable();
        m_program.write(QStringLiteral("endpoints.ini"),
            QStringLiteral("[data_source]\nhost=127.0.0.1:%1\n").arg(m_sshd->port()).toUtf8());
    }

    // The first run stops at the unknown key and prints it; with the key confirmed it
    // fetches every hour, and later runs remember the key.
    void hostKeyThenEveryHour()
    {
        QTemporaryDir out;
        Result result = cli(withAccount(fetchArgs(out.path(), 1)), m_sshd->password());
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains(m_sshd->hostKeyFingerprint()), qPrintable(result.err));
        QVERIFY(QDir(out.path()).isEmpty());

        result = cli(
            withAccount(fetchArgs(out.path(), 1)) << QStringLiteral("--trust-host-key") << m_sshd->hostKeyFingerprint(),
            m_sshd->password());
        QCOMPARE(result.code, 0);
        QCOMPARE(result.out.count(QStringLiteral("成功\t")), 24);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 24);
        QVERIFY(result.err.contains(QStringLiteral("0001 o [成功] 6/6")));
        QVERIFY(!result.out.contains(m_sshd->password()) && !result.err.contains(m_sshd->password()));

        result = cli(withAccount(fetchArgs(out.path(), 1)), m_sshd->password());
        QCOMPARE(result.code, 0);
    }

    void storedAccountAndMissingHour()
    {
        SourceSettings::save(
            m_program.path(), { DataSources::Sftp401, {}, {} }, { m_sshd->user(), m_sshd->password() });
        QTemporaryDir out;
        const Result result
            = cli(fetchArgs(out.path(), 2) << QStringLiteral("--trust-host-key") << m_sshd->hostKeyFingerprint());
        QFile::remove(m_program.file(SourceSettings::FileName));
        QCOMPARE(result.code, 1);
        QVERIFY2(result.out.contains(QStringLiteral("なし\tsftp://127.0.0.1:%1/data/GRJE_4.01/2026/105/0002105g.26d.gz")
                                         .arg(m_sshd->port())),
            qPrintable(result.out));
        QVERIFY(result.err.contains(QStringLiteral("0002 o [一部] 5/6 (15時なし)")));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 23);
    }

    void wrongPassword()
    {
        QTemporaryDir out;
        const Result result = cli(
            withAccount(fetchArgs(out.path())) << QStringLiteral("--trust-host-key") << m_sshd->hostKeyFingerprint(),
            QStringLiteral("wrong"));
        QCOMPARE(result.code, 2);
        QVERIFY(result.err.contains(QStringLiteral("パスワード")));
        QVERIFY(QDir(out.path()).isEmpty());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named"); // what the message must name
        const QStringList base { QStringLiteral("fetch"), QStringLiteral("--source"), DataSources::Sftp211,
            QStringLiteral("--stations"), QStringLiteral("0001"), QStringLiteral("--date"),
            QStringLiteral("2026-04-15"), QStringLiteral("--window"), QStringLiteral("0"), QStringLiteral("--out"),
            QStringLiteral("/tmp/kijun-cli-x") };
        const auto with = [&base](int index, const QString &value) {
            QStringList args = base;
            args[index] = value;
            return args;
        };
        QTest::newRow("no --out") << base.mid(0, 9) << QStringLiteral("--out");
        const auto plus = [&base](const QStringList &extra) { return base + extra; };
        QTest::newRow("password on the command line")
            << plus({ QStringLiteral("--password"), QStringLiteral("x") }) << QStringLiteral("--password-env");
        QTest::newRow("window 9") << with(8, QStringLiteral("9")) << QStringLiteral("--window");
        QTest::newRow("bad date") << with(6, QStringLiteral("2026-02-30")) << QStringLiteral("2026-02-30");
        QTest::newRow("unknown source") << with(2, QStringLiteral("gsi-ftp")) << QStringLiteral("gsi-ftp");
        QTest::newRow("station id with a path") << with(4, QStringLiteral("../x")) << QStringLiteral("../x");
        QTest::newRow("no account") << base << QStringLiteral("アカウント");
        QTest::newRow("password variable unset") << plus({ QStringLiteral("--user"), QStringLiteral("u"),
            QStringLiteral("--password-env"), QStringLiteral("KIJUN_NOT_SET") })
                                                 << QStringLiteral("KIJUN_NOT_SET");
        QTest::newRow("malformed key") << plus({ QStringLiteral("--trust-host-key"), QStringLiteral("MD5:12:34") })
                                       << QStringLiteral("MD5:12:34");
        QTest::newRow("unknown option") << plus({ QStringLiteral("--fast"), QStringLiteral("1") })
                                        << QStringLiteral("--fast");
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        const Result result = cli(args);
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains(named), qPrintable(result.err));
        QVERIFY(!result.err.trimmed().isEmpty());
        QVERIFY(result.out.isEmpty());
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/kijun-cli-x")));
    }

    void helpAndSources()
    {
        Result result = cli({ QStringLiteral("fetch"), QStringLiteral("--help") });
        QCOMPARE(result.code, 0);
        QVERIFY(result.out.contains(QStringLiteral("--password-env")));
        QVERIFY(result.out.contains(QStringLiteral("終了コード")));
        result = cli({ QStringLiteral("sources") });
        QCOMPARE(result.code, 0);
        for (const QString &name : DataSources::builtInNames())
            QVERIFY2(result.out.contains(name + QStringLiteral("  ")), qPrintable(name));
        QVERIFY(result.out.contains(
            QStringLiteral("sftp://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz").arg(m_sshd->port())));
    }
};

QTEST_GUILESS_MAIN(TestCliFetch)
#include "tst_clifetch.moc"
