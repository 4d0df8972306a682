#include "ArchiveExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "core/ReplaceFile.h"
#include "rinex/GzipReader.h"

#include <memory>

namespace ArchiveExtractor {

namespace {

constexpr qsizetype ChunkSize = 64 * 1024;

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
    Rinex::GzipReader gzip(&input);
    const auto out = std::make_unique<char[]>(ChunkSize);
    // Every inflated chunk is written at once: the content never has to fit in memory.
    for (;;) {
        const qint64 n = gzip.read(out.get(), ChunkSize);
        if (n < 0 || gzip.failed())
            return false;
        if (n == 0)
            break;
        if (!writeAll(output, out.get(), n))
            return false;
    }
    // Only a stream with a whole member is complete: an empty download is no archive.
    return gzip.members() > 0;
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
    auto output = std::make_unique<QTemporaryFile>(target + QLatin1String(".XXXXXX"));
    if (!output->open())
        return false;
    if (!inflateGzip(input, *output) || !output->flush())
        return false;
    output->setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return ReplaceFile::fromTemporary(std::move(output), target);
}

} // namespace ArchiveExtractor
