#include "SilentPort.h"

#include <QTcpSocket>

namespace {

constexpr int MaxQueued = 8;
constexpr int AnswerMs = 300; // a loopback handshake that is answered is done in far less

} // namespace

SilentPort::SilentPort()
{
    m_server.setListenBacklogSize(0);
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        m_error = m_server.errorString();
        return;
    }
    m_server.pauseAccepting();
    // Connections until one is not answered: the ones before it fill the queue.
    while (m_queued.size() < MaxQueued) {
        auto socket = std::make_shared<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port());
        if (!socket->waitForConnected(AnswerMs)) {
            socket->abort();
            m_ready = !m_queued.isEmpty();
            if (!m_ready)
                m_error = QStringLiteral("the first connection was not answered either");
            return;
        }
        m_queued << socket;
    }
    m_error = QStringLiteral("%1 connections were all answered").arg(MaxQueued);
}

SilentPort::~SilentPort()
{
    for (const auto &socket : std::as_const(m_queued))
        socket->abort();
}
