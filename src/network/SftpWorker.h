#pragma once

#include "network/IncomingFile.h"
#include "network/Proxy.h"
#include "network/SshConnection.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A thread that owns one SSH connection and reads one file at a time over it, for one
// SftpTransfer: libssh's calls block, the thread of the transfer never does.
// The connection stays open from file to file to the same server and account.
//
// The worker writes the file itself, unpacking it on the way, into an IncomingFile that it
// hands to the owner with the end of the job; the owner only renames it into place. Two
// threads share that work: one reads from the connection, the other unpacks and writes
// what the first hands it, so the reading of a file (and the opening of the next) goes on
// while the one before is still being unpacked. What waits between them is capped: a slow
// disk holds the reading back instead of filling memory. The end of a job is told once its
// file is written.
//
// The owner starts a job and hears of it through the events (called on the worker thread;
// the owner posts them to its own thread). The owner's thread calls start(), adopt(),
// cancel(), answerHostKey(), received() and waiting(); run() and runJob() are the worker
// thread's, write() the writing thread's. Every connection the worker has, adopted ones
// included, is closed and destroyed on the worker's thread. Lock order: m_fileMutex before
// m_mutex (runJob() looks for a cancel under both), m_mutex before the connection's own
// locks (cancel() and waiting() reach the connection under it); m_queueMutex is never held
// with another. What each mutex guards is said at the members.
class ProxyTunnel;

class SftpWorker
{
public:
    struct Job
    {
        quint64 id = 0;
        SshConnection::Endpoint endpoint;
        QString path;
        qint64 listedSize = -1; // the size a folder listing told (-1: none)
        std::optional<ProxyServer> proxy; // the connection goes through its CONNECT tunnel
        QString targetFile; // where the file goes when whole
        qint64 maxBytes = 0; // cap on what arrives and on what is stored
        bool gunzip = false; // store what the gzip data unpacks to
        // The file likely to be asked for next over this connection: it is opened ahead
        // while the owner ends this one (empty: not known).
        QString nextPath;
        qint64 nextListedSize = -1;
    };

    struct Done
    {
        quint64 id = 0;
        SshConnection::Error error = SshConnection::Error::None;
        SshConnection::Stage stage = SshConnection::Stage::None; // where the opening failed
        QString detail;
        qint64 size = -1; // as the server told it (SshConnection::read())
        bool proxyRefused = false; // the proxy refused the tunnel (detail names the proxy)
        bool proxyDown = false; // the proxy itself could not be reached (detail names it)
        bool opening = false; // it failed before the file was asked for
        // What was written so far; whole when the job went through (error None).
        std::shared_ptr<IncomingFile> file;
    };

    struct Events
    {
        std::function<void(quint64 id)> connected; // the TCP connection stands
        // Answer with answerHostKey(); sha1: the server signs with SHA-1 only (ssh-rsa).
        std::function<void(quint64 id, const QString &fingerprint, bool sha1)> hostKey;
        // Data keeps arriving (received() tells how much). Not for every chunk, nor for a
        // file that comes whole at once: a few times a second at most.
        std::function<void(quint64 id)> progress;
        // Takes the only reference to the job's file that the worker keeps: a file the owner
        // drops goes at once, not when the worker is done with the next one.
        std::function<void(Done done)> done;
    };

    explicit SftpWorker(Events events);
    // Cancels what runs and waits for the thread.
    ~SftpWorker();
    SftpWorker(const SftpWorker &) = delete;
    SftpWorker &operator=(const SftpWorker &) = delete;

    void start(const Job &job);
    // Takes over a connection already logged in to endpoint (through proxy, if set), for the
    // next job to that server and account instead of a login of its own.
    void adopt(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
        const std::optional<ProxyServer> &proxy);
    // Cancels the job (no done follows that the owner needs) and drops the connection. What
    // the job wrote is removed before this returns.
    void cancel(quint64 id);
    void answerHostKey(quint64 id, bool trusted);
    // Bytes the job started last has received so far (before unpacking).
    qint64 received() const { return m_received; }
    // From any thread: the stage the connection waits for the server in (None: it waits for
    // nothing, or no connection stands).
    SshConnection::Stage waiting() const;

private:
    // What the reading thread hands the writing one: data of a job, or its end.
    struct Piece
    {
        quint64 job = 0;
        QByteArray data;
        std::optional<Done> end;
    };

    void run();
    void runJob(const Job &job);
    void write();
    // Hands data or an end to the writing thread; false when the job is to stop (its file
    // refuses more, or the job was cancelled).
    bool hand(Piece piece);
    void end(Done done);
    // Opens the job's likely next file while the owner ends the job.
    void openAhead(const Job &job);
    bool cancelled(quint64 id) const { return m_cancelledId == id || m_quit; }

    Events m_events;
    // Used by the worker thread only, but for cancel(); replaced (under m_mutex) by an adopted one.
    std::unique_ptr<SshConnection> m_connection = std::make_unique<SshConnection>();
    std::unique_ptr<SshConnection> m_adopted; // taken over at the next job (guarded by m_mutex)
    // Connections let go on the owner's thread (an adopted one replaced before it was
    // taken), closed and destroyed by the worker's thread (guarded by m_mutex).
    std::vector<std::unique_ptr<SshConnection>> m_retired;
    QString m_adoptedFor;
    ProxyTunnel *m_tunnel = nullptr; // the tunnel being opened (guarded by m_mutex), for cancel()
    QString m_openFor; // the server and account m_connection is logged in to

    // m_mutex guards the jobs' hand-over between the owner's thread and the worker's:
    // m_next, m_running, m_cancelledId, m_quit and m_keyAnswer, and m_adopted, m_retired and
    // m_tunnel above; m_wake wakes the worker for a job, a retired connection or the host-key
    // answer.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_next; // the job start() handed over, until the worker takes it
    quint64 m_running = 0; // the job the worker runs (0: none)
    quint64 m_cancelledId = 0;
    bool m_quit = false;
    std::chrono::steady_clock::time_point m_lastProgress;
    std::atomic<qint64> m_received { 0 };
    // The file being written, with its job, for cancel(); m_fileMutex is held while it is
    // written to.
    std::mutex m_fileMutex;
    std::shared_ptr<IncomingFile> m_file;
    quint64 m_fileJob = 0;
    // The file of the job that ended last, until the owner has taken it: a cancel() of
    // that job before then removes it too.
    std::weak_ptr<IncomingFile> m_ended;
    quint64 m_endedJob = 0;
    std::optional<bool> m_keyAnswer; // answerHostKey()'s answer for m_running (guarded by m_mutex)

    // Between the two threads, guarded by m_queueMutex.
    std::mutex m_queueMutex;
    std::condition_variable m_queueWake;
    std::deque<Piece> m_queue;
    qint64 m_queued = 0; // bytes of data in m_queue
    std::vector<QByteArray> m_spare; // buffers the writer is done with, for the reader
    quint64 m_dropped = 0; // a cancelled job: nothing of it is handed over any more
    quint64 m_refused = 0; // a job whose file takes no more (too large, damaged, disk)
    bool m_writerQuit = false;

    std::thread m_thread;
    std::thread m_writer;
};
