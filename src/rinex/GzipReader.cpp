/*
 * Inflates gzip data on demand behind the QIODevice interface, and opens a file either plainly or
 * through that layer according to its first bytes. Each read pulls compressed blocks of 64 KiB
 * from the source only when the inflater has used up the last one. Once reading has failed or
 * finished, the state stays so for later reads.
 */
#include "rinex/GzipReader.h"

#include "core/Error.h"
#include "core/GzipInflater.h"

#include <QFileInfo>

namespace Rinex {

struct GzipReader::State
{
    GzipInflater inflater;
    QByteArray input;
};

GzipReader::GzipReader(QIODevice *source)
    : m_source(source)
    , m_state(std::make_unique<State>())
{
    m_state->input.resize(64 << 10);
    m_failed = m_state->inflater.damaged();
    open(QIODevice::ReadOnly);
}

// Defined here because State is an incomplete type in the header and unique_ptr needs it whole to
// delete it.
GzipReader::~GzipReader() = default;

bool GzipReader::looksGzipped(QIODevice *device)
{
    const QByteArray magic = device->peek(2);
    return magic.size() == 2 && quint8(magic[0]) == 0x1f && quint8(magic[1]) == 0x8b;
}

qint64 GzipReader::readData(char *data, qint64 maxSize)
{
    if (m_failed || m_finished || maxSize <= 0)
        return m_failed ? -1 : 0;
    GzipInflater &inflater = m_state->inflater;
    qint64 produced = 0;
    while (produced < maxSize) {
        if (inflater.needsInput()) {
            const qint64 n = m_source->read(m_state->input.data(), m_state->input.size());
            if (n < 0) {
                m_failed = true;
                setErrorString(m_source->errorString());
                return -1;
            }
            if (n == 0) {
                // A source that ends between members is a normal end; one that ends inside a
                // member was cut short.
                if (inflater.inMember()) {
                    m_failed = true;
                    setErrorString(
                        QStringLiteral("gzip のデータが途中で切れています (ファイルが途中で終わっています)。"));
                    return -1;
                }
                m_finished = true;
                // Leaves the loop instead of returning, so that bytes inflated earlier in this
                // call are still delivered.
                break;
            }
            inflater.setInput(m_state->input.constData(), n);
        }
        const qint64 n = inflater.inflate(data + produced, maxSize - produced);
        m_members = inflater.members();
        if (n < 0) {
            m_failed = true;
            setErrorString(QStringLiteral("gzip のデータが壊れています。"));
            return -1;
        }
        produced += n;
    }
    return produced > 0 ? produced : (m_failed ? -1 : 0);
}

InputFile::InputFile(const QString &path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1 を開けません: %2").arg(QFileInfo(path).fileName(), m_file.errorString()));
    // The test only peeks, so both ways of reading start at the file's first byte.
    if (GzipReader::looksGzipped(&m_file))
        m_gzip = std::make_unique<GzipReader>(&m_file);
}

} // namespace Rinex
