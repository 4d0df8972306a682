#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "network/HostKey.h"
#include "network/Proxy.h"
#include "network/SftpWorker.h"
#include "network/SshConnection.h"

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class IncomingFile;
class ProxyTunnel;
class QSocketNotifier;

// What one file transfer asks for.
struct TransferRequest
{
    QUrl url; // without user or password
    QString user; // account for sftp/ftp/ftps (empty: none)
    QString password; // never logged, never put into the URL
    QString targetFile; // written under a temporary name, renamed only when whole
    qint64 maxBytes = 512LL * 1024 * 1024; // cap on what arrives and, unpacking, on what is stored
    int stallSeconds = 60; // no data (or no connection) this long fails the transfer
    bool gunzip = false; // the data is gzip (several members allowed): store what it unpacks to
    std::optional<ProxyServer> proxy {}; // the HTTP proxy to go through; nothing: straight
    // The size a listing of the server's folder told (-1: none): an SFTP session reads
    // without asking for it first, and checks it against where the file ends.
    qint64 listedSize = -1;
    // The file likely to be asked for next on this session (same server): an SFTP session
    // opens it ahead while this one ends. Empty: not known.
    QUrl likelyNext {};
    qint64 likelyNextListedSize = -1;
};

struct TransferResult
{
    enum class Status {
        Received, // whole, renamed into place
        Empty, // accepted, but nothing arrived (no file written)
        Missing, // the server has no such file
        LoginDenied, // user or password refused
        HostKeyUnknown, // the SFTP host's key is not trusted yet (hostKey names it)
        HostKeyChanged, // the SFTP host's key differs from the trusted one (both named)
        NoConnection, // the server cannot be reached
        TooLarge, // more than maxBytes
        Damaged, // gunzip asked for, but the data is not whole gzip
        Stalled, // no data for stallSeconds
        WriteFailed, // the local file could not be written
        ProxyRefused, // the proxy refused (407, or the tunnel refused); detail says so
        Negotiation, // the SFTP server and this program have no key exchange, cipher, MAC or
                     // host-key type in common (detail says which, with the server's offer)
        Failed, // anything else: refused, broken off, protocol error
    };

    Status status = Status::Failed;
    qint64 bytes = 0; // bytes that arrived (before unpacking)
    QString hostId; // "host:port" of the server
    QString hostKey; // SHA256 fingerprint the SFTP server showed
    QString trustedKey; // the fingerprint trusted before (HostKeyChanged)
    bool sha1HostKey = false; // the SFTP server signed its key with SHA-1 only (ssh-rsa)
    QString detail; // the transport's own text, for the log; never holds the password
    // NoConnection: the proxy itself could not be reached or broke off, not the server
    // behind it (detail says so in Japanese, naming the proxy, without a closing 。).
    bool proxyDown = false;
    // The SFTP transfer failed before the file was asked for (connection, agreement on
    // algorithms, host key, login, the start of SFTP): the server, not the file, is the matter.
    bool beforeFile = false;
    int curlCode = 0;
    long responseCode = 0;
};

// File transfers, one at a time, so that the window never waits inside a call: http,
// https, ftp and ftps through libcurl's multi interface, driven by Qt's event loop (socket
// notifiers and a timer); sftp through libssh on a worker thread of the session (libssh's
// SFTP calls block). Either way the session keeps its connection (and SSH login) to a host
// for every file of a run on it, and what arrives goes through the one gzip inflater.
//
// Threads: every method runs on the thread that owns the session. The SFTP worker's events
// and the lookup thread's answer are posted to that thread; neither touches a member.
class TransferSession : public QObject
{
    Q_OBJECT

public:
    using KeyVerdict = HostKeyVerdict;
    using HostKeyCheck = ::HostKeyCheck;

    explicit TransferSession(QObject *parent = nullptr);
    ~TransferSession() override;

    // Without a check every SFTP host key is refused as unknown: there is no way to skip it.
    void setHostKeyCheck(HostKeyCheck check) { m_hostKeyCheck = std::move(check); }

    // Starts a transfer; finished() follows from the event loop. Returns false (and does
    // nothing) while another transfer is going on.
    bool fetch(const TransferRequest &request);
    // Takes over an SSH connection already logged in to endpoint (through proxy, if set): the
    // next SFTP transfer to that server and account goes over it without a login of its own.
    void adoptSshLogin(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
        const std::optional<ProxyServer> &proxy);
    // Ends the transfer under way at once, removing what was written; finished() does not follow.
    void abort();
    bool isBusy() const { return m_busy; }

    // "host:port" of a transfer's server, the scheme's port when the address has none.
    static QString hostIdOf(const QUrl &url);

Q_SIGNALS:
    void finished(const TransferResult &result);

private:
    friend struct CurlCallbacks;

    void watchSocket(qintptr socket, int what);
    void drive(qintptr socket, int flags);
    void collectFinished();
    TransferResult resultOf(int curlCode);
    void finishTransfer(const TransferResult &result);
    void configure(const TransferRequest &request);
    // Looks the name libcurl connects to up (once per session), then starts libcurl on it;
    // a lookup that fails or outlasts the stall time ends the transfer as NoConnection.
    void lookUpThen(quint64 generation);
    void startCurl();
    // Ends the lookup thread (a lookup under way is left to end alone).
    void joinLookup();
    void createMulti();
    // Closes every kept connection (the next transfer opens a new one).
    void dropConnections();
    // Starts the current transfer again from nothing.
    void restart();

    void ensureSftpWorker();
    bool startSftp(const TransferRequest &request);
    void sftpHostKey(quint64 job, const QString &fingerprint);
    void sftpDone(SftpWorker::Done done);
    void sftpStalled();
    // Ends the SFTP transfer under way with a result (from the loop, as every result).
    void completeSftp(TransferResult result);
    TransferResult sftpResult() const;

    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    void *m_multi = nullptr;
    void *m_easy = nullptr;
    QHash<qintptr, Watch> m_watches;
    QTimer m_timer;
    // Drives the transfer now and then, whatever the sockets say (see the constructor).
    QTimer m_watchdog;
    HostKeyCheck m_hostKeyCheck;

    bool m_busy = false;
    quint64 m_generation = 0;
    TransferRequest m_request;
    // The file being received: libcurl's transfers write it here; an SFTP job's comes from
    // its worker with the job's end.
    std::shared_ptr<IncomingFile> m_file;
    std::unique_ptr<SftpWorker> m_sftp;
    quint64 m_sftpJob = 0; // the SFTP job under way (0: none)
    bool m_sftpConnected = false;
    QTimer m_stallTimer;
    bool m_loginRetried = false;
    KeyVerdict m_keyVerdict = KeyVerdict::Trusted;
    bool m_keySeen = false;
    QString m_hostKey;
    QString m_trustedKey;
    bool m_sha1HostKey = false;
    QByteArray m_errorBuffer;
    // Names looked up for libcurl: "name:port" → addresses (see lookUpThen()), and the list
    // libcurl takes them from (a curl_slist).
    QHash<QString, QStringList> m_resolved;
    void *m_resolveList = nullptr;
    // The lookup thread: it only resolves and posts its answer here; it is joined on this
    // thread before the next lookup and in the destructor.
    std::thread m_lookupThread;
    std::weak_ptr<ProxyTunnel> m_lookup;
};
