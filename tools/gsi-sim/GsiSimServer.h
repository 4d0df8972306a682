#pragma once

#include "EndpointHandler.h"
#include "HttpTypes.h"

#include <QFile>
#include <QObject>
#include <QTcpServer>
#include <QTextStream>
#include <QUrl>

#include <memory>
#include <vector>

namespace GsiSim {

// Minimal HTTP/1.1 server on 127.0.0.1 that hands every request to the endpoint handler
// owning its path. Supports keep-alive (Content-Length framing), HEAD, and the paced or
// broken deliveries the fault modes ask for.
class GsiSimServer : public QObject
{
    Q_OBJECT

public:
    explicit GsiSimServer(QObject *parent = nullptr);
    ~GsiSimServer() override;

    // Adds a service; handlers are asked in the order they were added.
    void addHandler(std::unique_ptr<EndpointHandler> handler);

    // Starts listening on 127.0.0.1; port 0 picks a free port.
    bool listen(quint16 port = 0);
    QString errorString() const;

    quint16 port() const;
    // "http://127.0.0.1:PORT", the base address of every simulated service.
    QUrl baseUrl() const;

    // Request log goes to this file (appended, flushed per line) instead of stderr.
    bool setLogFile(const QString &path);

    // Answer of the owning handler, or a plain 404 when no handler owns the path.
    HttpResponse dispatch(const HttpRequest &request);

    // One log line: method, target, status, body bytes, optional note.
    void logRequest(const HttpRequest &request, int status, qint64 bytes, const QByteArray &note);

private:
    void acceptConnections();

    QTcpServer m_server;
    std::vector<std::unique_ptr<EndpointHandler>> m_handlers;
    QFile m_logFile;
};

} // namespace GsiSim
