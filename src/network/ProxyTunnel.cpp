/*
 * Opens TCP connections with a time limit and the option to cancel, and can run a CONNECT exchange
 * with an HTTP proxy over them. connectDirect() and open() both go through connectTo(), which gets
 * its addresses from lookUp() and tries them in turn on a non-blocking socket. During a call the
 * socket sits in m_socket, where cancel() can shut it down from another thread; success takes it
 * out with takeSocket() for the caller, and failure goes through fail(), which closes it and
 * records the error. Waits are cut into short steps that check the deadline and m_cancelled.
 */
#include "network/ProxyTunnel.h"
#include "network/SocketOps.h"

#include <QDeadlineTimer>
#include <QHostAddress>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Sockets;

namespace {

#ifdef _WIN32
using Socket = SOCKET;
using PollEntry = WSAPOLLFD;
#else
using Socket = int;
using PollEntry = pollfd;
#endif

// A proxy's answer head longer than this is no answer to a CONNECT.
constexpr int MaxReplyBytes = 16 * 1024;
// Waits are taken in steps this long, so that cancel() is seen while a far end is silent.
constexpr int StepMs = 100;

void initialiseSockets()
{
#ifdef _WIN32
    // A function-local static is initialised once even when several threads construct tunnels
    // together, so WSAStartup runs a single time per process, before the first socket is made.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
#endif
}

// True when the operation is merely not finished, so the caller should wait and go on. EINTR
// belongs here because an interrupted connect() carries on in the background, and an interrupted
// send() or recv() can simply be repeated.
bool wouldBlock(int error)
{
#ifdef _WIN32
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
#else
    return error == EINPROGRESS || error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
#endif
}

// The system's reason for a failed connection, in the words the user reads: the common ones
// in Japanese, any other with the system's text and number.
QString systemText(int error)
{
#ifdef _WIN32
    switch (error) {
    case WSAECONNREFUSED:
        return QStringLiteral("接続を拒否されました");
    case WSAETIMEDOUT:
        return QStringLiteral("応答がないまま時間切れになりました");
    case WSAEHOSTUNREACH:
        return QStringLiteral("相手のコンピューターに届きません");
    case WSAENETUNREACH:
        return QStringLiteral("相手のネットワークに届きません");
    case WSAECONNRESET:
        return QStringLiteral("接続を相手が切りました");
    default:
        return QStringLiteral("ソケットのエラー %1").arg(error);
    }
#else
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("接続を拒否されました");
    case ETIMEDOUT:
        return QStringLiteral("応答がないまま時間切れになりました");
    case EHOSTUNREACH:
        return QStringLiteral("相手のコンピューターに届きません");
    case ENETUNREACH:
        return QStringLiteral("相手のネットワークに届きません");
    case ECONNRESET:
        return QStringLiteral("接続を相手が切りました");
    default:
        return QStringLiteral("%1、エラー %2").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error);
    }
#endif
}

// Waits until the socket is ready for events; false on time-out or cancellation.
bool waitFor(qintptr socket, short events, const QDeadlineTimer &deadline, const std::atomic<bool> &cancelled)
{
    PollEntry entry {};
    entry.fd = Socket(socket);
    entry.events = events;
    while (!cancelled && !deadline.hasExpired()) {
        entry.revents = 0;
        // With 250 ms left the waits are 100, 100 and 50 ms. The lower bound of 1 keeps a
        // remainder that has just reached 0 from becoming a poll that does not wait, and a
        // negative one from becoming a poll without end.
        const int step = int(qMin<qint64>(StepMs, qMax<qint64>(1, deadline.remainingTime())));
#ifdef _WIN32
        const int ready = WSAPoll(&entry, 1, step);
#else
        const int ready = ::poll(&entry, 1, step);
#endif
        // Poll also reports errors and hang-ups here, so true means that the next socket call will
        // not block, not that it will succeed.
        if (ready > 0)
            return true;
        if (ready < 0 && lastSocketError() != EINTR)
            return false;
    }
    return false;
}

// Null stands for systemResolver. It is atomic because setResolver() may run on another thread
// than a lookup; each lookup loads it once, so a change affects later lookups only.
std::atomic<ProxyTunnel::Resolver> resolverInUse { nullptr };

int systemResolver(const char *node, const char *service, const addrinfo *hints, addrinfo **found)
{
    return ::getaddrinfo(node, service, hints, found);
}

} // namespace

// One name lookup, shared by the thread that does it and the call that waits for it; the
// one that lets go last frees the answer.
struct ProxyTunnel::Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    addrinfo *found = nullptr;

    // Runs when the last shared_ptr goes, on whichever thread that is. The answer goes to
    // freeaddrinfo, so a function given to setResolver() must return a list that freeaddrinfo can
    // release.
    ~Lookup()
    {
        if (found)
            ::freeaddrinfo(found);
    }
};

void ProxyTunnel::setResolver(Resolver resolver) { resolverInUse = resolver; }

// Starts a detached thread for the name and waits for its answer. When the wait is given up, the
// thread still holds its own reference to the Lookup, so a late answer is written to live memory
// and freed there.
std::shared_ptr<ProxyTunnel::Lookup> ProxyTunnel::lookUp(const QString &host, quint16 port, int timeoutSeconds)
{
    m_lookupSeconds = qMax(1, timeoutSeconds);
    m_lookingUp = true;
    auto lookup = std::make_shared<Lookup>();
    const Resolver given = resolverInUse.load();
    const Resolver resolver = given ? given : &systemResolver;
    // Everything is captured by value, and this is not captured: the thread may outlive both the
    // call and the tunnel. Port 0 gives an empty service, passed on as null.
    std::thread([lookup, resolver, name = host.toUtf8(), service = port ? QByteArray::number(port) : QByteArray()] {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type, getaddrinfo may list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int rc = resolver(name.constData(), service.isEmpty() ? nullptr : service.constData(), &hints, &found);
        // Locked only after the resolver has returned. Held during the lookup, the mutex would
        // keep the waiting call from waking to see a cancel or its deadline.
        std::lock_guard lock(lookup->mutex);
        lookup->rc = rc;
        lookup->found = found;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    // Declared after lookup, so that it unlocks before this call's reference goes, which may be
    // the last one and destroy the mutex.
    std::unique_lock lock(lookup->mutex);
    // cancel() is seen within a step; the lookup itself cannot be stopped.
    const QDeadlineTimer deadline(qint64(m_lookupSeconds) * 1000);
    // cancel() does not notify this condition, hence the wait in steps of 50 ms. The loop
    // condition is checked under the lock, so an answer that arrives before the wait begins is not
    // missed.
    while (!lookup->finished && !m_cancelled && !deadline.hasExpired())
        lookup->done.wait_for(lock, std::chrono::milliseconds(StepMs / 2));
    m_lookingUp = false;
    if (!lookup->finished) {
        if (m_cancelled)
            fail(Error::Cancelled, QStringLiteral("cancelled"));
        else
            fail(Error::NameStalled, QStringLiteral("no answer from the resolver in %1 s").arg(m_lookupSeconds));
        return {};
    }
    if (lookup->rc != 0 || !lookup->found) {
        fail(Error::NameNotFound, Sockets::addressLookupError(lookup->rc));
        return {};
    }
    return lookup;
}

ProxyTunnel::ProxyTunnel() { initialiseSockets(); }

ProxyTunnel::~ProxyTunnel()
{
    const qintptr socket = takeSocket();
    if (socket >= 0)
        closeSocket(socket);
}

// Closes the gap between creating a socket and a cancel() from another thread. cancel() sets the
// flag before it takes the mutex: either it finds the socket stored here, or this method finds the
// flag set, and the socket is shut down in both cases.
void ProxyTunnel::setSocket(qintptr socket)
{
    std::lock_guard lock(m_socketMutex);
    m_socket = socket;
    if (m_cancelled && socket >= 0)
        shutdownSocket(socket);
}

qintptr ProxyTunnel::takeSocket()
{
    std::lock_guard lock(m_socketMutex);
    const qintptr socket = m_socket;
    m_socket = -1;
    return socket;
}

// Only shuts the socket down, which wakes the driving thread; closing is left to that thread,
// since it may still be using the number. Nothing sets the flag back, so a cancelled object stays
// cancelled.
void ProxyTunnel::cancel()
{
    m_cancelled = true;
    std::lock_guard lock(m_socketMutex);
    if (m_socket >= 0)
        shutdownSocket(m_socket);
}

// The common way out for failures; returns -1 so that callers can return its result directly. A
// cancel makes whatever call it broke fail with some error, so the flag outranks the error passed
// in.
qintptr ProxyTunnel::fail(Error error, const QString &detail)
{
    m_error = m_cancelled ? Error::Cancelled : error;
    m_detail = detail;
    // Taken out before it is closed: otherwise cancel() could shut down a number that the system
    // has already given to another socket.
    const qintptr socket = takeSocket();
    if (socket >= 0)
        closeSocket(socket);
    return -1;
}

QStringList ProxyTunnel::resolve(const QString &host, int timeoutSeconds)
{
    m_error = Error::None;
    m_detail.clear();
    const std::shared_ptr<Lookup> lookup = lookUp(host, 0, timeoutSeconds);
    if (!lookup)
        return {};
    QStringList addresses;
    for (addrinfo *address = lookup->found; address; address = address->ai_next) {
        const QString text = QHostAddress(address->ai_addr).toString();
        if (!addresses.contains(text))
            addresses << text;
    }
    return addresses;
}

// Leaves a connected, non-blocking socket in m_socket and also returns its number, so cancel()
// still reaches it while open() talks to the proxy. The lookup has its own time limit, and the
// addresses then share a second one: with 10 seconds given, the two together may take about 20.
qintptr ProxyTunnel::connectTo(const QString &host, quint16 port, int timeoutSeconds)
{
    m_error = Error::None;
    m_detail.clear();
    const std::shared_ptr<Lookup> lookup = lookUp(host, port, timeoutSeconds);
    if (!lookup)
        return -1;
    if (m_resolved)
        m_resolved();

    // Keeps the reason of the last address that gave one, for fail() below.
    QString detail;
    const QDeadlineTimer deadline(qint64(qMax(1, timeoutSeconds)) * 1000);
    for (addrinfo *address = lookup->found; address && !m_cancelled; address = address->ai_next) {
        // As a qintptr, Windows' INVALID_SOCKET becomes -1, so one test for a negative value
        // serves both platforms.
        const auto socket = qintptr(::socket(address->ai_family, address->ai_socktype, address->ai_protocol));
        // The machine may lack this address family, IPv6 for instance; the next address may still
        // work.
        if (socket < 0)
            continue;
        setSocket(socket);
        // Must come before connect(), which would otherwise block for as long as the system likes,
        // past the deadline.
        setBlocking(socket, false);
        bool connected = ::connect(Socket(socket), address->ai_addr, socklen_t(address->ai_addrlen)) == 0;
        if (!connected) {
            const int error = lastSocketError();
            if (!wouldBlock(error)) {
                detail = systemText(error);
            } else if (waitFor(socket, POLLOUT, deadline, m_cancelled)) {
                // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for a
                // connection that stands.
                int value = 0;
                socklen_t length = sizeof value;
                ::getsockopt(Socket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&value), &length);
                connected = value == 0;
                if (!connected)
                    detail = systemText(value);
            } else {
                detail = QStringLiteral("応答がないまま時間切れになりました");
            }
        }
        if (connected && !m_cancelled) {
            // Sends small packets at once instead of collecting them, which suits SSH's short
            // exchanges.
            int one = 1;
            ::setsockopt(Socket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
            return socket;
        }
        takeSocket();
        closeSocket(socket);
        if (deadline.hasExpired())
            break;
    }
    return fail(Error::NoConnection, detail);
}

qintptr ProxyTunnel::connectDirect(const QString &host, quint16 port, int timeoutSeconds)
{
    m_status = 0;
    // Cleared so that errorText() does not go by the proxy of an earlier open().
    m_proxy = {};
    m_target = QStringLiteral("%1:%2").arg(host).arg(port);
    const qintptr socket = connectTo(host, port, timeoutSeconds);
    if (socket < 0)
        return -1;
    setBlocking(socket, true);
    // From here on neither cancel() nor the destructor touches the socket.
    return takeSocket();
}

QByteArray ProxyTunnel::connectRequest(const ProxyServer &proxy, const QString &host, quint16 port)
{
    // The authority of a CONNECT: an IPv6 address in brackets.
    const QString authority
        = (host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host) + u':' + QString::number(port);
    // For example.org and port 22 the first line is "CONNECT example.org:22 HTTP/1.1". With a user
    // set, the request carries the password in mere Base64 (a:b becomes YTpi), so it must not be
    // logged.
    QByteArray request = "CONNECT " + authority.toUtf8() + " HTTP/1.1\r\nHost: " + authority.toUtf8() + "\r\n";
    if (!proxy.user.isEmpty())
        request += "Proxy-Authorization: Basic " + (proxy.user + u':' + proxy.password).toUtf8().toBase64() + "\r\n";
    request += "User-Agent: Kijun\r\n\r\n";
    return request;
}

qintptr ProxyTunnel::open(const ProxyServer &proxy, const QString &host, quint16 port, int timeoutSeconds)
{
    m_status = 0;
    m_proxy = proxy;
    m_target = QStringLiteral("%1:%2").arg(host).arg(port);
    // Started before connectTo(), so time spent on the lookup and the connection is taken off what
    // the request and the answer may wait.
    const QDeadlineTimer deadline(qint64(qMax(1, timeoutSeconds)) * 1000);
    // Only the proxy's name is looked up here. The server's name travels as text in the CONNECT,
    // and resolving it is left to the proxy.
    const qintptr socket = connectTo(proxy.host, proxy.port, timeoutSeconds);
    if (socket < 0)
        return -1;

    // The request goes out whole; a proxy reads it before it answers.
    const QByteArray request = connectRequest(proxy, host, port);
    qsizetype sent = 0;
    while (sent < request.size()) {
        // The socket is non-blocking and may accept only part of the request; sent marks where the
        // next call goes on.
        const auto n = ::send(Socket(socket), request.constData() + sent, int(request.size() - sent), 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && wouldBlock(lastSocketError()) && waitFor(socket, POLLOUT, deadline, m_cancelled))
            continue;
        // A wait that runs out leaves no socket error that explains it, so the deadline is asked
        // before the system's text is used.
        return fail(Error::NoConnection,
            deadline.hasExpired() ? QStringLiteral("応答がないまま時間切れになりました")
                                  : systemText(lastSocketError()));
    }

    // The answer head is read a byte at a time: the server behind the tunnel speaks first
    // (SSH's greeting), and not a byte of it may be taken here.
    QByteArray head;
    // Bare line feeds are accepted as well as CRLF. "HTTP/1.1 200 OK" with its blank line ends the
    // loop after exactly 19 bytes.
    while (!head.endsWith("\r\n\r\n") && !head.endsWith("\n\n")) {
        if (head.size() > MaxReplyBytes)
            return fail(Error::ProxyProtocol, QStringLiteral("answer head too long"));
        char c = 0;
        const auto n = ::recv(Socket(socket), &c, 1, 0);
        if (n == 1) {
            head.append(c);
            continue;
        }
        // Closing without a word counts as no connection; closing in the middle of the head counts
        // as a wrong answer.
        if (n == 0)
            return fail(head.isEmpty() ? Error::NoConnection : Error::ProxyProtocol,
                QStringLiteral("the proxy closed the connection"));
        if (wouldBlock(lastSocketError()) && waitFor(socket, POLLIN, deadline, m_cancelled))
            continue;
        return fail(Error::NoConnection,
            deadline.hasExpired() ? QStringLiteral("プロキシから応答がありません") : systemText(lastSocketError()));
    }

    // The loop above ends only on a line feed, so indexOf() finds one; trimmed() removes the
    // carriage return.
    const QByteArray statusLine = head.left(head.indexOf('\n')).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    // "HTTP/1.1 200 Connection established" gives 200. Without the HTTP/ prefix or a second word,
    // ok stays false and the answer is rejected below.
    m_status = parts.size() >= 2 && parts.at(0).startsWith("HTTP/") ? parts.at(1).toInt(&ok) : 0;
    if (!ok || m_status < 100)
        return fail(Error::ProxyProtocol, QString::fromLatin1(statusLine.left(200)));
    const QString said = QString::fromLatin1(statusLine.left(200));
    // 407 is the standard answer; some proxies (tinyproxy) answer wrong credentials with 401.
    if (m_status == 407 || m_status == 401)
        return fail(Error::ProxyAuthentication, said);
    // A proxy that cannot reach the server answers 502, 503 or 504; tinyproxy says 500.
    if (m_status == 500 || m_status == 502 || m_status == 503 || m_status == 504)
        return fail(Error::TargetUnreachable, said);
    // Any 2xx opens the tunnel. What is left, such as 302 or 403, counts as a refusal.
    if (m_status < 200 || m_status > 299)
        return fail(Error::ProxyRefused, said);

    setBlocking(socket, true);
    // Set on success too, so detail() then gives the proxy's status line while error() is None.
    m_detail = said;
    return takeSocket();
}

QString ProxyTunnel::errorText() const
{
    // Whether a proxy is set decides whom the lookup and connection messages name, since with a
    // proxy those steps concern the proxy and not the target.
    const QString via = m_proxy.isSet() ? m_proxy.display() : QString();
    switch (m_error) {
    case Error::None:
        return {};
    case Error::NameNotFound:
        return m_proxy.isSet() ? QStringLiteral("プロキシ %1 の名前が見つかりません。").arg(via)
                               : QStringLiteral("%1 の名前が見つかりません。").arg(m_target);
    case Error::NameStalled:
        return m_proxy.isSet()
            ? QStringLiteral("プロキシ %1 の名前の解決が %2 秒で終わりません。").arg(via).arg(m_lookupSeconds)
            : QStringLiteral("%1 の名前の解決が %2 秒で終わりません。").arg(m_target).arg(m_lookupSeconds);
    case Error::NoConnection:
        return m_proxy.isSet() ? QStringLiteral("プロキシ %1 に接続できません (%2)。").arg(via, m_detail)
                               : QStringLiteral("%1 に接続できません (%2)。").arg(m_target, m_detail);
    case Error::ProxyAuthentication:
        return QStringLiteral(
            "プロキシ %1 が認証を求めて接続を断りました (%2)。プロキシのユーザー名とパスワードを確かめて下さい。")
            .arg(via)
            .arg(m_status);
    case Error::ProxyRefused:
        // The two-string arg() fills %1 and %2 in one pass, so a percent sign in either text is
        // not taken for a placeholder; the status then fills %3.
        return QStringLiteral("プロキシ %1 が %2 への接続を断りました (%3)。").arg(via, m_target).arg(m_status);
    case Error::TargetUnreachable:
        return QStringLiteral("プロキシ %1 から %2 に接続できません (%3)。").arg(via, m_target).arg(m_status);
    case Error::ProxyProtocol:
        return QStringLiteral("プロキシ %1 の応答が HTTP プロキシのものではありません (%2)。").arg(via, m_detail);
    case Error::Cancelled:
        return QStringLiteral("中止しました。");
    }
    return {};
}
