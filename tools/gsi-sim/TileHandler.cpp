/*
 * Draws plain PNG tiles on request and keeps them in memory. handle() checks the path, packs zoom
 * and position into a cache key and calls tilePng() on a miss; that builds the raw pixel rows,
 * compresses them with zlib and wraps them in PNG chunks. The layer name is ignored, so layers
 * share cached tiles.
 */
#include "TileHandler.h"

#include <QList>
#include <QtEndian>

#include <zlib.h>

namespace GsiSim {

namespace {

constexpr int Size = 256;

// The length counts the data alone, while the CRC covers type and data, hence the joined body.
void appendChunk(QByteArray &png, const char type[4], const QByteArray &data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    QByteArray body(type, 4);
    body += data;
    png += body;
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc);
    png.append(crc, 4);
}

} // namespace

bool TileHandler::accepts(const HttpRequest &request) const { return request.path.startsWith("/xyz/"); }

HttpResponse TileHandler::handle(const HttpRequest &request)
{
    // /xyz/LAYER/Z/X/Y.png
    const QList<QByteArray> parts = request.path.split('/');
    // The leading slash yields an empty first part: "/xyz/a/3/5/2.png" splits into six.
    if (parts.size() != 6 || !parts[5].endsWith(".png"))
        return HttpResponse::notFound();
    bool ok[3] = {};
    const int z = parts[3].toInt(&ok[0]);
    const int x = parts[4].toInt(&ok[1]);
    const int y = parts[5].chopped(4).toInt(&ok[2]);
    // Zoom is tested before the shifts use it. At zoom 3, x and y run from 0 to 7.
    if (!ok[0] || !ok[1] || !ok[2] || z < 0 || z > 18 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
        return HttpResponse::notFound();

    // x and y stay below 2^18, so they fit their 24-bit fields without overlapping.
    const quint64 key = (quint64(z) << 48) | (quint64(x) << 24) | quint64(y);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        // Clearing comes before the insert, which keeps the new iterator valid.
        if (m_cache.size() > 4096)
            m_cache.clear();
        it = m_cache.insert(key, tilePng(z, x, y));
    }
    HttpResponse r;
    r.contentType = "image/png";
    r.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
    r.body = *it;
    return r;
}

QByteArray TileHandler::tilePng(int z, int x, int y)
{
    // Neighbouring tiles differ slightly in shade, so the tiling shows on a screenshot.
    const bool odd = ((x + y + z) & 1) != 0;
    const unsigned char fill[3] = { odd ? quint8(236) : quint8(244), odd ? quint8(240) : quint8(246), 230 };
    const unsigned char frame[3] = { 200, 205, 195 };

    QByteArray raw;
    raw.reserve((Size * 3 + 1) * Size);
    for (int row = 0; row < Size; ++row) {
        raw.append(char(0)); // filter: none
        for (int col = 0; col < Size; ++col) {
            // Only the top and left edges are drawn; adjoining tiles supply the other two sides.
            const unsigned char *c = (row == 0 || col == 0) ? frame : fill;
            raw.append(reinterpret_cast<const char *>(c), 3);
        }
    }
    QByteArray packed(qsizetype(compressBound(uLong(raw.size()))), Qt::Uninitialized);
    uLongf packedSize = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(raw.constData()),
        uLong(raw.size()), 6);
    packed.truncate(qsizetype(packedSize));

    QByteArray header(13, '\0');
    qToBigEndian<quint32>(Size, header.data());
    qToBigEndian<quint32>(Size, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // truecolour
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace GsiSim
