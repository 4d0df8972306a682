#include "network/SftpWorker.h"

#include "network/ProxyTunnel.h"

#include <QCryptographicHash>

#include <utility>

namespace {

// Data read ahead of the owner: enough to keep the line busy while a chunk is written.
constexpr qsizetype BufferCap = 4 << 20;

QString identityOf(const SshConnection::Endpoint &endpoint)
{
    // The password counts as a hash only: a changed password means a new login.
    return endpoint.host.toLower() + u'\n' + QString::number(endpoint.port) + u'\n' + endpoint.user + u'\n'
        + QString::fromLatin1(
            QCryptographicHash::hash(endpoint.password.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

// The way to the server counts too: another proxy (or none) means a new connection.
QString routeOf(const std::optional<ProxyServer> &proxy)
{
    if (!proxy || !proxy->isSet())
        return {};
    return u'\n' + proxy->display() + u'\n'
        + QString::fromLatin1(
            QCryptographicHash::hash(proxy->password.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

} // namespace

SftpWorker::SftpWorker(Events events)
    : m_events(std::move(events))
    , m_thread([this] { run(); })
{
}

SftpWorker::~SftpWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_connection->cancel();
        if (m_tunnel)
            m_tunnel->cancel();
    }
    m_wake.notify_all();
    m_thread.join();
}

void SftpWorker::start(const Job &job)
{
    {
        std::lock_guard lock(m_mutex);
        m_next = job;
    }
    m_wake.notify_all();
}

void SftpWorker::cancel(quint64 id)
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelledId = id;
        if (m_next && m_next->id == id)
            m_next.reset();
        if (m_running == id) {
            m_connection->cancel();
            if (m_tunnel)
                m_tunnel->cancel();
        }
        if (m_dataId == id)
            m_data.clear();
    }
    m_wake.notify_all();
}

void SftpWorker::adopt(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
    const std::optional<ProxyServer> &proxy)
{
    std::unique_ptr<SshConnection> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped = std::exchange(m_adopted, std::move(connection));
        m_adoptedFor = identityOf(endpoint) + routeOf(proxy);
    }
}

void SftpWorker::answerHostKey(quint64 id, bool trusted)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running != id)
            return;
        m_keyAnswer = trusted;
    }
    m_wake.notify_all();
}

QByteArray SftpWorker::takeData(quint64 id)
{
    QByteArray taken;
    {
        std::lock_guard lock(m_mutex);
        if (m_dataId != id)
            return {};
        taken.swap(m_data);
    }
    m_wake.notify_all();
    return taken;
}

void SftpWorker::run()
{
    for (;;) {
        Job job;
        std::unique_ptr<SshConnection> replaced;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_next.has_value(); });
            if (m_quit)
                break;
            job = *m_next;
            m_next.reset();
            m_running = job.id;
            m_dataId = job.id;
            m_data.clear();
            m_keyAnswer.reset();
            if (m_adopted) {
                replaced = std::exchange(m_connection, std::move(m_adopted));
                m_openFor = m_adoptedFor;
            }
            m_connection->clearCancel();
        }
        replaced.reset(); // closed here, on the worker's thread
        runJob(job);
        std::lock_guard lock(m_mutex);
        m_running = 0;
    }
    m_connection->close();
}

void SftpWorker::runJob(const Job &job)
{
    Done done;
    done.id = job.id;
    const QString identity = identityOf(job.endpoint) + routeOf(job.proxy);
    if (!m_connection->isOpen() || m_openFor != identity) {
        m_openFor.clear();
        qintptr socket = -1;
        if (job.proxy && job.proxy->isSet()) {
            // Through the office's proxy: the SSH connection runs inside its CONNECT tunnel.
            ProxyTunnel tunnel;
            {
                std::lock_guard lock(m_mutex);
                m_tunnel = &tunnel;
                if (cancelled(job.id))
                    tunnel.cancel();
            }
            socket = tunnel.open(*job.proxy, job.endpoint.host, job.endpoint.port, job.endpoint.timeoutSeconds);
            {
                std::lock_guard lock(m_mutex);
                m_tunnel = nullptr;
            }
            if (socket < 0) {
                done.error = tunnel.error() == ProxyTunnel::Error::Cancelled ? SshConnection::Error::Cancelled
                                                                             : SshConnection::Error::NoConnection;
                done.proxyRefused = tunnel.isProxyRefusal();
                done.detail = tunnel.errorText();
                done.opening = true;
                m_events.done(done);
                return;
            }
        }
        const auto check = [this, &job](const QString &fingerprint) {
            m_events.hostKey(job.id, fingerprint);
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this, &job] { return m_keyAnswer.has_value() || cancelled(job.id); });
            return m_keyAnswer.value_or(false) && !cancelled(job.id);
        };
        if (!m_connection->open(job.endpoint, check, socket, [this, &job] { m_events.connected(job.id); })) {
            done.error = m_connection->error();
            done.detail = m_connection->errorDetail();
            done.opening = true;
            m_connection->close();
            m_events.done(done);
            return;
        }
        m_openFor = identity;
    }
    const auto sink = [this, &job](const char *data, qint64 size) {
        bool wasEmpty = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this, &job] { return m_data.size() < BufferCap || cancelled(job.id); });
            if (cancelled(job.id))
                return false;
            wasEmpty = m_data.isEmpty();
            m_data.append(data, qsizetype(size));
        }
        if (wasEmpty)
            m_events.data(job.id);
        return true;
    };
    const bool ok = m_connection->read(job.path, sink, &done.size);
    done.error = ok ? SshConnection::Error::None : m_connection->error();
    done.detail = m_connection->errorDetail();
    // A connection is kept only when the file went through or was not there: after anything
    // else its state is not known.
    if (!ok && done.error != SshConnection::Error::Missing) {
        m_connection->close();
        m_openFor.clear();
    }
    m_events.done(done);
}
