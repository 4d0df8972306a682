#include "rinex/LineReader.h"

#include "rinex/GzipReader.h"
#include "rinex/RinexTime.h"
#include "core/Error.h"

#include <QIODevice>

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
        m_hasPushed = false;
        *line = m_pushed;
        ++m_line;
        return true;
    }
    // Into a fixed buffer: readLine(maxSize) would allocate the longest line for every line.
    char buffer[MaxLine + 2];
    const qint64 n = m_device->readLine(buffer, sizeof buffer);
    if (n <= 0) {
        const auto *gzip = dynamic_cast<GzipReader *>(m_device);
        if (gzip && gzip->failed())
            fail(QStringLiteral("読み込めません: %1").arg(gzip->errorString()));
        return false;
    }
    ++m_line;
    if (buffer[n - 1] != '\n' && n > MaxLine)
        fail(QStringLiteral("行が長すぎます。RINEX ファイルではないか、壊れています。"));
    qint64 end = n;
    while (end > 0 && (buffer[end - 1] == '\n' || buffer[end - 1] == '\r'))
        --end;
    // Into the caller's buffer when it has room and is its own: a reader that reads line
    // after line into one array allocates once.
    line->resize(end);
    std::memcpy(line->data(), buffer, size_t(end));
    return true;
}

bool LineReader::readNonBlank(QByteArray *line)
{
    do {
        if (!read(line))
            return false;
    } while (line->trimmed().isEmpty());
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
    m_pushed = line;
    m_hasPushed = true;
    --m_line;
}

void LineReader::fail(const QString &what) const { failAt(m_line, what); }

void LineReader::failAt(qint64 line, const QString &what) const
{
    throw Error(QStringLiteral("%1 の %2 行目: %3").arg(m_name).arg(line).arg(what));
}

} // namespace Rinex
