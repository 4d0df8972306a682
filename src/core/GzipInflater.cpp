#include "core/GzipInflater.h"

#include <zlib.h>

struct GzipInflater::Stream
{
    z_stream z {};
};

GzipInflater::GzipInflater()
    : m_stream(std::make_unique<Stream>())
{
    if (inflateInit2(&m_stream->z, 16 + MAX_WBITS) != Z_OK)
        m_damaged = true; // short of memory only
}

GzipInflater::~GzipInflater() { inflateEnd(&m_stream->z); }

void GzipInflater::setInput(const char *data, qint64 size)
{
    m_stream->z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_stream->z.avail_in = uInt(size);
}

bool GzipInflater::needsInput() const { return m_stream->z.avail_in == 0 || m_damaged; }

qint64 GzipInflater::inflate(char *out, qint64 size)
{
    if (m_damaged)
        return -1;
    z_stream &z = m_stream->z;
    z.next_out = reinterpret_cast<Bytef *>(out);
    z.avail_out = uInt(qMin<qint64>(size, 1 << 30));
    const uInt room = z.avail_out;
    while (z.avail_out > 0 && z.avail_in > 0) {
        if (!m_inMember) {
            // Zero bytes after a member are padding; anything else must be another member.
            if (m_members > 0) {
                while (z.avail_in > 0 && *z.next_in == 0) {
                    ++z.next_in;
                    --z.avail_in;
                }
                if (z.avail_in == 0)
                    break;
                inflateReset(&z);
            }
            m_inMember = true;
        }
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            m_inMember = false;
            ++m_members;
        } else if (rc != Z_OK) {
            // Z_BUF_ERROR with input and room left: zlib cannot go on with what it has.
            m_damaged = true;
            return -1;
        }
    }
    return qint64(room - z.avail_out);
}
