/*
 * Unpacks .Z, .bz2 and one-file zip data from a QIODevice through libarchive, handing out the
 * content piece by piece. The constructor does the opening: it sets up the filter and format for
 * the given packing, then reads up to the first entry's header, so read() can go straight to the
 * content. Libarchive pulls its input through State::readBlock. A fault at any stage is stored by
 * fail(), and from then on read() returns -1; the constructor does not throw for these, so a
 * caller learns of them from read() or errorString().
 */
#include "PackedReader.h"

#include <QIODevice>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <vector>

namespace {

constexpr qint64 BlockSize = 64 * 1024;

// Libarchive gives a null text when it has recorded no error, hence the fallback.
QString archiveError(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("（理由は不明です）");
}

QString packingName(PackedReader::Packing packing)
{
    switch (packing) {
    case PackedReader::Packing::Compress:
        return QStringLiteral("compress（.Z）");
    case PackedReader::Packing::Bzip2:
        return QStringLiteral("bzip2（.bz2）");
    case PackedReader::Packing::Zip:
        return QStringLiteral("zip");
    case PackedReader::Packing::None:
        break;
    }
    return {};
}

} // namespace

// Handed to libarchive as client data, so its address must not change while the reader is open;
// the unique_ptr in PackedReader keeps it fixed.
struct PackedReader::State
{
    QIODevice *source = nullptr;
    archive *reader = nullptr;
    std::vector<char> block;
    QString sourceError;

    ~State()
    {
        if (reader)
            archive_read_free(reader);
    }

    // Libarchive's read callback: a count above 0 is data, 0 is the end of the input, -1 a fault.
    // The bytes stay in block, which the next call overwrites. The device's own error text is kept
    // in sourceError so that read() can tell a failing device from damaged data.
    static la_ssize_t readBlock(archive *a, void *client, const void **buffer)
    {
        auto *state = static_cast<State *>(client);
        const qint64 n = state->source->read(state->block.data(), qint64(state->block.size()));
        if (n < 0) {
            state->sourceError = state->source->errorString();
            archive_set_error(a, EIO, "read error");
            return -1;
        }
        *buffer = state->block.data();
        return la_ssize_t(n);
    }
};

PackedReader::Packing PackedReader::sniff(QIODevice &device)
{
    const QByteArray magic = device.peek(4);
    if (magic.startsWith("\x1f\x9d"))
        return Packing::Compress;
    // The fourth byte of a bzip2 stream is its block size digit, so "BZh9" passes while "BZh0" or
    // a three-byte input does not.
    if (magic.size() == 4 && magic.startsWith("BZh") && magic[3] >= '1' && magic[3] <= '9')
        return Packing::Bzip2;
    // The second signature is the end record with which a zip without entries begins. It counts as
    // a zip here, so the constructor can report that there is no file in it.
    if (magic.startsWith("PK\x03\x04") || magic.startsWith("PK\x05\x06"))
        return Packing::Zip;
    return Packing::None;
}

PackedReader::PackedReader(QIODevice &source, Packing packing)
    : m_state(std::make_unique<State>())
    , m_packing(packing)
{
    m_state->source = &source;
    m_state->block.resize(size_t(BlockSize));
    archive *a = archive_read_new();
    // Stored before anything can fail, so that State frees the reader on every early return below.
    m_state->reader = a;
    switch (packing) {
    case Packing::Compress:
        archive_read_support_filter_compress(a);
        archive_read_support_format_raw(a);
        break;
    case Packing::Bzip2:
        // Without libbz2 built in, libarchive would run an outside bzip2 program, which
        // Windows does not have: say so instead of failing on a missing program.
        if (archive_read_support_filter_bzip2(a) != ARCHIVE_OK) {
            fail(QStringLiteral("この環境の kijun では bzip2（.bz2）で圧縮されたファイルを読めません。"
                                "展開するか gzip で圧縮し直してから指定してください。"));
            return;
        }
        archive_read_support_format_raw(a);
        break;
    case Packing::Zip:
        // Streamed: the central directory at the end is not needed for a zip of one file.
        archive_read_support_format_zip_streamable(a);
        break;
    case Packing::None:
        fail(QStringLiteral("圧縮の形式がわかりません。"));
        return;
    }
    if (archive_read_open(a, m_state.get(), nullptr, &State::readBlock, nullptr) != ARCHIVE_OK) {
        fail(QStringLiteral("%1 のデータを読めません: %2").arg(packingName(packing), archiveError(a)));
        return;
    }
    // The entry belongs to the reader and is not freed here. For .Z and .bz2 the raw format
    // presents the whole unpacked stream as one entry.
    archive_entry *entry = nullptr;
    const int header = archive_read_next_header(a, &entry);
    if (header == ARCHIVE_EOF) {
        fail(QStringLiteral("%1 の中にファイルがありません。").arg(packingName(packing)));
        return;
    }
    // A warning leaves the entry readable, so it does not stop the reading.
    if (header != ARCHIVE_OK && header != ARCHIVE_WARN) {
        fail(QStringLiteral("%1 のデータが壊れています: %2").arg(packingName(packing), archiveError(a)));
        return;
    }
    if (packing == Packing::Zip && archive_entry_filetype(entry) != AE_IFREG)
        fail(QStringLiteral("zip の最初の項目がファイルではありません。"));
}

PackedReader::~PackedReader() = default;

qint64 PackedReader::fail(const QString &why)
{
    // The first reason wins: later faults tend to be consequences of it.
    if (m_error.isEmpty())
        m_error = why;
    return -1;
}

qint64 PackedReader::read(char *data, qint64 maxSize)
{
    if (!m_error.isEmpty())
        return -1;
    if (m_finished || maxSize <= 0)
        return 0;
    archive *a = m_state->reader;
    const la_ssize_t n = archive_read_data(a, data, size_t(maxSize));
    if (n < 0) {
        // A device fault also reaches libarchive as a read error, so it is tested first; otherwise
        // it would be reported as damaged data.
        if (!m_state->sourceError.isEmpty())
            return fail(QStringLiteral("ファイルを読めませんでした: %1").arg(m_state->sourceError));
        return fail(QStringLiteral("%1 のデータが壊れているか、途中で切れています: %2")
                        .arg(packingName(m_packing), archiveError(a)));
    }
    if (n == 0) {
        m_finished = true;
        // One file per zip: a second would be left unread without a word.
        if (m_packing == Packing::Zip) {
            archive_entry *entry = nullptr;
            // This check comes only at the end of the first file, when its content has already
            // been handed out. A caller must therefore read until 0 before trusting what it got: a
            // second entry turns that 0 into -1.
            const int next = archive_read_next_header(a, &entry);
            if (next != ARCHIVE_EOF)
                return fail(next == ARCHIVE_OK || next == ARCHIVE_WARN
                        ? QStringLiteral(
                            "zip にファイルが二つ以上あります。Compact RINEX のファイル一つだけの zip にしてください。")
                        : QStringLiteral("zip のデータが壊れています: %1").arg(archiveError(a)));
        }
    }
    return qint64(n);
}
