/*
 * Relays TCP connections from a free loopback port to a target port and stops carrying bytes at
 * the point the current rule names. The public methods run on the caller's thread: listen() and
 * setDown() reach the worker as blocking queued calls, while the rule, the counters and the lists
 * sit in a State shared under its mutex. Each accepted connection copies the rule into its own
 * Link, so a later setRule() does not touch it. Server bytes pass through forwardToClient() and
 * client bytes through forwardToServer(); both call goSilent() when the rule's point is reached.
 */
#include "StallRelay.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

constexpr char NewKeys = 21; // SSH_MSG_NEWKEYS
// Bytes that follow an encrypted packet and that its length field does not count.
constexpr int GcmTag = 16;

} // namespace

// Lives on the relay's thread: the listener and every connection.
class StallRelayWorker : public QObject
{
public:
    StallRelayWorker(quint16 target, std::shared_ptr<StallRelay::State> state)
        : m_target(target)
        , m_state(std::move(state))
    {
    }

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        // Port 0 lets the system choose a free one; the 0 returned on failure is what makes
        // isReady() false.
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server->nextPendingConnection())
                accept(client);
        });
        return m_server->serverPort();
    }

    // Down: every connection broken off and the port closed (a connection is refused, as
    // with a server that is not running); up: the same port listens again.
    bool setDown(bool down)
    {
        if (!down)
            return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, m_port);
        // Closing the server drops its port number, so it is kept first for listen() to take
        // again.
        m_port = m_server->serverPort();
        m_server->close();
        // accept() makes both sockets of a link children of the worker, so this finds the two
        // ends. The handlers delete with deleteLater(), so the pointers in the list hold until the
        // loop is over.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->abort();
        return true;
    }

private:
    // One relayed connection, kept alive by the lambdas connected to its sockets. Only the relay's
    // thread touches it, so it needs no lock.
    struct Link
    {
        int index = 0;
        StallRelay::Rule rule;
        bool applies = false;
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        bool silent = false;
        qint64 toClient = 0;
        // The client's stream as packets: its greeting line, then length-framed packets.
        bool clientGreeted = false;
        bool encrypted = false;
        int clientPackets = 0;
        bool recorded = false; // the packets' lengths go to State::clientPackets
    };

    void accept(QTcpSocket *client)
    {
        auto link = std::make_shared<Link>();
        {
            std::lock_guard lock(m_state->mutex);
            link->index = m_state->accepted++;
            // Both lists grow by one entry per connection, in step with accepted, so link->index
            // is valid in each.
            m_state->serverBytes << 0;
            m_state->clientPackets.append(QList<quint32>());
            link->recorded = m_state->recording;
            link->rule = m_state->rule;
            const int n = ++m_state->sinceRule;
            // With from 2 and count 3 the rule holds for n = 2, 3 and 4, and no longer for 5.
            link->applies = n >= link->rule.from && (link->rule.count == 0 || n < link->rule.from + link->rule.count);
        }
        link->client = client;
        auto *server = new QTcpSocket(this);
        link->server = server;
        client->setParent(this);
        // The client may speak before the server side is connected. forwardToServer() then leaves
        // its bytes in the socket, and this call sends them on.
        connect(server, &QTcpSocket::connected, this, [this, link] { forwardToServer(*link); });
        connect(server, &QTcpSocket::readyRead, this, [this, link] { forwardToClient(*link); });
        connect(client, &QTcpSocket::readyRead, this, [this, link] { forwardToServer(*link); });
        // A silent connection stays open to the client whatever the server does; the
        // client's going ends both.
        connect(server, &QTcpSocket::disconnected, this, [link] {
            if (!link->silent && link->client)
                link->client->disconnectFromHost();
        });
        connect(client, &QTcpSocket::disconnected, this, [link] {
            if (link->server)
                link->server->disconnectFromHost();
            link->client->deleteLater();
            if (link->server)
                link->server->deleteLater();
        });
        server->connectToHost(QHostAddress::LocalHost, m_target);
        // A rule of no bytes at all: the server's greeting never arrives.
        if (link->applies && link->rule.afterServerBytes == 0)
            goSilent(*link);
    }

    // Takes the mutex itself, so a caller must not hold it. The early return keeps a connection
    // from being counted twice in stalled.
    void goSilent(Link &link)
    {
        if (link.silent)
            return;
        link.silent = true;
        std::lock_guard lock(m_state->mutex);
        ++m_state->stalled;
    }

    void forwardToClient(Link &link)
    {
        if (!link.server || !link.client)
            return;
        while (!link.silent && link.server->bytesAvailable() > 0) {
            // With afterServerBytes 100, 80 bytes sent and 50 waiting, allowed is 20: the client
            // gets exactly 100 and the rest stays unread.
            qint64 allowed = link.server->bytesAvailable();
            if (link.applies && link.rule.afterServerBytes >= 0)
                allowed = qMin(allowed, link.rule.afterServerBytes - link.toClient);
            if (link.applies && link.rule.afterGreeting) {
                const QByteArray seen = link.server->peek(allowed);
                const qsizetype end = seen.indexOf('\n');
                if (end >= 0)
                    allowed = end + 1;
            }
            const QByteArray data = link.server->read(allowed);
            link.client->write(data);
            link.toClient += data.size();
            {
                std::lock_guard lock(m_state->mutex);
                m_state->serverBytes[link.index] = link.toClient;
            }
            // The read was cut just behind the first newline, so data ends with one exactly when
            // the greeting line is complete.
            const bool greetingDone = link.applies && link.rule.afterGreeting && data.endsWith('\n');
            const bool countDone
                = link.applies && link.rule.afterServerBytes >= 0 && link.toClient >= link.rule.afterServerBytes;
            if (greetingDone || countDone)
                goSilent(link);
        }
    }

    void forwardToServer(Link &link)
    {
        if (!link.server || !link.client || link.server->state() != QAbstractSocket::ConnectedState)
            return;
        const bool counting = link.applies && link.rule.atClientPacket > 0;
        if (!counting && !link.recorded) {
            if (!link.silent)
                link.server->write(link.client->readAll());
            return;
        }
        // Whole packets only, so that the one to hold back is known before it goes.
        while (!link.silent) {
            // Peeking leaves an incomplete packet in the socket; the next readyRead looks at it
            // again from its first byte.
            const QByteArray seen = link.client->peek(link.client->bytesAvailable());
            qsizetype size = 0;
            if (!link.clientGreeted) {
                const qsizetype end = seen.indexOf('\n');
                if (end < 0)
                    return;
                size = end + 1;
                link.clientGreeted = true;
            } else {
                // Four bytes of length, one of padding length, then the message number at index 5,
                // which the NewKeys check reads.
                if (seen.size() < 6)
                    return;
                const quint32 length = quint32(quint8(seen[0])) << 24 | quint32(quint8(seen[1])) << 16
                    | quint32(quint8(seen[2])) << 8 | quint32(quint8(seen[3]));
                // The length counts neither its own 4 bytes nor the tag: a length of 28 makes 32
                // bytes in clear and 48 encrypted.
                size = 4 + qsizetype(length) + (link.encrypted ? GcmTag : 0);
                if (seen.size() < size)
                    return;
                // Comes after the check for a whole packet, or one arriving in pieces would be
                // counted several times.
                if (link.encrypted)
                    ++link.clientPackets;
                // With atClientPacket 3 and ofLength 0 the third packet is held; with ofLength 48
                // it is the first of length 48 from the third on.
                const bool held = link.rule.ofLength == 0
                    ? link.clientPackets == link.rule.atClientPacket
                    : link.clientPackets >= link.rule.atClientPacket && length == link.rule.ofLength;
                if (link.encrypted && counting && held) {
                    goSilent(link);
                    return;
                }
                if (link.encrypted && link.recorded) {
                    std::lock_guard lock(m_state->mutex);
                    m_state->clientPackets[link.index] << length;
                }
                // The NEWKEYS packet itself still goes in clear; the tag and the counting begin
                // with the packet after it.
                if (!link.encrypted && seen[5] == NewKeys)
                    link.encrypted = true;
            }
            link.server->write(link.client->read(size));
        }
    }

    quint16 m_target;
    std::shared_ptr<StallRelay::State> m_state;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
};

StallRelay::StallRelay(quint16 targetPort)
{
    m_thread = new QThread;
    m_worker = new StallRelayWorker(targetPort, m_state);
    m_worker->moveToThread(m_thread);
    // The worker is deleted on its own thread as that ends, so its sockets are never destroyed
    // from another.
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    // listen() must run on the relay's thread, where its sockets will live; blocking means m_port
    // is set before the constructor returns.
    QMetaObject::invokeMethod(
        m_worker, [this] { return m_worker->listen(); }, Qt::BlockingQueuedConnection, &m_port);
}

StallRelay::~StallRelay()
{
    m_thread->quit(); // the worker and its connections go with the thread's end
    m_thread->wait();
    delete m_thread;
}

bool StallRelay::setDown(bool down)
{
    bool done = false;
    QMetaObject::invokeMethod(
        m_worker, [this, down] { return m_worker->setDown(down); }, Qt::BlockingQueuedConnection, &done);
    return done;
}

void StallRelay::setRule(const Rule &rule)
{
    // One lock for both, so that accept() never numbers a connection under the new rule with the
    // old count.
    std::lock_guard lock(m_state->mutex);
    m_state->rule = rule;
    m_state->sinceRule = 0;
}

int StallRelay::accepted() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->accepted;
}

int StallRelay::stalled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->stalled;
}

QList<qint64> StallRelay::serverBytes() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->serverBytes;
}

void StallRelay::setRecording(bool on)
{
    std::lock_guard lock(m_state->mutex);
    m_state->recording = on;
}

QList<QList<quint32>> StallRelay::clientPackets() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->clientPackets;
}
