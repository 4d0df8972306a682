#include "network/SshConnection.h"
#include "network/ProxyTunnel.h"
#include "network/SocketOps.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Sockets;

namespace {

// The class holds its libssh handles as void pointers; these two casts bring back the real types.
ssh_session sessionOf(void *p) { return static_cast<ssh_session>(p); }
sftp_session sftpOf(void *p) { return static_cast<sftp_session>(p); }

// How long libssh waits for an answer of the server: a backstop a little beyond the
// endpoint's timeout. The watch ends every wait at the timeout itself and names the stage;
// a libssh wait of the same length raced it, and on a loaded machine sometimes won with a
// bare "Timeout" that read as a failure, not a stall.
constexpr int LibsshBackstopSeconds = 5;
long timeoutOf(const SshConnection::Endpoint &endpoint)
{
    return qMax(1, endpoint.timeoutSeconds) + LibsshBackstopSeconds;
}

// Sets that wait to seconds and usec microseconds.
void setTimeout(ssh_session session, long seconds, long usec = 0)
{
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

// The algorithms offered, best first. The host-key types keep the order of the transport
// before this one (ECDSA before Ed25519 before RSA): a server with several host keys then
// shows the key it showed before, and a key trusted then is still recognised. Behind
// libssh's defaults come the older ones that transport also spoke (CBC, HMAC-SHA1,
// group14-sha1, ssh-rsa signatures), so no server it reached is lost; 3DES stays out.
// AES-GCM comes before chacha20-poly1305: with the AES instructions of any PC of the last
// decade it costs both ends far less time per byte (the server encrypts every file), and
// it is not open to the prefix truncation a server without strict key exchange leaves
// chacha20-poly1305 to.
const char *const KeyExchanges = "curve25519-sha256,curve25519-sha256@libssh.org,"
                                 "ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
                                 "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,"
                                 "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha256,"
                                 "diffie-hellman-group14-sha1";
const char *const HostKeyTypes = "ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,ssh-ed25519,"
                                 "rsa-sha2-512,rsa-sha2-256,ssh-rsa";
const char *const Ciphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                            "aes256-ctr,aes192-ctr,aes128-ctr,aes256-cbc,aes192-cbc,aes128-cbc";
const char *const Macs = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,"
                         "hmac-sha2-512,hmac-sha1-etm@openssh.com,hmac-sha1";

// What one read asks for: every SFTP server serves that whole, and its answer fits in one
// SSH packet of a channel's 32 KiB.
constexpr uint32_t ReadSize = 30000;
// Reads in flight: 2 MiB, enough to keep a long line full.
constexpr size_t ReadsInFlight = 64;

void initialiseLibssh()
{
    // Connections may be built on several threads at once: the first one does the setup, and the
    // others wait in call_once until it is finished.
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        ssh_init();
    });
}

// libssh tells the algorithms it agreed on in a debug message of the key exchange only
// ("Negotiated kex,hostkey,cipher,…"), so the handshake's messages are listened to, on
// the thread that runs it, while it lasts (HandshakeLog); elsewhere they are dropped.
thread_local QString *handshakeAlgorithm = nullptr;

void listenToLibssh(int, const char *, const char *text, void *)
{
    if (!handshakeAlgorithm || !text)
        return;
    const QString line = QString::fromUtf8(text);
    const qsizetype at = line.indexOf(QLatin1String("Negotiated "));
    if (at >= 0)
        *handshakeAlgorithm = line.mid(at + 11).section(u',', 1, 1).trimmed();
}

class HandshakeLog
{
public:
    explicit HandshakeLog(QString *hostKeyAlgorithm)
        : m_level(ssh_get_log_level())
    {
        // libssh keeps its log callback per thread, as it keeps the level: a thread that
        // raised the level without the callback would print libssh's debug lines on
        // standard error.
        static thread_local bool listening = false;
        if (!listening) {
            ssh_set_log_callback(&listenToLibssh);
            listening = true;
        }
        handshakeAlgorithm = hostKeyAlgorithm;
        ssh_set_log_level(qMax(m_level, int(SSH_LOG_DEBUG)));
    }
    ~HandshakeLog()
    {
        ssh_set_log_level(m_level);
        handshakeAlgorithm = nullptr;
    }
    HandshakeLog(const HandshakeLog &) = delete;
    HandshakeLog &operator=(const HandshakeLog &) = delete;

private:
    int m_level;
};

QString fingerprintOf(ssh_key key)
{
    // libssh hands the public key out as base64, but the fingerprint is a hash of the raw bytes,
    // hence the decoding first. The 32 bytes of SHA-256 make 44 base64 characters, the last a "="
    // that is left off, so 43 follow the prefix. A failed export gives an empty string, which
    // open() treats like a refused key.
    char *base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK || !base64)
        return {};
    const QByteArray blob = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    const QByteArray hash = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(hash.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

} // namespace

SshConnection::SshConnection() { initialiseLibssh(); }

SshConnection::~SshConnection() { close(); }

QString SshConnection::stageName(Stage stage)
{
    switch (stage) {
    case Stage::None:
        break;
    case Stage::NameLookup:
        return QStringLiteral("名前の解決");
    case Stage::Connection:
        return QStringLiteral("接続");
    case Stage::Greeting:
        return QStringLiteral("SSH の挨拶と鍵交換");
    case Stage::Login:
        return QStringLiteral("ログイン");
    case Stage::SftpStart:
        return QStringLiteral("SFTP の開始");
    case Stage::Listing:
        return QStringLiteral("フォルダーの一覧");
    case Stage::Opening:
        return QStringLiteral("ファイルのオープン");
    case Stage::Reading:
        return QStringLiteral("ファイルの読み込み");
    case Stage::Closing:
        return QStringLiteral("ファイルのクローズ");
    }
    return QStringLiteral("通信");
}

QString SshConnection::sha1Warning(const QString &hostId)
{
    return QStringLiteral("注意: サーバー %1 はホスト鍵の署名に SHA-1 (ssh-rsa) しか使えません。"
                          "SHA-1 の署名は偽造の恐れがあり、安全とは言えません。"
                          "接続は続けますが、rsa-sha2-256 などへの対応を配信元に問い合わせて下さい。")
        .arg(hostId);
}

QString SshConnection::stallText(Stage stage, int seconds)
{
    // The resolver, not the server, keeps that one waiting.
    if (stage == Stage::NameLookup)
        return QStringLiteral("名前の解決が %1 秒で終わりません").arg(qMax(1, seconds));
    return QStringLiteral("%1の段階でサーバーが %2 秒応答しません").arg(stageName(stage)).arg(qMax(1, seconds));
}

SshConnection::Wait::Wait(SshConnection &connection, Stage stage)
    : m_connection(connection)
    , m_stage(stage)
    , m_outer(connection.waiting())
{
    m_connection.arm(stage);
}

SshConnection::Wait::~Wait()
{
    // A wait inside another (the answers drained within a read) hands the outer one a
    // whole timeout again.
    if (m_outer != Stage::None)
        m_connection.arm(m_outer);
    else
        m_connection.disarm();
}

void SshConnection::Wait::renew() { m_connection.arm(m_stage); }

SshConnection::Stage SshConnection::waiting() const
{
    std::lock_guard lock(m_watchMutex);
    return m_waiting;
}

void SshConnection::arm(Stage stage)
{
    m_stage = stage;
    bool idle = false;
    {
        std::lock_guard lock(m_watchMutex);
        if (!m_watch.joinable()) {
            m_watchQuit = false;
            m_watch = std::thread([this] { watch(); });
        }
        idle = m_waiting == Stage::None;
        m_waiting = stage;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qMax(1, m_timeoutSeconds));
    }
    // A later deadline needs no wake: the watch looks at it when the earlier one comes.
    if (idle)
        m_watchWake.notify_all();
}

void SshConnection::disarm()
{
    std::lock_guard lock(m_watchMutex);
    m_waiting = Stage::None;
}

void SshConnection::watch()
{
    std::unique_lock lock(m_watchMutex);
    while (!m_watchQuit) {
        if (m_waiting == Stage::None) {
            m_watchWake.wait(lock);
            continue;
        }
        // A renewed deadline lies later: the next round waits for that one.
        m_watchWake.wait_until(lock, m_deadline);
        if (m_watchQuit || m_waiting == Stage::None || std::chrono::steady_clock::now() < m_deadline)
            continue;
        m_stalled = m_waiting;
        m_waiting = Stage::None;
        // As cancel() does: every wait on the socket (or the connecting) ends at once.
        std::lock_guard socketLock(m_socketMutex);
        if (m_connecting)
            m_connecting->cancel();
        if (m_socket >= 0)
            shutdownSocket(m_socket);
    }
}

void SshConnection::stopWatch()
{
    {
        std::lock_guard lock(m_watchMutex);
        m_watchQuit = true;
    }
    m_watchWake.notify_all();
    if (m_watch.joinable())
        m_watch.join();
}

QString SshConnection::negotiationText(const QString &libsshText)
{
    // From "no match for method kex algos: server [a,b], client [c]" the first capture is "kex
    // algos" and the second "a,b", which is shown as "a, b". The client's list is not captured.
    static const QRegularExpression pattern(QStringLiteral("no match for method ([^:]+): server \\[([^\\]]*)\\]"));
    const QRegularExpressionMatch match = pattern.match(libsshText);
    if (!match.hasMatch())
        return {};
    const QString method = match.captured(1);
    QString kind;
    // The kind is told by how the method's name begins, but for the host key, whose words may
    // stand anywhere in it. A method that fits none is shown under its own name.
    if (method.startsWith(u"kex"))
        kind = QStringLiteral("鍵交換方式");
    else if (method.contains(u"host key"))
        kind = QStringLiteral("ホスト鍵の種類");
    else if (method.startsWith(u"encryption"))
        kind = QStringLiteral("暗号方式");
    else if (method.startsWith(u"mac"))
        kind = QStringLiteral("メッセージ認証 (MAC) 方式");
    else if (method.startsWith(u"compression"))
        kind = QStringLiteral("圧縮方式");
    else
        kind = method;
    QString offer = match.captured(2);
    offer.replace(u',', QStringLiteral(", "));
    return QStringLiteral("%1に共通のものがありません (サーバーが示したもの: %2)").arg(kind, offer);
}

bool SshConnection::fail(Error error, const QString &detail)
{
    m_failedStage = m_stage;
    Stage stalled = Stage::None;
    {
        std::lock_guard lock(m_watchMutex);
        stalled = m_stalled;
    }
    if (stalled != Stage::None && !m_cancelled) {
        // Whatever libssh made of the shut socket, the server had stopped answering.
        m_error = Error::Stalled;
        m_failedStage = stalled;
        m_detail = stallText(stalled, m_timeoutSeconds);
        return false;
    }
    m_error = m_cancelled ? Error::Cancelled : error;
    m_detail = detail;
    return false;
}

void SshConnection::setSocket(qintptr socket)
{
    // Closes the gap between a cancel() and a socket that is only now known. cancel() sets the
    // flag before it takes this mutex, so either it finds the socket stored, or the flag is seen
    // here and the socket is shut down at once.
    std::lock_guard lock(m_socketMutex);
    m_socket = socket;
    if (m_cancelled && socket >= 0)
        shutdownSocket(socket);
}

void SshConnection::cancel()
{
    // The flag goes up before the lock is taken; setSocket() and connectSocket() test it under the
    // same lock and depend on that order.
    m_cancelled = true;
    std::lock_guard lock(m_socketMutex);
    if (m_connecting)
        m_connecting->cancel();
    // Wakes every wait on the socket at once; the socket itself is closed by close().
    if (m_socket >= 0)
        shutdownSocket(m_socket);
}

void SshConnection::clearCancel() { m_cancelled = false; }

bool SshConnection::closeFile()
{
    bool closed = true;
    if (m_file) {
        const Wait wait(*this, Stage::Closing);
        closed = sftp_close(static_cast<sftp_file>(m_file)) == SSH_NO_ERROR;
    }
    m_file = nullptr;
    return closed;
}

void SshConnection::close()
{
    closeFile();
    dropAhead();
    if (m_sftp)
        sftp_free(sftpOf(m_sftp));
    m_sftp = nullptr;
    // The socket is let go before libssh closes it: a cancel() from another thread must
    // never reach a number the system may already have given to another file.
    qintptr socket = -1;
    {
        std::lock_guard lock(m_socketMutex);
        socket = std::exchange(m_socket, -1);
    }
    if (m_session) {
        ssh_disconnect(sessionOf(m_session));
        ssh_free(sessionOf(m_session));
    }
    m_session = nullptr;
    // Once libssh has connected over the socket it closes it itself; closing it here again
    // closed whatever file had meanwhile been opened under the same number.
    if (socket >= 0 && !m_socketInSession)
        closeSocket(socket);
    m_socketInSession = false;
    stopWatch();
}

bool SshConnection::connectSocket(const Endpoint &endpoint)
{
    // The proxy's tunnel connects straight too: one way to a server for both, whose name
    // lookup a cancel() does not wait for.
    ProxyTunnel tunnel;
    {
        std::lock_guard lock(m_socketMutex);
        m_connecting = &tunnel;
        if (m_cancelled)
            tunnel.cancel();
    }
    // The name's lookup is a stage of its own: the connection's wait starts once it has an
    // address (the tunnel says so on this thread).
    const Wait wait(*this, Stage::NameLookup);
    tunnel.onResolved([this] { arm(Stage::Connection); });
    const qintptr socket = tunnel.connectDirect(endpoint.host, endpoint.port, qMax(1, endpoint.timeoutSeconds));
    {
        std::lock_guard lock(m_socketMutex);
        m_connecting = nullptr;
    }
    if (socket < 0) {
        switch (tunnel.error()) {
        case ProxyTunnel::Error::Cancelled:
            return fail(Error::Cancelled, tunnel.detail());
        case ProxyTunnel::Error::NameStalled:
            // The tunnel's own time ran out before the watch's.
            m_stage = Stage::NameLookup;
            return fail(Error::Stalled, stallText(Stage::NameLookup, m_timeoutSeconds));
        default:
            return fail(Error::NoConnection, tunnel.detail());
        }
    }
    setSocket(socket);
    return true;
}

bool SshConnection::open(
    const Endpoint &endpoint, const HostKeyCheck &check, qintptr socket, const Connected &connected)
{
    close();
    m_error = Error::None;
    m_failedStage = Stage::None;
    m_stage = Stage::Connection;
    m_detail.clear();
    m_hostKey.clear();
    m_hostKeyAlgorithm.clear();
    m_timeoutSeconds = qMax(1, endpoint.timeoutSeconds);
    {
        std::lock_guard lock(m_watchMutex);
        m_stalled = Stage::None;
    }
    if (m_cancelled) {
        if (socket >= 0)
            closeSocket(socket);
        return fail(Error::Cancelled, {});
    }
    if (socket >= 0)
        setSocket(socket);
    else if (!connectSocket(endpoint))
        return false;
    if (connected)
        connected();

    ssh_session session = ssh_new();
    if (!session)
        return fail(Error::Failed, QStringLiteral("out of memory"));
    m_session = session;
    const QByteArray host = endpoint.host.toUtf8();
    const unsigned int port = endpoint.port;
    const int no = 0;
    const int yes = 1;
    socket_t fd = socket_t(m_socket);
    // The user's ssh_config and ~/.ssh stay out: what is offered and how one logs in is set here.
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_FD, &fd);
    setTimeout(session, timeoutOf(endpoint));
    ssh_options_set(session, SSH_OPTIONS_NODELAY, &yes);
    ssh_options_set(session, SSH_OPTIONS_PUBKEY_AUTH, &no);
    ssh_options_set(session, SSH_OPTIONS_GSSAPI_AUTH, &no);
    ssh_options_set(session, SSH_OPTIONS_KEY_EXCHANGE, KeyExchanges);
    ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, HostKeyTypes);
    ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, Ciphers);
    ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, Ciphers);
    ssh_options_set(session, SSH_OPTIONS_HMAC_C_S, Macs);
    ssh_options_set(session, SSH_OPTIONS_HMAC_S_C, Macs);
    if (!endpoint.user.isEmpty())
        ssh_options_set(session, SSH_OPTIONS_USER, endpoint.user.toUtf8().constData());

    {
        const Wait wait(*this, Stage::Greeting);
        const HandshakeLog log(&m_hostKeyAlgorithm);
        m_socketInSession = true;
        if (ssh_connect(session) != SSH_OK) {
            const QString text = QString::fromUtf8(ssh_get_error(session));
            return fail(negotiationText(text).isEmpty() ? Error::Failed : Error::Negotiation, text);
        }
    }

    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || !key)
        return fail(Error::Failed, QString::fromUtf8(ssh_get_error(session)));
    m_hostKey = fingerprintOf(key);
    ssh_key_free(key);
    if (m_hostKey.isEmpty() || !check || !check(m_hostKey))
        return fail(Error::HostKey, {});
    if (m_cancelled)
        return fail(Error::Cancelled, {});

    {
        const Wait wait(*this, Stage::Login);
        if (!login(endpoint))
            return false;
    }

    const Wait wait(*this, Stage::SftpStart);
    sftp_session sftp = sftp_new(session);
    if (!sftp || sftp_init(sftp) != SSH_OK) {
        QString text = QString::fromUtf8(ssh_get_error(session));
        if (text.isEmpty())
            text = QStringLiteral("the server did not start SFTP");
        if (sftp)
            sftp_free(sftp);
        return fail(Error::Failed, text);
    }
    m_sftp = sftp;
    return true;
}

bool SshConnection::login(const Endpoint &endpoint)
{
    ssh_session session = sessionOf(m_session);
    const QByteArray password = endpoint.password.toUtf8();
    // libssh waits for a login's answer until its timeout even when the connection is gone
    // (once cancel() has shut the socket it polls nothing), so a stopped run would hang here
    // for the whole timeout. The answer is waited for in short slices instead, each call
    // taking up the login where the last one left it, with cancel() looked at in between.
    setTimeout(session, 0, 200 * 1000);
    const auto restoreTimeout = qScopeGuard([&] { setTimeout(session, timeoutOf(endpoint)); });
    const QDeadlineTimer deadline(qint64(timeoutOf(endpoint)) * 1000);
    const auto answer = [&](const auto &call) {
        int rc = call();
        while (rc == SSH_AUTH_AGAIN && !m_cancelled && ssh_is_connected(session) && !deadline.hasExpired())
            rc = call();
        return rc;
    };
    // Cancelled, the connection gone, or no answer in time: none is a refused password.
    const auto unanswered = [&] {
        if (m_cancelled)
            return fail(Error::Cancelled, {});
        if (!ssh_is_connected(session))
            return fail(Error::Failed, QStringLiteral("the connection closed during the login"));
        return fail(Error::Failed, QStringLiteral("no answer to the login within %1 s").arg(endpoint.timeoutSeconds));
    };

    int rc = answer([&] { return ssh_userauth_none(session, nullptr); });
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    if (rc == SSH_AUTH_ERROR)
        return fail(Error::Failed, QString::fromUtf8(ssh_get_error(session)));
    if (rc == SSH_AUTH_AGAIN)
        return unanswered();
    const int methods = ssh_userauth_list(session, nullptr);
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        rc = answer([&] { return ssh_userauth_password(session, nullptr, password.constData()); });
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        if (rc == SSH_AUTH_ERROR)
            return fail(Error::Failed, QString::fromUtf8(ssh_get_error(session)));
        if (rc == SSH_AUTH_AGAIN)
            return unanswered();
    }
    if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
        // The server asks its questions (a PAM "Password:" as a rule); every hidden one gets
        // the password, a shown one nothing.
        const auto next = [&] { return answer([&] { return ssh_userauth_kbdint(session, nullptr, nullptr); }); };
        rc = next();
        for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(session);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                ssh_userauth_kbdint_getprompt(session, unsigned(i), &echo);
                ssh_userauth_kbdint_setanswer(session, unsigned(i), echo ? "" : password.constData());
            }
            rc = next();
        }
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        if (rc == SSH_AUTH_ERROR)
            return fail(Error::Failed, QString::fromUtf8(ssh_get_error(session)));
        if (rc == SSH_AUTH_AGAIN)
            return unanswered();
    }
    if (!(methods & (SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE)))
        return fail(Error::LoginDenied, QStringLiteral("the server offers no password login"));
    return fail(Error::LoginDenied, {});
}

// A remote file being read: its handle, the size the server told, and the reads in flight.
struct SshConnection::Reading
{
    // One request sent but not yet answered. The offset is kept because a short answer makes
    // read() carry on from offset plus the bytes received.
    struct Pending
    {
        int id;
        quint64 offset;
    };

    QString path;
    sftp_file file = nullptr;
    qint64 known = -1; // -1: not told
    // known is the size a listing told, not the server at the opening: the answers must
    // show the file ending there (endSeen), or it is read to its end and the server asked.
    bool listed = false;
    bool endSeen = false; // an answer ended short exactly at known
    bool sizeAtEnd = false; // the size is asked for once the file has been read to its end
    std::deque<Pending> pending;
    quint64 next = 0; // offset of the next read to ask for
    bool atEnd = false;
    // An opening ahead that found no such file: the read() of that path says so at once.
    bool missing = false;
    QString missingText;
    // Data taken ahead of read() (readAhead()).
    std::deque<QByteArray> early;
    qint64 earlyBytes = 0;
    bool endedEarly = false; // the file was read to its end

    // Reads in flight within the size told, and none past it: the file is read as it was
    // when opened, without a round trip for its end. Without a size, reads go on until the
    // end shows. A listed size gets one read at that size when no answer across it shows
    // the end there.
    size_t depth() const
    {
        if (known > 0 && next >= quint64(known))
            return listed && !endSeen && next == quint64(known) ? ReadsInFlight : 0;
        if (known == 0)
            return 1;
        return ReadsInFlight;
    }
};

bool SshConnection::openFile(Reading &reading, const QString &path, qint64 listedSize)
{
    sftp_session sftp = sftpOf(m_sftp);
    ssh_session session = sessionOf(m_session);
    reading.path = path;
    const Wait wait(*this, Stage::Opening);
    reading.file = sftp_open(sftp, path.toUtf8().constData(), O_RDONLY, 0);
    if (!reading.file) {
        const int code = sftp_get_error(sftp);
        const QString text = QString::fromUtf8(ssh_get_error(session));
        if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH) {
            reading.missing = true;
            reading.missingText = text;
            return fail(Error::Missing, text);
        }
        return fail(Error::Failed, text);
    }
    if (listedSize >= 0) {
        // The listing told the size: the reads go out at once, without a round trip for it.
        reading.known = listedSize;
        reading.listed = true;
    } else {
        askSize(reading); // a server that does not tell it is read to the end shown
    }
    return askForMore(reading);
}

bool SshConnection::askSize(Reading &reading)
{
    // Before any read, or once none is in flight: with libssh 0.10, a read sent before the
    // size waits for ever for its answer.
    reading.known = -1;
    const Wait wait(*this, m_stage == Stage::Opening ? Stage::Opening : Stage::Reading);
    if (sftp_attributes attributes = sftp_fstat(reading.file)) {
        if (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
            reading.known = qint64(attributes->size);
        sftp_attributes_free(attributes);
        return true;
    }
    return false;
}

bool SshConnection::askForMore(Reading &reading)
{
    while (!reading.atEnd && reading.pending.size() < reading.depth()) {
        // A request starts at the handle's own offset. It is set from next every time, since
        // read() moves next back after a short answer and drain() seeks to 0.
        sftp_seek64(reading.file, reading.next);
        const int id = sftp_async_read_begin(reading.file, ReadSize);
        if (id < 0)
            return fail(Error::Failed, QString::fromUtf8(ssh_get_error(sessionOf(m_session))));
        reading.pending.push_back({ id, reading.next });
        reading.next += ReadSize;
    }
    return true;
}

bool SshConnection::drain(Reading &reading)
{
    QByteArray buffer(ReadSize, Qt::Uninitialized);
    Wait wait(*this, Stage::Reading);
    while (!reading.pending.empty()) {
        wait.renew();
        sftp_seek64(reading.file, 0); // an end seen before makes libssh skip the answer otherwise
        if (sftp_async_read(reading.file, buffer.data(), ReadSize, uint32_t(reading.pending.front().id)) < 0)
            return false;
        reading.pending.pop_front();
    }
    return true;
}

void SshConnection::dropAhead()
{
    if (!m_ahead)
        return;
    std::unique_ptr<Reading> ahead = std::move(m_ahead);
    if (ahead->file) {
        drain(*ahead);
        const Wait wait(*this, Stage::Closing);
        sftp_close(ahead->file);
    }
}

bool SshConnection::prepare(const QString &path, qint64 listedSize)
{
    if (!m_sftp)
        return fail(Error::Failed, QStringLiteral("not connected"));
    m_error = Error::None;
    m_detail.clear();
    closeFile();
    dropAhead();
    if (m_cancelled)
        return fail(Error::Cancelled, {});
    auto ahead = std::make_unique<Reading>();
    const bool opened = openFile(*ahead, path, listedSize);
    if (opened || ahead->missing)
        m_ahead = std::move(ahead);
    else if (ahead->file)
        sftp_close(ahead->file);
    return opened;
}

SshConnection::Pumped SshConnection::pumpAnswers(Reading &reading, const Sink &sink, const std::function<bool()> &pause)
{
    sftp_file file = reading.file;
    QByteArray buffer(ReadSize, Qt::Uninitialized);
    const auto failed = [this]() {
        m_detail = QString::fromUtf8(ssh_get_error(sessionOf(m_session)));
        m_error = Error::Failed;
        return Pumped::Failed;
    };
    Wait wait(*this, Stage::Reading);
    for (;;) {
        wait.renew();
        if (pause && pause())
            return Pumped::Paused;
        if (!askForMore(reading))
            return Pumped::Failed; // m_error and m_detail are set
        if (reading.pending.empty())
            return Pumped::Ended;
        const Reading::Pending request = reading.pending.front();
        reading.pending.pop_front();
        const int n = sftp_async_read(file, buffer.data(), ReadSize, uint32_t(request.id));
        if (n < 0)
            return failed();
        if (n == 0) {
            reading.atEnd = true;
            reading.endSeen = reading.known >= 0 && request.offset == quint64(reading.known);
            if (!drain(reading))
                return failed();
            return Pumped::Ended;
        }
        // The sink's own time (a slow disk) is no wait for the server.
        disarm();
        const bool taken = sink(buffer.constData(), n);
        wait.renew();
        if (!taken) {
            drain(reading);
            m_error = Error::Stopped;
            m_detail.clear();
            return Pumped::Failed;
        }
        if (uint32_t(n) < ReadSize) {
            // A short answer: the rest of that range is asked for again, and what was asked
            // beyond it is thrown away.
            if (!drain(reading))
                return failed();
            reading.next = request.offset + quint64(n);
            reading.endSeen = reading.known >= 0 && reading.next == quint64(reading.known);
        }
    }
}

SshConnection::Pumped SshConnection::pump(Reading &reading, const Sink &sink, const std::function<bool()> &pause)
{
    for (;;) {
        const Pumped pumped = pumpAnswers(reading, sink, pause);
        if (pumped != Pumped::Ended)
            return pumped;
        if (reading.listed) {
            reading.listed = false;
            if (reading.endSeen)
                return Pumped::Ended;
            // The file is not as the listing told (it grew, shrank or was replaced since):
            // it is read on to its end, and the server tells the size to check it against.
            reading.known = -1;
            reading.sizeAtEnd = true;
            if (!reading.atEnd)
                continue;
        }
        if (reading.sizeAtEnd) {
            reading.sizeAtEnd = false;
            if (!askSize(reading)) {
                m_error = Error::Failed;
                m_detail = QString::fromUtf8(ssh_get_error(sessionOf(m_session)));
                return Pumped::Failed;
            }
        }
        return Pumped::Ended;
    }
}

bool SshConnection::readAhead(qint64 maxBytes, const std::function<bool()> &pause)
{
    if (m_cancelled)
        return fail(Error::Cancelled, {});
    if (!m_ahead || !m_ahead->file || m_ahead->endedEarly)
        return true;
    Reading &reading = *m_ahead;
    const auto keep = [&reading](const char *data, qint64 size) {
        reading.early.emplace_back(data, size);
        reading.earlyBytes += size;
        return true;
    };
    const auto enough = [&reading, maxBytes, &pause] { return reading.earlyBytes >= maxBytes || pause(); };
    m_error = Error::None;
    m_detail.clear();
    const Pumped pumped = pump(reading, keep, enough);
    if (pumped == Pumped::Ended) {
        reading.endedEarly = true;
    } else if (pumped == Pumped::Failed) {
        dropAhead(); // a later read() of that file asks for it anew
        return fail(m_error, m_detail);
    }
    m_error = Error::None;
    m_detail.clear();
    return true;
}

bool SshConnection::read(const QString &path, const Sink &sink, qint64 *size, qint64 listedSize)
{
    if (size)
        *size = -1;
    if (!m_sftp)
        return fail(Error::Failed, QStringLiteral("not connected"));
    m_error = Error::None;
    m_detail.clear();
    closeFile();
    if (m_ahead && m_ahead->path != path)
        dropAhead();
    if (m_cancelled)
        return fail(Error::Cancelled, {});
    Reading reading;
    if (m_ahead) {
        reading = std::move(*m_ahead);
        m_ahead.reset();
        if (reading.missing)
            return fail(Error::Missing, reading.missingText);
    } else if (!openFile(reading, path, listedSize)) {
        if (reading.file)
            sftp_close(reading.file);
        return false;
    }

    // What came ahead goes first, then the rest as it comes.
    bool ok = true;
    for (const QByteArray &chunk : reading.early) {
        if (!sink(chunk.constData(), chunk.size())) {
            drain(reading);
            m_error = Error::Stopped;
            m_detail.clear();
            ok = false;
            break;
        }
    }
    reading.early.clear();
    if (ok && !reading.endedEarly) {
        ok = pump(reading, sink, {}) == Pumped::Ended;
    }
    if (!ok) {
        sftp_close(reading.file);
        return fail(m_error, m_detail);
    }
    m_file = reading.file;
    if (size)
        *size = reading.known;
    if (m_cancelled)
        return fail(Error::Cancelled, {});
    return true;
}

bool SshConnection::list(const QString &path, QList<Entry> *entries)
{
    // Cleared first, so old entries never mix with new ones. After a failure the list holds what
    // arrived before it.
    entries->clear();
    return list(path, [entries](const Entry &entry) { entries->append(entry); });
}

bool SshConnection::list(const QString &path, const std::function<void(const Entry &)> &each)
{
    if (!m_sftp)
        return fail(Error::Failed, QStringLiteral("not connected"));
    sftp_session sftp = sftpOf(m_sftp);
    m_error = Error::None;
    m_detail.clear();
    closeFile();
    dropAhead();
    Wait wait(*this, Stage::Listing);
    sftp_dir dir = sftp_opendir(sftp, path.toUtf8().constData());
    if (!dir) {
        const int code = sftp_get_error(sftp);
        const QString text = QString::fromUtf8(ssh_get_error(sessionOf(m_session)));
        return fail(code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH ? Error::Missing : Error::Failed, text);
    }
    while (sftp_attributes attributes = sftp_readdir(sftp, dir)) {
        Entry entry;
        entry.name = QString::fromUtf8(attributes->name);
        if (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
            entry.size = qint64(attributes->size);
        entry.folder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
        if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME)
            entry.modified = QDateTime::fromSecsSinceEpoch(qint64(attributes->mtime), Qt::UTC);
        sftp_attributes_free(attributes);
        if (entry.name != u"." && entry.name != u"..")
            each(entry);
        wait.renew(); // an answer came
    }
    const bool whole = sftp_dir_eof(dir) == 1;
    const QString text = QString::fromUtf8(ssh_get_error(sessionOf(m_session)));
    sftp_closedir(dir);
    if (!whole)
        return fail(Error::Failed, text);
    return true;
}
