#pragma once

#include "network/Proxy.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct addrinfo;

// A TCP connection to an SSH server, straight or through an HTTP proxy's CONNECT tunnel,
// for the SSH transport to run over (it takes the connected socket). Every call blocks
// until it is done, so it is driven from the worker thread that then runs the SSH
// connection; cancel() may be called from any thread and makes the call under way
// return at once.
//
// The proxy's refusals are kept apart from the server's: a proxy that asks for (other)
// credentials or refuses the tunnel is the office's proxy speaking, not the server.
//
// Names are looked up on a thread of their own: the system's resolver cannot be
// interrupted, so a cancel() while a name resolves, or a resolver that does not answer
// within the call's timeout, returns at once and leaves the lookup to end alone (it holds
// only its own name and answer).
//
// Threads: every method but cancel() and lookingUp() runs on the one thread that drives
// the tunnel; those two may come from any thread. m_socketMutex guards m_socket; the
// lookup's own mutex guards its answer and is never held with m_socketMutex.
class ProxyTunnel
{
public:
    enum class Error {
        None,
        NameNotFound, // the name (of the proxy, or of the server when direct) is not known
        NameStalled, // the system's resolver gave no answer within the timeout
        NoConnection, // nobody answers at the address (refused, filtered, timed out)
        ProxyAuthentication, // the proxy answered 407 (or 401): no or wrong user and password
        ProxyRefused, // the proxy refused the tunnel (403 and other refusals)
        TargetUnreachable, // the proxy could not reach the server (500, 502, 503, 504)
        ProxyProtocol, // what answered is no HTTP proxy
        Cancelled,
    };

    ProxyTunnel();
    // Closes a socket not handed out.
    ~ProxyTunnel();
    ProxyTunnel(const ProxyTunnel &) = delete;
    ProxyTunnel &operator=(const ProxyTunnel &) = delete;

    // The addresses a name resolves to, as text; empty with error NameNotFound (or
    // NameStalled after timeoutSeconds) otherwise.
    QStringList resolve(const QString &host, int timeoutSeconds);

    // Connects to host:port. Returns the connected socket (blocking, owned by the caller
    // from then on), or -1 with error() set.
    qintptr connectDirect(const QString &host, quint16 port, int timeoutSeconds);

    // Connects to the proxy and asks it for a tunnel to host:port (with Basic
    // authentication when the proxy has a user). Returns the socket that now reaches
    // host:port (blocking, owned by the caller), or -1 with error() set.
    qintptr open(const ProxyServer &proxy, const QString &host, quint16 port, int timeoutSeconds);

    // From any thread: the call under way fails with Error::Cancelled.
    void cancel();
    // Called on the calling thread once connectDirect() or open() has the address it
    // connects to (the name's lookup is over).
    void onResolved(std::function<void()> resolved) { m_resolved = std::move(resolved); }

    Error error() const { return m_error; }
    // The proxy's status code of the last open() (0 when none arrived).
    int status() const { return m_status; }
    // The system's or the proxy's own words (English), for the log; never a password.
    QString detail() const { return m_detail; }
    // What went wrong, in Japanese, naming the proxy where it is the proxy's doing.
    QString errorText() const;
    // Whether the failure is the proxy's (refused or authentication), not the server's.
    bool isProxyRefusal() const { return m_error == Error::ProxyAuthentication || m_error == Error::ProxyRefused; }
    // Whether the last open() failed because the proxy itself could not be reached or broke
    // off (its name, its address, its answer): the proxy's doing, not the server's.
    bool isProxyDown() const
    {
        return m_proxy.isSet()
            && (m_error == Error::NameNotFound || m_error == Error::NameStalled || m_error == Error::NoConnection
                || m_error == Error::ProxyProtocol);
    }
    // From any thread: whether the call under way is still looking its name up.
    bool lookingUp() const { return m_lookingUp; }

    // The CONNECT request for host:port, as sent.
    static QByteArray connectRequest(const ProxyServer &proxy, const QString &host, quint16 port);

    // The function that looks names up, as getaddrinfo (which it is unless a test puts a
    // slow one in its place); nullptr restores getaddrinfo.
    using Resolver = int (*)(const char *node, const char *service, const addrinfo *hints, addrinfo **found);
    static void setResolver(Resolver resolver);

private:
    struct Lookup;
    // Looks host (and port, when not 0) up; nullptr with error() set when it fails or is cancelled.
    std::shared_ptr<Lookup> lookUp(const QString &host, quint16 port, int timeoutSeconds);
    qintptr connectTo(const QString &host, quint16 port, int timeoutSeconds);
    qintptr fail(Error error, const QString &detail);
    void setSocket(qintptr socket);
    qintptr takeSocket();

    std::mutex m_socketMutex;
    qintptr m_socket = -1;
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_lookingUp { false };
    int m_lookupSeconds = 0; // the timeout of the last lookup, for errorText()
    Error m_error = Error::None;
    int m_status = 0;
    QString m_detail;
    std::function<void()> m_resolved;
    ProxyServer m_proxy; // of the last open(), for errorText()
    QString m_target;
};
