#include "network/IncomingFile.h"

#include "core/GzipInflater.h"
#include "core/RunFiles.h"

#include <QFileInfo>

#include <filesystem>

IncomingFile::IncomingFile(const QString &targetFile, qint64 maxBytes, bool gunzip)
    : m_target(targetFile)
    , m_maxBytes(maxBytes)
    , m_gunzip(gunzip)
    , m_file(RunFiles::partialFileTemplate(targetFile))
{
    if (gunzip)
        m_inflater = std::make_unique<GzipInflater>();
}

IncomingFile::~IncomingFile() = default;

bool IncomingFile::open()
{
    // Not synced to disk file by file, which would cost more than the transfer itself for
    // the small hourly files.
    if (!m_file.open())
        return writeFailure(m_file.errorString());
    return true;
}

bool IncomingFile::write(const char *data, qint64 size)
{
    if (m_tooLarge || m_damaged || m_writeFailed)
        return false;
    if (m_received + size > m_maxBytes) {
        m_tooLarge = true;
        return false;
    }
    m_received += size;
    return store(data, size);
}

bool IncomingFile::store(const char *data, qint64 size)
{
    if (!m_inflater) {
        if (m_file.write(data, size) != size)
            return writeFailure(m_file.errorString());
        return true;
    }
    // Unpacked data goes to disk in large pieces: a piece of network data unpacks to a few
    // dozen KiB, and a write for each costs the kernel more than the copy.
    if (m_out.isEmpty())
        m_out = QByteArray(OutBufferSize, Qt::Uninitialized);
    m_inflater->setInput(data, size);
    while (!m_inflater->needsInput()) {
        const qint64 produced = m_inflater->inflate(m_out.data() + m_outFilled, m_out.size() - m_outFilled);
        if (produced < 0) {
            m_damaged = true;
            return false;
        }
        m_unpacked += produced;
        if (m_unpacked > m_maxBytes) {
            m_tooLarge = true;
            return false;
        }
        m_outFilled += produced;
        if (m_outFilled == m_out.size() && !writeOut())
            return false;
    }
    return true;
}

bool IncomingFile::writeOut()
{
    if (m_outFilled > 0 && m_file.write(m_out.constData(), m_outFilled) != m_outFilled)
        return writeFailure(m_file.errorString());
    m_outFilled = 0;
    return true;
}

bool IncomingFile::restart()
{
    m_received = 0;
    m_unpacked = 0;
    m_tooLarge = false;
    m_damaged = false;
    m_writeFailed = false;
    m_error.clear();
    m_outFilled = 0;
    if (m_gunzip)
        m_inflater = std::make_unique<GzipInflater>();
    if (!m_file.resize(0) || !m_file.seek(0))
        return writeFailure(m_file.errorString());
    return true;
}

bool IncomingFile::commit()
{
    if (!writeOut())
        return false;
    if (!m_file.flush())
        return writeFailure(m_file.errorString());
    // A temporary file is private to its owner; the stored file is as any other.
    m_file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    m_file.close();
    // Replaces a file of that name in one step (QFile::rename refuses an existing target).
    std::error_code error;
    std::filesystem::rename(
        QFileInfo(m_file.fileName()).filesystemFilePath(), QFileInfo(m_target).filesystemFilePath(), error);
    if (error)
        return writeFailure(QString::fromLocal8Bit(error.message()));
    m_file.setAutoRemove(false);
    return true;
}

void IncomingFile::discard()
{
    m_file.remove();
    writeFailure(QStringLiteral("discarded"));
}

bool IncomingFile::unfinished() const { return m_inflater && !m_inflater->complete(); }

bool IncomingFile::writeFailure(const QString &text)
{
    m_writeFailed = true;
    m_error = text;
    return false;
}
