#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One SSH connection with its SFTP channel, on libssh. Every call blocks until it is done,
// so a connection is driven from a worker thread (SftpWorker keeps one per transfer slot,
// ServerCheck one per check); cancel() may be called from any thread and makes the call
// under way return at once.
//
// No wait for the server lasts longer than the endpoint's timeoutSeconds: libssh's own
// waits do not all heed its timeout (an SFTP listing or the answer to a request waits for
// ever), so a watch of the connection's own ends any stage that goes that long without an
// answer by shutting the socket; the call then fails with Error::Stalled and stage() names
// the stage.
//
// Threads: every method but cancel() and waiting() runs on the one thread that drives the
// connection. The watch runs on a thread of its own (started with the first wait), which
// takes m_watchMutex and then m_socketMutex when it shuts a stalled socket; cancel() takes
// m_socketMutex only. Lock order: m_watchMutex before m_socketMutex, never the other way.
// close() ends the watch's thread, so that a connection closed where it was used may be
// destroyed anywhere; one handed on open (a listing's login taken over by SftpWorker) is
// driven, closed and destroyed by the thread it went to.
//
// The connection asks only for a password (or keyboard-interactive with the same answer):
// keys from the user's own ~/.ssh and ssh_config are never read. The host key is shown to
// a check before any secret is sent.
class ProxyTunnel;

class SshConnection
{
public:
    // What stopped a call, by the stage it stopped in.
    enum class Error {
        None,
        NoConnection, // the server cannot be reached (name, route, refused)
        Negotiation, // no common key exchange, cipher, MAC or host-key type
        HostKey, // the host-key check refused the key
        LoginDenied, // user or password refused
        Missing, // no such file or folder on the server
        Failed, // anything else: the line broke, a protocol error, a refused read
        Cancelled, // cancel() was called
        Stopped, // the data sink refused a chunk
        Stalled, // the server stopped answering for timeoutSeconds (stage() says where)
    };

    // The stages of a connection's life that wait for the server.
    enum class Stage {
        None,
        NameLookup, // the server's name, by the system's resolver
        Connection, // the TCP connection
        Greeting, // the server's greeting and the key exchange
        Login,
        SftpStart, // the start of the SFTP subsystem
        Listing, // a folder listing
        Opening, // the opening of a file
        Reading, // a read of a file
        Closing, // the closing of a file
    };

    struct Endpoint
    {
        QString host;
        quint16 port = 22;
        QString user;
        QString password; // never logged
        int timeoutSeconds = 60; // the longest any stage waits for an answer of the server
    };

    struct Entry
    {
        QString name;
        qint64 size = -1;
        bool folder = false;
        QDateTime modified; // UTC; invalid when the server does not say
    };

    // Decides on the server's host key, "SHA256:…" as OpenSSH shows it; false refuses it.
    using HostKeyCheck = std::function<bool(const QString &fingerprint)>;
    // Receives a file chunk by chunk; false stops the reading (Error::Stopped).
    using Sink = std::function<bool(const char *data, qint64 size)>;
    // Told when the TCP connection stands (before the SSH handshake).
    using Connected = std::function<void()>;

    SshConnection();
    ~SshConnection();
    SshConnection(const SshConnection &) = delete;
    SshConnection &operator=(const SshConnection &) = delete;

    // Connects, agrees on algorithms, checks the host key and logs in. With socket >= 0 the
    // connection runs over that already connected socket (a proxy's tunnel, say), which the
    // connection then owns and closes; otherwise it connects to endpoint.host itself.
    bool open(
        const Endpoint &endpoint, const HostKeyCheck &check, qintptr socket = -1, const Connected &connected = {});
    bool isOpen() const { return m_sftp != nullptr; }
    // Closes the connection and ends the watch's thread (a later open() starts both anew).
    // The driving thread calls it before it lets the connection go to another thread.
    void close();

    // Reads a remote file through the sink, with several reads in flight. size gets the
    // size the server told (-1 when it did not say): when it opened the file, or when it
    // was read to its end. A listedSize >= 0 (a folder listing's) spares the round trip for
    // the size: the reads go out at once, and the file's end must show there, or the server
    // is asked for the size once the file has been read to its end. The remote file stays
    // open until closeFile() or the next call, so that a caller may act on the data while
    // the server answers the closing.
    bool read(const QString &path, const Sink &sink, qint64 *size = nullptr, qint64 listedSize = -1);
    // Closes the file the last read() left open. False when the server did not answer the
    // closing (the watch ended it, or the connection broke): the connection is then of no
    // further use, and the file's data, read whole, stays good.
    bool closeFile();
    // Opens path ahead of its read(): the opening, the size and the first reads are asked
    // for now, and their answers wait in the connection until read(path) takes them. Any
    // other call lets the file go again. False (with error()) when the file cannot be
    // opened; a file not there makes its read() fail as Missing without asking again.
    // listedSize as for read().
    bool prepare(const QString &path, qint64 listedSize = -1);
    // Reads the prepared file ahead of its read(), keeping up to maxBytes of it here, until
    // the file ends or pause() says to stop (it is asked between answers). Its read()
    // starts with what was kept, then goes on where this stopped. False (with error())
    // when the reading failed: the connection's state is then not known.
    bool readAhead(qint64 maxBytes, const std::function<bool()> &pause);
    // The entries of a remote folder, without "." and "..".
    bool list(const QString &path, QList<Entry> *entries);
    // The entries of a remote folder one by one as they arrive, without "." and "..": a
    // folder of tens of thousands of names is never held whole.
    bool list(const QString &path, const std::function<void(const Entry &)> &each);

    // From any thread: the call under way (or the next one) fails with Error::Cancelled.
    void cancel();
    // Allows calls again after cancel(); the connection itself is closed by then.
    void clearCancel();

    Error error() const { return m_error; }
    // The stage the last failure came in (None after a success).
    Stage stage() const { return m_failedStage; }
    // From any thread: the stage waiting for the server now (None: no wait under way).
    Stage waiting() const;
    // The server's or libssh's own words for the failure (English), for the log.
    QString errorDetail() const { return m_detail; }
    // The host key the server showed in the last open().
    QString hostKey() const { return m_hostKey; }
    // The host-key algorithm of the last open()'s key exchange ("ssh-ed25519",
    // "rsa-sha2-512", …; empty when the exchange did not get that far).
    QString hostKeyAlgorithm() const { return m_hostKeyAlgorithm; }
    // Whether the server signed with RSA and SHA-1 (ssh-rsa), the only one it offers: the
    // key is accepted, with a warning (sha1Warning()).
    bool signsWithSha1() const { return m_hostKeyAlgorithm == QLatin1String("ssh-rsa"); }
    // The warning for a server that signs with SHA-1 only, for the log and 接続テスト.
    static QString sha1Warning(const QString &hostId);

    // The Japanese description of a failed agreement on algorithms from libssh's text
    // ("kex error : no match for method …: server [...], client [...]"): which kind of
    // algorithm found nothing in common and what the server offered. Empty when the text
    // is not of that kind.
    static QString negotiationText(const QString &libsshText);
    // The Japanese name of a stage, as the messages name it ("ログイン", "フォルダーの一覧").
    static QString stageName(Stage stage);
    // The words for a stage that went seconds without an answer, for the log.
    static QString stallText(Stage stage, int seconds);

private:
    struct Reading;
    enum class Pumped { Ended, Paused, Failed };
    bool fail(Error error, const QString &detail);
    // Takes the answers to a file's reads and hands them to sink, asking for more as they
    // come, until the file ends, a failure (m_error, m_detail) or pause().
    Pumped pumpAnswers(Reading &reading, const Sink &sink, const std::function<bool()> &pause);
    // pumpAnswers(), and a size a listing told checked against where the file ends.
    Pumped pump(Reading &reading, const Sink &sink, const std::function<bool()> &pause);
    bool openFile(Reading &reading, const QString &path, qint64 listedSize);
    // Asks the server for the open file's size (known; -1 when it does not tell). False
    // when the asking failed.
    bool askSize(Reading &reading);
    // Asks for the next reads, as many as may be in flight.
    bool askForMore(Reading &reading);
    // Takes the answers to the reads still in flight, so that none stays queued in the session.
    bool drain(Reading &reading);
    void dropAhead();
    bool connectSocket(const Endpoint &endpoint);
    bool login(const Endpoint &endpoint);
    void setSocket(qintptr socket);

    // A wait for the server in stage: the watch ends it once it has lasted the timeout.
    // Armed anew for each answer waited for (a long listing or file is no stall).
    class Wait
    {
    public:
        Wait(SshConnection &connection, Stage stage);
        ~Wait();
        Wait(const Wait &) = delete;
        Wait &operator=(const Wait &) = delete;
        // An answer came: the stage has the whole timeout again.
        void renew();

    private:
        SshConnection &m_connection;
        Stage m_stage;
        Stage m_outer; // the wait this one is inside (None: none)
    };
    void arm(Stage stage);
    void disarm();
    void watch();
    void stopWatch();

    void *m_session = nullptr; // ssh_session
    void *m_sftp = nullptr; // sftp_session
    void *m_file = nullptr; // sftp_file the last read() left open
    std::unique_ptr<Reading> m_ahead; // the file prepare() opened
    qintptr m_socket = -1;
    // libssh has been handed m_socket (ssh_connect()) and closes it with the session.
    bool m_socketInSession = false;
    std::mutex m_socketMutex; // guards m_socket and m_connecting against cancel() from another thread
    ProxyTunnel *m_connecting = nullptr; // the connection being made
    std::atomic<bool> m_cancelled { false };
    Error m_error = Error::None;
    Stage m_stage = Stage::None; // the stage the driving thread is in
    Stage m_failedStage = Stage::None;
    QString m_detail;
    QString m_hostKey;
    QString m_hostKeyAlgorithm;

    // The watch (see the class comment). m_timeoutSeconds, m_stage and m_failedStage are the
    // driving thread's; m_watchMutex guards m_waiting, m_deadline, m_stalled and m_watchQuit.
    int m_timeoutSeconds = 60;
    mutable std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    Stage m_waiting = Stage::None; // the wait under way
    std::chrono::steady_clock::time_point m_deadline;
    Stage m_stalled = Stage::None; // the stage the watch ended (until the next open())
    bool m_watchQuit = false;
    std::thread m_watch; // started and joined on the driving thread
};
