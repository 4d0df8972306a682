// The CONNECT tunnel against Debian's tinyproxy in front of sshd on loopback: what arrives
// through it is the SSH server itself, and each way a proxy says no is told apart.
#include "network/ProxyTunnel.h"

#include "FreePort.h"
#include "SshdServer.h"
#include "TinyproxyServer.h"

#include <QTest>

#include <memory>

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The SSH server's greeting, read from a connected socket.
QByteArray greeting(qintptr socket)
{
    QByteArray line;
    pollfd entry { int(socket), POLLIN, 0 };
    while (!line.endsWith('\n') && line.size() < 255 && ::poll(&entry, 1, 5000) > 0) {
        char c = 0;
        if (::recv(int(socket), &c, 1, 0) != 1)
            break;
        line.append(c);
    }
    return line;
}

} // namespace

class TestProxyTunnel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void tunnel_data();
    void tunnel();
    void direct();
    void proxyNotThere();

private:
    std::unique_ptr<SshdServer> m_sshd;
};

void TestProxyTunnel::initTestCase()
{
    if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    if (const QString reason = SshdServer::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    m_sshd = std::make_unique<SshdServer>();
    QVERIFY2(m_sshd->isReady(), qPrintable(m_sshd->errorString()));
}

void TestProxyTunnel::cleanupTestCase() { m_sshd.reset(); }

void TestProxyTunnel::tunnel_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("proxyUser"); // the user the proxy asks for (empty: none)
    QTest::addColumn<QString>("user"); // what the tunnel sends
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("closedTarget");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");

    const int tunnels = int(TinyproxyServer::Mode::Tunnels);
    QTest::newRow("open proxy") << tunnels << ""
                                << ""
                                << "" << false << int(ProxyTunnel::Error::None) << 200;
    QTest::newRow("basic authentication") << tunnels << "kanri"
                                          << "kanri"
                                          << "pr0xy-Pass" << false << int(ProxyTunnel::Error::None) << 200;
    QTest::newRow("no credentials given") << tunnels << "kanri"
                                          << ""
                                          << "" << false << int(ProxyTunnel::Error::ProxyAuthentication) << 407;
    QTest::newRow("wrong password") << tunnels << "kanri"
                                    << "kanri"
                                    << "wrong-Pass" << false << int(ProxyTunnel::Error::ProxyAuthentication)
                                    << 401; // tinyproxy's answer to a wrong password
    QTest::newRow("tunnel refused") << int(TinyproxyServer::Mode::Refuses) << ""
                                    << ""
                                    << "" << false << int(ProxyTunnel::Error::ProxyRefused) << 403;
    QTest::newRow("server port closed behind the proxy")
        << tunnels << ""
        << ""
        << "" << true << int(ProxyTunnel::Error::TargetUnreachable) << 500;
}

void TestProxyTunnel::tunnel()
{
    QFETCH(int, mode);
    QFETCH(QString, proxyUser);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, closedTarget);
    QFETCH(int, error);
    QFETCH(int, status);

    TinyproxyServer proxy(TinyproxyServer::Mode(mode), proxyUser, QStringLiteral("pr0xy-Pass"));
    QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
    ProxyServer server = *Proxy::parse(proxy.url());
    server.user = user;
    server.password = password;

    ProxyTunnel tunnel;
    const quint16 target = closedTarget ? FreePort::loopback() : m_sshd->port();
    const qintptr socket = tunnel.open(server, QStringLiteral("127.0.0.1"), target, 20);
    QCOMPARE(int(tunnel.error()), error);
    QCOMPARE(tunnel.status(), status);
    if (error == int(ProxyTunnel::Error::None)) {
        QVERIFY(socket >= 0);
        // The first bytes through the tunnel are sshd's own: none was taken with the answer.
        const QByteArray line = greeting(socket);
        ::close(int(socket));
        QVERIFY2(line.startsWith("SSH-2.0-OpenSSH"), line.constData());
        return;
    }
    QCOMPARE(socket, qintptr(-1));
    const QString text = tunnel.errorText();
    QVERIFY2(text.contains(QStringLiteral("プロキシ")), qPrintable(text));
    QVERIFY(!text.contains(password) || password.isEmpty());
    QVERIFY(!tunnel.detail().contains(password) || password.isEmpty());
    QCOMPARE(tunnel.isProxyRefusal(),
        error == int(ProxyTunnel::Error::ProxyAuthentication) || error == int(ProxyTunnel::Error::ProxyRefused));
}

void TestProxyTunnel::direct()
{
    ProxyTunnel tunnel;
    const qintptr socket = tunnel.connectDirect(QStringLiteral("127.0.0.1"), m_sshd->port(), 10);
    QVERIFY(socket >= 0);
    const QByteArray line = greeting(socket);
    ::close(int(socket));
    QVERIFY(line.startsWith("SSH-2.0-"));

    QCOMPARE(tunnel.connectDirect(QStringLiteral("127.0.0.1"), FreePort::loopback(), 10), qintptr(-1));
    QCOMPARE(tunnel.error(), ProxyTunnel::Error::NoConnection);
    QVERIFY(!tunnel.errorText().contains(QStringLiteral("プロキシ")));
    QVERIFY(!tunnel.resolve(QStringLiteral("localhost")).isEmpty());
    QVERIFY(tunnel.resolve(QStringLiteral("no-such-host.invalid")).isEmpty());
    QCOMPARE(tunnel.error(), ProxyTunnel::Error::NameNotFound);
}

// A proxy address where nobody listens is the proxy's fault, named as such.
void TestProxyTunnel::proxyNotThere()
{
    ProxyServer server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = FreePort::loopback();
    ProxyTunnel tunnel;
    QCOMPARE(tunnel.open(server, QStringLiteral("127.0.0.1"), m_sshd->port(), 10), qintptr(-1));
    QCOMPARE(tunnel.error(), ProxyTunnel::Error::NoConnection);
    QVERIFY(tunnel.errorText().startsWith(QStringLiteral("プロキシ http://127.0.0.1:")));
}

QTEST_GUILESS_MAIN(TestProxyTunnel)
#include "tst_proxytunnel.moc"
