/*
 * Listens on the loopback address and wraps each incoming socket in an HttpConnection. dispatch()
 * gives a request to the first handler that accepts it, so a handler added earlier wins over a
 * later one with the same path. logRequest() writes to the log file while one is open, and
 * otherwise to stderr.
 */
#include "GsiSimServer.h"

#include "HttpConnection.h"

#include <QTcpSocket>

#include <cstdio>

namespace GsiSim {

GsiSimServer::GsiSimServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &GsiSimServer::acceptConnections);
}

GsiSimServer::~GsiSimServer() = default;

void GsiSimServer::addHandler(std::unique_ptr<EndpointHandler> handler) { m_handlers.push_back(std::move(handler)); }

// With port 0 the system chooses, so port() and baseUrl() are meaningful only after this succeeds.
bool GsiSimServer::listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }

QString GsiSimServer::errorString() const { return m_server.errorString(); }

quint16 GsiSimServer::port() const { return m_server.serverPort(); }

QUrl GsiSimServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

bool GsiSimServer::setLogFile(const QString &path)
{
    m_logFile.setFileName(path);
    // Unbuffered, so a line can be read from the file as soon as it is written. If opening fails,
    // logging stays on stderr.
    return m_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

HttpResponse GsiSimServer::dispatch(const HttpRequest &request)
{
    for (const auto &handler : m_handlers) {
        if (handler->accepts(request))
            return handler->handle(request);
    }
    return HttpResponse::notFound();
}

void GsiSimServer::logRequest(const HttpRequest &request, int status, qint64 bytes, const QByteArray &note)
{
    QByteArray line
        = request.method + ' ' + request.target + ' ' + QByteArray::number(status) + ' ' + QByteArray::number(bytes);
    if (!note.isEmpty())
        line += ' ' + note;
    line += '\n';
    if (m_logFile.isOpen()) {
        m_logFile.write(line);
    } else {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
}

void GsiSimServer::acceptConnections()
{
    // One signal can stand for several waiting sockets, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new HttpConnection(socket, this);
}

} // namespace GsiSim
