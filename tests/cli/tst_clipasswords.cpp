// kijun-cli with a stored password that does not open: settings copied from another user or
// computer (no key here), or a slot damaged under this user's own key. fetch, list and
// check end with exit 2 and the advice before any connection, to the server or the proxy.
// The "server" and the proxy are bare loopback listeners that count the connections made.
#include "ForeignSlot.h"
#include "TestFolder.h"

#include "settings/PasswordProtector.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Result
{
    int code = -1;
    QString out;
    QString err;
    int serverConnections = 0;
    int proxyConnections = 0;
};

// A slot sealed under this user's key with its last byte altered.
QString damaged(const QString &slot)
{
    QByteArray sealed = QByteArray::fromBase64(slot.toLatin1());
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
    return QString::fromLatin1(sealed.toBase64());
}

} // namespace

class TestCliPasswords : public QObject
{
    Q_OBJECT

private:
    QTcpServer m_server;
    QTcpServer m_proxy;
    QTemporaryDir m_home; // XDG_CONFIG_HOME of kijun-cli: its key, once made
    QTemporaryDir m_out;
    TestFolder m_program;
    QString m_copiedAccount, m_copiedProxy, m_damagedAccount, m_damagedProxy;

    void writeSettings(const QString &accountSlot, const QString &proxySlot)
    {
        m_program.write(u"DATASOURCE.ini"_s,
            u"[data_source]\nname=gsi-sftp-4.01\n[account]\nuser=surveyor\npassword=%1\n"
            "[proxy]\nmode=manual\naddress=http://127.0.0.1:%2\nuser=kanri\npassword=%3\n"_s.arg(accountSlot)
                .arg(m_proxy.serverPort())
                .arg(proxySlot)
                .toUtf8());
    }

    // Runs kijun-cli, closing every connection it opens at once so that it ends quickly.
    Result cli(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
            { "all_proxy", "ALL_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "http_proxy" })
            env.remove(QString::fromLatin1(name));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.path());
        env.insert(u"KIJUN_PROGRAM_FOLDER"_s, m_program.path());
        env.insert(u"KIJUN_TEST_PASSWORD"_s, u"from-the-environment"_s);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KIJUN_CLI_PATH), args);
        Result result;
        QElapsedTimer clock;
        clock.start();
        auto drain = [](QTcpServer &server, int *count) {
            while (server.waitForNewConnection(0)) {
                while (QTcpSocket *socket = server.nextPendingConnection()) {
                    ++*count;
                    socket->abort();
                    delete socket;
                }
            }
        };
        while (!process.waitForFinished(20) && clock.elapsed() < 60000) {
            drain(m_server, &result.serverConnections);
            drain(m_proxy, &result.proxyConnections);
        }
        drain(m_server, &result.serverConnections);
        drain(m_proxy, &result.proxyConnections);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QStringList command(const QString &name) const
    {
        QStringList args { name, u"--source"_s, u"gsi-sftp-4.01"_s, u"--date"_s, u"2026-04-15"_s };
        if (name == u"fetch")
            args << u"--stations"_s << u"0001"_s << u"--window"_s << u"0"_s << u"--out"_s << m_out.path();
        return args;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        QVERIFY(m_proxy.listen(QHostAddress::LocalHost));
        m_program.write(
            u"endpoints.ini"_s, u"[data_source]\nhost=127.0.0.1:%1\n"_s.arg(m_server.serverPort()).toUtf8());
        m_copiedAccount = foreignSlot(u"himitsu-42"_s);
        m_copiedProxy = foreignSlot(u"Pr0xy-Himitsu"_s);
        const PasswordProtector here(m_home.filePath(u"kijun/password.key"_s));
        m_damagedAccount = damaged(here.protect(u"himitsu-42"_s));
        m_damagedProxy = damaged(here.protect(u"Pr0xy-Himitsu"_s));
    }

    void refusedBeforeAnyConnection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copied"); // else damaged here
        QTest::addColumn<bool>("proxy"); // the proxy's password, else the account's
        QTest::addColumn<QString>("advice");
        for (const QString &name : { u"fetch"_s, u"list"_s, u"check"_s }) {
            QTest::addRow("%s account, copied", qPrintable(name)) << name << true << false << u"--password-env"_s;
            QTest::addRow("%s account, damaged", qPrintable(name)) << name << false << false << u"--password-env"_s;
            // fetch --from-settings also takes the window's stations; its proxy goes the same way.
            if (name != u"fetch")
                QTest::addRow("%s proxy, copied", qPrintable(name))
                    << name << true << true << u"--proxy-password-env"_s;
        }
        QTest::newRow("check proxy, damaged") << u"check"_s << false << true << u"--proxy-password-env"_s;
    }

    void refusedBeforeAnyConnection()
    {
        QFETCH(QString, name);
        QFETCH(bool, copied);
        QFETCH(bool, proxy);
        QFETCH(QString, advice);
        const QString accountSlot = copied ? m_copiedAccount : m_damagedAccount;
        const QString proxySlot = copied ? m_copiedProxy : m_damagedProxy;
        writeSettings(accountSlot, proxySlot);
        QStringList args = command(name);
        if (proxy)
            args << u"--password-env"_s << u"KIJUN_TEST_PASSWORD"_s << u"--from-settings"_s;
        else
            args << u"--no-proxy"_s;
        const Result result = cli(args);

        QVERIFY2(result.code == 2, qPrintable(u"%1\n%2"_s.arg(result.code).arg(result.err)));
        QCOMPARE(result.serverConnections, 0);
        QCOMPARE(result.proxyConnections, 0);
        const QString what = proxy ? u"プロキシのパスワードは、このコンピューターでは読めません"_s
                                   : u"データ配信元のパスワードは、このコンピューターでは読めません"_s;
        QVERIFY2(result.err.contains(what), qPrintable(result.err));
        QVERIFY(result.err.contains(u"「設定」"_s));
        QVERIFY(result.err.contains(advice));
        QVERIFY(!result.err.contains(accountSlot) && !result.err.contains(proxySlot));
        QVERIFY(!result.out.contains(accountSlot) && !result.out.contains(proxySlot));
    }

    // The listeners see a run that does connect: the password from the environment wins
    // over the stored one that does not open.
    void passwordFromTheEnvironmentStillConnects()
    {
        writeSettings(m_copiedAccount, m_copiedProxy);
        const Result result
            = cli(command(u"check"_s) << u"--password-env"_s << u"KIJUN_TEST_PASSWORD"_s << u"--no-proxy"_s);
        QVERIFY2(result.code > 0, qPrintable(result.err));
        QVERIFY(result.serverConnections > 0);
        QCOMPARE(result.proxyConnections, 0);
        QVERIFY(!result.err.contains(u"このコンピューターでは読めません"_s));
    }
};

QTEST_GUILESS_MAIN(TestCliPasswords)
#include "tst_clipasswords.moc"
