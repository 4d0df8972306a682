#pragma once

#include <QByteArray>

#include <archive.h>
#include <archive_entry.h>

enum class Packing { Compress, Bzip2, Zip, ZipOfTwo };

inline la_ssize_t appendPackedBytes(archive *, void *client, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

// Content packed as older archives keep Compact RINEX, by libarchive's writer: compress(1),
// bzip2, a zip of one file (named `name`) or of two. Empty when this build cannot write the
// packing (bzip2 without libbz2).
inline QByteArray packedBytes(Packing packing, const QByteArray &content, const char *name = "AJAC3550.21D")
{
    QByteArray bytes;
    archive *a = archive_write_new();
    bool ok = true;
    if (packing == Packing::Compress || packing == Packing::Bzip2) {
        archive_write_set_format_raw(a);
        ok = (packing == Packing::Compress ? archive_write_add_filter_compress(a) : archive_write_add_filter_bzip2(a))
            == ARCHIVE_OK;
    } else {
        archive_write_set_format_zip(a);
    }
    // No padding of the last block: compress(1) data has no end marker to stop at.
    archive_write_set_bytes_in_last_block(a, 1);
    ok = ok && archive_write_open(a, &bytes, nullptr, appendPackedBytes, nullptr) == ARCHIVE_OK;
    const int members = packing == Packing::ZipOfTwo ? 2 : 1;
    for (int i = 0; ok && i < members; ++i) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, i == 0 ? name : "second");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, content.size());
        ok = archive_write_header(a, e) == ARCHIVE_OK
            && archive_write_data(a, content.constData(), size_t(content.size())) == content.size();
        archive_entry_free(e);
    }
    ok = ok && archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok ? bytes : QByteArray();
}
