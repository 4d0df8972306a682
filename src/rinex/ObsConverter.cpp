/*
 * Rewrites RINEX 3 or 4 observations as 3.02 or 2.11 text. convert first has planTypes decide
 * which input columns survive, then writes the header and walks through the epochs, which
 * writeEpoch302, writeEpoch211 or writeEvent turn into lines using that plan. The plan must exist
 * before header records are converted, and it is rebuilt when an event changes the observation
 * types. Output gathers in m_buffer through put and reaches the device in flush, while m_result
 * collects what was left out.
 */
#include "rinex/ObsConverter.h"

#include "rinex/CodeMap.h"
#include "rinex/ObsReader.h"
#include "core/Error.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Rinex {

namespace {

const QSet<QByteArray> &labels302()
{
    static const QSet<QByteArray> labels
        = { "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "MARKER NAME", "MARKER NUMBER", "MARKER TYPE",
              "OBSERVER / AGENCY", "REC # / TYPE / VERS", "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N",
              "ANTENNA: DELTA X/Y/Z", "ANTENNA: PHASECENTER", "ANTENNA: B.SIGHT XYZ", "ANTENNA: ZERODIR AZI",
              "ANTENNA: ZERODIR XYZ", "CENTER OF MASS: XYZ", "SYS / # / OBS TYPES", "SIGNAL STRENGTH UNIT", "INTERVAL",
              "TIME OF FIRST OBS", "TIME OF LAST OBS", "RCV CLOCK OFFS APPL", "SYS / DCBS APPLIED",
              "SYS / PCVS APPLIED", "SYS / SCALE FACTOR", "SYS / PHASE SHIFT", "GLONASS SLOT / FRQ #",
              "GLONASS COD/PHS/BIS", "LEAP SECONDS", "# OF SATELLITES", "PRN / # OF OBS", "END OF HEADER" };
    return labels;
}

// LEAP SECONDS is absent because 2.11 takes only part of that record; convertHeaderRecords
// shortens it separately.
const QSet<QByteArray> &labels211()
{
    static const QSet<QByteArray> labels = { "COMMENT", "MARKER NAME", "MARKER NUMBER", "OBSERVER / AGENCY",
        "REC # / TYPE / VERS", "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N", "INTERVAL",
        "TIME OF FIRST OBS", "TIME OF LAST OBS", "RCV CLOCK OFFS APPL", "END OF HEADER" };
    return labels;
}

// Records that describe the RINEX 3 signals or per-file statistics: meaningless in 2.11.
const QSet<QByteArray> &technical211()
{
    static const QSet<QByteArray> labels = { "SYS / # / OBS TYPES", "SIGNAL STRENGTH UNIT", "SYS / PHASE SHIFT",
        "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS", "SYS / DCBS APPLIED", "SYS / PCVS APPLIED", "SYS / SCALE FACTOR",
        "# OF SATELLITES", "PRN / # OF OBS", "ANTENNA: DELTA X/Y/Z", "ANTENNA: PHASECENTER", "ANTENNA: B.SIGHT XYZ",
        "ANTENNA: ZERODIR AZI", "ANTENNA: ZERODIR XYZ", "CENTER OF MASS: XYZ" };
    return labels;
}

// A record the target does not know, kept as comment lines "LABEL: content".
QByteArrayList asComments(const QByteArray &line)
{
    QByteArray text = headerLabel(line) + ": " + field(line, 0, 60).trimmed();
    QByteArrayList out;
    // Content of 60 characters under a three-letter label makes 65 with the separator, so it gives
    // comments of 60 and 5 characters. Blank content still leaves one line with the label.
    while (!text.isEmpty()) {
        out.append(headerLine(text.left(60), "COMMENT"));
        text = text.mid(60);
    }
    return out;
}

void addOnce(QByteArrayList *list, const QByteArray &item)
{
    if (!list->contains(item))
        list->append(item);
}

QByteArray twoDigits(int v) { return QByteArray::number(v).rightJustified(2, '0'); }

// The receiver clock offset as F12.9, or blanks when the value does not fit the field.
QByteArray clockField211(const QByteArray &clock)
{
    bool ok = false;
    const double v = clock.toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) >= 99.9999999995)
        return QByteArray(12, ' ');
    return QByteArray::number(v, 'f', 9).rightJustified(12, ' ');
}

// The SYS / SCALE FACTOR records: per system, code → factor; the empty code stands for all
// codes of the system.
QMap<char, QMap<QByteArray, int>> scaleFactors(const ObsHeader &header)
{
    QMap<char, QMap<QByteArray, int>> out;
    char system = ' ';
    int factor = 1;
    int pending = 0;
    // A line with a system letter sets the system, the factor and the number of codes; lines
    // starting with a blank go on with those. A count of 18 takes 12 codes from the first line and
    // 6 from the next.
    for (const QByteArray &l : header.lines) {
        if (headerLabel(l) != "SYS / SCALE FACTOR")
            continue;
        if (!l.isEmpty() && l[0] != ' ') {
            system = l[0];
            // A factor of 1 means no scaling to writeEpoch211, so values under an unreadable or
            // unknown factor are copied as they are.
            if (!intField(l, 2, 4, &factor) || (factor != 10 && factor != 100 && factor != 1000))
                factor = 1;
            intField(l, 8, 2, &pending, true);
            if (pending == 0)
                out[system][QByteArray()] = factor;
        }
        for (int k = 0; k < 12 && pending > 0; ++k, --pending)
            out[system][fieldTrimmed(l, 11 + k * 4, 3)] = factor;
    }
    return out;
}

// A field of a scaled column with the value divided back: F14.3 and the two flag digits.
void unscale(char *field, int factor)
{
    // Only the 14 characters of the value are touched. With factor 10, "1234567.890" becomes
    // "123456.789"; a blank field fails to parse and stays blank.
    const QByteArray text = QByteArray(field, 14).trimmed();
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        return;
    const QByteArray value = QByteArray::number(v / factor, 'f', 3).rightJustified(14, ' ');
    if (value.size() == 14)
        std::memcpy(field, value.constData(), 14);
}

// Event records count their lines in three digits.
constexpr int MaxEventLines = 999;

} // namespace

// A system noted without satellites has an empty set and adds nothing.
int ObsConversionResult::satellitesLeftOutCount() const
{
    int n = 0;
    for (const QSet<QByteArray> &s : satellitesLeftOut)
        n += int(s.size());
    return n;
}

// Builds the first 32 characters of an epoch line: 26 for the time, two blanks, the flag at index
// 28 and the count at 29 to 31. An epoch without a time gets 26 blanks, which keeps the flag and
// the count in place.
QByteArray epochLine211(const ObsEpoch &epoch, int count)
{
    QByteArray line;
    if (epoch.hasTime) {
        const EpochTime &t = epoch.time;
        line = ' ' + twoDigits(t.year % 100) + ' ' + number(t.month, 2) + ' ' + number(t.day, 2) + ' '
            + number(t.hour, 2) + ' ' + number(t.minute, 2) + t.secondsText(11, 7);
    } else {
        line = QByteArray(26, ' ');
    }
    return line + "  " + QByteArray::number(epoch.flag) + number(count, 3);
}

ObsConverter::ObsConverter(Target target, QDateTime runTime)
    : m_target(target)
    , m_runTime(std::move(runTime))
{
}

void ObsConverter::put(const QByteArray &line) { put(line.constData(), line.size()); }

// Lines reach the device only once the buffer exceeds 262144 bytes, so convert has to flush the
// rest at the end.
void ObsConverter::put(const char *line, qsizetype size)
{
    m_buffer.append(line, size);
    m_buffer.append('\n');
    if (m_buffer.size() > (256 << 10))
        flush();
}

void ObsConverter::flush()
{
    if (m_out->write(m_buffer) != m_buffer.size())
        throw Error(QStringLiteral("書き込みに失敗しました: %1").arg(m_out->errorString()));
    m_buffer.resize(0); // keeps the capacity for the next round
}

void ObsConverter::planTypes(const ObsHeader &header)
{
    // The plan is rebuilt from nothing, as an event may bring a new type list.
    // m_result.typesLeftOut and m_anyTypeDropped are not reset here, because they report on the
    // whole file.
    m_keep.clear();
    m_keptCodes.clear();
    m_unchanged.clear();
    m_source.clear();
    m_scale.clear();
    if (m_target == Target::Rinex302) {
        for (auto it = header.types3.cbegin(); it != header.types3.cend(); ++it) {
            const char sys = it.key();
            if (!rinex302HoldsSystem(sys))
                continue;
            QList<int> keep;
            QByteArrayList codes;
            for (int i = 0; i < it.value().size(); ++i) {
                const QByteArray &code = it.value()[i];
                if (rinex302KnowsCode(sys, code)) {
                    keep.append(i);
                    codes.append(code);
                } else {
                    addOnce(&m_result.typesLeftOut, QByteArray(1, sys) + ':' + code);
                    m_anyTypeDropped = true;
                }
            }
            // Columns are kept by position: four codes with the second unknown give 0, 2, 3. When
            // none is dropped, m_unchanged lets writeEpoch302 copy satellite lines without taking
            // them apart.
            m_keep[sys] = keep;
            m_keptCodes[sys] = codes;
            m_unchanged[sys] = keep.size() == it.value().size();
        }
        return;
    }
    // 2.11: a type is written when any system fills it.
    QMap<char, QMap<QByteArray, int>> chosen;
    for (const Rinex2Mapping &m : rinex2Mappings()) {
        const QByteArrayList have = header.types3.value(m.system);
        const QByteArray code = rinex2Source(m.system, m.type, have);
        if (!code.isEmpty())
            chosen[m.system][m.type] = int(have.indexOf(code));
    }
    m_result.types2.clear();
    // 2.11 has one type list for all systems, here in the order of rinex2TypeOrder. If GPS fills
    // C1 and P2 but GLONASS only C1, both types are listed and the P2 column of GLONASS is left
    // blank.
    for (const QByteArray &type : rinex2TypeOrder()) {
        for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
            if (it.value().contains(type)) {
                m_result.types2.append(type);
                break;
            }
        }
    }
    const QMap<char, QMap<QByteArray, int>> factors = scaleFactors(header);
    for (auto it = header.types3.cbegin(); it != header.types3.cend(); ++it) {
        const char sys = it.key();
        if (!rinex2HoldsSystem(sys))
            continue;
        QList<int> scale;
        for (const QByteArray &type : m_result.types2) {
            const int index = chosen.value(sys).value(type, -1);
            const QMap<QByteArray, int> f = factors.value(sys);
            // A code's own factor goes before the one for the whole system, stored under the empty
            // code; without either it is 1. The test for a negative index keeps the lookup inside
            // the code list.
            scale.append(index < 0 ? 1 : f.value(it.value()[index], f.value(QByteArray(), 1)));
        }
        m_scale[sys] = scale;
        QList<int> source;
        // m_source and m_scale run parallel to types2; -1 marks a type this system cannot fill.
        // Every declared system that 2.11 holds gets an entry, so contains() tells writeEpoch211
        // which satellites to keep.
        for (const QByteArray &type : m_result.types2)
            source.append(chosen.value(sys).value(type, -1));
        m_source[sys] = source;
        for (int i = 0; i < it.value().size(); ++i) {
            if (!source.contains(i))
                addOnce(&m_result.typesLeftOut, QByteArray(1, sys) + ':' + it.value()[i]);
        }
    }
}

QByteArrayList ObsConverter::typeRecords() const
{
    QByteArrayList out;
    if (m_target == Target::Rinex302) {
        for (auto it = m_keptCodes.cbegin(); it != m_keptCodes.cend(); ++it) {
            const QByteArrayList &codes = it.value();
            if (codes.isEmpty())
                continue;
            // Six characters of system and count plus 13 codes of four make 58, which fits the 60
            // of a header line; 15 codes give a second line with two.
            QByteArray content = QByteArray(1, it.key()) + "  " + number(codes.size(), 3);
            for (int i = 0; i < codes.size(); ++i) {
                if (i > 0 && i % 13 == 0) {
                    out.append(headerLine(content, "SYS / # / OBS TYPES"));
                    content = QByteArray(6, ' ');
                }
                content += ' ' + codes[i];
            }
            out.append(headerLine(content, "SYS / # / OBS TYPES"));
        }
        return out;
    }
    const QByteArrayList &types = m_result.types2;
    // Here nine types of six characters after the count fill exactly 60. An empty list still gives
    // one record, with the count 0, as an event may leave no types.
    QByteArray content = number(types.size(), 6);
    for (int i = 0; i < types.size(); ++i) {
        if (i > 0 && i % 9 == 0) {
            out.append(headerLine(content, "# / TYPES OF OBSERV"));
            content = QByteArray(6, ' ');
        }
        content += "    " + types[i];
    }
    out.append(headerLine(content, "# / TYPES OF OBSERV"));
    return out;
}

// Converts the records in their order, for the file header or for the lines of an event. In the
// main header the first line is skipped, because convert writes its own version line. All type
// lines are replaced by one block from typeRecords at the place of the first.
QByteArrayList ObsConverter::convertHeaderRecords(const QByteArrayList &lines, bool mainHeader)
{
    QByteArrayList out;
    bool typesWritten = false;
    bool droppingContinuation = false;
    const bool to302 = m_target == Target::Rinex302;
    for (int i = mainHeader ? 1 : 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const QByteArray label = headerLabel(line);
        if (label == "SYS / # / OBS TYPES" || label == "# / TYPES OF OBSERV") {
            if (!typesWritten) {
                if (!to302)
                    out.append(headerLine(number(1, 6) + number(1, 6), "WAVELENGTH FACT L1/2"));
                out += typeRecords();
                typesWritten = true;
            }
            continue;
        }
        if (label == "PGM / RUN BY / DATE") {
            out.append(headerLine(field(line, 0, 60), "COMMENT"));
            continue;
        }
        if (label == "END OF HEADER" && to302 && mainHeader) {
            // Records 3.02 requires and RINEX 4 made optional: written with blank values,
            // which say that no correction is known, rather than invented ones.
            bool hasPhaseShift = false;
            bool hasGlonassBias = false;
            // The search covers the records already converted, not the input: when every phase
            // shift record was dropped for its code, blank ones are added too. END OF HEADER
            // itself is appended further down, after them.
            for (const QByteArray &l : out) {
                hasPhaseShift = hasPhaseShift || headerLabel(l) == "SYS / PHASE SHIFT";
                hasGlonassBias = hasGlonassBias || headerLabel(l) == "GLONASS COD/PHS/BIS";
            }
            if (!hasPhaseShift) {
                for (auto it = m_keptCodes.cbegin(); it != m_keptCodes.cend(); ++it) {
                    if (!it.value().isEmpty())
                        out.append(headerLine(QByteArray(1, it.key()), "SYS / PHASE SHIFT"));
                }
            }
            if (!hasGlonassBias && !m_keptCodes.value('R').isEmpty())
                out.append(headerLine(QByteArray(), "GLONASS COD/PHS/BIS"));
        }
        if (to302) {
            if (label == "# OF SATELLITES" || label == "PRN / # OF OBS") {
                // The counts follow the columns; with columns left out they would be wrong.
                if (m_anyTypeDropped || !m_result.satellitesLeftOut.isEmpty()) {
                    addOnce(&m_result.headerRecordsDropped, label);
                    continue;
                }
            }
            if (label == "SYS / PHASE SHIFT") {
                const char sys = line.isEmpty() ? ' ' : line[0];
                // Continuation lines have a blank here and share the fate of the record they
                // belong to, so the decision is kept across loop passes. A record without a code
                // stays as long as its system is in the plan.
                if (sys != ' ') {
                    const QByteArray code = fieldTrimmed(line, 2, 3);
                    droppingContinuation
                        = !m_keptCodes.contains(sys) || (!code.isEmpty() && !m_keptCodes.value(sys).contains(code));
                }
                if (droppingContinuation) {
                    addOnce(&m_result.headerRecordsDropped, label);
                    continue;
                }
            }
            if (labels302().contains(label)) {
                out.append(line);
                continue;
            }
        } else {
            if (labels211().contains(label)) {
                out.append(line);
                continue;
            }
            if (label == "LEAP SECONDS") {
                // RINEX 3 adds further fields after the current number of leap seconds; 2.11 takes
                // just the first six columns.
                out.append(headerLine(field(line, 0, 6), label));
                continue;
            }
            if (technical211().contains(label)) {
                addOnce(&m_result.headerRecordsDropped, label);
                continue;
            }
        }
        addOnce(&m_result.headerRecordsToComments, label);
        out += asComments(line);
    }
    return out;
}

void ObsConverter::writeEpoch302(const ObsEpoch &epoch)
{
    QByteArrayList satLines;
    for (const ObsSatellite &sat : epoch.satellites) {
        const char sys = sat.id[0];
        if (!m_keep.contains(sys)) {
            m_result.satellitesLeftOut[sys].insert(sat.id);
            continue;
        }
        if (m_unchanged.value(sys)) {
            satLines.append(sat.id + sat.data);
            continue;
        }
        QByteArray line = sat.id;
        // Each slot is padded to 16 characters, or a short field would shift the columns after it;
        // the blanks this leaves at the end are cut off again.
        for (int i : m_keep.value(sys))
            line += sat.slot(i).leftJustified(16, ' ');
        while (line.endsWith(' '))
            line.chop(1);
        satLines.append(line);
    }
    // An epoch is skipped when all its satellites were left out; one that had none in the input is
    // still written.
    if (satLines.isEmpty() && !epoch.satellites.isEmpty()) {
        ++m_result.epochsLeftOut;
        return;
    }
    const QByteArray &first = epoch.raw.first();
    // Indexes 32 to 34 hold the number of satellites. It is replaced by the number kept, while the
    // time and flag before it and the text after it are taken over.
    put(first.left(32).leftJustified(32, ' ') + number(satLines.size(), 3) + first.mid(35));
    for (const QByteArray &l : satLines)
        put(l);
    ++m_result.epochs;
}

void ObsConverter::writeEpoch211(const ObsEpoch &epoch)
{
    QList<const ObsSatellite *> kept;
    for (const ObsSatellite &sat : epoch.satellites) {
        if (m_source.contains(sat.id[0]))
            kept.append(&sat);
        else
            m_result.satellitesLeftOut[sat.id[0]].insert(sat.id);
    }
    if (kept.isEmpty() && !epoch.satellites.isEmpty()) {
        ++m_result.epochsLeftOut;
        return;
    }
    QByteArray line = epochLine211(epoch, int(kept.size()));
    // Twelve satellites go on a line. With 14, the first line has 32 + 12 * 3 = 68 characters, the
    // clock offset follows at index 68, and two satellites go on a second line behind 32 blanks.
    // With fewer than 12, the padding to 68 below puts the clock in the same place.
    for (int i = 0; i < kept.size(); ++i) {
        if (i > 0 && i % 12 == 0) {
            put(line);
            line = QByteArray(32, ' ');
        }
        line += kept[i]->id;
        if (i == 11 && !epoch.clock.isEmpty())
            line += clockField211(epoch.clock);
    }
    // No trimming: a satellite number written with a blank ("G3 ") must keep its width.
    if (kept.size() < 12 && !epoch.clock.isEmpty())
        line = line.leftJustified(68, ' ') + clockField211(epoch.clock);
    put(line);
    // The hot loop of a conversion: fields are copied into a line buffer as they are (value,
    // loss of lock, strength), blanks where there is none, five to a line.
    const int types = int(m_result.types2.size());
    char line80[5 * 16];
    for (const ObsSatellite *sat : kept) {
        if (types == 0) {
            // A type list emptied by a header event: readers still expect one line.
            put(QByteArray());
            continue;
        }
        const QList<int> &source = m_source[sat->id[0]];
        const QList<int> &scale = m_scale[sat->id[0]];
        const qsizetype have = sat->data.size();
        int used = 0;
        for (int j = 0; j < types; ++j) {
            const qsizetype from = qsizetype(source[j]) * 16;
            // Satellite data can end before the last column. With 40 characters, column 2 starts
            // at 32 and yields 8, and column 3 starts at 48, where -8 is clamped to 0; memset
            // fills the rest with blanks.
            const qsizetype n = source[j] < 0 ? 0 : qBound(qsizetype(0), have - from, qsizetype(16));
            if (n > 0)
                std::memcpy(line80 + used, sat->data.constData() + from, size_t(n));
            std::memset(line80 + used + n, ' ', size_t(16 - n));
            if (scale[j] != 1 && n >= 14)
                unscale(line80 + used, scale[j]);
            used += 16;
            // Seven types give lines of five and two. Trailing blanks are cut, but a line that
            // becomes empty is still written, since a reader finds the next satellite by counting
            // lines.
            if (j % 5 == 4 || j == types - 1) {
                while (used > 0 && line80[used - 1] == ' ')
                    --used;
                put(line80, used);
                used = 0;
            }
        }
    }
    ++m_result.epochs;
}

void ObsConverter::writeEvent(const ObsEpoch &epoch, ObsReader &reader)
{
    const bool typesChange = std::any_of(epoch.eventLines.cbegin(), epoch.eventLines.cend(), [](const QByteArray &l) {
        const QByteArray label = headerLabel(l);
        return label == "SYS / # / OBS TYPES" || label == "# / TYPES OF OBSERV";
    });
    // The plan must be renewed before the lines are converted, because typeRecords writes from it;
    // this relies on the reader's header holding the new types by then.
    if (typesChange)
        planTypes(reader.header());
    // Flags 3 and 4 are the events that carry header records; the lines of other events are passed
    // on as they are.
    QByteArrayList lines
        = (epoch.flag == 3 || epoch.flag == 4) ? convertHeaderRecords(epoch.eventLines, false) : epoch.eventLines;
    if (m_target == Target::Rinex302) {
        const QByteArray &first = epoch.raw.first();
        // Conversion can add or drop lines, so the count in the event line is taken from the
        // converted list.
        put(first.left(32).leftJustified(32, ' ') + number(lines.size(), 3) + first.mid(35));
    } else {
        put(epochLine211(epoch, int(lines.size())));
    }
    for (const QByteArray &l : lines)
        put(l);
}

ObsConversionResult ObsConverter::convert(ObsReader &reader, QIODevice *out)
{
    m_out = out;
    m_result = ObsConversionResult();
    m_anyTypeDropped = false;
    const ObsHeader &header = reader.readHeader();
    if (header.major() < 3)
        throw Error(QStringLiteral("%1 は RINEX %2 です。この変換は RINEX 3 と 4 の観測データが対象です。")
                        .arg(reader.lines().name())
                        .arg(header.version));
    m_result.marker = fieldTrimmed(header.line("MARKER NAME"), 0, 60);
    planTypes(header);
    // Tested before the first put, so a file with nothing to write leaves no output.
    const bool anything = m_target == Target::Rinex211
        ? !m_result.types2.isEmpty()
        : std::any_of(m_keptCodes.cbegin(), m_keptCodes.cend(), [](const QByteArrayList &c) { return !c.isEmpty(); });
    if (!anything)
        throw Error(QStringLiteral("%1 には RINEX %2 で書ける観測種別がありません。")
                        .arg(reader.lines().name(),
                            m_target == Target::Rinex211 ? QStringLiteral("2.11") : QStringLiteral("3.02")));
    for (auto it = header.types3.cbegin(); it != header.types3.cend(); ++it) {
        const bool held = m_target == Target::Rinex302 ? rinex302HoldsSystem(it.key()) : rinex2HoldsSystem(it.key());
        // Accessing the entry creates it with an empty set. That makes satellitesLeftOut
        // non-empty, by which convertHeaderRecords drops the satellite statistics, while the
        // number of satellites stays 0 until some are met.
        if (!held)
            m_result.satellitesLeftOut[it.key()];
    }

    const QByteArray &versionLine = header.lines.first();
    const char system = header.system;
    QByteArray systemText = field(versionLine, 40, 20);
    if (m_target == Target::Rinex211) {
        // The keys are the input's systems that 2.11 can hold. One system gives its own name and
        // several give mixed; QZSS alone is also written as mixed.
        const QList<char> systems = m_source.keys();
        const char one = systems.size() == 1 ? systems.first() : 'M';
        static const QMap<char, QByteArray> names = { { 'G', "G (GPS)" }, { 'R', "R (GLONASS)" },
            { 'E', "E (GALILEO)" }, { 'S', "S (GEO)" }, { 'M', "M (MIXED)" }, { 'J', "M (MIXED)" } };
        systemText = names.value(one);
    } else if (system == 'M' || system == ' ') {
        systemText = "M (MIXED)";
    }
    put(headerLine((m_target == Target::Rinex302 ? QByteArray("     3.02") : QByteArray("     2.11"))
            + QByteArray(11, ' ') + QByteArray("OBSERVATION DATA").leftJustified(20, ' ') + systemText,
        "RINEX VERSION / TYPE"));
    put(headerLine(QByteArray("Kijun").leftJustified(20, ' ') + QByteArray(20, ' ')
            + m_runTime.toUTC().toString(QStringLiteral("yyyyMMdd HHmmss")).toLatin1() + " UTC",
        "PGM / RUN BY / DATE"));
    // Satellites of left-out systems are only known once the data is read; the statistics
    // records are dropped already when a whole system is.
    for (const QByteArray &l : convertHeaderRecords(header.lines, true))
        put(l);

    ObsEpoch epoch;
    while (reader.next(&epoch)) {
        if (!m_result.first.isValid() && epoch.hasTime && !epoch.isEvent())
            m_result.first = epoch.time;
        if (epoch.isEvent())
            writeEvent(epoch, reader);
        else if (m_target == Target::Rinex302)
            writeEpoch302(epoch);
        else
            writeEpoch211(epoch);
    }
    // The last lines, too few to trigger a flush in put, are still in the buffer.
    flush();
    return m_result;
}

} // namespace Rinex
