/*
 * Reads an observation file epoch by epoch, with the header's type lists as the state that steers
 * it. readHeader() comes first: in RINEX 2 the number of types tells how many lines each satellite
 * takes. next() clears the epoch, then next2() or next3() reads the epoch line through
 * readEpochHead() and after it either event lines or satellites. Event lines can replace the type
 * lists, so epochs have to be read in file order. Lines pass through keep() on the way, which
 * stores them as read beside the parsed values.
 */
#include "rinex/ObsReader.h"

#include "core/Error.h"

#include <QIODevice>

namespace Rinex {

namespace {
constexpr int MaxHeaderLines = 20000;
// The RINEX 3 count has three columns and cannot exceed this. The RINEX 2 count has six, so there
// the limit does the work.
constexpr int MaxTypes = 999;
} // namespace

// The three outputs are written only when the result is true. Type and system come back as blanks
// if the line ends before their columns.
bool readVersionLine(const QByteArray &line, double *version, char *type, char *system)
{
    if (headerLabel(line) != "RINEX VERSION / TYPE")
        return false;
    bool ok = false;
    const double v = fieldTrimmed(line, 0, 9).toDouble(&ok);
    if (!ok || v < 1 || v >= 5)
        return false;
    *version = v;
    *type = line.size() > 20 ? line[20] : ' ';
    *system = line.size() > 40 ? line[40] : ' ';
    return true;
}

QByteArray ObsHeader::line(const QByteArray &label) const
{
    // The first match wins when a label occurs more than once; without a match the result is a
    // null array.
    for (const QByteArray &l : lines) {
        if (headerLabel(l) == label)
            return l;
    }
    return QByteArray();
}

// Serves the whole header as well as the lines of one event. firstLine is the file's line number
// of records[0], and "at" follows it so that messages name the right line. Lists for which records
// has no line keep their former content.
void ObsHeader::parseTypes(const QByteArrayList &records, const LineReader &where, qint64 firstLine)
{
    qint64 at = firstLine;
    int pending = 0; // types still to come on continuation lines
    char pendingSystem = ' ';
    qint64 typesLine = firstLine;
    bool seen2 = false;
    for (const QByteArray &l : records) {
        const QByteArray label = headerLabel(l);
        if (label == "# / TYPES OF OBSERV" || label == "SYS / # / OBS TYPES")
            typesLine = at;
        if (label == "# / TYPES OF OBSERV") {
            // Only the first such line empties the old list; a continuation line must add to what
            // the line before it gave.
            if (!seen2) {
                types2.clear();
                seen2 = true;
            }
            // The count is read only when no types are outstanding. With 13 types the first line
            // takes 9 and leaves pending at 4, so the second line's count columns are ignored and
            // its first 4 types are taken.
            if (pending == 0) {
                if (!intField(l, 0, 6, &pending) || pending < 0 || pending > MaxTypes)
                    where.failAt(at, QStringLiteral("観測種別の数が読めません。"));
            }
            for (int i = 0; i < 9 && pending > 0; ++i, --pending) {
                const QByteArray t = fieldTrimmed(l, 6 + i * 6, 6);
                if (t.size() != 2)
                    where.failAt(at, QStringLiteral("観測種別が足りないか、正しくありません。"));
                types2.append(t);
            }
        } else if (label == "SYS / # / OBS TYPES") {
            const char sys = l.isEmpty() ? ' ' : l[0];
            // A system letter starts a new list and blank continues the last one. For 20 types the
            // first line gives 13 and the continuation 7.
            if (sys != ' ') {
                if (pending > 0)
                    where.failAt(at, QStringLiteral("観測種別の続きの行がありません。"));
                pendingSystem = sys;
                if (!intField(l, 3, 3, &pending) || pending < 0 || pending > MaxTypes)
                    where.failAt(at, QStringLiteral("観測種別の数が読めません。"));
                // Only this system's list is replaced, so an event that redefines one system
                // leaves the others alone.
                types3[sys].clear();
            } else if (pending == 0) {
                where.failAt(at, QStringLiteral("観測種別の行の衛星システムがありません。"));
            }
            for (int i = 0; i < 13 && pending > 0; ++i, --pending) {
                const QByteArray t = fieldTrimmed(l, 7 + i * 4, 3);
                if (t.size() != 3)
                    where.failAt(at, QStringLiteral("観測種別が足りないか、正しくありません。"));
                types3[pendingSystem].append(t);
            }
        }
        ++at;
    }
    // The list is known to be short only after the last record, so the message names the last
    // types line instead.
    if (pending > 0)
        where.failAt(typesLine, QStringLiteral("観測種別の続きの行がありません。"));
}

// Sixteen columns per observation: the value in 14, then one each for the loss-of-lock indicator
// and the signal strength. This works across RINEX 2 lines because next2() makes each line but the
// last exactly 80 columns wide, so slot 5 starts at 80.
QByteArray ObsSatellite::slot(int i) const { return field(data, i * 16, 16); }

ObsReader::ObsReader(QIODevice *device, const QString &name)
    : m_lines(device, name)
{
}

const ObsHeader &ObsReader::readHeader()
{
    QByteArray line;
    if (!m_lines.read(&line))
        m_lines.fail(QStringLiteral("ファイルが空です。"));
    // Tested first, because readVersionLine() would reject this label with a message that says
    // nothing of compression.
    if (headerLabel(line) == "CRINEX VERS   / TYPE")
        m_lines.fail(QStringLiteral("Compact RINEX です。先に展開してください。"));
    char type = ' ';
    if (!readVersionLine(line, &m_header.version, &type, &m_header.system))
        m_lines.fail(QStringLiteral("RINEX のファイルではありません (RINEX VERSION / TYPE がありません)。"));
    if (type != 'O')
        m_lines.fail(QStringLiteral("観測データのファイルではありません。"));
    m_header.lines.append(line);
    const int major = m_header.major();
    if (major < 2 || major > 4)
        m_lines.fail(QStringLiteral("RINEX %1 には対応していません。").arg(m_header.version));
    m_lines.readHeaderRest(&m_header.lines, MaxHeaderLines);
    // m_header.lines begins with the file's first line, hence line number 1.
    m_header.parseTypes(m_header.lines, m_lines, 1);
    if (major == 2 && m_header.types2.isEmpty())
        m_lines.fail(QStringLiteral("ヘッダーに # / TYPES OF OBSERV がありません。"));
    if (major >= 3 && m_header.types3.isEmpty())
        m_lines.fail(QStringLiteral("ヘッダーに SYS / # / OBS TYPES がありません。"));
    return m_header;
}

bool ObsReader::next(ObsEpoch *epoch)
{
    QByteArray &line = m_line;
    if (!m_lines.readNonBlank(&line))
        return false;
    // Taken out before the epoch is reset and put back after, so that its buffer is used again.
    QByteArray rawText = std::move(epoch->rawText);
    rawText.truncate(0); // keeps its room
    *epoch = ObsEpoch();
    epoch->rawText = std::move(rawText);
    epoch->firstLine = m_lines.lineNumber();
    keep(epoch, line);
    // The epoch line stays apart: m_line is read into again for the lines after it.
    const QByteArray first = line;
    return m_header.major() == 2 ? next2(epoch, first) : next3(epoch, first);
}

void ObsReader::keep(ObsEpoch *epoch, const QByteArray &line)
{
    // In raw-only mode the lines form one text and the observation values are not parsed.
    // Otherwise they are kept as a list.
    if (m_rawOnly) {
        epoch->rawText.append(line);
        epoch->rawText.append('\n');
    } else {
        epoch->raw.append(line);
    }
}

void ObsReader::readEventLines(ObsEpoch *epoch, int count)
{
    QByteArray line;
    // For an event the count on the epoch line is a number of lines, not of satellites.
    for (int i = 0; i < count; ++i) {
        if (!m_lines.read(&line))
            m_lines.fail(QStringLiteral("イベントの行が途中で終わっています。"));
        epoch->eventLines.append(line);
        keep(epoch, line);
    }
    // Header records inside an event may change the observation types from here on.
    if (epoch->flag == 3 || epoch->flag == 4)
        m_header.parseTypes(epoch->eventLines, m_lines, epoch->firstLine + 1);
}

// The time (timeWidth columns from timeFrom), flag and record count that follow it, alike in
// RINEX 2 and 3 epoch lines but for the columns. Returns the count.
int ObsReader::readEpochHead(ObsEpoch *epoch, const QByteArray &first, int timeFrom, int timeWidth)
{
    // Flag and count take three columns each: 26 to 28 and 29 to 31 in RINEX 2, 29 to 31 and 32 to
    // 34 in RINEX 3.
    const int flagAt = timeFrom + timeWidth;
    int flag = 0;
    int count = 0;
    if (!intField(first, flagAt, 3, &flag, true) || flag < 0 || flag > 6
        || !intField(first, flagAt + 3, 3, &count, true) || count < 0)
        m_lines.fail(QStringLiteral("エポックの行が読めません。"));
    epoch->flag = flag;
    const QByteArray timeText = field(first, timeFrom, timeWidth);
    // Only an event may leave the time blank; hasTime is then not set and time must not be relied
    // on.
    if (!timeText.trimmed().isEmpty()) {
        if (!EpochTime::parseFields(timeText, &epoch->time))
            m_lines.fail(QStringLiteral("エポックの日時が読めません。"));
        epoch->hasTime = true;
    } else if (!epoch->isEvent()) {
        m_lines.fail(QStringLiteral("エポックの日時がありません。"));
    }
    return count;
}

bool ObsReader::next2(ObsEpoch *epoch, const QByteArray &first)
{
    const int count = readEpochHead(epoch, first, 0, 26);
    if (epoch->isEvent()) {
        readEventLines(epoch, count);
        return true;
    }
    epoch->clock = fieldTrimmed(first, 68, 12);
    QByteArray line = first;
    for (int i = 0; i < count; ++i) {
        // Each line lists twelve satellites. The 13th (i = 12) needs a continuation line and is
        // again found at column 32.
        if (i > 0 && i % 12 == 0) {
            if (!m_lines.read(&line))
                m_lines.fail(QStringLiteral("衛星の一覧が途中で終わっています。"));
            keep(epoch, line);
        }
        QByteArray id = field(line, 32 + (i % 12) * 3, 3);
        if (id.size() != 3 || id.trimmed().isEmpty())
            m_lines.fail(QStringLiteral("衛星の一覧が読めません。"));
        // A blank system letter means GPS, so "  7" becomes "G07".
        if (id[0] == ' ')
            id[0] = 'G';
        if (id[1] == ' ')
            id[1] = '0';
        epoch->satellites.append(ObsSatellite { id, QByteArray() });
    }
    // Five observations fit on a line: 5 types give 1 line, 6 give 2 and 12 give 3. A satellite
    // takes one line even if an event has set the number of types to 0.
    const int perSatellite = qMax<int>(1, int((m_header.types2.size() + 4) / 5));
    QByteArray &line2 = m_line;
    for (ObsSatellite &sat : epoch->satellites) {
        for (int k = 0; k < perSatellite; ++k) {
            // read() and not readNonBlank(): a line whose values are all missing may be blank and
            // still counts.
            if (!m_lines.read(&line2))
                m_lines.fail(QStringLiteral("観測値の行が途中で終わっています。"));
            keep(epoch, line2);
            // The lines must be read even when their values are not wanted, or the next epoch
            // would start in the wrong place. The satellites listed above stay in the epoch with
            // empty data.
            if (m_rawOnly)
                continue;
            // Padding and cutting to 80 columns keeps the next line's values at multiples of 16.
            // Nothing follows the last line, so it is not padded.
            if (k + 1 < perSatellite)
                sat.data += line2.leftJustified(80, ' ', true);
            else
                sat.data += line2.left(80);
        }
    }
    return true;
}

bool ObsReader::next3(ObsEpoch *epoch, const QByteArray &first)
{
    if (!first.startsWith('>'))
        m_lines.fail(QStringLiteral("エポックの行 (\">\" で始まる行) がありません。"));
    const int count = readEpochHead(epoch, first, 1, 28);
    if (epoch->isEvent()) {
        readEventLines(epoch, count);
        return true;
    }
    epoch->clock = fieldTrimmed(first, 41, 15);
    QByteArray &line = m_line;
    for (int i = 0; i < count; ++i) {
        if (!m_lines.read(&line))
            m_lines.fail(QStringLiteral("観測値の行が途中で終わっています。"));
        // Stops before the next epoch's line is taken for a satellite when the count is too high.
        if (line.startsWith('>'))
            m_lines.fail(QStringLiteral("エポックの衛星数より観測値の行が少なくなっています。"));
        if (line.size() < 3 || line[0] == ' ')
            m_lines.fail(QStringLiteral("観測値の行の衛星番号が読めません。"));
        keep(epoch, line);
        // Unlike in next2(), the satellite names stand on these lines, so in raw-only mode the
        // epoch's satellite list stays empty.
        if (m_rawOnly)
            continue;
        QByteArray id = line.left(3);
        if (id[1] == ' ')
            id[1] = '0';
        // The three columns of the name are cut off so that slot 0 starts at the beginning of
        // data, as in RINEX 2.
        epoch->satellites.append(ObsSatellite { id, line.mid(3) });
    }
    return true;
}

} // namespace Rinex
