#include "network/SftpWorker.h"

#include "network/ProxyTunnel.h"

#include <QCryptographicHash>

#include <cstring>
#include <utility>

namespace {

// How often the owner hears that data arrives (its stall timer needs no more).
constexpr auto ProgressInterval = std::chrono::milliseconds(250);
// Data read but not yet written, at most: enough to keep the reading going while a file
// unpacks, little against a day's files.
constexpr qint64 MaxQueued = 4 << 20;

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
    , m_writer([this] { write(); })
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
    {
        std::lock_guard lock(m_queueMutex);
        m_writerQuit = true;
    }
    m_queueWake.notify_all();
    m_thread.join();
    m_writer.join();
    // What was being written when the owner went goes with it.
    std::lock_guard fileLock(m_fileMutex);
    if (m_file)
        m_file->discard();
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
        }
    }
    m_wake.notify_all();
    {
        // Nothing of the job reaches the writer any more, and what waits for it goes.
        std::lock_guard lock(m_queueMutex);
        m_dropped = id;
        std::erase_if(m_queue, [id](const Piece &piece) { return piece.job == id; });
        m_queued = 0;
        for (const Piece &piece : m_queue)
            m_queued += piece.data.size();
    }
    m_queueWake.notify_all();
    // Waits for a write under way, then removes what the job wrote.
    std::lock_guard fileLock(m_fileMutex);
    if (m_file && m_fileJob == id) {
        m_file->discard();
        m_file.reset();
        m_fileJob = 0;
    }
    // A job that has just ended: its file is on its way to the owner, who no longer waits
    // for it.
    if (m_endedJob == id) {
        if (const std::shared_ptr<IncomingFile> ended = m_ended.lock())
            ended->discard();
        m_ended.reset();
        m_endedJob = 0;
    }
}

void SftpWorker::adopt(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
    const std::optional<ProxyServer> &proxy)
{
    {
        std::lock_guard lock(m_mutex);
        // One adopted before and never taken is closed by the worker, as every connection it
        // may have driven is: libssh's session belongs to the thread that uses it.
        if (m_adopted)
            m_retired.push_back(std::move(m_adopted));
        m_adopted = std::move(connection);
        m_adoptedFor = identityOf(endpoint) + routeOf(proxy);
    }
    m_wake.notify_all();
}

SshConnection::Stage SftpWorker::waiting() const
{
    std::lock_guard lock(m_mutex);
    // The proxy's tunnel is opened before the connection waits for anything.
    if (m_tunnel)
        return m_tunnel->lookingUp() ? SshConnection::Stage::NameLookup : SshConnection::Stage::Connection;
    return m_connection->waiting();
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
        std::vector<std::unique_ptr<SshConnection>> retired;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_next.has_value() || !m_retired.empty(); });
            retired.swap(m_retired);
            if (m_quit)
                break;
            if (!m_next) {
                lock.unlock();
                retired.clear(); // closed here, on the worker's thread, without the lock
                continue;
            }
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
        retired.clear();
        runJob(job);
        std::lock_guard lock(m_mutex);
        m_running = 0;
    }
    std::vector<std::unique_ptr<SshConnection>> left;
    {
        std::lock_guard lock(m_mutex);
        left.swap(m_retired);
        if (m_adopted)
            left.push_back(std::move(m_adopted));
    }
    left.clear();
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
    bool usable = m_connection->prepare(job.nextPath, job.nextListedSize)
        || m_connection->error() == SshConnection::Error::Missing;
    // While the owner ends this job (and the writer unpacks it), the next file's data is
    // taken in already, up to a cap, until the owner's next job comes.
    if (usable) {
        usable = m_connection->readAhead(MaxQueued, [this] {
            std::lock_guard lock(m_mutex);
            return m_quit || m_next.has_value();
        });
    }
    if (!usable) {
        m_connection->close();
        m_openFor.clear();
    }
}

void SftpWorker::runJob(const Job &job)
{
    Done done;
    done.id = job.id;
    done.file = std::make_shared<IncomingFile>(job.targetFile, job.maxBytes, job.gunzip);
    bool opened = false;
    {
        // The file is opened where cancel() sees it: a cancel either comes first, and the
        // job opens nothing, or finds the file and removes it before it returns. (The
        // worker's own lock is not held meanwhile: a slow disk holds up cancel() alone.)
        std::lock_guard fileLock(m_fileMutex);
        {
            std::lock_guard lock(m_mutex);
            if (cancelled(job.id))
                return;
        }
        opened = done.file->open();
        if (opened) {
            m_file = done.file;
            m_fileJob = job.id;
        }
    }
    if (!opened) {
        done.error = SshConnection::Error::Stopped;
        done.detail = done.file->errorString();
        m_events.done(std::move(done));
        return;
    }
    // The file goes with the end: the reading goes on to the next file without it.
    const auto end = [this, &done] { this->end(std::exchange(done, {})); };
    const QString identity = identityOf(job.endpoint) + routeOf(job.proxy);
    // A file still open from before is closed first: a closing the server never answers
    // costs that connection, not this file's try.
    if (m_connection->isOpen() && !m_connection->closeFile()) {
        m_connection->close();
        m_openFor.clear();
    }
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
                done.proxyDown = tunnel.isProxyDown();
                done.detail = tunnel.errorText();
                done.opening = true;
                end();
                return;
            }
        }
        const auto check = [this, &job](const QString &fingerprint) {
            m_events.hostKey(job.id, fingerprint, m_connection->signsWithSha1());
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this, &job] { return m_keyAnswer.has_value() || cancelled(job.id); });
            return m_keyAnswer.value_or(false) && !cancelled(job.id);
        };
        if (!m_connection->open(job.endpoint, check, socket, [this, &job] { m_events.connected(job.id); })) {
            done.error = m_connection->error();
            done.stage = m_connection->stage();
            done.detail = m_connection->errorDetail();
            done.opening = true;
            m_connection->close();
            end();
            return;
        }
        m_openFor = identity;
    } else {
        // The connection kept from the file before (or a listing's) stands already.
        m_events.connected(job.id);
    }
    m_lastProgress = std::chrono::steady_clock::now();
    const auto sink = [this, &job](const char *data, qint64 size) {
        QByteArray bytes;
        {
            std::lock_guard lock(m_queueMutex);
            if (!m_spare.empty()) {
                bytes = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        bytes.resize(size); // keeps a reused buffer's room
        std::memcpy(bytes.data(), data, size_t(size));
        if (!hand({ job.id, std::move(bytes), std::nullopt }))
            return false;
        m_received += size;
        if (const auto now = std::chrono::steady_clock::now(); now - m_lastProgress >= ProgressInterval) {
            m_lastProgress = now;
            m_events.progress(job.id);
        }
        return true;
    };
    const bool ok = m_connection->read(job.path, sink, &done.size, job.listedSize);
    done.error = ok ? SshConnection::Error::None : m_connection->error();
    done.detail = m_connection->errorDetail();
    if (ok || done.error == SshConnection::Error::Missing) {
        // The file is whole (or not there): its end goes to the writer at once, and while
        // the rest is written the server answers the closing of the file and the next one
        // is opened.
        end();
        // A closing the server never answers costs this connection, not the next file: the
        // next job opens a new one.
        if (m_connection->closeFile()) {
            openAhead(job);
        } else {
            m_connection->close();
            m_openFor.clear();
        }
        return;
    }
    // After anything else the connection's state is not known: it is not used again.
    m_connection->close();
    m_openFor.clear();
    end();
}

bool SftpWorker::hand(Piece piece)
{
    const qint64 size = piece.data.size();
    std::unique_lock lock(m_queueMutex);
    m_queueWake.wait(lock, [this, &piece, size] {
        return m_queued == 0 || m_queued + size <= MaxQueued || m_dropped == piece.job || m_refused == piece.job
            || m_writerQuit;
    });
    if (m_dropped == piece.job || m_writerQuit)
        return false;
    // After a refusal only the end goes over: it tells the owner why.
    if (m_refused == piece.job && !piece.end)
        return false;
    m_queued += size;
    m_queue.push_back(std::move(piece));
    lock.unlock();
    m_queueWake.notify_all();
    return true;
}

void SftpWorker::end(Done done)
{
    // Refused only for a cancelled job: the owner no longer waits for it, and cancel()
    // removed its file.
    const quint64 job = done.id;
    hand({ job, {}, std::move(done) });
}

void SftpWorker::write()
{
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueWake.wait(lock, [this] { return !m_queue.empty() || m_writerQuit; });
            if (m_writerQuit)
                return; // the owner goes, and what was being written with it
            piece = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued -= piece.data.size();
        }
        m_queueWake.notify_all();
        if (piece.end) {
            // The owner hears of the end once the file is no longer the worker's to write
            // to (nor cancel()'s to remove).
            {
                std::lock_guard fileLock(m_fileMutex);
                if (m_fileJob == piece.job) {
                    m_file.reset();
                    m_fileJob = 0;
                }
                m_ended = piece.end->file;
                m_endedJob = piece.job;
            }
            Done done = std::move(*piece.end);
            piece = {};
            m_events.done(std::move(done));
            continue;
        }
        bool taken = false;
        {
            std::lock_guard fileLock(m_fileMutex);
            taken = m_file && m_fileJob == piece.job && m_file->write(piece.data.constData(), piece.data.size());
        }
        std::lock_guard lock(m_queueMutex);
        if (!taken) {
            m_refused = piece.job;
            m_queueWake.notify_all();
        }
        if (m_spare.size() < 8)
            m_spare.push_back(std::move(piece.data));
    }
}
