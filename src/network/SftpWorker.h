#pragma once

#include "network/IncomingFile.h"
#include "network/Proxy.h"
#include "network/SshConnection.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// A thread that owns one SSH connection and reads one file at a time over it, for one
// transfer slot of a CurlSession: libssh's calls block, the window's thread never does.
// The connection stays open from file to file to the same server and account.
//
// The worker writes the file itself, unpacking it on the way, into an IncomingFile that it
// hands to the owner with the end of the job; the owner only renames it into place. So the
// reading, unpacking and writing of a file never wait for the owner's thread, and a slow
// disk holds the reading back instead of filling memory.
//
// The owner starts a job and hears of it through the events (called on the worker thread;
// the owner posts them to its own thread).
class ProxyTunnel;

class SftpWorker
{
public:
    struct Job
    {
        quint64 id = 0;
        SshConnection::Endpoint endpoint;
        QString path;
        std::optional<ProxyServer> proxy; // the connection goes through its CONNECT tunnel
        QString targetFile; // where the file goes when whole
        qint64 maxBytes = 0; // cap on what arrives and on what is stored
        bool gunzip = false; // store what the gzip data unpacks to
        // The file likely to be asked for next over this connection: it is opened ahead
        // while the owner ends this one (empty: not known).
        QString nextPath;
    };

    struct Done
    {
        quint64 id = 0;
        SshConnection::Error error = SshConnection::Error::None;
        QString detail;
        qint64 size = -1; // as the server told it when the file was opened
        bool proxyRefused = false; // the proxy refused the tunnel (detail names the proxy)
        bool opening = false; // it failed before the file was asked for
        // What was written so far; whole when the job went through (error None).
        std::shared_ptr<IncomingFile> file;
    };

    struct Events
    {
        std::function<void(quint64 id)> connected; // the TCP connection stands
        std::function<void(quint64 id, const QString &fingerprint)> hostKey; // answer with answerHostKey()
        // Data keeps arriving (received() tells how much). Not for every chunk, nor for a
        // file that comes whole at once: a few times a second at most.
        std::function<void(quint64 id)> progress;
        std::function<void(const Done &done)> done;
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

private:
    void run();
    void runJob(const Job &job);
    // Opens the job's likely next file while the owner ends the job.
    void openAhead(const Job &job);
    bool cancelled(quint64 id) const { return m_cancelledId == id || m_quit; }

    Events m_events;
    // Used by the worker thread only, but for cancel(); replaced (under m_mutex) by an adopted one.
    std::unique_ptr<SshConnection> m_connection = std::make_unique<SshConnection>();
    std::unique_ptr<SshConnection> m_adopted; // taken over at the next job (guarded by m_mutex)
    QString m_adoptedFor;
    ProxyTunnel *m_tunnel = nullptr; // the tunnel being opened (guarded by m_mutex), for cancel()
    QString m_openFor; // the server and account m_connection is logged in to

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_next;
    quint64 m_running = 0;
    quint64 m_cancelledId = 0;
    bool m_quit = false;
    std::chrono::steady_clock::time_point m_lastProgress;
    std::atomic<qint64> m_received { 0 };
    // The file of the running job, for cancel(); m_fileMutex is held while it is written to.
    std::mutex m_fileMutex;
    std::shared_ptr<IncomingFile> m_file;
    std::optional<bool> m_keyAnswer;
    std::thread m_thread;
};
