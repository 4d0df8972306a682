/*
 * Holds what the transfer protocols share: default ports, the server's id, and the last step that
 * puts a received file in place and reports the result.
 */
#include "network/FileTransfer.h"

#include "network/IncomingFile.h"

FileTransfer::FileTransfer(QObject *parent)
    : QObject(parent)
{
}

FileTransfer::~FileTransfer() = default;

// Compares exactly, so callers pass the scheme in lower case.
int FileTransfer::defaultPort(const QString &scheme)
{
    if (scheme == u"sftp")
        return 22;
    if (scheme == u"ftp")
        return 21;
    if (scheme == u"ftps")
        return 990;
    if (scheme == u"https")
        return 443;
    return 80;
}

QString FileTransfer::hostIdOf(const QUrl &url)
{
    return HostId::of(url.host(), quint16(url.port(defaultPort(url.scheme().toLower()))));
}

void FileTransfer::finishWith(TransferResult result, std::shared_ptr<IncomingFile> file)
{
    if (result.status == TransferResult::Status::Received && !file->commit()) {
        result.status = TransferResult::Status::WriteFailed;
        result.detail = file->errorString();
    }
    file.reset(); // anything not renamed into place is removed here
    // Must stay last, since a receiver may delete this object.
    Q_EMIT finished(result);
}
