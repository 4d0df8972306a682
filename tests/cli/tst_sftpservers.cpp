// kijun-cli fetch against Debian's real sshd set up as a hardened server may be: only an RSA
// key, one modern cipher, encrypt-then-MAC, a hardening set of algorithms, a PAM login by
// keyboard-interactive, an ECDSA key; and as an old one: an RSA key signed with SHA-1 only.
// Every one serves a window that is fetched and joined (the SHA-1 one with a warning in the
// run's log and in kijun-cli check); a server offering nothing this program speaks stops
// the run once, naming what it offered.
#include "CliRun.h"
#include "SftpFixture.h"
#include "TestFolder.h"

#include "sources/DataSources.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Day 105 of the year (31 + 28 + 31 + 15), which is the 105 in the names of the joined files.
const QDate Day(2026, 4, 15);

} // namespace

class TestSftpServers : public QObject
{
    Q_OBJECT

private:
    // Stands in for the user's configuration folder, so that settings of the machine running the
    // tests play no part.
    QTemporaryDir m_home;

    // One station's window 1 from a server set up with these options; with check, kijun-cli
    // check of the same server afterwards.
    CliRun fetch(const SshdServer::Options &options, QString *fingerprint, QString *error, CliRun *check = nullptr)
    {
        SftpFixture sftp(SftpFixture::tree({ DataSources::Sftp401 }, { QStringLiteral("0001") }, { Day }), options);
        if (!sftp.isReady()) {
            *error = sftp.errorString();
            return {};
        }
        *fingerprint = sftp.hostKeyFingerprint();
        TestFolder program;
        sftp.writeEndpoints(program.path());
        m_out = std::make_unique<QTemporaryDir>();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), program.path());
        env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), sftp.password());
        const CliRun result = CliRun::run(QStringLiteral(KIJUN_CLI_PATH),
            { QStringLiteral("fetch"), QStringLiteral("--source"), DataSources::Sftp401, QStringLiteral("--stations"),
                QStringLiteral("0001"), QStringLiteral("--date"), Day.toString(Qt::ISODate), QStringLiteral("--window"),
                QStringLiteral("1"), QStringLiteral("--out"), m_out->path(), QStringLiteral("--user"), sftp.user(),
                QStringLiteral("--password-env"), QStringLiteral("KIJUN_TEST_PASSWORD"),
                QStringLiteral("--trust-host-key"), sftp.hostKeyFingerprint() },
            env);
        if (check)
            *check = CliRun::run(QStringLiteral(KIJUN_CLI_PATH),
                { QStringLiteral("check"), QStringLiteral("--source"), DataSources::Sftp401, QStringLiteral("--date"),
                    Day.toString(Qt::ISODate), QStringLiteral("--user"), sftp.user(), QStringLiteral("--password-env"),
                    QStringLiteral("KIJUN_TEST_PASSWORD") },
                env);
        return result;
    }

    // Null until fetch() has a running server and a written tree, so the tests check the error
    // text before they use it.
    std::unique_ptr<QTemporaryDir> m_out;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, so no row tries to start a server that
        // cannot run here.
        const QString reason = SshdServer::skipReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
    }

    void serverConfigurations_data()
    {
        QTest::addColumn<QStringList>("hostKeys");
        QTest::addColumn<QStringList>("config");
        QTest::addColumn<bool>("sha1"); // the key is signed with SHA-1: a warning
        const QStringList rsa { QStringLiteral("rsa") };
        const QStringList ed25519 { QStringLiteral("ed25519") };
        QTest::newRow("only an RSA host key (rsa-sha2 signatures)") << rsa << QStringList() << false;
        QTest::newRow("chacha20-poly1305 only")
            << ed25519 << QStringList { QStringLiteral("Ciphers chacha20-poly1305@openssh.com") } << false;
        QTest::newRow("aes256-gcm only") << ed25519 << QStringList { QStringLiteral("Ciphers aes256-gcm@openssh.com") }
                                         << false;
        QTest::newRow("aes256-ctr with an encrypt-then-MAC")
            << ed25519
            << QStringList { QStringLiteral("Ciphers aes256-ctr"),
                   QStringLiteral("MACs hmac-sha2-256-etm@openssh.com") }
            << false;
        QTest::newRow("a hardening set with an RSA key")
            << rsa
            << QStringList { QStringLiteral("KexAlgorithms sntrup761x25519-sha512@openssh.com,curve25519-sha256,"
                                            "diffie-hellman-group16-sha512"),
                   QStringLiteral("Ciphers chacha20-poly1305@openssh.com,aes256-gcm@openssh.com"),
                   QStringLiteral("MACs hmac-sha2-512-etm@openssh.com"),
                   QStringLiteral("HostKeyAlgorithms rsa-sha2-512,rsa-sha2-256") }
            << false;
        QTest::newRow("keyboard-interactive only, through PAM")
            << ed25519
            << QStringList { QStringLiteral("PasswordAuthentication no"),
                   QStringLiteral("KbdInteractiveAuthentication yes"), QStringLiteral("UsePAM yes") }
            << false;
        QTest::newRow("an ECDSA host key") << QStringList { QStringLiteral("ecdsa") } << QStringList() << false;
        // An old server: an RSA key signed with SHA-1 only, accepted with a warning.
        QTest::newRow("only ssh-rsa (SHA-1 signatures)")
            << rsa << QStringList { QStringLiteral("HostKeyAlgorithms ssh-rsa") } << true;
    }

    void serverConfigurations()
    {
        QFETCH(QStringList, hostKeys);
        QFETCH(QStringList, config);
        QFETCH(bool, sha1);
        QString fingerprint;
        QString error;
        CliRun check;
        const CliRun result = fetch({ hostKeys, config }, &fingerprint, &error, &check);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(result.code == 0, qPrintable(result.err));
        const QString warning = QStringLiteral("SHA-1 (ssh-rsa) しか使えません");
        QVERIFY2(result.err.count(warning) == (sha1 ? 1 : 0), qPrintable(result.err));
        const QString checked = check.out + check.err;
        QVERIFY2(check.code == 0, qPrintable(checked));
        QVERIFY2(checked.count(warning) == (sha1 ? 1 : 0), qPrintable(checked));
        QCOMPARE(result.out.count(QStringLiteral("成功\t")), 12);
        QVERIFY2(result.err.contains(QStringLiteral("0001 観測データ [成功] 6/6")), qPrintable(result.err));
        // The six hours of each kind joined into the window's files.
        QCOMPARE(QDir(m_out->path()).entryList(QDir::Files),
            (QStringList { QStringLiteral("00011051.26o"), QStringLiteral("00011051.26p") }));
    }

    // The server offers one cipher only, which this program does not speak: the run stops
    // before any file with one message naming the stage and the server's offer.
    void noCommonCipher()
    {
        QString fingerprint;
        QString error;
        const CliRun result
            = fetch({ { QStringLiteral("ed25519") }, { QStringLiteral("Ciphers 3des-cbc") } }, &fingerprint, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(result.code != 0);
        QVERIFY2(
            result.err.count(QStringLiteral("暗号方式に共通のものがありません (サーバーが示したもの: 3des-cbc)")) == 1,
            qPrintable(result.err));
        QVERIFY2(!result.err.contains(QStringLiteral("[失敗]")), qPrintable(result.err));
        QVERIFY(QDir(m_out->path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSftpServers)
#include "tst_sftpservers.moc"
