#include "rinex/LineReader.h"

#include "rinex/GzipReader.h"
#include "rinex/RinexTime.h"
#include "core/Error.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace Rinex {

namespace {
// Longer than any RINEX line with room for trailing blanks some writers leave.
constexpr qint64 MaxLine = 1024;
} // namespace

LineReader::LineReader(QIODevice *device, QString name)
    : m_device(device)
    , m_name(std::move(name))
{
}

bool LineReader::read(QByteArray *line)
{
    if (m_hasPushed) {
        // Copied into the caller's buffer rather than shared, so that both keep their own.
        m_hasPushed = false;
        line->resize(m_pushed.size());
        std::memcpy(line->data(), m_pushed.constData(), size_t(m_pushed.size()));
        ++m_line;
        return true;
    }
    for (;;) {
        const char *begin = m_buffer.constData() + m_start;
        const qsizetype available = m_end - m_start;
        const char *newline = available > m_scanned
            ? static_cast<const char *>(std::memchr(begin + m_scanned, '\n', size_t(available - m_scanned)))
            : nullptr;
        if (!newline) {
            m_scanned = available;
            if (available > MaxLine) {
                ++m_line;
                fail(QStringLiteral("行が長すぎます。RINEX ファイルではないか、壊れています。"));
            }
            if (!m_ended) {
                fill(); // moves the buffer: begin is taken again
                continue;
            }
            if (available == 0) {
                const auto *gzip = dynamic_cast<GzipReader *>(m_device);
                if (gzip && gzip->failed())
                    fail(QStringLiteral("読み込めません: %1").arg(gzip->errorString()));
                return false;
            }
            newline = begin + available; // the last line, without its line end
        }
        ++m_line;
        qsizetype length = newline - begin;
        if (length > MaxLine)
            fail(QStringLiteral("行が長すぎます。RINEX ファイルではないか、壊れています。"));
        m_start += std::min(length + 1, available);
        m_scanned = 0;
        while (length > 0 && (begin[length - 1] == '\n' || begin[length - 1] == '\r'))
            --length;
        // Into the caller's buffer when it has room and is its own: a reader that reads line
        // after line into one array allocates once.
        line->resize(length);
        std::memcpy(line->data(), begin, size_t(length));
        return true;
    }
}

void LineReader::fill()
{
    constexpr qsizetype FirstBlock = 16 * 1024; // QIODevice's own: read straight into ours
    constexpr qsizetype LargestBlock = 128 * 1024;
    m_block = m_block == 0 ? FirstBlock : std::min(2 * m_block, LargestBlock);
    const qsizetype left = m_end - m_start;
    if (m_start > 0) {
        if (left > 0)
            std::memmove(m_buffer.data(), m_buffer.constData() + m_start, size_t(left));
        m_start = 0;
        m_end = left;
    }
    if (m_buffer.size() < left + m_block)
        m_buffer.resize(left + m_block);
    // A sequential device may hand out less than asked before its end; only nothing is the end.
    const qint64 n = m_device->read(m_buffer.data() + m_end, m_block);
    if (n <= 0)
        m_ended = true;
    else
        m_end += qsizetype(n);
}

bool LineReader::readNonBlank(QByteArray *line)
{
    do {
        if (!read(line))
            return false;
    } while (std::all_of(line->cbegin(), line->cend(), isBlank));
    return true;
}

void LineReader::readHeaderRest(QByteArrayList *lines, qsizetype maxLines)
{
    QByteArray line;
    for (;;) {
        if (!read(&line))
            fail(QStringLiteral("ヘッダーが END OF HEADER の前で終わっています。"));
        lines->append(line);
        if (lines->size() > maxLines)
            fail(QStringLiteral("ヘッダーが長すぎます。"));
        if (headerLabel(line) == "END OF HEADER")
            return;
    }
}

void LineReader::unread(const QByteArray &line)
{
    m_pushed.resize(line.size());
    std::memcpy(m_pushed.data(), line.constData(), size_t(line.size()));
    m_hasPushed = true;
    --m_line;
}

void LineReader::fail(const QString &what) const { failAt(m_line, what); }

void LineReader::failAt(qint64 line, const QString &what) const
{
    throw Error(QStringLiteral("%1 の %2 行目: %3").arg(m_name).arg(line).arg(what));
}

} // namespace Rinex
