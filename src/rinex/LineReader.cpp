#include "rinex/LineReader.h"

#include "rinex/GzipReader.h"
#include "shell/Error.h"

#include <QIODevice>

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
    QByteArray l = m_device->readLine(MaxLine + 2);
    if (l.isEmpty()) {
        const auto *gzip = dynamic_cast<GzipReader *>(m_device);
        if (gzip && gzip->failed())
            fail(QStringLiteral("読み込めません: %1").arg(gzip->errorString()));
        return false;
    }
    ++m_line;
    if (!l.endsWith('\n') && l.size() > MaxLine)
        fail(QStringLiteral("行が長すぎます。RINEX ファイルではないか、壊れています。"));
    qsizetype end = l.size();
    while (end > 0 && (l[end - 1] == '\n' || l[end - 1] == '\r'))
        --end;
    l.truncate(end);
    *line = l;
    return true;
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
