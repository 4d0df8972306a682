// The CONNECT tunnel against Debian's tinyproxy in front of sshd on loopback: what arrives
// through it is the SSH server itself, and each way a proxy says no is told apart. What
// needs neither runs everywhere against small servers of the test's own: a proxy that
// sends the server's first bytes with its answer, a direct connection, addresses where
// nobody listens.
#include "network/ProxyTunnel.h"
#include "network/SocketOps.h"

#include "FreePort.h"
#include "SshdServer.h"
#include "TinyproxyServer.h"

#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

namespace {

// The SSH server's greeting, read from a connected socket.
QByteArray greeting(qintptr socket)
{
    QByteArray line;
#ifdef _WIN32
    WSAPOLLFD entry { SOCKET(socket), POLLIN, 0 };
    const auto ready = [&entry] { return WSAPoll(&entry, 1, 5000) > 0; };
#else
    pollfd entry { int(socket), POLLIN, 0 };
    const auto ready = [&entry] { return ::poll(&entry, 1, 5000) > 0; };
#endif
    while (!line.endsWith('\n') && line.size() < 255 && ready()) {
        char c = 0;
        if (::recv(decltype(entry.fd)(socket), &c, 1, 0) != 1)
            break;
        line.append(c);
    }
    return line;
}

// A loopback server on a thread of its own (the tunnel's calls block this one) that sends
// every connection one answer in a single write: at once, as an SSH server greets, or
// once the request head has come, as a proxy answers.
class OneAnswerServer : public QThread
{
public:
    OneAnswerServer(QByteArray answer, bool afterRequest)
        : m_answer(std::move(answer))
        , m_afterRequest(afterRequest)
    {
        start();
        m_listening.acquire();
    }
    ~OneAnswerServer() override
    {
        quit();
        wait();
    }
    quint16 port() const { return m_port; }
    QByteArray request() const
    {
        QMutexLocker lock(&m_mutex);
        return m_request;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                if (!m_afterRequest) {
                    socket->write(m_answer);
                    continue;
                }
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QMutexLocker lock(&m_mutex);
                    const bool whole = m_request.contains("\r\n\r\n");
                    m_request += socket->readAll();
                    if (!whole && m_request.contains("\r\n\r\n"))
                        socket->write(m_answer);
                });
            }
        });
        m_listening.release();
        exec();
    }

private:
    const QByteArray m_answer;
    const bool m_afterRequest;
    quint16 m_port = 0;
    QSemaphore m_listening;
    mutable QMutex m_mutex;
    QByteArray m_request;
};

} // namespace

class TestProxyTunnel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void tunnel_data();
    void tunnel();
    void answerAndGreetingInOnePiece();
    void direct();
    void proxyNotThere();

private:
    std::unique_ptr<SshdServer> m_sshd;
};

void TestProxyTunnel::initTestCase()
{
    // tinyproxy and sshd are Linux programs: where they are missing, only tunnel() skips.
    if (!TinyproxyServer::skipReason().isEmpty() || !SshdServer::skipReason().isEmpty())
        return;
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
    if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    if (const QString reason = SshdServer::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));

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
        Sockets::closeSocket(socket);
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

// A proxy that sends the server's greeting in the same piece as its answer: the tunnel
// reads the answer and leaves every byte after it to the SSH transport.
void TestProxyTunnel::answerAndGreetingInOnePiece()
{
    OneAnswerServer proxy("HTTP/1.1 200 Connection established\r\n\r\nSSH-2.0-Greeting\r\n", true);
    ProxyServer server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = proxy.port();
    ProxyTunnel tunnel;
    const qintptr socket = tunnel.open(server, QStringLiteral("127.0.0.1"), 22, 10);
    QVERIFY2(socket >= 0, qPrintable(tunnel.detail()));
    QCOMPARE(tunnel.status(), 200);
    const QByteArray line = greeting(socket);
    Sockets::closeSocket(socket);
    QCOMPARE(line, QByteArray("SSH-2.0-Greeting\r\n"));
    QVERIFY(proxy.request().startsWith("CONNECT 127.0.0.1:22 HTTP/1.1\r\n"));
}

void TestProxyTunnel::direct()
{
    OneAnswerServer ssh("SSH-2.0-Greeting\r\n", false);
    ProxyTunnel tunnel;
    const qintptr socket = tunnel.connectDirect(QStringLiteral("127.0.0.1"), ssh.port(), 10);
    QVERIFY2(socket >= 0, qPrintable(tunnel.detail()));
    const QByteArray line = greeting(socket);
    Sockets::closeSocket(socket);
    QCOMPARE(line, QByteArray("SSH-2.0-Greeting\r\n"));

    QCOMPARE(tunnel.connectDirect(QStringLiteral("127.0.0.1"), FreePort::loopback(), 10), qintptr(-1));
    QCOMPARE(tunnel.error(), ProxyTunnel::Error::NoConnection);
    QVERIFY(!tunnel.errorText().contains(QStringLiteral("プロキシ")));
    QVERIFY(!tunnel.resolve(QStringLiteral("localhost"), 10).isEmpty());
    QVERIFY(tunnel.resolve(QStringLiteral("no-such-host.invalid"), 10).isEmpty());
    QCOMPARE(tunnel.error(), ProxyTunnel::Error::NameNotFound);
}

// A proxy address where nobody listens is the proxy's fault, named as such.
void TestProxyTunnel::proxyNotThere()
{
    ProxyServer server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = FreePort::loopback();
    ProxyTunnel tunnel;
    QCOMPARE(tunnel.open(server, QStringLiteral("127.0.0.1"), 22, 10), qintptr(-1));
    QCOMPARE(tunnel.error(), ProxyTunnel::Error::NoConnection);
    QVERIFY(tunnel.errorText().startsWith(QStringLiteral("プロキシ http://127.0.0.1:")));
}

QTEST_GUILESS_MAIN(TestProxyTunnel)
#include "tst_proxytunnel.moc"
