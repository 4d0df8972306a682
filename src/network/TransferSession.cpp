#include "network/TransferSession.h"

#include "network/IncomingFile.h"
#include "network/SftpWorker.h"

#include "network/ProxyTunnel.h"

#include <QHostAddress>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <mutex>

namespace {

CURLM *multiOf(void *p) { return static_cast<CURLM *>(p); }
CURL *easyOf(void *p) { return static_cast<CURL *>(p); }

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int defaultPort(const QString &scheme)
{
    if (scheme == u"sftp")
        return 22;
    if (scheme == u"ftp")
        return 21;
    if (scheme == u"ftps")
        return 990;
    if (scheme == u"https")
        return 443;
    return 80;
}

} // namespace

// The C callbacks of libcurl, with libcurl's own types, forwarding to the session.
struct CurlCallbacks
{
    static int socket(CURL *, curl_socket_t s, int what, void *userp, void *)
    {
        static_cast<TransferSession *>(userp)->watchSocket(qintptr(s), what);
        return 0;
    }

    static int timer(CURLM *, long timeoutMs, void *userp)
    {
        auto *self = static_cast<TransferSession *>(userp);
        // libcurl must not be re-entered from its own callback: the timer fires from the loop.
        if (timeoutMs < 0)
            self->m_timer.stop();
        else
            self->m_timer.start(int(qMin(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }

    static size_t write(char *data, size_t size, size_t count, void *userp)
    {
        auto *self = static_cast<TransferSession *>(userp);
        const qint64 length = qint64(size * count);
        return self->m_file->write(data, length) ? size_t(length) : 0;
    }
};

TransferSession::TransferSession(QObject *parent)
    : QObject(parent)
    , m_errorBuffer(CURL_ERROR_SIZE + 1, '\0')
{
    initialiseCurl();
    createMulti();
    m_easy = curl_easy_init();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(qintptr(CURL_SOCKET_TIMEOUT), 0); });
    // libcurl 7.88 sometimes stops asking for any socket of an FTP transfer between the
    // reply to EPSV and the data (two sessions side by side make it likely): the transfer
    // then sat for the whole stall time. Driving every transfer now and then moves it on;
    // in the usual case it finds nothing to do.
    m_watchdog.setInterval(250);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        int running = 0;
        curl_multi_perform(multiOf(m_multi), &running);
        collectFinished();
    });
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &TransferSession::sftpStalled);
}

void TransferSession::createMulti()
{
    m_multi = curl_multi_init();
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETFUNCTION, &CurlCallbacks::socket);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERFUNCTION, &CurlCallbacks::timer);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERDATA, this);
}

void TransferSession::dropConnections()
{
    curl_multi_cleanup(multiOf(m_multi));
    for (const Watch &watch : std::as_const(m_watches)) {
        for (QSocketNotifier *notifier : { watch.read, watch.write }) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_watches.clear();
    m_timer.stop();
    createMulti();
}

TransferSession::~TransferSession()
{
    abort();
    joinLookup();
    curl_slist_free_all(static_cast<curl_slist *>(m_resolveList));
    m_sftp.reset(); // waits for the worker thread
    curl_easy_cleanup(easyOf(m_easy));
    curl_multi_cleanup(multiOf(m_multi));
    for (const Watch &watch : std::as_const(m_watches)) {
        delete watch.read;
        delete watch.write;
    }
}

void TransferSession::configure(const TransferRequest &request)
{
    CURL *easy = easyOf(m_easy);
    const QByteArray url = request.url.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Kijun");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(request.stallSeconds));
    // A stall is less than one byte a second for the whole interval.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(request.stallSeconds));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlCallbacks::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // The account goes to libcurl apart from the address, so no address ever carries it.
    if (request.user.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(easy, CURLOPT_PASSWORD, nullptr);
    } else {
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.toUtf8().constData());
    }
    // Names are looked up here beforehand (lookUpThen()), within the stall time: libcurl
    // takes the addresses from this list instead of waiting for the resolver itself.
    curl_easy_setopt(easy, CURLOPT_RESOLVE, static_cast<curl_slist *>(m_resolveList));
    // The proxy is the request's alone: an empty one also keeps libcurl from reading the
    // environment's proxy variables, which the caller has already weighed.
    if (request.proxy && request.proxy->isSet()) {
        const QByteArray proxy = QStringLiteral("http://%1").arg(request.proxy->hostPort()).toUtf8();
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        // FTP and https go through the proxy's CONNECT tunnel; http as a proxy request.
        const bool tunnel = request.url.scheme() != QLatin1String("http");
        curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
        if (request.proxy->user.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, nullptr);
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, nullptr);
        } else {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxy->user.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxy->password.toUtf8().constData());
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 0L);
    }
}

bool TransferSession::fetch(const TransferRequest &request)
{
    if (m_busy)
        return false;
    m_busy = true;
    const quint64 generation = ++m_generation;
    m_request = request;
    m_keySeen = false;
    m_keyVerdict = KeyVerdict::Trusted;
    m_hostKey.clear();
    m_trustedKey.clear();
    m_sha1HostKey = false;
    m_errorBuffer.fill('\0');
    m_loginRetried = false;
    m_file.reset();
    // An SFTP job's worker writes its file itself.
    if (request.url.scheme().compare(u"sftp", Qt::CaseInsensitive) == 0)
        return startSftp(request);

    m_file = std::make_shared<IncomingFile>(request.targetFile, request.maxBytes, request.gunzip);
    if (!m_file->open()) {
        TransferResult result;
        result.status = TransferResult::Status::WriteFailed;
        result.detail = m_file->errorString();
        QMetaObject::invokeMethod(
            this,
            [this, generation, result] {
                if (generation == m_generation)
                    finishTransfer(result);
            },
            Qt::QueuedConnection);
        return true;
    }
    lookUpThen(generation);
    return true;
}

void TransferSession::lookUpThen(quint64 generation)
{
    // The name libcurl would look up: the proxy's when there is one (the proxy resolves the
    // server's).
    const bool viaProxy = m_request.proxy && m_request.proxy->isSet();
    const QString name = (viaProxy ? m_request.proxy->host : m_request.url.host()).toLower();
    const int port
        = viaProxy ? m_request.proxy->port : m_request.url.port(defaultPort(m_request.url.scheme().toLower()));
    const QString key = name + u':' + QString::number(port);
    if (QHostAddress(name).isNull() && !m_resolved.contains(key)) {
        // The system's resolver cannot be interrupted, and libcurl's wait for it ends only
        // with its thread: the name is looked up on a thread here, whose tunnel gives up at
        // the stall time (or at abort()) and leaves the lookup to end alone.
        joinLookup();
        auto tunnel = std::make_shared<ProxyTunnel>();
        m_lookup = tunnel;
        const int seconds = qMax(1, m_request.stallSeconds);
        m_lookupThread = std::thread([this, tunnel, name, key, seconds, generation, viaProxy] {
            const QStringList addresses = tunnel->resolve(name, seconds);
            TransferResult failure;
            if (addresses.isEmpty()) {
                failure.status = TransferResult::Status::NoConnection;
                failure.proxyDown = viaProxy;
                const QString whose = viaProxy ? QStringLiteral("プロキシ %1 の").arg(name) : QString();
                failure.detail = tunnel->error() == ProxyTunnel::Error::NameStalled
                    ? whose + SshConnection::stallText(SshConnection::Stage::NameLookup, seconds)
                    : QStringLiteral("%1%2 の名前が見つかりません (%3)")
                          .arg(viaProxy ? QStringLiteral("プロキシ ") : QString(), name, tunnel->detail());
            }
            QMetaObject::invokeMethod(
                this,
                [this, key, addresses, failure, generation] {
                    if (generation != m_generation)
                        return;
                    if (addresses.isEmpty()) {
                        TransferResult result = failure;
                        result.hostId = hostIdOf(m_request.url);
                        finishTransfer(result);
                        return;
                    }
                    m_resolved.insert(key, addresses);
                    startCurl();
                },
                Qt::QueuedConnection);
        });
        return;
    }
    startCurl();
}

void TransferSession::joinLookup()
{
    if (auto tunnel = m_lookup.lock())
        tunnel->cancel();
    if (m_lookupThread.joinable())
        m_lookupThread.join();
    m_lookup.reset();
}

void TransferSession::startCurl()
{
    // Every name looked up so far, as "name:port:address,…" (an IPv6 address in brackets).
    curl_slist_free_all(static_cast<curl_slist *>(m_resolveList));
    curl_slist *list = nullptr;
    for (auto it = m_resolved.cbegin(); it != m_resolved.cend(); ++it) {
        QStringList shown;
        for (const QString &address : it.value())
            shown << (address.contains(u':') ? u'[' + address + u']' : address);
        list = curl_slist_append(list, (it.key() + u':' + shown.join(u',')).toUtf8().constData());
    }
    m_resolveList = list;
    configure(m_request);
    curl_multi_add_handle(multiOf(m_multi), easyOf(m_easy));
    m_watchdog.start();
}

QString TransferSession::hostIdOf(const QUrl &url)
{
    return HostId::of(url.host(), quint16(url.port(defaultPort(url.scheme().toLower()))));
}

void TransferSession::restart()
{
    m_keySeen = false;
    m_keyVerdict = KeyVerdict::Trusted;
    m_errorBuffer.fill('\0');
    m_file->restart();
    curl_multi_add_handle(multiOf(m_multi), easyOf(m_easy));
    m_watchdog.start();
}

void TransferSession::abort()
{
    if (!m_busy)
        return;
    ++m_generation;
    if (m_sftpJob != 0) {
        m_sftp->cancel(m_sftpJob);
        m_sftpJob = 0;
        m_stallTimer.stop();
    }
    if (auto tunnel = m_lookup.lock())
        tunnel->cancel();
    curl_multi_remove_handle(multiOf(m_multi), easyOf(m_easy));
    m_watchdog.stop();
    m_file.reset(); // the temporary file is removed with it (an SFTP job's by the worker's cancel)
    m_busy = false;
}

void TransferSession::watchSocket(qintptr socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const Watch watch = m_watches.take(socket);
        for (QSocketNotifier *notifier : { watch.read, watch.write }) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
        return;
    }
    Watch &watch = m_watches[socket];
    if (!watch.read) {
        watch.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(watch.read, &QSocketNotifier::activated, this, [this, socket] { drive(socket, CURL_CSELECT_IN); });
        watch.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(watch.write, &QSocketNotifier::activated, this, [this, socket] { drive(socket, CURL_CSELECT_OUT); });
    }
    watch.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watch.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void TransferSession::drive(qintptr socket, int flags)
{
    int running = 0;
    curl_multi_socket_action(multiOf(m_multi), curl_socket_t(socket), flags, &running);
    collectFinished();
}

void TransferSession::collectFinished()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multiOf(m_multi), &left)) {
        if (message->msg != CURLMSG_DONE || message->easy_handle != m_easy || !m_busy)
            continue;
        const CURLcode code = message->data.result;
        TransferResult result = resultOf(int(code));
        curl_multi_remove_handle(multiOf(m_multi), easyOf(m_easy));
        m_watchdog.stop();
        using Status = TransferResult::Status;
        if (result.status == Status::LoginDenied && !m_loginRetried) {
            // A line that drops during the login looks like a refused password to libcurl:
            // one more try on a new connection tells the two apart.
            m_loginRetried = true;
            dropConnections();
            restart();
            return;
        }
        // A connection that failed in the middle of a file is not used for the next one.
        if (result.status == Status::Failed || result.status == Status::Damaged || result.status == Status::Stalled
            || result.status == Status::TooLarge || result.status == Status::WriteFailed)
            dropConnections();
        const quint64 generation = m_generation;
        // Reported from the loop, so that a receiver may start the next transfer or delete
        // the session without re-entering libcurl.
        QMetaObject::invokeMethod(
            this,
            [this, generation, result] {
                if (generation == m_generation)
                    finishTransfer(result);
            },
            Qt::QueuedConnection);
        return;
    }
}

TransferResult TransferSession::resultOf(int code)
{
    using Status = TransferResult::Status;
    TransferResult result;
    result.curlCode = code;
    result.bytes = m_file->received();
    result.hostId = hostIdOf(m_request.url);
    result.hostKey = m_hostKey;
    result.trustedKey = m_trustedKey;
    curl_easy_getinfo(easyOf(m_easy), CURLINFO_RESPONSE_CODE, &result.responseCode);
    result.detail = QString::fromUtf8(m_errorBuffer.constData());
    if (result.detail.isEmpty() && code != CURLE_OK)
        result.detail = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    const QString scheme = m_request.url.scheme().toLower();

    if (m_file->tooLarge() || code == CURLE_FILESIZE_EXCEEDED) {
        result.status = Status::TooLarge;
    } else if (m_file->writeFailed()) {
        result.status = Status::WriteFailed;
        result.detail = m_file->errorString();
    } else if (m_file->damaged()) {
        result.status = Status::Damaged;
    } else if (long connectCode = 0; m_request.proxy
               && ((curl_easy_getinfo(easyOf(m_easy), CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK
                       && (connectCode == 407 || connectCode == 401 || connectCode == 403))
                   || result.responseCode == 407)) {
        // The office's proxy said no: its words, not the server's.
        result.status = Status::ProxyRefused;
        const long said = connectCode ? connectCode : result.responseCode;
        result.detail = said == 403
            ? QStringLiteral("プロキシ %1 が接続を断りました (403)").arg(m_request.proxy->display())
            : QStringLiteral(
                "プロキシ %1 が認証を求めて接続を断りました (%2)。プロキシのユーザー名とパスワードを確かめて下さい")
                  .arg(m_request.proxy->display())
                  .arg(said);
    } else {
        switch (code) {
        case CURLE_OK:
            // An SFTP read that meets a closed channel ends like the end of the file: the
            // size the server told decides.
            if (curl_off_t length = -1;
                curl_easy_getinfo(easyOf(m_easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
                && length >= 0 && length != m_file->received()) {
                result.status = Status::Failed;
                result.detail = QStringLiteral("%1 / %2 bytes").arg(m_file->received()).arg(qint64(length));
            } else if (m_file->received() == 0)
                result.status = Status::Empty;
            else if (m_file->unfinished())
                result.status = Status::Damaged; // cut short inside a member
            else
                result.status = Status::Received;
            break;
        case CURLE_LOGIN_DENIED:
            result.status = Status::LoginDenied;
            break;
        case CURLE_REMOTE_FILE_NOT_FOUND:
            result.status = Status::Missing;
            break;
        case CURLE_REMOTE_ACCESS_DENIED:
            // An FTP server answers a day folder that does not exist this way.
            result.status = scheme.startsWith(u"ftp") ? Status::Missing : Status::Failed;
            break;
        case CURLE_HTTP_RETURNED_ERROR:
            if (result.responseCode == 404 || result.responseCode == 410)
                result.status = Status::Missing;
            else if (result.responseCode == 401)
                result.status = Status::LoginDenied;
            else
                result.status = Status::Failed;
            break;
        case CURLE_OPERATION_TIMEDOUT: {
            // No connection within the time: the server is out of reach, not one file stalled.
            curl_off_t connectTime = 0;
            curl_easy_getinfo(easyOf(m_easy), CURLINFO_CONNECT_TIME_T, &connectTime);
            result.status = connectTime > 0 ? Status::Stalled : Status::NoConnection;
            break;
        }
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: {
            result.status = Status::NoConnection;
            // No answer to the CONNECT at all: the proxy itself is not there.
            long connectCode = 0;
            curl_easy_getinfo(easyOf(m_easy), CURLINFO_HTTP_CONNECTCODE, &connectCode);
            result.proxyDown
                = m_request.proxy && m_request.proxy->isSet() && connectCode == 0 && code != CURLE_COULDNT_RESOLVE_HOST;
            if (result.proxyDown)
                result.detail = QStringLiteral("プロキシ %1 に接続できません (%2)")
                                    .arg(m_request.proxy->display(), result.detail);
            break;
        }
        default:
            result.status = Status::Failed;
            break;
        }
    }
    return result;
}

void TransferSession::finishTransfer(const TransferResult &given)
{
    TransferResult result = given;
    if (result.status == TransferResult::Status::Received && !m_file->commit()) {
        result.status = TransferResult::Status::WriteFailed;
        result.detail = m_file->errorString();
    }
    m_file.reset(); // anything not renamed into place is removed here
    m_busy = false;
    Q_EMIT finished(result);
}

void TransferSession::adoptSshLogin(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
    const std::optional<ProxyServer> &proxy)
{
    ensureSftpWorker();
    m_sftp->adopt(std::move(connection), endpoint, proxy);
}

void TransferSession::ensureSftpWorker()
{
    if (!m_sftp) {
        // The worker's events come on its thread; each is handled here on the session's own.
        SftpWorker::Events events;
        events.connected = [this](quint64 job) {
            QMetaObject::invokeMethod(
                this,
                [this, job] {
                    if (job == m_sftpJob) {
                        m_sftpConnected = true;
                        m_stallTimer.start();
                    }
                },
                Qt::QueuedConnection);
        };
        events.hostKey = [this](quint64 job, const QString &fingerprint, bool sha1) {
            QMetaObject::invokeMethod(
                this,
                [this, job, fingerprint, sha1] {
                    if (job == m_sftpJob)
                        m_sha1HostKey = sha1;
                    sftpHostKey(job, fingerprint);
                },
                Qt::QueuedConnection);
        };
        events.progress = [this](quint64 job) {
            QMetaObject::invokeMethod(
                this,
                [this, job] {
                    if (job == m_sftpJob)
                        m_stallTimer.start();
                },
                Qt::QueuedConnection);
        };
        events.done = [this](SftpWorker::Done done) {
            // The call takes the file out of the posted lambda: the lambda itself may be
            // destroyed on the worker's thread, after the result has been told here.
            QMetaObject::invokeMethod(
                this, [this, done = std::move(done)]() mutable { sftpDone(std::exchange(done, {})); },
                Qt::QueuedConnection);
        };
        m_sftp = std::make_unique<SftpWorker>(std::move(events));
    }
}

bool TransferSession::startSftp(const TransferRequest &request)
{
    ensureSftpWorker();
    m_sftpJob = m_generation;
    m_sftpConnected = false;
    SftpWorker::Job job;
    job.id = m_sftpJob;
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
    if (next.scheme().compare(u"sftp", Qt::CaseInsensitive) == 0
        && next.host().compare(request.url.host(), Qt::CaseInsensitive) == 0 && next.port(22) == request.url.port(22)) {
        job.nextPath = next.path(QUrl::FullyDecoded);
        job.nextListedSize = request.likelyNextListedSize;
    }
    m_stallTimer.setInterval(qMax(1, request.stallSeconds) * 1000);
    m_stallTimer.start();
    m_sftp->start(job);
    return true;
}

void TransferSession::sftpHostKey(quint64 job, const QString &fingerprint)
{
    if (job != m_sftpJob)
        return;
    m_stallTimer.start();
    m_keySeen = true;
    m_hostKey = fingerprint;
    m_trustedKey.clear();
    m_keyVerdict
        = m_hostKeyCheck ? m_hostKeyCheck(hostIdOf(m_request.url), fingerprint, &m_trustedKey) : KeyVerdict::Unknown;
    m_sftp->answerHostKey(job, m_keyVerdict == KeyVerdict::Trusted);
}

void TransferSession::sftpStalled()
{
    if (m_sftpJob == 0)
        return;
    // Asked before the cancel: the stage the connection was waiting in.
    SshConnection::Stage stage = m_sftp->waiting();
    m_sftp->cancel(m_sftpJob);
    TransferResult result = sftpResult();
    // No connection within the time: the server is out of reach, not one file stalled.
    // Once it stands (a connection kept from before stands from the start), any stage
    // that goes silent is a stall, and the run tries the file again.
    const bool connected
        = stage == SshConnection::Stage::None ? m_sftpConnected : stage > SshConnection::Stage::Connection;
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
    completeSftp(result);
}

void TransferSession::sftpDone(SftpWorker::Done done)
{
    if (done.id != m_sftpJob)
        return;
    m_file = std::move(done.file);
    const QString &detail = done.detail;
    const qint64 size = done.size;
    using Error = SshConnection::Error;
    using Status = TransferResult::Status;
    TransferResult result = sftpResult();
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
    completeSftp(result);
}

TransferResult TransferSession::sftpResult() const
{
    using Status = TransferResult::Status;
    TransferResult result;
    result.hostId = hostIdOf(m_request.url);
    result.hostKey = m_hostKey;
    result.trustedKey = m_trustedKey;
    result.sha1HostKey = m_sha1HostKey;
    result.status = Status::Failed;
    // Until the worker hands its file over, the worker counts what arrived.
    result.bytes = m_file ? m_file->received() : m_sftp->received();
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

void TransferSession::completeSftp(TransferResult result)
{
    m_sftpJob = 0;
    m_stallTimer.stop();
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, result] {
            if (generation == m_generation)
                finishTransfer(result);
        },
        Qt::QueuedConnection);
}
