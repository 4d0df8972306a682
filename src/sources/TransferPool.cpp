/*
 * Spreads a run's files over a set of sessions, each known to callers by its index in
 * m_connections. After open(), a caller asks hasRoom(), hands a file to start(), and later
 * receives finished() with the same index. The Work stays on its connection past that signal, so
 * the receiver can still read it before calling release() or retire(). Files taken off a refused
 * connection queue in m_waiting until takeWaiting() gives them back for another start().
 */
#include "sources/TransferPool.h"

TransferPool::TransferPool(QObject *parent)
    : QObject(parent)
{
}

TransferPool::~TransferPool() = default;

void TransferPool::open(int connections, const TransferSession::HostKeyCheck &check)
{
    abortAll();
    m_connections.clear();
    m_connections.resize(size_t(connections));
    for (size_t i = 0; i < m_connections.size(); ++i) {
        auto session = std::make_unique<TransferSession>();
        // The captured index stays right because retiring only sets a flag; entries are removed
        // only by the next open().
        connect(session.get(), &TransferSession::finished, this,
            [this, i](const TransferResult &result) { Q_EMIT finished(int(i), result); });
        session->setHostKeyCheck(check);
        m_connections[i].session = std::move(session);
    }
    // abortAll() leaves the queue and m_verified as they are, so a new run resets them here.
    m_waiting.clear();
    m_verified = false;
    m_held = false;
}

void TransferPool::adoptSshLogin(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
    const std::optional<ProxyServer> &proxy)
{
    // The first free connection is the one the first transfer takes.
    for (Connection &chosen : m_connections) {
        if (!chosen.retired && chosen.work.group < 0) {
            chosen.session->adoptSshLogin(std::move(connection), endpoint, proxy);
            return;
        }
    }
}

void TransferPool::abortAll()
{
    for (Connection &connection : m_connections) {
        if (connection.session)
            connection.session->abort();
        connection.work = {};
    }
    m_held = false;
}

int TransferPool::workingCount() const
{
    int working = 0;
    for (const Connection &connection : m_connections)
        working += connection.retired ? 0 : 1;
    return working;
}

int TransferPool::activeCount() const
{
    int active = 0;
    for (const Connection &connection : m_connections)
        active += connection.work.group >= 0 ? 1 : 0;
    return active;
}

bool TransferPool::hasRoom() const
{
    if (m_held)
        return false;
    // With four connections and one retired, the limit is 1 before setVerified() and 3 after it.
    return activeCount() < (m_verified ? workingCount() : 1);
}

void TransferPool::start(const Work &work, const TransferRequest &request, int connection)
{
    if (connection < 0) {
        for (size_t i = 0; i < m_connections.size(); ++i) {
            if (m_connections[i].work.group < 0 && !m_connections[i].retired) {
                connection = int(i);
                break;
            }
        }
        // With no free connection the work is not kept, so hasRoom() must be asked first.
        if (connection < 0)
            return;
    }
    Connection &chosen = m_connections.at(size_t(connection));
    chosen.work = work;
    chosen.session->fetch(request);
}

int TransferPool::retire(int connection)
{
    const int working = workingCount();
    // The last working connection keeps its Work and nothing is queued.
    if (working <= 1)
        return 0;
    // The account got in before: a server that limits the connections per account refuses
    // one more. The file goes over the connections that work, and the run keeps them.
    Connection &refused = m_connections.at(size_t(connection));
    refused.retired = true;
    m_waiting.append(refused.work);
    refused.work = {};
    return working - 1;
}

void TransferPool::restoreRetired()
{
    // Files already in m_waiting stay queued.
    for (Connection &connection : m_connections)
        connection.retired = false;
}

bool TransferPool::takeWaiting(Work *work)
{
    if (m_waiting.isEmpty())
        return false;
    *work = m_waiting.takeFirst();
    return true;
}
