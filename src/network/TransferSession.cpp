/*
 * Routes each request by its URL to one of two lazily made transfers and passes their results on
 * as the session's own. The host-key check is kept here, so a transfer gets the current one
 * whenever it is made.
 */
#include "network/TransferSession.h"

#include "network/HttpFtpTransfer.h"
#include "network/SftpTransfer.h"

TransferSession::TransferSession(QObject *parent)
    : FileTransfer(parent)
{
}

// Defaulted here, where both transfer types are complete, as unique_ptr needs. The members die
// before the QObject base and leave its child list, so neither is deleted twice.
TransferSession::~TransferSession() = default;

void TransferSession::take(FileTransfer *transfer)
{
    transfer->setHostKeyCheck(m_hostKeyCheck);
    connect(transfer, &FileTransfer::finished, this, &FileTransfer::finished);
}

SftpTransfer &TransferSession::sftp()
{
    if (!m_sftp) {
        m_sftp = std::make_unique<SftpTransfer>(this);
        take(m_sftp.get());
    }
    return *m_sftp;
}

HttpFtpTransfer &TransferSession::httpFtp()
{
    if (!m_httpFtp) {
        m_httpFtp = std::make_unique<HttpFtpTransfer>(this);
        take(m_httpFtp.get());
    }
    return *m_httpFtp;
}

void TransferSession::setHostKeyCheck(HostKeyCheck check)
{
    m_hostKeyCheck = std::move(check);
    if (m_sftp)
        m_sftp->setHostKeyCheck(m_hostKeyCheck);
    if (m_httpFtp)
        m_httpFtp->setHostKeyCheck(m_hostKeyCheck);
}

bool TransferSession::fetch(const TransferRequest &request)
{
    // Covers both transfers: an HTTP request is refused while an SFTP one still runs.
    if (isBusy())
        return false;
    if (isSftp(request.url))
        return sftp().fetch(request);
    return httpFtp().fetch(request);
}

void TransferSession::abort()
{
    if (m_sftp)
        m_sftp->abort();
    if (m_httpFtp)
        m_httpFtp->abort();
}

bool TransferSession::isBusy() const { return (m_sftp && m_sftp->isBusy()) || (m_httpFtp && m_httpFtp->isBusy()); }

void TransferSession::adoptSshLogin(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
    const std::optional<ProxyServer> &proxy)
{
    // Makes the SFTP transfer if no request has needed it yet.
    sftp().adoptSshLogin(std::move(connection), endpoint, proxy);
}
