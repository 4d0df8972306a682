#pragma once

#include "network/FileTransfer.h"
#include "network/SftpWorker.h"
#include "network/SshConnection.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// Reads files over SFTP, one at a time, on a worker thread of its own (SftpWorker: libssh's
// calls block, this object's thread never does). The worker keeps its connection and login
// to a server for every file of a run on it; the stall timer here, not libssh's own wait,
// ends a silent stage and names it.
//
// Threads: every method runs on the thread that owns the object (the window's, or a run's),
// and so does every member. The worker's events come on its own thread and are posted here;
// they touch no member there. The worker, and with it every SSH connection it holds, is
// closed and destroyed on the worker's thread, which the destructor waits for.
class SftpTransfer : public FileTransfer
{
    Q_OBJECT

public:
    explicit SftpTransfer(QObject *parent = nullptr);
    ~SftpTransfer() override;

    bool fetch(const TransferRequest &request) override;
    void abort() override;
    bool isBusy() const override { return m_busy; }

    // Takes over an SSH connection already logged in to endpoint (through proxy, if set): the
    // next transfer to that server and account goes over it without a login of its own.
    void adoptSshLogin(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
        const std::optional<ProxyServer> &proxy);

private:
    void ensureWorker();
    void hostKeyShown(quint64 job, const QString &fingerprint);
    void jobDone(SftpWorker::Done done);
    void stalled();
    // Ends the transfer under way with a result (from the loop, as every result).
    void complete(TransferResult result);
    TransferResult resultSoFar() const;

    bool m_busy = false;
    quint64 m_generation = 0;
    TransferRequest m_request;
    // The file of the job: it comes from the worker with the job's end.
    std::shared_ptr<IncomingFile> m_file;
    std::unique_ptr<SftpWorker> m_worker;
    quint64 m_job = 0; // the job under way (0: none)
    bool m_connected = false;
    QTimer m_stallTimer;
    KeyVerdict m_keyVerdict = KeyVerdict::Trusted;
    QString m_hostKey;
    QString m_trustedKey;
    bool m_sha1HostKey = false;
};
