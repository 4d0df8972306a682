#pragma once

#include <QList>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// A loopback port whose TCP handshake is never answered, as with a server behind a firewall
// that drops what comes: its listener takes no connection and its queue is full, and Linux
// drops a connection's first packet then. (Windows refuses such a connection instead: the
// tests that use this run on Linux.)
class SilentPort
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    // The queue is full and a further connection waits: errorString() says why not.
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QList<std::shared_ptr<QTcpSocket>> m_queued; // the connections that fill the queue
    bool m_ready = false;
    QString m_error;
};
