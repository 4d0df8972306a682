#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include "network/HostKey.h"
#include "network/Proxy.h"

#include <memory>
#include <optional>

class IncomingFile;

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

// One file transfer at a time, so that the window never waits inside a call: the seam
// between a run and the protocols. SftpTransfer reads over SFTP, HttpFtpTransfer over http,
// https, ftp and ftps; TransferSession holds one of each and hands every request to the
// one for its scheme. Each keeps its connection (and login) to a host for every file of a
// run on it, and what arrives goes through the one gzip inflater.
//
// Threads: every method runs on the thread that owns the object, and finished() is
// emitted there, from the event loop, never inside fetch().
class FileTransfer : public QObject
{
    Q_OBJECT

public:
    using KeyVerdict = HostKeyVerdict;
    using HostKeyCheck = ::HostKeyCheck;

    ~FileTransfer() override;

    // Without a check every SFTP host key is refused as unknown: there is no way to skip it.
    virtual void setHostKeyCheck(HostKeyCheck check) { m_hostKeyCheck = std::move(check); }

    // Starts a transfer; finished() follows from the event loop. Returns false (and does
    // nothing) while another transfer is going on.
    virtual bool fetch(const TransferRequest &request) = 0;
    // Ends the transfer under way at once, removing what was written; finished() does not follow.
    virtual void abort() = 0;
    virtual bool isBusy() const = 0;

    // "host:port" of a transfer's server, the scheme's port when the address has none.
    static QString hostIdOf(const QUrl &url);
    // The port of scheme ("sftp", "ftp", "ftps", "https"; anything else is http's).
    static int defaultPort(const QString &scheme);
    static bool isSftp(const QUrl &url) { return url.scheme().compare(u"sftp", Qt::CaseInsensitive) == 0; }

Q_SIGNALS:
    void finished(const TransferResult &result);

protected:
    explicit FileTransfer(QObject *parent = nullptr);

    // Puts a Received file into place (a rename that fails makes it WriteFailed), removes
    // anything else, and tells the result. The transfer is no longer busy by then: a
    // receiver may start the next one or delete this object.
    void finishWith(TransferResult result, std::shared_ptr<IncomingFile> file);

    HostKeyCheck m_hostKeyCheck;
};
