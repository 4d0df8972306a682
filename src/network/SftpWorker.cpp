#include "network/SftpWorker.h"

#include "network/ProxyTunnel.h"

#include <QCryptographicHash>

#include <utility>

namespace {

// How often the owner hears that data arrives (its stall timer needs no more).
constexpr auto ProgressInterval = std::chrono::milliseconds(250);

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
    m_received = 0;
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
            std::lock_guard fileLock(m_fileMutex);
            if (m_file)
                m_file->discard();
            m_file.reset();
        }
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

void SftpWorker::openAhead(const Job &job)
{
    if (job.nextPath.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_quit || m_next)
            return;
    }
    // A file that is not there is no fault of the connection; anything else leaves its
    // state unknown.
    if (!m_connection->prepare(job.nextPath) && m_connection->error() != SshConnection::Error::Missing) {
        m_connection->close();
        m_openFor.clear();
    }
}

void SftpWorker::runJob(const Job &job)
{
    Done done;
    done.id = job.id;
    done.file = std::make_shared<IncomingFile>(job.targetFile, job.maxBytes, job.gunzip);
    if (!done.file->open()) {
        done.error = SshConnection::Error::Stopped;
        done.detail = done.file->errorString();
        m_events.done(done);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (cancelled(job.id)) {
            done.file->discard();
            return;
        }
        std::lock_guard fileLock(m_fileMutex);
        m_file = done.file;
    }
    // The owner hears of the end once the file is no longer the worker's to write to (nor
    // cancel()'s to remove).
    const auto end = [this, &done] {
        {
            std::lock_guard lock(m_fileMutex);
            m_file.reset();
        }
        m_events.done(done);
    };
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
                end();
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
            end();
            return;
        }
        m_openFor = identity;
    }
    m_lastProgress = std::chrono::steady_clock::now();
    const auto sink = [this, &job](const char *data, qint64 size) {
        {
            std::lock_guard lock(m_fileMutex);
            if (!m_file || !m_file->write(data, size))
                return false;
            m_received = m_file->received();
        }
        if (const auto now = std::chrono::steady_clock::now(); now - m_lastProgress >= ProgressInterval) {
            m_lastProgress = now;
            m_events.progress(job.id);
        }
        return true;
    };
    const bool ok = m_connection->read(job.path, sink, &done.size);
    done.error = ok ? SshConnection::Error::None : m_connection->error();
    done.detail = m_connection->errorDetail();
    if (ok || done.error == SshConnection::Error::Missing) {
        // The file is whole (or not there): the owner hears of it before the server has
        // answered the closing of the file, which then overlaps with the owner's work.
        end();
        m_connection->closeFile();
        openAhead(job);
        return;
    }
    // After anything else the connection's state is not known: it is not used again.
    m_connection->close();
    m_openFor.clear();
    end();
}
