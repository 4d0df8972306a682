#pragma once

#include <QString>

class QIODevice;

// Unpacking of the gzip archives (RFC 1952) the download run fetches. Archives are
// streamed through zlib in fixed-size chunks, so neither the archive nor its content is
// ever held in memory whole.
namespace ArchiveExtractor {

// Inflates the gzip stream read from input into output. Several members one after the
// other (as `cat a.gz b.gz` gives) are accepted and their contents concatenated. Returns
// false for an empty input, damaged or truncated data, or a failed read or write; output
// may then hold part of the content, which the caller discards.
bool inflateGzip(QIODevice &input, QIODevice &output);

// The file name an archive unpacks to: its own name without ".gz" (any letter case);
// empty when the name does not end with ".gz" or nothing is left without it.
QString extractedName(const QString &archiveName);

// Unpacks the archive at archivePath into its own folder as extractedName(). The content
// is written under a temporary name and renamed only when complete, replacing a file of
// that name; on any failure nothing is left behind and an existing file of that name stays
// as it was. Returns whether the file was written.
bool extractArchive(const QString &archivePath);

} // namespace ArchiveExtractor
