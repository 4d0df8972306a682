#pragma once

#include "network/FileTransfer.h"
#include "network/SshConnection.h"

#include <memory>
#include <optional>

class HttpFtpTransfer;
class SftpTransfer;

// One connection of a run (or of a window's fetch): it holds a transfer of each kind,
// made when first needed, and hands every request to the one for its scheme, SftpTransfer
// for sftp, HttpFtpTransfer for the rest. One transfer at a time across both.
//
// Threads: every method runs on the thread that owns the session, and so do both
// transfers it holds: they are its children, and follow it to another thread (each says
// what threads of its own it has).
class TransferSession : public FileTransfer
{
    Q_OBJECT

public:
    explicit TransferSession(QObject *parent = nullptr);
    ~TransferSession() override;

    void setHostKeyCheck(HostKeyCheck check) override;
    bool fetch(const TransferRequest &request) override;
    void abort() override;
    bool isBusy() const override;

    // Takes over an SSH connection already logged in to endpoint (through proxy, if set): the
    // next SFTP transfer to that server and account goes over it without a login of its own.
    void adoptSshLogin(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
        const std::optional<ProxyServer> &proxy);

private:
    SftpTransfer &sftp();
    HttpFtpTransfer &httpFtp();
    void take(FileTransfer *transfer);

    std::unique_ptr<SftpTransfer> m_sftp;
    std::unique_ptr<HttpFtpTransfer> m_httpFtp;
};
