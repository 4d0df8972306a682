/*
 * Serves HTTP/1.x requests on one client socket, one at a time, and can misbehave on demand:
 * reset, stay silent, cut a body short, trickle it or never end. Incoming bytes collect in `m_in`,
 * are parsed into a request, dispatched to the server, and the returned response's delivery
 * settings pick how it is sent. `m_state` gates every step: Reading accepts a request, Writing
 * sends, Holding keeps the socket open without answering, Closed ends it. Normal sending is driven
 * by the socket's bytesWritten signal, paced and endless sending by `m_timer`.
 */
#include "HttpConnection.h"

#include "GsiSimServer.h"

#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace GsiSim {

namespace {

// Limits: a request head may take 64 KiB, and writing pauses once 256 KiB wait in the socket's
// buffer, so a slow client does not pull a whole large body into memory a second time.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kHighWater = 256 * 1024;

// HTTP/1.0 closes unless the client asks for keep-alive; later 1.x versions stay open unless it
// asks for close.
bool wantsKeepAlive(const HttpRequest &request)
{
    const QByteArray connection = request.header("connection").toLower();
    if (request.version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, GsiSimServer *server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server)
{
    // The connection owns the socket from here on, so deleting the connection deletes the socket
    // too.
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readIncoming);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::pump);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_delivery.kind == Delivery::Kind::EndlessHeaders || m_delivery.kind == Delivery::Kind::EndlessBody) {
            endlessTick();
        } else {
            paceTick();
        }
    });
    // Bytes that arrived before the connect above raise no new readyRead, so the first read is
    // started by hand. It is queued so that it runs after the constructor has finished.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readIncoming, Qt::QueuedConnection);
}

void HttpConnection::readIncoming()
{
    // The socket is drained in every state, but while Holding or Closed the bytes are dropped.
    // While Writing they are kept in `m_in` for responseDone to pick up.
    const QByteArray data = m_socket->readAll();
    if (m_state == State::Holding || m_state == State::Closed)
        return;
    m_in += data;
    if (m_state == State::Reading)
        processBuffered();
}

void HttpConnection::processBuffered()
{
    // A short response can finish inside respond() and return the state to Reading, in which case
    // the loop goes straight on to the next pipelined request. Otherwise the state has changed and
    // the loop ends.
    while (m_state == State::Reading) {
        HttpRequest request;
        int errorStatus = 0;
        if (!takeRequest(&request, &errorStatus)) {
            // False with no error status means the request is still incomplete; the next readyRead
            // tries again.
            if (errorStatus == 0)
                return;
            m_keepAlive = false;
            HttpResponse error = HttpResponse::html(errorStatus, reasonPhrase(errorStatus) + '\n');
            // A request that failed early has no method or target yet; the dashes keep those
            // fields filled for the log.
            request.method = request.method.isEmpty() ? QByteArray("-") : request.method;
            request.target = request.target.isEmpty() ? QByteArray("-") : request.target;
            respond(request, error);
            return;
        }
        respond(request, m_server->dispatch(request));
    }
}

// Takes one complete request off the front of `m_in`. Until head and body have both arrived
// nothing of the request is removed, so each retry parses it again from the start into a fresh
// HttpRequest.
bool HttpConnection::takeRequest(HttpRequest *request, int *errorStatus)
{
    // Empty lines ahead of a request line are skipped; otherwise they would be parsed as part of
    // the request.
    while (m_in.startsWith("\r\n"))
        m_in.remove(0, 2);
    const qsizetype headEnd = m_in.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_in.size() > kMaxHead)
            *errorStatus = 431;
        return false;
    }
    if (headEnd > kMaxHead) {
        *errorStatus = 431;
        return false;
    }
    const QList<QByteArray> lines = m_in.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        *errorStatus = 400;
        return false;
    }
    request->method = requestLine[0];
    request->target = requestLine[1];
    request->version = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        // Names are stored in lower case because the lookups in this file use lower-case names.
        request->headers.append({ line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed() });
    }

    bool lengthOk = true;
    const QByteArray lengthText = request->header("content-length");
    const qint64 bodyLength = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
    if (!lengthOk || bodyLength < 0 || bodyLength > 64 * 1024 * 1024) {
        *errorStatus = 400;
        return false;
    }
    // Only bodies measured by Content-Length can be read, so any transfer coding is answered with
    // 501.
    if (!request->header("transfer-encoding").isEmpty()) {
        *errorStatus = 501;
        return false;
    }
    const qsizetype bodyStart = headEnd + 4;
    if (m_in.size() < bodyStart + bodyLength)
        return false;
    request->body = m_in.mid(bodyStart, bodyLength);
    m_in.remove(0, bodyStart + bodyLength);

    QByteArray target = request->target;
    if (target.startsWith("http://")) {
        const qsizetype slash = target.indexOf('/', 7);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    const qsizetype q = target.indexOf('?');
    request->path = q < 0 ? target : target.left(q);
    request->query = q < 0 ? QByteArray() : target.mid(q + 1);
    const QByteArray host = request->header("host");
    request->origin = "http://" + (host.isEmpty() ? m_server->baseUrl().authority().toLatin1() : host);
    return true;
}

void HttpConnection::respond(const HttpRequest &request, HttpResponse response)
{
    m_delivery = response.delivery;
    // Once false this stays false, so an earlier decision to close cannot be undone by a later
    // request header.
    m_keepAlive = m_keepAlive && wantsKeepAlive(request);

    switch (m_delivery.kind) {
    case Delivery::Kind::Reset:
        m_server->logRequest(request, 0, 0, response.note);
        resetConnection();
        return;
    case Delivery::Kind::NoAnswer:
        m_server->logRequest(request, 0, 0, response.note);
        m_state = State::Holding;
        return;
    case Delivery::Kind::EndlessHeaders:
    case Delivery::Kind::EndlessBody:
        m_server->logRequest(request, response.status, 0, response.note);
        startEndless(response, m_delivery.kind == Delivery::Kind::EndlessHeaders);
        return;
    case Delivery::Kind::Truncated:
        m_keepAlive = false;
        break;
    case Delivery::Kind::Normal:
        break;
    }

    const bool headOnly = request.method == "HEAD";
    m_body = headOnly ? QByteArray() : response.body;
    qint64 bodyBytes = m_body.size();
    if (m_delivery.kind == Delivery::Kind::Truncated && m_delivery.bodyLimit >= 0)
        bodyBytes = qMin(bodyBytes, m_delivery.bodyLimit);

    m_head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\nServer: gsi-sim\r\nContent-Type: " + response.contentType + "\r\n";
    for (const auto &h : std::as_const(response.headers))
        m_head += h.first + ": " + h.second + "\r\n";
    // The length announced is that of the full body, even for HEAD or a truncated delivery. With a
    // 1000-byte body and a limit of 300 the client is promised 1000 bytes and gets 300.
    m_head += "Content-Length: " + QByteArray::number(response.body.size())
        + "\r\nConnection: " + (m_keepAlive ? QByteArray("keep-alive") : QByteArray("close")) + "\r\n\r\n";

    m_server->logRequest(request, response.status, bodyBytes, response.note);
    m_total = m_head.size() + bodyBytes;
    m_written = 0;
    m_state = State::Writing;
    // Paced delivery sends the head at once and the first chunk right after it. The timer must
    // start before paceTick(), since that call may already finish the response and stop it.
    if (m_delivery.chunkBytes > 0) {
        writeSome(m_head.size());
        m_timer.start(m_delivery.intervalMs);
        paceTick();
    } else {
        pump();
    }
}

void HttpConnection::startEndless(const HttpResponse &response, bool headersOnly)
{
    m_state = State::Writing;
    m_endlessHeaders = headersOnly;
    m_body = response.body.isEmpty() ? QByteArray(4096, 'x') : response.body;
    QByteArray head = "HTTP/1.1 200 OK\r\nServer: gsi-sim\r\nContent-Type: " + response.contentType + "\r\n";
    // In the endless-headers case the blank line is never sent, so the client keeps waiting for
    // the head to end.
    if (!headersOnly)
        head += "Connection: close\r\n\r\n";
    m_socket->write(head);
    m_timer.start(m_delivery.intervalMs);
}

void HttpConnection::endlessTick()
{
    if (m_socket->bytesToWrite() > kHighWater)
        return;
    if (m_endlessHeaders) {
        QByteArray lines;
        // Whole lines only, so a tick may exceed the chunk size: 100 bytes asked gives two 54-byte
        // lines while the counter has one digit.
        while (lines.size() < m_delivery.chunkBytes) {
            lines += "X-Gsi-Sim-Filler-" + QByteArray::number(++m_endlessCount)
                + ": 0123456789abcdef0123456789abcdef\r\n";
        }
        m_socket->write(lines);
        return;
    }
    qint64 left = m_delivery.chunkBytes;
    while (left > 0) {
        // The body repeats as a ring, with `m_endlessCount` as the running position. For 4096
        // bytes and a chunk of 10000, the first tick writes 4096, 4096 and 1808, and the next
        // resumes at offset 1808.
        const qint64 offset = qint64(m_endlessCount % quint64(m_body.size()));
        const qint64 n = qMin(left, m_body.size() - offset);
        m_socket->write(m_body.constData() + offset, n);
        m_endlessCount += quint64(n);
        left -= n;
    }
}

void HttpConnection::pump()
{
    // bytesWritten also fires during paced and endless sending; without the chunk check it would
    // push data ahead of the timer.
    if (m_state != State::Writing || m_delivery.chunkBytes > 0)
        return;
    while (m_written < m_total && m_socket->bytesToWrite() < kHighWater) {
        if (writeSome(kChunk) <= 0)
            break;
    }
    if (m_written >= m_total)
        responseDone();
}

void HttpConnection::paceTick()
{
    if (m_state != State::Writing)
        return;
    if (m_socket->bytesToWrite() < kHighWater)
        writeSome(m_delivery.chunkBytes);
    if (m_written >= m_total)
        responseDone();
}

// Writes from the head or from the body, never both in one call, and moves `m_written` by what the
// socket accepted. The body's end comes from `m_total`, which already includes any truncation
// limit.
qint64 HttpConnection::writeSome(qint64 maxBytes)
{
    qint64 written = 0;
    if (m_written < m_head.size()) {
        const qint64 n = qMin(maxBytes, m_head.size() - m_written);
        written = m_socket->write(m_head.constData() + m_written, n);
    } else if (m_written < m_total) {
        const qint64 offset = m_written - m_head.size();
        const qint64 n = qMin(maxBytes, m_total - m_written);
        written = m_socket->write(m_body.constData() + offset, n);
    }
    if (written > 0)
        m_written += written;
    return written;
}

// Runs when the last byte has been handed to the socket, which may still be buffering;
// disconnectFromHost() sends that remainder before closing.
void HttpConnection::responseDone()
{
    m_timer.stop();
    if (m_delivery.kind == Delivery::Kind::Truncated && m_delivery.after == Delivery::After::Hold) {
        m_state = State::Holding;
        return;
    }
    if (!m_keepAlive) {
        m_state = State::Closed;
        m_socket->disconnectFromHost();
        return;
    }
    m_state = State::Reading;
    m_head.clear();
    m_body.clear();
    m_delivery = Delivery();
    // Requests that came in during writing raise no further signal, so parsing is queued here.
    // Queuing also avoids nesting inside a processBuffered() that is still running.
    if (!m_in.isEmpty())
        QMetaObject::invokeMethod(this, &HttpConnection::processBuffered, Qt::QueuedConnection);
}

void HttpConnection::resetConnection()
{
    // Closed is set first because abort() emits disconnected, and because a processBuffered() loop
    // further up the stack must stop. Deletion is deferred for that same caller, which still reads
    // members afterwards.
    m_state = State::Closed;
#ifdef Q_OS_UNIX
    // Linger with a zero timeout turns the close into a TCP reset.
    struct linger noLinger = { 1, 0 };
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
#endif
    m_socket->abort();
    deleteLater();
}

// Also the way an endless delivery ends, as its ticks never call responseDone().
void HttpConnection::onDisconnected()
{
    m_timer.stop();
    m_state = State::Closed;
    deleteLater();
}

} // namespace GsiSim
