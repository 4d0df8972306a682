// Compact RINEX decoding: any bytes are either decoded or refused with an error, never a
// crash or a loop; plain and gzip'd input give the same answer; and a decodable file cut
// anywhere is refused or gives the beginning of what the whole file gives.
#include "FuzzInput.h"
#include "../../tests/support/GzipMember.h"
#include "FuzzTargets.h"

#include "crinex/CompactRinexDecoder.h"
#include "core/Error.h"

#include <QBuffer>

#include <optional>

namespace {

// The decoded text, or nothing when the decoder refused the input.
std::optional<QByteArray> decode(const QByteArray &input)
{
    QBuffer in;
    in.setData(input);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        CompactRinexDecoder::decode(in, out);
    } catch (const Error &error) {
        FUZZ_CHECK(!error.text().isEmpty());
        return std::nullopt;
    }
    return out.data();
}

} // namespace

int fuzzCompactRinex(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    const std::optional<QByteArray> whole = decode(bytes);
    if (whole) {
        // A line of input gives at most one record of blank fields: a few hundred lines.
        FUZZ_CHECK(whole->size() <= 1024 * (bytes.size() + 1));
    }

    // The same text gzip'd: the same answer.
    if (size > 0 && data[0] != 0x1f) {
        const std::optional<QByteArray> viaGzip = decode(gzipMember(bytes, 1));
        FUZZ_CHECK(viaGzip.has_value() == whole.has_value());
        FUZZ_CHECK(!whole || *viaGzip == *whole);
    }

    // Cut: refused, or the beginning of the whole.
    if (whole && size > 2) {
        const qsizetype cut = qsizetype((size_t(data[size - 1]) << 8 | data[size - 2]) % size);
        const std::optional<QByteArray> part = decode(bytes.left(cut));
        FUZZ_CHECK(!part || whole->startsWith(*part));
    }
    return 0;
}
