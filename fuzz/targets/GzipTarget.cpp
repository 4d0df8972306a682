// Archive extraction: any bytes are either a whole gzip stream or refused, and every
// stream zlib writes (one member or several) comes back whole, while a cut one, or one
// whose content does not fit, is refused.
#include "FuzzInput.h"
#include "../../tests/support/GzipMember.h"
#include "FuzzTargets.h"

#include "download/ArchiveExtractor.h"

#include <QBuffer>

#include <zlib.h>

namespace {

// A device that takes only so many bytes, as a full disk does.
class LimitedBuffer : public QBuffer
{
public:
    explicit LimitedBuffer(qint64 limit)
        : m_limit(limit)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        if (size() + length > m_limit)
            return -1;
        return QBuffer::writeData(data, length);
    }

private:
    qint64 m_limit;
};

// inflateGzip from bytes into a device; the device keeps what was written.
bool inflate(const QByteArray &archive, QBuffer &output)
{
    QBuffer input;
    input.setData(archive);
    input.open(QIODevice::ReadOnly);
    if (!output.isOpen())
        output.open(QIODevice::WriteOnly);
    return ArchiveExtractor::inflateGzip(input, output);
}

} // namespace

int fuzzGzip(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);

    // Arbitrary bytes: no crash, and deflate cannot expand beyond 1032 to 1.
    {
        QBuffer output;
        inflate(bytes, output);
        FUZZ_CHECK(output.data().size() <= 1032 * (bytes.size() + 1));
    }
    if (size < 2)
        return 0;

    // The input as content: the first byte picks the level and where to split it into
    // two members.
    const int level = data[0] % 10;
    const QByteArray content = bytes.mid(2);
    const qsizetype split = content.isEmpty() ? 0 : data[1] % (content.size() + 1);
    const QByteArray one = gzipMember(content, level);
    FUZZ_CHECK(!one.isEmpty());

    QBuffer whole;
    FUZZ_CHECK(inflate(one, whole) && whole.data() == content);

    QBuffer joined;
    const QByteArray two = gzipMember(content.left(split), level) + gzipMember(content.mid(split), level);
    FUZZ_CHECK(inflate(two, joined) && joined.data() == content);

    // Cut anywhere, the archive is refused.
    const qsizetype cut = qsizetype(data[1]) * one.size() / 256;
    QBuffer partial;
    FUZZ_CHECK(!inflate(one.left(cut), partial));

    // Content that does not fit the disk is refused.
    if (!content.isEmpty()) {
        LimitedBuffer full(content.size() - 1);
        FUZZ_CHECK(!inflate(one, full));
    }
    return 0;
}
