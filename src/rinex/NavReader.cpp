/*
 * Turns a navigation file into NavRecord values, one for each call of next(). readHeader() has to
 * run first, because the version it stores decides whether next() hands over to next4() or
 * nextOlder(). Both gather lines until one that belongs to the next record turns up and give that
 * line back to the LineReader, so it becomes the first line of the following call. A caller that
 * passes the same NavRecord each time lets its line buffers circulate between the record and
 * m_line. identity() works on a finished record alone and yields the text by which equal records
 * are found.
 */
#include "rinex/NavReader.h"

#include "rinex/ObsReader.h"
#include "core/Error.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace Rinex {

namespace {
constexpr int MaxHeaderLines = 20000;
// In nextOlder() the record's first line counts towards this limit, in next4() the marker does
// not.
constexpr int MaxRecordLines = 64;

// A record's first line has its number in the first two columns or a letter in the first, so three
// blanks can only continue a record. Lines under three characters count as continuations too,
// which keeps an empty line from ending the record.
bool isContinuation2(const QByteArray &line)
{
    return line.size() < 3 || (line[0] == ' ' && line[1] == ' ' && line[2] == ' ');
}

// Copies text into to's own buffer: a record read again and again into one NavRecord then
// allocates nothing once its buffers have grown (one still shared with a copy the caller
// kept is left to that copy).
void setBytes(QByteArray *to, QByteArrayView text)
{
    // text must not be a view into *to, because the resize may move that buffer.
    to->resize(text.size());
    if (!text.isEmpty())
        std::memcpy(to->data(), text.data(), size_t(text.size()));
}

// Columns from .. from + width of line, as field() cuts them, optionally trimmed.
QByteArrayView columns(const QByteArray &line, qsizetype from, qsizetype width, bool trimmed = false)
{
    // Lines may have lost their trailing blanks, so columns beyond the end give an empty view and
    // a field cut short gives what is there. The view points into line and is good only until line
    // changes.
    if (from >= line.size())
        return {};
    QByteArrayView view = QByteArrayView(line).sliced(from, std::min(width, line.size() - from));
    if (trimmed) {
        while (!view.isEmpty() && isBlank(view.front()))
            view = view.sliced(1);
        while (!view.isEmpty() && isBlank(view.back()))
            view.chop(1);
    }
    return view;
}

// The next line of the record into its lines, the buffers of lines left from the last record
// used again.
QByteArray &nextSlot(NavRecord *record, qsizetype *count)
{
    // count is the number of lines used so far, while the list may still hold more from a longer
    // record before. The caller therefore has to resize the list to count when the record is
    // complete.
    if (*count == record->lines.size())
        record->lines.append(QByteArray());
    return record->lines[(*count)++];
}
} // namespace

int navLinesRinex3(char system) { return system == 'R' || system == 'S' ? 4 : 8; }

char NavHeader::recordSystem() const
{
    // The file type goes before the system column: in RINEX 2 type 'G' means GLONASS, not GPS.
    // Type 'N' falls through, so 'N' with system 'E' gives 'E' and 'N' with a blank system gives
    // 'G'.
    switch (type) {
    case 'G':
        return 'R';
    case 'H':
        return 'S';
    case 'L':
    case 'E':
        return 'E';
    case 'J':
    case 'Q':
        return 'J';
    default:
        break;
    }
    if (system == 'E' || system == 'J' || system == 'R' || system == 'S')
        return system;
    return 'G';
}

void NavRecord::identity(QByteArray *into) const
{
    // One buffer, each line trimmed and its exponent letters made 'E' on the way in: this
    // runs for every record of every hour merged.
    qsizetype size = satellite.size() + kind.size() + message.size() + 24;
    for (const QByteArray &l : lines)
        size += l.size() + 1;
    QByteArray &key = *into;
    // resize(0) keeps the buffer for the next record, where clear() would release it.
    key.resize(0);
    key.reserve(size);
    key.append(satellite).append(' ').append(kind).append(' ').append(message).append(' ');
    char ticks[24];
    const auto written = std::to_chars(ticks, ticks + sizeof ticks, time.ticks());
    key.append(ticks, written.ptr - ticks);
    for (const QByteArray &l : lines) {
        // The separator keeps the line boundaries in the key, so that text moved from one line to
        // the next does not compare equal.
        key.append('|');
        const char *begin = l.constData();
        const char *end = begin + l.size();
        while (begin < end && isBlank(*begin))
            ++begin;
        while (end > begin && isBlank(end[-1]))
            --end;
        const qsizetype at = key.size();
        key.resize(at + (end - begin));
        char *out = key.data() + at;
        // "1.5D-03" and "1.5e-03" both become "1.5E-03". The values are not parsed, so the same
        // number written with other digits, as "0.15E-02", gives another key.
        for (const char *c = begin; c < end; ++c)
            *out++ = *c == 'D' || *c == 'd' || *c == 'e' ? 'E' : *c;
    }
}

NavReader::NavReader(QIODevice *device, const QString &name)
    : m_lines(device, name)
{
}

const NavHeader &NavReader::readHeader()
{
    QByteArray line;
    if (!m_lines.read(&line))
        m_lines.fail(QStringLiteral("ファイルが空です。"));
    if (!readVersionLine(line, &m_header.version, &m_header.type, &m_header.system))
        m_lines.fail(QStringLiteral("RINEX のファイルではありません (RINEX VERSION / TYPE がありません)。"));
    // Only the observation, meteorological and clock types are refused, since RINEX 2 uses several
    // letters for navigation files.
    if (m_header.type == 'O' || m_header.type == 'M' || m_header.type == 'C')
        m_lines.fail(QStringLiteral("航法データのファイルではありません。"));
    const int major = m_header.major();
    // readVersionLine() lets version 1 through, so it is refused here.
    if (major < 2 || major > 4)
        m_lines.fail(QStringLiteral("RINEX %1 には対応していません。").arg(m_header.version));
    m_header.lines.append(line);
    m_lines.readHeaderRest(&m_header.lines, MaxHeaderLines);
    return m_header;
}

bool NavReader::next(NavRecord *record)
{
    if (!m_lines.readNonBlank(&m_first))
        return false;
    // Field by field rather than from a new NavRecord, so that its buffers are used again.
    record->system = ' ';
    record->satellite.resize(0);
    // Older versions name no kind, so this value stands for them; next4() overwrites it. The
    // record's lines are not emptied here, because nextSlot() writes over them.
    setBytes(&record->kind, "EPH");
    record->message.resize(0);
    record->time = EpochTime();
    record->marker.resize(0);
    record->firstLine = m_lines.lineNumber();
    return m_header.major() == 4 ? next4(record, m_first) : nextOlder(record, m_first);
}

bool NavReader::next4(NavRecord *record, const QByteArray &first)
{
    if (!first.startsWith("> "))
        m_lines.fail(QStringLiteral("航法データの記録の始まり (\"> \" で始まる行) がありません。"));
    // Fixed columns: some writers leave the satellite number blank on STO and ION records.
    setBytes(&record->marker, first);
    // In "> EPH G02 LNAV" the kind is columns 2 to 4, the satellite 6 to 8 and the message 10 to
    // 13. The satellite is not trimmed, so that its blanks can be judged below.
    setBytes(&record->kind, columns(first, 2, 3, true));
    setBytes(&record->satellite, columns(first, 6, 3));
    setBytes(&record->message, columns(first, 10, 4, true));
    if (record->kind.isEmpty() || record->satellite.size() != 3 || record->satellite[0] == ' ')
        m_lines.fail(QStringLiteral("航法データの記録の見出しが読めません。"));
    // "G 2" becomes "G02", but "G  " stays as it is: a record for the whole system has no number
    // to fill up.
    if (record->satellite[1] == ' ' && record->satellite[2] != ' ')
        record->satellite[1] = '0';
    record->system = record->satellite[0];
    qsizetype count = 0;
    while (m_lines.read(&m_line)) {
        if (m_line.startsWith('>')) {
            m_lines.unread(m_line);
            break;
        }
        if (count >= MaxRecordLines)
            m_lines.fail(QStringLiteral("航法データの記録が長すぎます。"));
        // The swap stores the line without copying and leaves the slot's old buffer in m_line for
        // the next read.
        nextSlot(record, &count).swap(m_line);
    }
    record->lines.resize(count);
    if (record->lines.isEmpty())
        m_lines.failAt(record->firstLine, QStringLiteral("航法データの記録に値がありません。"));
    // The epoch stands on the line after the marker, hence firstLine + 1 in the message.
    if (!EpochTime::parseFields(columns(record->lines.first(), 4, 19), &record->time))
        m_lines.failAt(record->firstLine + 1, QStringLiteral("航法データの日時が読めません。"));
    return true;
}

bool NavReader::nextOlder(NavRecord *record, const QByteArray &first)
{
    const bool v2 = m_header.major() == 2;
    int epochAt = 4;
    // A RINEX 2 line starting with a blank or digit has only a number. One starting with a letter
    // is read like RINEX 3, with its epoch one column further right.
    if (v2 && first.size() > 1 && (first[0] == ' ' || (first[0] >= '0' && first[0] <= '9'))) {
        int prn = 0;
        if (!intField(first, 0, 2, &prn) || prn < 1 || prn > 99)
            m_lines.fail(QStringLiteral("航法データの衛星番号が読めません。"));
        record->system = m_header.recordSystem();
        // With system 'G', " 7" gives "G07"; the range check above keeps both digits valid.
        const char id[3] = { record->system, char('0' + prn / 10), char('0' + prn % 10) };
        setBytes(&record->satellite, QByteArrayView(id, 3));
        epochAt = 3;
    } else {
        if (first.size() < 3 || first[0] == ' ')
            m_lines.fail(QStringLiteral("航法データの記録の始まりが読めません。"));
        setBytes(&record->satellite, columns(first, 0, 3));
        if (record->satellite[1] == ' ')
            record->satellite[1] = '0';
        record->system = record->satellite[0];
    }
    if (!EpochTime::parseFields(columns(first, epochAt, 19), &record->time))
        m_lines.fail(QStringLiteral("航法データの日時が読めません。"));
    qsizetype count = 0;
    // Here the first line holds values as well, so it becomes lines[0] and the marker stays empty.
    setBytes(&nextSlot(record, &count), first);
    while (m_lines.read(&m_line)) {
        const bool continuation = v2 ? isContinuation2(m_line) : (m_line.isEmpty() || m_line[0] == ' ');
        if (!continuation) {
            m_lines.unread(m_line);
            break;
        }
        if (count >= MaxRecordLines)
            m_lines.fail(QStringLiteral("航法データの記録が長すぎます。"));
        // Blank lines inside a record neither end it nor are stored.
        if (!std::all_of(m_line.cbegin(), m_line.cend(), isBlank))
            nextSlot(record, &count).swap(m_line);
    }
    record->lines.resize(count);
    // The message is filled in only where the system letter settles it. For others, such as
    // Galileo with its INAV and FNAV, it stays empty.
    switch (record->system) {
    case 'G':
    case 'J':
    case 'I':
        setBytes(&record->message, "LNAV");
        break;
    case 'R':
        setBytes(&record->message, "FDMA");
        break;
    case 'S':
        setBytes(&record->message, "SBAS");
        break;
    default:
        break;
    }
    return true;
}

} // namespace Rinex
