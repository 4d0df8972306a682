/*
 * Turns the chunks of one download into a file on disk: open() comes first, write() counts each
 * chunk against the cap and hands it to store(), which writes it as it is or through the inflater,
 * and commit() moves the result to the target. A failure on the way sets a flag that makes write()
 * refuse further chunks until restart() clears it. commit() does not consult those flags or
 * unfinished(), so the caller judges them first.
 */
#include "network/IncomingFile.h"

#include "core/GzipInflater.h"
#include "core/ReplaceFile.h"
#include "core/RunFiles.h"

IncomingFile::IncomingFile(const QString &targetFile, qint64 maxBytes, bool gunzip)
    : m_target(targetFile)
    , m_maxBytes(maxBytes)
    , m_gunzip(gunzip)
    , m_file(std::make_unique<QTemporaryFile>(RunFiles::partialFileTemplate(targetFile)))
{
    if (gunzip)
        m_inflater = std::make_unique<GzipInflater>();
}

IncomingFile::~IncomingFile() = default;

bool IncomingFile::open()
{
    // Not synced to disk file by file, which would cost more than the transfer itself for
    // the small hourly files.
    if (!m_file->open())
        return writeFailure(m_file->errorString());
    return true;
}

bool IncomingFile::write(const char *data, qint64 size)
{
    if (m_tooLarge || m_damaged || m_writeFailed || !m_file)
        return false;
    // Checked before counting: with a cap of 100 and 90 received, 10 more bytes pass, while 11 are
    // refused and received() stays 90.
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
        if (m_file->write(data, size) != size)
            return writeFailure(m_file->errorString());
        return true;
    }
    // Shared by every file unpacked on this thread, so its bytes hold only until the next
    // inflate().
    static thread_local QByteArray buffer(64 * 1024, Qt::Uninitialized);
    m_inflater->setInput(data, size);
    while (!m_inflater->needsInput()) {
        const qint64 produced = m_inflater->inflate(buffer.data(), buffer.size());
        if (produced < 0) {
            m_damaged = true;
            return false;
        }
        m_unpacked += produced;
        // Tested before the write, so the unpacked file never outgrows the cap on disk.
        if (m_unpacked > m_maxBytes) {
            m_tooLarge = true;
            return false;
        }
        if (m_file->write(buffer.constData(), produced) != produced)
            return writeFailure(m_file->errorString());
    }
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
    // The old inflater may have stopped inside a member and cannot take a stream from its
    // beginning.
    if (m_gunzip)
        m_inflater = std::make_unique<GzipInflater>();
    if (!m_file)
        return writeFailure(QStringLiteral("committed"));
    if (!m_file->resize(0) || !m_file->seek(0))
        return writeFailure(m_file->errorString());
    return true;
}

bool IncomingFile::commit()
{
    if (!m_file)
        return writeFailure(QStringLiteral("committed"));
    // Buffered bytes may meet a full disk only here, before the target is touched.
    if (!m_file->flush())
        return writeFailure(m_file->errorString());
    // A temporary file is private to its owner; the stored file is as any other.
    m_file->setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QString error;
    if (!ReplaceFile::fromTemporary(std::move(m_file), m_target, &error))
        return writeFailure(error);
    return true;
}

void IncomingFile::discard()
{
    if (m_file)
        m_file->remove();
    // Sets the flag that write() checks.
    writeFailure(QStringLiteral("discarded"));
}

bool IncomingFile::unfinished() const { return m_inflater && !m_inflater->complete(); }

bool IncomingFile::writeFailure(const QString &text)
{
    m_writeFailed = true;
    m_error = text;
    return false;
}
