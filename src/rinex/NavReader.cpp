#include "rinex/NavReader.h"

#include "rinex/ObsReader.h"
#include "core/Error.h"

#include <QIODevice>

namespace Rinex {

namespace {
constexpr int MaxHeaderLines = 20000;
constexpr int MaxRecordLines = 64;

bool isContinuation2(const QByteArray &line)
{
    return line.size() < 3 || (line[0] == ' ' && line[1] == ' ' && line[2] == ' ');
}
} // namespace

int navLinesRinex3(char system) { return system == 'R' || system == 'S' ? 4 : 8; }

char NavHeader::recordSystem() const
{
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

QByteArray NavRecord::identity() const
{
    // One buffer, each line trimmed and its exponent letters made 'E' on the way in: this
    // runs for every record of every hour merged.
    qsizetype size = satellite.size() + kind.size() + message.size() + 24;
    for (const QByteArray &l : lines)
        size += l.size() + 1;
    QByteArray key;
    key.reserve(size);
    key.append(satellite).append(' ').append(kind).append(' ').append(message).append(' ');
    key.append(QByteArray::number(time.ticks()));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    for (const QByteArray &l : lines) {
        key.append('|');
        const char *begin = l.constData();
        const char *end = begin + l.size();
        while (begin < end && blank(*begin))
            ++begin;
        while (end > begin && blank(end[-1]))
            --end;
        const qsizetype at = key.size();
        key.resize(at + (end - begin));
        char *out = key.data() + at;
        for (const char *c = begin; c < end; ++c)
            *out++ = *c == 'D' || *c == 'd' || *c == 'e' ? 'E' : *c;
    }
    return key;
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
    if (m_header.type == 'O' || m_header.type == 'M' || m_header.type == 'C')
        m_lines.fail(QStringLiteral("航法データのファイルではありません。"));
    const int major = m_header.major();
    if (major < 2 || major > 4)
        m_lines.fail(QStringLiteral("RINEX %1 には対応していません。").arg(m_header.version));
    m_header.lines.append(line);
    m_lines.readHeaderRest(&m_header.lines, MaxHeaderLines);
    return m_header;
}

bool NavReader::next(NavRecord *record)
{
    QByteArray line;
    if (!m_lines.readNonBlank(&line))
        return false;
    *record = NavRecord();
    record->firstLine = m_lines.lineNumber();
    return m_header.major() == 4 ? next4(record, line) : nextOlder(record, line);
}

bool NavReader::next4(NavRecord *record, const QByteArray &first)
{
    if (!first.startsWith("> "))
        m_lines.fail(QStringLiteral("航法データの記録の始まり (\"> \" で始まる行) がありません。"));
    // Fixed columns: some writers leave the satellite number blank on STO and ION records.
    record->marker = first;
    record->kind = fieldTrimmed(first, 2, 3);
    record->satellite = field(first, 6, 3);
    record->message = fieldTrimmed(first, 10, 4);
    if (record->kind.isEmpty() || record->satellite.size() != 3 || record->satellite[0] == ' ')
        m_lines.fail(QStringLiteral("航法データの記録の見出しが読めません。"));
    if (record->satellite[1] == ' ' && record->satellite[2] != ' ')
        record->satellite[1] = '0';
    record->system = record->satellite[0];
    QByteArray line;
    while (m_lines.read(&line)) {
        if (line.startsWith('>')) {
            m_lines.unread(line);
            break;
        }
        if (record->lines.size() >= MaxRecordLines)
            m_lines.fail(QStringLiteral("航法データの記録が長すぎます。"));
        record->lines.append(line);
    }
    if (record->lines.isEmpty())
        m_lines.failAt(record->firstLine, QStringLiteral("航法データの記録に値がありません。"));
    if (!EpochTime::parseFields(field(record->lines.first(), 4, 19), &record->time))
        m_lines.failAt(record->firstLine + 1, QStringLiteral("航法データの日時が読めません。"));
    return true;
}

bool NavReader::nextOlder(NavRecord *record, const QByteArray &first)
{
    const bool v2 = m_header.major() == 2;
    int epochAt = 4;
    if (v2 && first.size() > 1 && (first[0] == ' ' || (first[0] >= '0' && first[0] <= '9'))) {
        int prn = 0;
        if (!intField(first, 0, 2, &prn) || prn < 1 || prn > 99)
            m_lines.fail(QStringLiteral("航法データの衛星番号が読めません。"));
        record->system = m_header.recordSystem();
        record->satellite = record->system + QByteArray::number(prn).rightJustified(2, '0');
        epochAt = 3;
    } else {
        if (first.size() < 3 || first[0] == ' ')
            m_lines.fail(QStringLiteral("航法データの記録の始まりが読めません。"));
        record->satellite = first.left(3);
        if (record->satellite[1] == ' ')
            record->satellite[1] = '0';
        record->system = record->satellite[0];
    }
    if (!EpochTime::parseFields(field(first, epochAt, 19), &record->time))
        m_lines.fail(QStringLiteral("航法データの日時が読めません。"));
    record->lines.append(first);
    QByteArray line;
    while (m_lines.read(&line)) {
        const bool continuation = v2 ? isContinuation2(line) : (line.isEmpty() || line[0] == ' ');
        if (!continuation) {
            m_lines.unread(line);
            break;
        }
        if (record->lines.size() >= MaxRecordLines)
            m_lines.fail(QStringLiteral("航法データの記録が長すぎます。"));
        if (!line.trimmed().isEmpty())
            record->lines.append(line);
    }
    switch (record->system) {
    case 'G':
    case 'J':
    case 'I':
        record->message = "LNAV";
        break;
    case 'R':
        record->message = "FDMA";
        break;
    case 'S':
        record->message = "SBAS";
        break;
    default:
        break;
    }
    return true;
}

} // namespace Rinex
