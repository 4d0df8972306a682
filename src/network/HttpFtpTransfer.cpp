#include "network/HttpFtpTransfer.h"

#include "network/IncomingFile.h"
#include "network/ProxyTunnel.h"
#include "network/SshConnection.h"

#include <QHostAddress>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <mutex>
#include <utility>

namespace {

CURLM *multiOf(void *p) { return static_cast<CURLM *>(p); }
CURL *easyOf(void *p) { return static_cast<CURL *>(p); }

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The C callbacks of libcurl, with libcurl's own types, forwarding to the transfer.
struct CurlCallbacks
{
    static int socket(CURL *, curl_socket_t s, int what, void *userp, void *)
    {
        static_cast<HttpFtpTransfer *>(userp)->watchSocket(qintptr(s), what);
        return 0;
    }

    static int timer(CURLM *, long timeoutMs, void *userp)
    {
        auto *self = static_cast<HttpFtpTransfer *>(userp);
        // libcurl must not be re-entered from its own callback: the timer fires from the loop.
        if (timeoutMs < 0)
            self->m_timer.stop();
        else
            self->m_timer.start(int(qMin(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }

    static size_t write(char *data, size_t size, size_t count, void *userp)
    {
        auto *self = static_cast<HttpFtpTransfer *>(userp);
        const qint64 length = qint64(size * count);
        return self->m_file->write(data, length) ? size_t(length) : 0;
    }
};

HttpFtpTransfer::HttpFtpTransfer(QObject *parent)
    : FileTransfer(parent)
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
}

void HttpFtpTransfer::createMulti()
{
    m_multi = curl_multi_init();
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETFUNCTION, &CurlCallbacks::socket);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERFUNCTION, &CurlCallbacks::timer);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERDATA, this);
}

void HttpFtpTransfer::dropConnections()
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

HttpFtpTransfer::~HttpFtpTransfer()
{
    abort();
    joinLookup();
    curl_slist_free_all(static_cast<curl_slist *>(m_resolveList));
    curl_easy_cleanup(easyOf(m_easy));
    curl_multi_cleanup(multiOf(m_multi));
    for (const Watch &watch : std::as_const(m_watches)) {
        delete watch.read;
        delete watch.write;
    }
}

void HttpFtpTransfer::configure(const TransferRequest &request)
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

bool HttpFtpTransfer::fetch(const TransferRequest &request)
{
    if (m_busy)
        return false;
    m_busy = true;
    const quint64 generation = ++m_generation;
    m_request = request;
    m_errorBuffer.fill('\0');
    m_loginRetried = false;
    m_file = std::make_shared<IncomingFile>(request.targetFile, request.maxBytes, request.gunzip);
    if (!m_file->open()) {
        TransferResult result;
        result.status = TransferResult::Status::WriteFailed;
        result.detail = m_file->errorString();
        finishLater(result);
        return true;
    }
    lookUpThen(generation);
    return true;
}

void HttpFtpTransfer::lookUpThen(quint64 generation)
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
                        finishLater(result);
                        return;
                    }
                    m_resolved.insert(key, addresses);
                    start();
                },
                Qt::QueuedConnection);
        });
        return;
    }
    start();
}

void HttpFtpTransfer::joinLookup()
{
    if (auto tunnel = m_lookup.lock())
        tunnel->cancel();
    if (m_lookupThread.joinable())
        m_lookupThread.join();
    m_lookup.reset();
}

void HttpFtpTransfer::start()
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

void HttpFtpTransfer::restart()
{
    m_errorBuffer.fill('\0');
    m_file->restart();
    curl_multi_add_handle(multiOf(m_multi), easyOf(m_easy));
    m_watchdog.start();
}

void HttpFtpTransfer::abort()
{
    if (!m_busy)
        return;
    ++m_generation;
    if (auto tunnel = m_lookup.lock())
        tunnel->cancel();
    curl_multi_remove_handle(multiOf(m_multi), easyOf(m_easy));
    m_watchdog.stop();
    m_file.reset(); // the temporary file is removed with it
    m_busy = false;
}

void HttpFtpTransfer::watchSocket(qintptr socket, int what)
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

void HttpFtpTransfer::drive(qintptr socket, int flags)
{
    int running = 0;
    curl_multi_socket_action(multiOf(m_multi), curl_socket_t(socket), flags, &running);
    collectFinished();
}

void HttpFtpTransfer::collectFinished()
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
        // Reported from the loop, so that a receiver may start the next transfer or delete
        // this object without re-entering libcurl.
        finishLater(result);
        return;
    }
}

TransferResult HttpFtpTransfer::resultOf(int code)
{
    using Status = TransferResult::Status;
    TransferResult result;
    result.curlCode = code;
    result.bytes = m_file->received();
    result.hostId = hostIdOf(m_request.url);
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

void HttpFtpTransfer::finishLater(const TransferResult &result)
{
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
