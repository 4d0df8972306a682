#include "FakeHttpServer.h"

#include <QPointer>
#include <QTcpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

// Limit on unsent bytes queued per endless connection, so a slow reader holds the sender back
// instead of filling memory.
constexpr qint64 HighWater = 1024 * 1024;

} // namespace

FakeHttpServer::FakeHttpServer(Script script)
    : m_script(std::move(script))
{
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = nextPendingConnection())
            serve(socket);
    });
}

FakeHttpServer::~FakeHttpServer()
{
    // Listening stops first, so no new connection can arrive while the open ones are dropped.
    close();
    dropConnections();
}

void FakeHttpServer::dropConnections()
{
    const auto sockets = findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->abort();
}

QUrl FakeHttpServer::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

QList<QByteArray> FakeHttpServer::requestLines() const
{
    QList<QByteArray> lines;
    for (const QByteArray &head : m_requests) {
        // "GET /a HTTP/1.1" becomes "GET /a"; value() gives an empty word where a malformed line
        // has too few.
        const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
        lines.append(words.value(0) + ' ' + words.value(1));
    }
    return lines;
}

QByteArray FakeHttpServer::response(int status, const QByteArray &body, const QByteArray &extraHeaders, bool keepAlive)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/octet-stream\r\n"
        + extraHeaders + "Content-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: " + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n" + body;
}

QByteArray FakeHttpServer::redirect(const QByteArray &location)
{
    return response(302, "<html>moved</html>", "Location: " + location + "\r\n");
}

void FakeHttpServer::serve(QTcpSocket *socket)
{
    ++m_connections;
    socket->setParent(this);
    // Keeps an unfinished head between reads and lives as long as the handler that captures it.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        // One read may bring several heads. The state is tested each time because the previous
        // answer may have closed the connection.
        for (qsizetype end;
             socket->state() == QAbstractSocket::ConnectedState && (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray head = buffer->left(end + 4);
            buffer->remove(0, end + 4);
            answer(socket, head);
        }
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void FakeHttpServer::answer(QTcpSocket *socket, const QByteArray &head)
{
    m_requests.append(head);
    const Answer a = m_script(head);
    socket->write(a.bytes);
    switch (a.then) {
    case Answer::Then::Close:
        socket->disconnectFromHost();
        break;
    case Answer::Then::Reset:
        socket->flush();
        {
            // Linger with a zero time-out turns the close into a reset.
            struct linger noLinger = { 1, 0 };
#ifdef Q_OS_WIN
            ::setsockopt(SOCKET(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                reinterpret_cast<const char *>(&noLinger), sizeof noLinger);
#else
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
#endif
        }
        socket->abort();
        break;
    case Answer::Then::Hold:
    case Answer::Then::KeepAlive:
        break;
    case Answer::Then::Endless:
        // Queued: the next chunk waits its turn behind what is already posted. The client
        // often lives in this thread, and its data comes as events that Qt's network
        // thread posts; Windows' event dispatcher handles socket messages for as long as
        // there are any and sends posted events only between such rounds, so a server
        // refilling straight from bytesWritten starves the client it serves.
        connect(
            socket, &QTcpSocket::bytesWritten, socket,
            [this, socket, chunk = a.endless] { pumpEndless(socket, chunk); }, Qt::QueuedConnection);
        pumpEndless(socket, a.endless);
        break;
    }
}

void FakeHttpServer::pumpEndless(QTcpSocket *socket, const QByteArray &chunk)
{
    if (socket->state() != QAbstractSocket::ConnectedState || chunk.isEmpty())
        return;
    while (socket->bytesToWrite() < HighWater) {
        if (socket->write(chunk) <= 0)
            return;
        m_endlessSent += chunk.size();
    }
}
