#include "ArchiveExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zlib.h>

#include <filesystem>
#include <memory>

namespace ArchiveExtractor {

namespace {

constexpr qsizetype ChunkSize = 64 * 1024;

// zlib's state is a C struct that must be released on every way out.
struct InflateStream
{
    z_stream zs {};
    bool ready = false;
    InflateStream() { ready = inflateInit2(&zs, 16 + MAX_WBITS) == Z_OK; }
    ~InflateStream()
    {
        if (ready)
            inflateEnd(&zs);
    }
    InflateStream(const InflateStream &) = delete;
    InflateStream &operator=(const InflateStream &) = delete;
};

bool writeAll(QIODevice &output, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = output.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

bool inflateGzip(QIODevice &input, QIODevice &output)
{
    InflateStream stream;
    if (!stream.ready)
        return false;
    z_stream &zs = stream.zs;

    const auto in = std::make_unique<char[]>(ChunkSize);
    const auto out = std::make_unique<char[]>(ChunkSize);
    // True once a member has ended and no byte of a further member has been inflated:
    // only then is the input complete.
    bool memberEnded = false;

    for (;;) {
        if (zs.avail_in == 0) {
            const qint64 n = input.read(in.get(), ChunkSize);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            zs.next_in = reinterpret_cast<Bytef *>(in.get());
            zs.avail_in = uInt(n);
        }
        if (memberEnded) {
            // More input after a member's trailer: it must be another whole member.
            if (inflateReset(&zs) != Z_OK)
                return false;
            memberEnded = false;
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.get());
        zs.avail_out = uInt(ChunkSize);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        switch (ret) {
        case Z_OK:
            break;
        case Z_STREAM_END:
            memberEnded = true;
            break;
        case Z_BUF_ERROR:
            // No progress although input and room were given: zlib cannot go on.
            if (zs.avail_in > 0)
                return false;
            break;
        default: // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR
            return false;
        }
        if (!writeAll(output, out.get(), ChunkSize - qint64(zs.avail_out)))
            return false;
    }
    return memberEnded;
}

QString extractedName(const QString &archiveName)
{
    if (!archiveName.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive) || archiveName.size() <= 3)
        return {};
    return archiveName.chopped(3);
}

bool extractArchive(const QString &archivePath)
{
    const QFileInfo info(archivePath);
    const QString name = extractedName(info.fileName());
    if (name.isEmpty())
        return false;
    QFile input(archivePath);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    const QString target = info.dir().filePath(name);
    // The content goes to a temporary file beside the target, removed on every failure,
    // and takes the target's name only when whole. No sync to disk: like gzip(1), which
    // users compare us with, and an archive is quickly fetched again.
    QTemporaryFile output(target + QLatin1String(".XXXXXX"));
    if (!output.open())
        return false;
    if (!inflateGzip(input, output) || !output.flush())
        return false;
    output.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    output.close();
    // Replaces an existing file in one step (QFile::rename refuses an existing target).
    std::error_code error;
    std::filesystem::rename(
        QFileInfo(output.fileName()).filesystemFilePath(), QFileInfo(target).filesystemFilePath(), error);
    if (error)
        return false;
    output.setAutoRemove(false);
    return true;
}

} // namespace ArchiveExtractor
