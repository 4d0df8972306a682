#include "rinex/GzipReader.h"

#include "core/Error.h"

#include <QFileInfo>

#include <zlib.h>

namespace Rinex {

struct GzipReader::State
{
    z_stream stream {};
    QByteArray input;
    bool inStream = false;
};

GzipReader::GzipReader(QIODevice *source)
    : m_source(source)
    , m_state(std::make_unique<State>())
{
    m_state->input.resize(64 << 10);
    if (inflateInit2(&m_state->stream, 15 + 16) != Z_OK)
        m_failed = true;
    m_state->inStream = true;
    open(QIODevice::ReadOnly);
}

GzipReader::~GzipReader() { inflateEnd(&m_state->stream); }

bool GzipReader::looksGzipped(QIODevice *device)
{
    const QByteArray magic = device->peek(2);
    return magic.size() == 2 && quint8(magic[0]) == 0x1f && quint8(magic[1]) == 0x8b;
}

qint64 GzipReader::readData(char *data, qint64 maxSize)
{
    if (m_failed || m_finished || maxSize <= 0)
        return m_failed ? -1 : 0;
    z_stream &zs = m_state->stream;
    zs.next_out = reinterpret_cast<Bytef *>(data);
    zs.avail_out = uInt(qMin<qint64>(maxSize, 1 << 30));
    while (zs.avail_out > 0) {
        if (zs.avail_in == 0) {
            const qint64 n = m_source->read(m_state->input.data(), m_state->input.size());
            if (n < 0) {
                m_failed = true;
                setErrorString(m_source->errorString());
                return -1;
            }
            if (n == 0) {
                if (m_state->inStream && zs.total_in > 0) {
                    m_failed = true;
                    setErrorString(
                        QStringLiteral("gzip のデータが途中で切れています (ファイルが途中で終わっています)。"));
                    return -1;
                }
                m_finished = true;
                break;
            }
            zs.next_in = reinterpret_cast<Bytef *>(m_state->input.data());
            zs.avail_in = uInt(n);
        }
        if (!m_state->inStream) {
            // Zero bytes after a member are padding; anything else must be another member.
            while (zs.avail_in > 0 && *zs.next_in == 0) {
                ++zs.next_in;
                --zs.avail_in;
            }
            if (zs.avail_in == 0)
                continue;
            inflateReset(&zs);
            m_state->inStream = true;
        }
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            m_state->inStream = false;
            ++m_members;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_in == 0)) {
            m_failed = true;
            setErrorString(QStringLiteral("gzip のデータが壊れています。"));
            return -1;
        }
    }
    const qint64 produced = maxSize - qint64(zs.avail_out);
    return produced > 0 ? produced : (m_failed ? -1 : 0);
}

InputFile::InputFile(const QString &path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1 を開けません: %2").arg(QFileInfo(path).fileName(), m_file.errorString()));
    if (GzipReader::looksGzipped(&m_file))
        m_gzip = std::make_unique<GzipReader>(&m_file);
}

} // namespace Rinex
