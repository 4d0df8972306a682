/*
 * Fetches folder name lists over FTP or FTPS through one libcurl easy handle, kept from one open()
 * to the next so that its connection can serve the list() calls in between. open() sets the
 * options that stay the same and logs in; list() lends the caller's function to m_each for one
 * call. Both end in perform(), which clears the last call's state, blocks in libcurl and turns the
 * outcome into error(), detail() and proxyStatus(). While it blocks, libcurl calls back into
 * FtpCallbacks, which cuts the data into names and watches the cancel flag. list() fails until
 * open() has made a handle.
 */
#include "network/FtpListing.h"

#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

CURL *easyOf(void *p) { return static_cast<CURL *>(p); }

} // namespace

struct FtpCallbacks
{
    // libcurl delivers data in pieces that may stop inside a name, so the tail waits in m_pending
    // for the next call. "a.txt\r\nb.t" followed by "xt\r\n" reports a.txt in the first call and
    // b.txt in the second.
    static size_t write(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<FtpListing *>(user);
        const size_t length = size * count;
        self->m_pending.append(data, qsizetype(length));
        qsizetype start = 0;
        for (qsizetype end = self->m_pending.indexOf('\n'); end >= 0; end = self->m_pending.indexOf('\n', start)) {
            QByteArray line = self->m_pending.mid(start, end - start);
            start = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            // Some servers answer NLST with the folder in front of each name.
            const qsizetype slash = line.lastIndexOf('/');
            // "/pub/day/a.txt" has its last slash at 8, so the text from 9 on, "a.txt", is left. A
            // line that ends in a slash becomes empty and is skipped below.
            if (slash >= 0)
                line = line.mid(slash + 1);
            if (!line.isEmpty() && self->m_each)
                self->m_each(QString::fromUtf8(line));
        }
        // start is now just past the last line break, or 0 if there was none, so only the
        // unfinished name stays.
        self->m_pending.remove(0, start);
        // Any other count would make libcurl end the transfer with a write error.
        return length;
    }

    // libcurl also calls this while no data moves, which is how a cancel reaches a silent
    // transfer. A result other than 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    static int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<FtpListing *>(user)->m_cancelled ? 1 : 0;
    }
};

FtpListing::FtpListing()
{
    // Shared by all objects: the first constructor sets libcurl up, and constructors running at
    // the same time on other threads wait until that is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FtpListing::~FtpListing()
{
    if (m_easy)
        curl_easy_cleanup(easyOf(m_easy));
}

// Only raises the flag; the progress callback, or the check at the start of perform(), acts on it.
void FtpListing::cancel() { m_cancelled = true; }

bool FtpListing::open(const Endpoint &endpoint)
{
    // Kept because perform() builds the address of every later listing from it.
    m_endpoint = endpoint;
    // Cleaning up the old handle closes its connection too, so opening again means a new login.
    if (m_easy)
        curl_easy_cleanup(easyOf(m_easy));
    m_easy = curl_easy_init();
    if (!m_easy) {
        m_error = Error::Failed;
        m_detail = QStringLiteral("curl_easy_init failed");
        return false;
    }
    CURL *easy = easyOf(m_easy);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    // Keeps libcurl from using signals for its timeouts, which would not suit a worker thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps this pointer, and the pointer to this object given below, for the life of the
    // handle. The object must therefore stay where it is.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(endpoint.timeoutSeconds));
    // A listing that goes silent this long has stalled.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(endpoint.timeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_FTP_RESPONSE_TIMEOUT, long(endpoint.timeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FtpCallbacks::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // The progress callback runs only with this set to 0; without it cancel() could not end a call
    // under way.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &FtpCallbacks::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The account goes to libcurl apart from the address, so no address ever carries it.
    if (!endpoint.user.isEmpty()) {
        // libcurl copies string options, so the temporary byte arrays may go at the end of each
        // statement.
        curl_easy_setopt(easy, CURLOPT_USERNAME, endpoint.user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, endpoint.password.toUtf8().constData());
    }
    // The proxy is the endpoint's alone: an empty one keeps libcurl from reading the
    // environment's proxy variables, which the caller has already weighed.
    if (endpoint.proxy && endpoint.proxy->isSet()) {
        const QByteArray proxy = QStringLiteral("http://%1").arg(endpoint.proxy->hostPort()).toUtf8();
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        // Without the tunnel, libcurl would ask an HTTP proxy to fetch the ftp address by an HTTP
        // request instead of speaking FTP through it.
        curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!endpoint.proxy->user.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, endpoint.proxy->user.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, endpoint.proxy->password.toUtf8().constData());
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    // Logs in and stays in the first folder: nothing is transferred.
    return perform(QStringLiteral("/"), false);
}

bool FtpListing::list(const QString &path, const std::function<void(const QString &name)> &each)
{
    if (!m_easy) {
        m_error = Error::Failed;
        m_detail = QStringLiteral("not connected");
        return false;
    }
    m_each = each;
    // The slash at the end makes libcurl take the whole path as a folder: "/data/20" without it
    // would mean a file "20" in "/data".
    const bool listed = perform(path.endsWith(u'/') ? path : path + u'/', true);
    // The function may refer to the caller's local variables, so it is not kept beyond the call.
    m_each = nullptr;
    return listed;
}

// Runs one blocking transfer on the kept handle. With listing false it asks for no data and serves
// as the login; with listing true the names reach m_each while it runs.
bool FtpListing::perform(const QString &path, bool listing)
{
    m_error = Error::None;
    m_detail.clear();
    m_proxyStatus = 0;
    m_pending.clear();
    // libcurl may leave the buffer untouched, and an older call's text would then be taken for
    // this one's.
    m_errorBuffer[0] = 0;
    if (m_cancelled) {
        m_error = Error::Cancelled;
        return false;
    }
    CURL *easy = easyOf(m_easy);
    QUrl url;
    url.setScheme(m_endpoint.secure ? QStringLiteral("ftps") : QStringLiteral("ftp"));
    url.setHost(m_endpoint.host);
    url.setPort(m_endpoint.port);
    url.setPath(path);
    const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    // The handle remembers its options between calls, so both modes set these each time.
    curl_easy_setopt(easy, CURLOPT_NOBODY, listing ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_DIRLISTONLY, listing ? 1L : 0L);
    if (!listing)
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 0L);

    const CURLcode code = curl_easy_perform(easy);
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    m_proxyStatus = int(connectCode);
    if (code == CURLE_OK) {
        // A last name without a line break.
        if (!m_pending.isEmpty()) {
            // After "a\r\nb" the "b" is still pending; the added line break lets write() report
            // it. m_pending is emptied first because write() appends to it, and "b" would
            // otherwise be reported twice.
            m_pending.append('\n');
            const QByteArray rest = m_pending;
            m_pending.clear();
            FtpCallbacks::write(const_cast<char *>(rest.constData()), 1, size_t(rest.size()), this);
        }
        return true;
    }
    m_detail = QString::fromUtf8(m_errorBuffer);
    if (m_detail.isEmpty())
        m_detail = QString::fromUtf8(curl_easy_strerror(code));
    const bool viaProxy = m_endpoint.proxy && m_endpoint.proxy->isSet();
    // The order matters. A cancel counts before whatever code the broken transfer gave, and the
    // proxy's answer counts before libcurl's code, which says less about a refused tunnel. Through
    // a proxy, 407 gives ProxyAuthentication, 502 TargetUnreachable and 403 ProxyRefused, while
    // 200 goes on to the switch.
    if (m_cancelled || code == CURLE_ABORTED_BY_CALLBACK) {
        m_error = Error::Cancelled;
    } else if (viaProxy && (connectCode == 407 || connectCode == 401)) {
        m_error = Error::ProxyAuthentication;
    } else if (viaProxy && (connectCode == 500 || (connectCode >= 502 && connectCode <= 504))) {
        m_error = Error::TargetUnreachable;
    } else if (viaProxy && connectCode >= 300) {
        m_error = Error::ProxyRefused;
    } else {
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            m_error = Error::NameNotFound;
            break;
        case CURLE_COULDNT_CONNECT:
        // Covers a connection that takes too long as well as a listing that goes silent.
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_WEIRD_SERVER_REPLY:
            m_error = Error::NoConnection;
            break;
        case CURLE_LOGIN_DENIED:
            m_error = Error::LoginDenied;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            m_error = Error::Certificate;
            break;
        case CURLE_REMOTE_ACCESS_DENIED: // 550 to CWD: the folder is not there
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
            // The login asks for no particular folder, so there the same codes are a general
            // failure.
            m_error = listing ? Error::Missing : Error::Failed;
            break;
        default:
            m_error = Error::Failed;
        }
    }
    return false;
}
