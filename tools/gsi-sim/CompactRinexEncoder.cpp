/*
 * Turns RINEX observation text into Compact RINEX: epoch lines and flags become character
 * differences, and numbers become integers differenced up to third order. One cursor walks the
 * split lines, header first and then epoch by epoch, while the last epoch text, the clock series
 * and the satellites' series carry over to the next epoch. Event records clear that state. Input
 * that is rejected throws from whatever depth it is found at, and the entry point turns this into
 * an error text.
 */
#include "CompactRinexEncoder.h"

#include <QList>

#include <array>
#include <list>
#include <charconv>
#include <optional>
#include <vector>

namespace GsiSim::CompactRinexEncoder {

namespace {

// The difference order the reference compressor uses by default.
constexpr int ArcOrder = 3;

struct Failure
{
    QString text;
};

// A series of values taken so far: the value and its differences of order 1..ArcOrder.
struct Arc
{
    // False at the start and after a gap; the next value is then written in full.
    bool active = false;
    // Values taken since the start, capped at ArcOrder; this is the order of the next difference.
    int taken = 0;
    std::array<qint64, ArcOrder + 1> diff {};

    // Appends the field for value to out.
    void put(qint64 value, QByteArray &out)
    {
        // A signed 64-bit number needs at most 20 characters, so to_chars has room enough.
        char text[24];
        if (!active) {
            active = true;
            taken = 1;
            diff.fill(0);
            diff[0] = value;
            out += char('0' + ArcOrder);
            out += '&';
            out.append(text, std::to_chars(text, text + sizeof text, value).ptr - text);
            return;
        }
        // The order climbs by one per value: 1000, 1010, 1025, 1045 are written as 3&1000, 10, 5,
        // 0.
        const int m = std::min(taken, ArcOrder);
        std::array<qint64, ArcOrder + 1> next {};
        next[0] = value;
        for (int j = 1; j <= m; ++j)
            next[size_t(j)] = next[size_t(j) - 1] - diff[size_t(j) - 1];
        out.append(text, std::to_chars(text, text + sizeof text, next[size_t(m)]).ptr - text);
        diff = next;
        if (taken < ArcOrder)
            ++taken;
    }
};

// What one satellite hands on to the next epoch: a series per observation type, and two flag
// characters per type to compare with.
struct Satellite
{
    QByteArray id;
    std::vector<Arc> arcs;
    QByteArray flags;
};

// Header labels start at column 61; a line of 60 characters or fewer yields an empty label.
QByteArray label(const QByteArray &line) { return line.size() > 60 ? line.mid(60).trimmed() : QByteArray(); }

// "  -1234.567" -> -1234567 (value times 10^decimals); nullopt for a blank field.
std::optional<qint64> fixedValue(const QByteArray &field, int decimals)
{
    const QByteArray t = field.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Removing the dot is what scales the value, so the decimals must match exactly: 1.5 with
    // three decimals expected is refused, not read as 15.
    const qsizetype dot = t.indexOf('.');
    if (dot < 0 || t.size() - dot - 1 != decimals)
        throw Failure { QStringLiteral("小数の桁が合わない値です: %1").arg(QString::fromLatin1(t)) };
    QByteArray digits = t.left(dot) + t.mid(dot + 1);
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    if (!ok && digits != "-")
        throw Failure { QStringLiteral("数値ではありません: %1").arg(QString::fromLatin1(t)) };
    return v;
}

// The 14-column value of a field starting at text (which may be shorter): false for
// blanks; throws for anything but a number with three decimals.
bool fieldValue(const char *text, qsizetype length, qint64 &value)
{
    qsizetype i = 0;
    const qsizetype end = std::min<qsizetype>(length, 14);
    while (i < end && text[i] == ' ')
        ++i;
    if (i == end)
        return false;
    bool negative = false;
    if (text[i] == '-') {
        negative = true;
        ++i;
    }
    qint64 v = 0;
    // Stays -1 until the dot is seen, so a number without a dot fails the check below.
    int decimals = -1;
    for (; i < end && text[i] != ' '; ++i) {
        const char c = text[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9')
            throw Failure { QStringLiteral("数値ではありません: %1").arg(QString::fromLatin1(text, end)) };
        // At most 14 characters are read, so v stays far inside 64 bits.
        v = v * 10 + (c - '0');
        if (decimals >= 0)
            ++decimals;
    }
    // The number must reach the end of the field: a blank after it within the 14 columns is
    // refused, but a line that ends right after the last digit passes.
    if (decimals != 3 || i != end)
        throw Failure { QStringLiteral("小数の桁が合わない値です: %1").arg(QString::fromLatin1(text, end)) };
    value = negative ? -v : v;
    return true;
}

// Text difference: blank for an unchanged character, '&' for one that became blank.
// `blankBeyond` says how a blank beyond the end of old is written (unchanged or '&');
// `keep` marks positions to be left as they were whatever the new text holds.
QByteArray textDiff(
    const QByteArray &old, const QByteArray &now, bool blankBeyond = false, const std::vector<bool> *keep = nullptr)
{
    // Old ABC1 against new AB 2 gives two blanks and then &2. A new text shorter than the old
    // counts as blank beyond its end.
    const qsizetype n = std::max(old.size(), now.size());
    QByteArray out(n, ' ');
    for (qsizetype i = 0; i < n; ++i) {
        const bool inOld = i < old.size();
        const char c = i < now.size() ? now.at(i) : ' ';
        if (inOld) {
            // keep is read for positions inside old only, so it must be at least as long as old.
            if (c != old.at(i) && !(keep && (*keep)[size_t(i)]))
                out[i] = c == ' ' ? '&' : c;
        } else if (c != ' ' || blankBeyond) {
            out[i] = c == ' ' ? '&' : c;
        }
    }
    // Trailing blanks say nothing more than unchanged, so an identical text becomes an empty line.
    while (!out.isEmpty() && out.back() == ' ')
        out.chop(1);
    return out;
}

// The cursor and the output are never rewound, so one instance serves one run.
class Encoder
{
public:
    explicit Encoder(const QByteArray &rinex)
        : m_size(rinex.size())
    {
        m_lines = rinex.split('\n');
        // A final newline leaves an empty last piece, which would otherwise be read as an epoch
        // line that is too short.
        if (!m_lines.isEmpty() && m_lines.last().isEmpty())
            m_lines.removeLast();
        for (QByteArray &l : m_lines) {
            if (l.endsWith('\r'))
                l.chop(1);
        }
    }

    QByteArray run(const Stamp &stamp)
    {
        m_out.reserve(m_size / 2);
        readHeader(stamp);
        while (m_pos < m_lines.size())
            encodeEpoch();
        return m_out;
    }

private:
    // The reference points into m_lines, which does not change during a run, so pointers into a
    // returned line stay good. Running past the end throws, which catches an epoch cut short.
    const QByteArray &line()
    {
        if (m_pos >= m_lines.size())
            throw Failure { QStringLiteral("RINEX ファイルが途中で終わっています。") };
        return m_lines.at(m_pos++);
    }

    void putLine(const QByteArray &l)
    {
        m_out += l;
        m_out += '\n';
    }

    void readHeader(const Stamp &stamp)
    {
        const QByteArray first = line();
        if (label(first) != "RINEX VERSION / TYPE" || first.size() < 21 || first.at(20) != 'O')
            throw Failure { QStringLiteral("RINEX の観測ファイルではありません。") };
        // Version 2 input gives format 1.0; other versions follow the version 3 column layout and
        // give 3.0.
        m_v2 = first.left(9).trimmed().startsWith('2');
        putLine(QByteArray(m_v2 ? "1.0" : "3.0").leftJustified(20, ' ')
            + QByteArray("COMPACT RINEX FORMAT").leftJustified(40, ' ') + "CRINEX VERS   / TYPE");
        // Both texts are cut as well as padded, so the label starts at column 61 however long they
        // are.
        putLine(stamp.program.leftJustified(40, ' ', true) + stamp.date.leftJustified(20, ' ', true)
            + "CRINEX PROG / DATE");
        putLine(first);
        for (;;) {
            const QByteArray l = line();
            putLine(l);
            readTypes(l);
            if (label(l) == "END OF HEADER")
                break;
        }
    }

    // Observation types of the header or of an event's header records.
    void readTypes(const QByteArray &l)
    {
        // Continuation lines leave the count, or the system letter, blank; they are passed over
        // and the number from the first line stands.
        const QByteArray lab = label(l);
        if (m_v2 && lab == "# / TYPES OF OBSERV" && !l.left(6).trimmed().isEmpty())
            m_types = l.left(6).trimmed().toInt();
        else if (!m_v2 && lab == "SYS / # / OBS TYPES" && !l.isEmpty() && l.at(0) != ' ')
            m_sysTypes[uchar(l.at(0)) & 0x7f] = l.mid(3, 3).trimmed().toInt();
    }

    // The mask keeps any byte inside the 128 entries. A system that was not declared gives 0,
    // which encodeEpoch rejects.
    int typesOf(char system) const { return m_v2 ? m_types : m_sysTypes[uchar(system) & 0x7f]; }

    // Reads one epoch whole before writing it, because in version 3 the satellite list of the
    // epoch line is gathered from the records that follow. The output order is epoch line, clock
    // line, then one line per satellite.
    void encodeEpoch()
    {
        const QByteArray first = line();
        const qsizetype flagColumn = m_v2 ? 28 : 31;
        // Covers the flag and the three count columns after it.
        if (first.size() < flagColumn + 4)
            throw Failure { QStringLiteral("エポック行が短すぎます: %1").arg(QString::fromLatin1(first)) };
        const int flag = first.at(flagColumn) - '0';
        const int count = first.mid(flagColumn + 1, 3).trimmed().toInt();
        if (flag >= 2 && flag <= 5) {
            // Event: the line as it is, its special records after it, and a fresh start.
            QByteArray event = first;
            event[0] = m_v2 ? '&' : '>';
            putLine(event);
            for (int i = 0; i < count; ++i) {
                const QByteArray &record = line();
                putLine(record);
                // An event may declare new observation types, which hold from the next epoch on.
                readTypes(record);
            }
            // An empty epoch text makes the next epoch line go out in full.
            m_epoch.clear();
            m_previous.clear();
            m_clock = Arc();
            m_haveClock = false;
            return;
        }

        QByteArray epoch;
        QByteArray clockField;
        QList<QByteArray> ids;
        if (m_v2) {
            QByteArray sats = first.mid(32, 36);
            clockField = first.mid(68, 12);
            // Each line holds 12 satellites of three columns: 30 satellites need two more lines,
            // for k = 12 and 24.
            for (int k = 12; k < count; k += 12)
                sats += line().mid(32, 36);
            // Old files write GPS satellites with a blank system letter: trim the end only.
            while (!sats.isEmpty() && sats.back() == ' ')
                sats.chop(1);
            epoch = first.left(32) + sats;
            for (int k = 0; k < count; ++k)
                ids << sats.mid(3 * k, 3);
        } else {
            clockField = first.mid(41, 15);
            // Padding to 41 columns puts the first satellite id at column 42, whatever the length
            // of the line read.
            epoch = first.left(35).leftJustified(41, ' ');
        }

        // The satellites' records: where each one's fields start, and how many.
        struct Record
        {
            // Points into m_lines or m_joined, so neither may change while the records are in use.
            const char *text;
            qsizetype length; // of the line from the first field on
            int types;
        };
        std::vector<Record> records;
        records.reserve(size_t(count));
        for (int k = 0; k < count; ++k) {
            int types = 0;
            if (m_v2) {
                types = m_types;
                // Rounds up: 7 types take (7 + 4) / 5 = 2 lines.
                const int lineCount = (types + 4) / 5;
                // RINEX 2 continues a record over lines of five fields; put them end to end.
                QByteArray &joined = m_joined.emplace_back();
                for (int l = 0; l < lineCount; ++l)
                    joined += line().leftJustified(80, ' ', true);
                // With lines padded to 80 columns, field i starts at 16 * i across line ends;
                // field 5 is at 80, the start of the second line.
                records.push_back({ joined.constData(), joined.size(), types });
            } else {
                const QByteArray &record = line();
                if (record.size() < 3)
                    throw Failure { QStringLiteral("衛星の行が短すぎます。") };
                ids << record.left(3);
                types = typesOf(record.at(0));
                epoch += record.left(3);
                records.push_back({ record.constData() + 3, record.size() - 3, types });
            }
            if (types <= 0)
                throw Failure { QStringLiteral("観測種別のない衛星系です: %1").arg(QString::fromLatin1(ids.value(k))) };
        }

        if (m_epoch.isEmpty()) {
            QByteArray initial = epoch;
            if (m_v2)
                initial[0] = '&';
            putLine(initial);
            m_previous.clear();
            m_clock = Arc();
            m_haveClock = false;
        } else {
            putLine(textDiff(m_epoch, epoch));
        }
        // The plain text is kept, without the & put into the written copy, since the next epoch is
        // compared with it.
        m_epoch = epoch;

        const std::optional<qint64> clock = fixedValue(clockField, m_v2 ? 9 : 12);
        if (clock) {
            // A clock that returns after an epoch without one starts a new series.
            if (!m_haveClock)
                m_clock = Arc();
            QByteArray c;
            m_clock.put(*clock, c);
            putLine(c);
        } else {
            // The clock line is written even when there is no clock, so the satellite lines keep
            // their place.
            m_out += '\n';
        }
        m_haveClock = clock.has_value();

        std::vector<Satellite> current;
        current.reserve(size_t(count));
        QByteArray out;
        QByteArray flags;
        std::vector<bool> missing;
        for (int k = 0; k < count; ++k) {
            const Record &r = records[size_t(k)];
            Satellite sat;
            bool known = false;
            // A series goes on only from the epoch just before and with the same number of types;
            // otherwise the satellite starts afresh. Clearing the id keeps the emptied entry from
            // matching again.
            for (Satellite &p : m_previous) {
                if (p.id == ids.at(k) && p.arcs.size() == size_t(r.types)) {
                    sat = std::move(p);
                    p.id.clear();
                    known = true;
                    break;
                }
            }
            if (!known) {
                sat.id = ids.at(k);
                sat.arcs.assign(size_t(r.types), Arc());
                // Compact RINEX 1.0 compares a new satellite's flags with blanks, 3.0 with nothing.
                sat.flags = m_v2 ? QByteArray(2 * r.types, ' ') : QByteArray();
            }
            out.truncate(0); // keeps the buffer, unlike clear()
            flags.fill(' ', 2 * r.types);
            missing.assign(size_t(2 * r.types), false);
            for (int i = 0; i < r.types; ++i) {
                // A missing value still gets its separator: 100, none, 300 as first values give
                // 3&100, two blanks, 3&300.
                if (i > 0)
                    out += ' ';
                // A field is 14 columns of value and two of flags. Both the start and the length
                // are clamped, so a line that ends early yields blank fields instead of reading
                // past its end.
                const qsizetype at = 16 * qsizetype(i);
                const qsizetype left = std::max<qsizetype>(0, r.length - at);
                qint64 v = 0;
                if (!fieldValue(r.text + std::min(at, r.length), left, v)) {
                    // A gap ends the series, so the next value is written in full.
                    sat.arcs[size_t(i)] = Arc();
                    missing[size_t(2 * i)] = missing[size_t(2 * i + 1)] = true;
                    continue;
                }
                sat.arcs[size_t(i)].put(v, out);
                if (left > 14)
                    flags[2 * i] = r.text[at + 14];
                if (left > 15)
                    flags[2 * i + 1] = r.text[at + 15];
            }
            // 1.0 leaves the flags of a missing value as they were (the decoder blanks them);
            // 3.0 compares them as blanks.
            out += ' ';
            // For a new satellite with one type, a value, and flags blank and 7, this writes a
            // blank and 7 in 1.0 but &7 in 3.0.
            out += textDiff(sat.flags, flags, !m_v2, m_v2 ? &missing : nullptr);
            while (!out.isEmpty() && out.back() == ' ')
                out.chop(1);
            putLine(out);
            // The stored flags are blank for a missing value in both formats, so the next epoch is
            // compared with blanks there.
            sat.flags.swap(flags); // flags is refilled for the next satellite
            current.push_back(std::move(sat));
        }
        // Only now may the joined records go, as the loop above read through pointers into them.
        m_joined.clear();
        // Satellites absent from this epoch lose their state here and start over if they come
        // back.
        m_previous = std::move(current);
    }

    qsizetype m_size = 0;
    QList<QByteArray> m_lines;
    qsizetype m_pos = 0;
    QByteArray m_out;
    bool m_v2 = false;
    int m_types = 0;
    std::array<int, 128> m_sysTypes {};
    QByteArray m_epoch;
    Arc m_clock;
    bool m_haveClock = false;
    std::vector<Satellite> m_previous;
    std::list<QByteArray> m_joined; // RINEX 2 records of the epoch under way
};

} // namespace

// error may be null and is left alone on success. A successful result holds at least the header
// lines, so an empty array means failure.
QByteArray encode(const QByteArray &rinex, const Stamp &stamp, QString *error)
{
    try {
        Encoder encoder(rinex);
        return encoder.run(stamp);
    } catch (const Failure &failure) {
        if (error)
            *error = failure.text;
        return {};
    }
}

} // namespace GsiSim::CompactRinexEncoder
