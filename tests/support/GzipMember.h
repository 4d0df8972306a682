#pragma once

#include <QByteArray>

#include <zlib.h>

// One gzip member of data, as gzip(1) writes it: the archives that tests, fuzz seeds and
// fuzz properties feed to the extraction.
inline QByteArray gzipMember(const QByteArray &data, int level = 6)
{
    z_stream zs {};
    if (deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))) + 64, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int ret = deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return ret == Z_STREAM_END ? out : QByteArray();
}

// The data of a gzip file (every member), unpacked by zlib itself: the reference the tests
// hold the program's own inflater to. Empty for bytes that are not whole gzip.
inline QByteArray gunzipMembers(const QByteArray &gz)
{
    z_stream zs {};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    char buffer[64 * 1024];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    zs.avail_in = uInt(gz.size());
    int ret = Z_OK;
    while (ret != Z_STREAM_END || zs.avail_in > 0) {
        if (ret == Z_STREAM_END)
            inflateReset(&zs); // the next member
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = uInt(sizeof buffer);
        ret = inflate(&zs, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END) {
            inflateEnd(&zs);
            return {};
        }
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    }
    inflateEnd(&zs);
    return out;
}
