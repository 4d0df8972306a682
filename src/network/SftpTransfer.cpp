#include "network/SftpTransfer.h"

#include "network/IncomingFile.h"

#include <utility>

SftpTransfer::SftpTransfer(QObject *parent)
    : FileTransfer(parent)
{
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &SftpTransfer::stalled);
}

SftpTransfer::~SftpTransfer()
{
    abort();
    m_worker.reset(); // waits for the worker thread
}

void SftpTransfer::adoptSshLogin(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
    const std::optional<ProxyServer> &proxy)
{
    ensureWorker();
    m_worker->adopt(std::move(connection), endpoint, proxy);
}

void SftpTransfer::ensureWorker()
{
    if (m_worker)
        return;
    // The worker's events come on its thread; each is handled here on this object's own.
    SftpWorker::Events events;
    events.connected = [this](quint64 job) {
        QMetaObject::invokeMethod(
            this,
            [this, job] {
                if (job == m_job) {
                    m_connected = true;
                    m_stallTimer.start();
                }
            },
            Qt::QueuedConnection);
    };
    events.hostKey = [this](quint64 job, const QString &fingerprint, bool sha1) {
        QMetaObject::invokeMethod(
            this,
            [this, job, fingerprint, sha1] {
                if (job == m_job)
                    m_sha1HostKey = sha1;
                hostKeyShown(job, fingerprint);
            },
            Qt::QueuedConnection);
    };
    events.progress = [this](quint64 job) {
        QMetaObject::invokeMethod(
            this,
            [this, job] {
                if (job == m_job)
                    m_stallTimer.start();
            },
            Qt::QueuedConnection);
    };
    events.done = [this](SftpWorker::Done done) {
        // The call takes the file out of the posted lambda: the lambda itself may be
        // destroyed on the worker's thread, after the result has been told here.
        QMetaObject::invokeMethod(
            this, [this, done = std::move(done)]() mutable { jobDone(std::exchange(done, {})); }, Qt::QueuedConnection);
    };
    m_worker = std::make_unique<SftpWorker>(std::move(events));
}

bool SftpTransfer::fetch(const TransferRequest &request)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_request = request;
    m_keyVerdict = KeyVerdict::Trusted;
    m_hostKey.clear();
    m_trustedKey.clear();
    m_sha1HostKey = false;
    m_file.reset(); // the worker writes the file itself
    ensureWorker();
    m_job = ++m_generation;
    m_connected = false;
    SftpWorker::Job job;
    job.id = m_job;
    job.endpoint.host = request.url.host();
    job.endpoint.port = quint16(request.url.port(22));
    job.endpoint.user = request.user;
    job.endpoint.password = request.password;
    // libssh's own waits are a backstop only: the stall timer here decides.
    job.endpoint.timeoutSeconds = request.stallSeconds + 30;
    job.path = request.url.path(QUrl::FullyDecoded);
    job.listedSize = request.listedSize;
    job.proxy = request.proxy;
    job.targetFile = request.targetFile;
    job.maxBytes = request.maxBytes;
    job.gunzip = request.gunzip;
    const QUrl &next = request.likelyNext;
    if (isSftp(next) && next.host().compare(request.url.host(), Qt::CaseInsensitive) == 0
        && next.port(22) == request.url.port(22)) {
        job.nextPath = next.path(QUrl::FullyDecoded);
        job.nextListedSize = request.likelyNextListedSize;
    }
    m_stallTimer.setInterval(qMax(1, request.stallSeconds) * 1000);
    m_stallTimer.start();
    m_worker->start(job);
    return true;
}

void SftpTransfer::abort()
{
    if (!m_busy)
        return;
    ++m_generation;
    if (m_job != 0) {
        m_worker->cancel(m_job);
        m_job = 0;
        m_stallTimer.stop();
    }
    m_file.reset(); // the temporary file is removed by the worker's cancel
    m_busy = false;
}

void SftpTransfer::hostKeyShown(quint64 job, const QString &fingerprint)
{
    if (job != m_job)
        return;
    m_stallTimer.start();
    m_hostKey = fingerprint;
    m_trustedKey.clear();
    m_keyVerdict
        = m_hostKeyCheck ? m_hostKeyCheck(hostIdOf(m_request.url), fingerprint, &m_trustedKey) : KeyVerdict::Unknown;
    m_worker->answerHostKey(job, m_keyVerdict == KeyVerdict::Trusted);
}

void SftpTransfer::stalled()
{
    if (m_job == 0)
        return;
    // Asked before the cancel: the stage the connection was waiting in.
    SshConnection::Stage stage = m_worker->waiting();
    m_worker->cancel(m_job);
    TransferResult result = resultSoFar();
    // No connection within the time: the server is out of reach, not one file stalled.
    // Once it stands (a connection kept from before stands from the start), any stage
    // that goes silent is a stall, and the run tries the file again.
    const bool connected = stage == SshConnection::Stage::None ? m_connected : stage > SshConnection::Stage::Connection;
    result.status = connected ? TransferResult::Status::Stalled : TransferResult::Status::NoConnection;
    if (stage == SshConnection::Stage::None)
        stage = connected ? SshConnection::Stage::Reading : SshConnection::Stage::Connection;
    result.detail = SshConnection::stallText(stage, m_request.stallSeconds);
    // Through a proxy, what stands before the connection is the proxy's tunnel.
    result.proxyDown = !connected && m_request.proxy && m_request.proxy->isSet();
    if (result.proxyDown) {
        const int seconds = qMax(1, m_request.stallSeconds);
        result.detail = stage == SshConnection::Stage::NameLookup
            ? QStringLiteral("プロキシ %1 の名前の解決が %2 秒で終わりません")
                  .arg(m_request.proxy->display())
                  .arg(seconds)
            : QStringLiteral("プロキシ %1 が %2 秒応答しません").arg(m_request.proxy->display()).arg(seconds);
    }
    result.beforeFile = stage < SshConnection::Stage::Opening;
    complete(result);
}

void SftpTransfer::jobDone(SftpWorker::Done done)
{
    if (done.id != m_job)
        return;
    m_file = std::move(done.file);
    const QString &detail = done.detail;
    const qint64 size = done.size;
    using Error = SshConnection::Error;
    using Status = TransferResult::Status;
    TransferResult result = resultSoFar();
    result.detail = result.status == Status::WriteFailed ? m_file->errorString() : detail;
    result.beforeFile = done.opening;
    if (result.status == Status::Failed) {
        switch (done.error) {
        case Error::None:
            // A read that meets a closed channel ends like the end of the file: the size
            // the server told decides.
            if (size >= 0 && size != m_file->received()) {
                result.detail = QStringLiteral("%1 / %2 bytes").arg(m_file->received()).arg(size);
            } else if (m_file->received() == 0) {
                result.status = Status::Empty;
            } else if (m_file->unfinished()) {
                result.status = Status::Damaged; // cut short inside a member
            } else {
                result.status = Status::Received;
            }
            break;
        case Error::NoConnection:
            result.status = done.proxyRefused ? Status::ProxyRefused : Status::NoConnection;
            result.proxyDown = done.proxyDown;
            if (result.proxyDown && result.detail.endsWith(u'。'))
                result.detail.chop(1);
            break;
        case Error::Negotiation:
            result.status = Status::Negotiation;
            result.detail = SshConnection::negotiationText(detail);
            break;
        case Error::HostKey:
            result.status = m_keyVerdict == KeyVerdict::Changed ? Status::HostKeyChanged : Status::HostKeyUnknown;
            break;
        case Error::LoginDenied:
            result.status = Status::LoginDenied;
            break;
        case Error::Missing:
            result.status = Status::Missing;
            break;
        case Error::Stalled:
            // The name never resolved: no server was reached, which is no stall of the server's.
            result.status = done.stage == SshConnection::Stage::NameLookup ? Status::NoConnection : Status::Stalled;
            break;
        default:
            break;
        }
    }
    complete(result);
}

TransferResult SftpTransfer::resultSoFar() const
{
    using Status = TransferResult::Status;
    TransferResult result;
    result.hostId = hostIdOf(m_request.url);
    result.hostKey = m_hostKey;
    result.trustedKey = m_trustedKey;
    result.sha1HostKey = m_sha1HostKey;
    result.status = Status::Failed;
    // Until the worker hands its file over, the worker counts what arrived.
    result.bytes = m_file ? m_file->received() : m_worker->received();
    if (!m_file)
        return result;
    if (m_file->tooLarge())
        result.status = Status::TooLarge;
    else if (m_file->writeFailed())
        result.status = Status::WriteFailed;
    else if (m_file->damaged())
        result.status = Status::Damaged;
    return result;
}

void SftpTransfer::complete(TransferResult result)
{
    m_job = 0;
    m_stallTimer.stop();
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, result] {
            if (generation != m_generation)
                return;
            m_busy = false;
            finishWith(result, std::exchange(m_file, {}));
        },
        Qt::QueuedConnection);
}
