#pragma once

#include "network/Proxy.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// Folder listings on an FTP or FTPS server, for a day folder's inventory and the connection
// test. libcurl's easy interface does the work (login, then NLST), one call at a time; the
// calls block, so they run on a worker thread, and cancel() from any other thread ends the
// call under way. The logged-in connection is kept between calls: one login lists every
// folder asked for. Through a proxy the control and data connections each go through the
// proxy's CONNECT tunnel, as the FTP transfers do.
class FtpListing
{
public:
    enum class Error {
        None,
        NameNotFound, // the server's (or the proxy's) name is not known
        NoConnection, // nobody answers at the address, or no FTP server does
        ProxyAuthentication, // the proxy answered 407 (or 401)
        ProxyRefused, // the proxy refused the tunnel (403 and other refusals)
        TargetUnreachable, // the proxy could not reach the server (500, 502, 503, 504)
        Certificate, // FTPS: the server's certificate is not trusted or names another host
        LoginDenied, // user or password refused
        Missing, // the folder is not on the server (550 to CWD or NLST)
        Failed, // anything else
        Cancelled,
    };

    struct Endpoint
    {
        bool secure = false; // ftps: TLS from the start
        QString host;
        quint16 port = 21;
        QString user; // empty: anonymous
        QString password; // never logged, never put into the address
        std::optional<ProxyServer> proxy; // nothing: straight
        int timeoutSeconds = 30;
    };

    FtpListing();
    ~FtpListing();
    FtpListing(const FtpListing &) = delete;
    FtpListing &operator=(const FtpListing &) = delete;

    // Connects and logs in. False with error() set otherwise.
    bool open(const Endpoint &endpoint);
    // Lists the names in folder path (absolute, on the server opened), each handed to each as
    // it arrives. False with error() set otherwise (Missing: no such folder).
    bool list(const QString &path, const std::function<void(const QString &name)> &each);

    // From any thread: the call under way (or the next one) fails with Error::Cancelled.
    void cancel();

    Error error() const { return m_error; }
    // libcurl's words (English), for the log; never holds the password.
    QString detail() const { return m_detail; }
    // The proxy's status to the CONNECT of the last call (0 when none).
    int proxyStatus() const { return m_proxyStatus; }

private:
    bool perform(const QString &path, bool listing);

    void *m_easy = nullptr;
    Endpoint m_endpoint;
    std::atomic<bool> m_cancelled { false };
    Error m_error = Error::None;
    QString m_detail;
    int m_proxyStatus = 0;
    QByteArray m_pending; // a name not ended by a line break yet
    std::function<void(const QString &)> m_each;
    char m_errorBuffer[256] {};

    friend struct FtpCallbacks;
};
