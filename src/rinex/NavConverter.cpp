/*
 * Rewrites RINEX 3 and 4 navigation data as one 3.02 file or as one 2.11 file per satellite
 * system. Both conversions start with collect, which takes the header's corrections, then walks
 * the records, keeps usable ephemerides in memory and turns ION and STO records into the same
 * header data. The output header can be written only after that, as a record near the end of the
 * input may still add to it. Content the target cannot hold is counted in leftOut under a
 * describing key and does not stop the conversion.
 */
#include "rinex/NavConverter.h"

#include "rinex/NavReader.h"
#include "core/Error.h"

#include <QIODevice>
#include <QSet>

#include <cctype>
#include <cmath>

namespace Rinex {

namespace {

// This is 1356 whole weeks, so both week counts change on the same day.
constexpr int BdsOriginDays = 9492; // 2006-01-01 counted from 1980-01-06

struct Ion
{
    QList<double> values;
};

// Filled from the fixed columns of a TIME SYSTEM CORR line or from an STO record; t counts the
// seconds within `week`.
struct TimeCorrection
{
    double a0 = 0;
    double a1 = 0;
    qint64 t = 0;
    int week = 0;
};

// What the header records of the older versions can carry, gathered from a RINEX 3 header or
// from RINEX 4 ION and STO records.
struct HeaderInfo
{
    QMap<QByteArray, QList<double>> ion; // GPSA, GPSB, GAL, BDSA, BDSB, QZSA, QZSB
    QMap<QByteArray, TimeCorrection> corrections; // GPUT, GAUT, GPGA, GLUT, BDUT, QZUT, QZGP, SBUT, GLGP
    QByteArray leapSeconds; // the LEAP SECONDS line
    QByteArrayList comments; // COMMENT lines, old program lines and unknown records as comments
};

// An ephemeris that passed wellFormed, cut to the line count of its system, so the writers use its
// columns without testing them again.
struct Converted
{
    char system;
    QByteArrayList lines; // RINEX 3 layout
    EpochTime time;
};

// Takes the Fortran exponent letter as well: "1.5D-05" is read as 1.5E-05. A blank or unreadable
// field gives 0 with ok false.
double parseValue(const QByteArray &text, bool *ok)
{
    QByteArray t = text.trimmed();
    t.replace('D', 'E').replace('d', 'E');
    return t.toDouble(ok);
}

// Flattens up to four 19-column values per line into one list. An ION record starts at column 23,
// so its 80-column first line holds three values (23, 42, 61) and each further line, from column
// 4, holds four: eight coefficients need three lines.
QList<double> values(const QByteArrayList &lines, int firstLineFrom)
{
    QList<double> out;
    for (int i = 0; i < lines.size(); ++i) {
        const int from = i == 0 ? firstLineFrom : 4;
        for (int k = 0; k < 4; ++k) {
            const QByteArray f = field(lines[i], from + k * 19, 19);
            if (from + k * 19 >= lines[i].size())
                break;
            bool ok = false;
            const double v = parseValue(f, &ok);
            // An unreadable field keeps its place as 0, so the values after it do not move to a
            // wrong index.
            out.append(ok ? v : 0.0);
        }
    }
    return out;
}

// A value in E notation of `width` columns with `decimals` digits after the point, written
// without the C library so that the user's locale cannot change the decimal sign.
QByteArray exponential(double v, int width, int decimals)
{
    return QByteArray::number(v, 'E', decimals).rightJustified(width, ' ');
}

// Changes each E in the text, so only numeric text may go in; a satellite name such as "E05" would
// become "D05".
QByteArray dExp(QByteArray text) { return text.replace('E', 'D'); }

const QSet<QByteArray> &knownSto302()
{
    static const QSet<QByteArray> codes = { "GPUT", "GAUT", "GPGA", "GLUT", "BDUT", "QZUT", "QZGP", "SBUT", "GLGP" };
    return codes;
}

// Only the messages with a RINEX 3.02 layout pass, so newer ones such as CNAV are refused. An
// empty message name is accepted for Galileo and BeiDou alone.
bool ephemerisKnown302(char system, const QByteArray &message)
{
    switch (system) {
    case 'G':
    case 'J':
        return message == "LNAV";
    case 'E':
        return message == "INAV" || message == "FNAV" || message.isEmpty();
    case 'R':
        return message == "FDMA";
    case 'C':
        return message == "D1" || message == "D2" || message.isEmpty();
    case 'S':
        return message == "SBAS";
    default:
        return false;
    }
}

void readHeader3(const NavHeader &header, HeaderInfo *info)
{
    for (int i = 1; i < header.lines.size(); ++i) {
        const QByteArray &l = header.lines[i];
        const QByteArray label = headerLabel(l);
        if (label == "IONOSPHERIC CORR") {
            QList<double> v;
            // Four fields of 12 columns from column 5; a blank one, as the fourth may be for GAL,
            // counts as 0.
            for (int k = 0; k < 4; ++k) {
                bool ok = false;
                v.append(parseValue(field(l, 5 + k * 12, 12), &ok));
            }
            info->ion.insert(fieldTrimmed(l, 0, 4), v);
        } else if (label == "TIME SYSTEM CORR") {
            TimeCorrection c;
            bool ok = false;
            c.a0 = parseValue(field(l, 5, 17), &ok);
            c.a1 = parseValue(field(l, 22, 16), &ok);
            int t = 0;
            intField(l, 38, 7, &t, true);
            c.t = t;
            intField(l, 45, 5, &c.week, true);
            info->corrections.insert(fieldTrimmed(l, 0, 4), c);
        } else if (label == "LEAP SECONDS") {
            info->leapSeconds = l;
        } else if (label == "COMMENT") {
            info->comments.append(l);
        } else if (label == "PGM / RUN BY / DATE") {
            // The writers add their own program line, so the earlier one lives on as a comment.
            info->comments.append(headerLine(field(l, 0, 60), "COMMENT"));
        } else if (label == "DOI" || label == "LICENSE OF USE" || label == "STATION INFORMATION"
            || label == "MERGED FILE") {
            QByteArray text = label + ": " + field(l, 0, 60).trimmed();
            // The label starts after column 60, so longer text goes over several comments: 130
            // characters make lines of 60, 60 and 10.
            while (!text.isEmpty()) {
                info->comments.append(headerLine(text.left(60), "COMMENT"));
                text = text.mid(60);
            }
        }
    }
}

// Whether an ephemeris has the RINEX 3 layout the older versions need: the satellite at the
// start of its first line, a two-digit number, and `need` lines of which the others are
// value lines (four blanks first).
bool wellFormed(const NavRecord &r, int need)
{
    if (r.lines.size() < need || !r.lines.first().startsWith(r.satellite))
        return false;
    const QByteArray number = r.satellite.mid(1);
    if (number.size() != 2 || !std::isdigit(uchar(number[0])) || !std::isdigit(uchar(number[1])) || number == "00")
        return false;
    // to211 relies on the four blanks: it cuts one of them off for the systems written without a
    // letter.
    for (int i = 1; i < need; ++i) {
        if (!r.lines[i].startsWith("    ") || r.lines[i].trimmed().isEmpty())
            return false;
    }
    return true;
}

// Reads all records, keeps what RINEX 3.02 can express in its layout and gathers the header
// information of RINEX 4 ION and STO records.
QList<Converted> collect(NavReader &reader, HeaderInfo *info, NavConversionResult *result)
{
    const NavHeader &header = reader.readHeader();
    // Refused before any output is written.
    if (header.major() < 3)
        throw Error(QStringLiteral("%1 は RINEX %2 です。この変換は RINEX 3 と 4 の航法データが対象です。")
                        .arg(reader.lines().name())
                        .arg(header.version));
    readHeader3(header, info);
    QList<Converted> out;
    NavRecord r;
    while (reader.next(&r)) {
        // Gives keys such as "EPH G CNAV", under which equal records are counted together.
        const QByteArray key = r.kind + ' ' + QByteArray(1, r.system) + ' ' + r.message;
        if (r.kind == "EPH") {
            const int need = navLinesRinex3(r.system);
            if (!ephemerisKnown302(r.system, r.message)) {
                ++result->leftOut[key];
                continue;
            }
            if (!wellFormed(r, need)) {
                ++result->leftOut[key + " (形式の誤り)"];
                continue;
            }
            out.append(Converted { r.system, r.lines.mid(0, need), r.time });
            // The earliest time of the kept ephemerides, which need not be the first in the file;
            // the records themselves stay in input order.
            if (!result->first.isValid() || r.time < result->first)
                result->first = r.time;
        } else if (r.kind == "ION") {
            const QList<double> v = values(r.lines, 23);
            QByteArrayList names;
            if ((r.system == 'G' || r.system == 'J') && r.message == "LNAV")
                names = r.system == 'G' ? QByteArrayList { "GPSA", "GPSB" } : QByteArrayList { "QZSA", "QZSB" };
            else if (r.system == 'C' && r.message == "D1D2")
                names = { "BDSA", "BDSB" };
            else if (r.system == 'E' && r.message == "IFNV")
                names = { "GAL" };
            // Two names need 8 values, GAL alone needs 4 - 1 = 3.
            if (names.isEmpty() || v.size() < 4 * names.size() - (names.size() == 1 ? 1 : 0)) {
                ++result->leftOut[key];
                continue;
            }
            // The first set stays, and one from the header counts as the first; later ones are
            // only counted.
            if (info->ion.contains(names.first())) {
                ++result->leftOut[key + " (2件目以降)"];
                continue;
            }
            for (int n = 0; n < names.size(); ++n) {
                QList<double> four = v.mid(n * 4, 4);
                // ionLine writes as many columns as the list has values, so a set of three is
                // filled up to four. For GAL the fourth is not a coefficient and is cleared in
                // either case.
                while (four.size() < 4)
                    four.append(0.0);
                if (names[n] == "GAL")
                    four[3] = 0.0;
                info->ion.insert(names[n], four);
            }
        } else if (r.kind == "STO") {
            QByteArray code = fieldTrimmed(r.lines.first(), 24, 4);
            // RINEX 3.02 knows the offset between GPS and Galileo only under the name GPGA.
            if (code == "GAGP")
                code = "GPGA";
            const QList<double> v = r.lines.size() > 1 ? values(r.lines.mid(1), 4) : QList<double>();
            if (!knownSto302().contains(code) || v.size() < 3) {
                ++result->leftOut[key + ' ' + code];
                continue;
            }
            if (info->corrections.contains(code)) {
                ++result->leftOut[key + ' ' + code + " (2件目以降)"];
                continue;
            }
            TimeCorrection c;
            // v[0] is the transmission time in an STO record, so the offset and drift begin at
            // index 1; this is why at least three values are asked for above.
            c.a0 = v[1];
            c.a1 = v[2];
            // BDUT counts weeks from the BeiDou origin, the others from the GPS one: GPS week 2296
            // is BeiDou week 2296 - 1356 = 940.
            r.time.weekAndSeconds(code == "BDUT" ? BdsOriginDays : 0, &c.week, &c.t);
            info->corrections.insert(code, c);
        } else {
            ++result->leftOut[key];
        }
    }
    return out;
}

// In RINEX 2 form the name is not written and only the label tells the two sets apart, so `name`
// must be GPSA or GPSB there; another name would be labelled ION BETA.
QByteArray ionLine(const QByteArray &name, const QList<double> &v, bool rinex2)
{
    QByteArray content = rinex2 ? QByteArray("  ") : name.leftJustified(4, ' ') + ' ';
    for (double x : v)
        content += dExp(exponential(x, 12, 4));
    if (rinex2)
        return headerLine(content, name == "GPSA" ? "ION ALPHA" : "ION BETA");
    return headerLine(content, "IONOSPHERIC CORR");
}

void write(QIODevice *out, const QByteArray &text)
{
    if (out->write(text) != text.size())
        throw Error(QStringLiteral("書き込みに失敗しました: %1").arg(out->errorString()));
}

QByteArray twoDigits(int v) { return QByteArray::number(v).rightJustified(2, '0'); }

} // namespace

qint64 NavConversionResult::leftOutCount() const
{
    qint64 n = 0;
    for (qint64 c : leftOut)
        n += c;
    return n;
}

NavConverter::NavConverter(QDateTime runTime)
    : m_runTime(std::move(runTime))
{
}

// A null letter means that 2.11 has no file for the system, and to211 leaves its records out. A
// system added here also needs its own case in the header switch of to211, whose default writes
// QZSS.
QChar NavConverter::rinex2Letter(char system)
{
    switch (system) {
    case 'G':
        return QLatin1Char('n');
    case 'R':
        return QLatin1Char('g');
    case 'E':
        return QLatin1Char('l');
    case 'J':
        return QLatin1Char('q');
    case 'S':
        return QLatin1Char('h');
    default:
        return QChar();
    }
}

NavConversionResult NavConverter::to302(NavReader &reader, QIODevice *out)
{
    NavConversionResult result;
    HeaderInfo info;
    const QList<Converted> records = collect(reader, &info, &result);
    // The time is turned into UTC first, as the text ends in "UTC". The 20 blanks are the empty
    // RUN BY field.
    const QByteArray pgm = headerLine(QByteArray("Kijun").leftJustified(20, ' ') + QByteArray(20, ' ')
            + m_runTime.toUTC().toString(QStringLiteral("yyyyMMdd HHmmss")).toLatin1() + " UTC",
        "PGM / RUN BY / DATE");
    QByteArray text = headerLine("     3.02           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE") + '\n';
    text += pgm + '\n';
    for (const QByteArray &c : info.comments)
        text += c + '\n';
    // Serves as the order of the lines and as the filter: a set from the input header under
    // another name is counted as left out below.
    const QByteArrayList ionNames = { "GAL", "GPSA", "GPSB", "QZSA", "QZSB", "BDSA", "BDSB" };
    for (const QByteArray &name : ionNames) {
        if (info.ion.contains(name))
            text += ionLine(name, info.ion.value(name), false) + '\n';
    }
    for (auto it = info.ion.cbegin(); it != info.ion.cend(); ++it) {
        if (!ionNames.contains(it.key()))
            ++result.leftOut["IONOSPHERIC CORR " + it.key()];
    }
    for (auto it = info.corrections.cbegin(); it != info.corrections.cend(); ++it) {
        if (!knownSto302().contains(it.key())) {
            ++result.leftOut["TIME SYSTEM CORR " + it.key()];
            continue;
        }
        const TimeCorrection &c = it.value();
        // The widths 4 + 1, 17, 16, 7 and 5 put the fields at columns 5, 22, 38 and 45, where
        // readHeader3 reads them. With a minus sign, 10 and 9 decimals fill 17 and 16 columns
        // exactly.
        text += headerLine(it.key() + ' ' + dExp(exponential(c.a0, 17, 10)) + dExp(exponential(c.a1, 16, 9))
                        + number(c.t, 7) + number(c.week, 5),
                    "TIME SYSTEM CORR")
            + '\n';
    }
    if (!info.leapSeconds.isEmpty())
        text += info.leapSeconds + '\n';
    text += headerLine(QByteArray(), "END OF HEADER") + '\n';
    for (const Converted &r : records) {
        for (const QByteArray &l : r.lines)
            text += l + '\n';
        ++result.written[r.system];
        // Written out in pieces of about 256 KiB; the write after the loop takes the rest, and for
        // small input the header too.
        if (text.size() > (256 << 10)) {
            write(out, text);
            text.clear();
        }
    }
    write(out, text);
    return result;
}

// Builds the record text of each system first, then writes a file for each system that has
// records. outFor is called once per such system, in the order of the system letters, and gets the
// earliest time over all kept ephemerides, not that of the system. The devices are neither closed
// nor deleted here.
NavConversionResult NavConverter::to211(
    NavReader &reader, const std::function<QIODevice *(char, const EpochTime &)> &outFor)
{
    NavConversionResult result;
    HeaderInfo info;
    const QList<Converted> records = collect(reader, &info, &result);
    const QByteArray pgm = headerLine(QByteArray("Kijun").leftJustified(20, ' ') + QByteArray(20, ' ')
            + m_runTime.toUTC().toString(QStringLiteral("yyyyMMdd HHmmss")).toLatin1() + " UTC",
        "PGM / RUN BY / DATE");
    QMap<char, QByteArray> bodies;
    for (const Converted &r : records) {
        if (rinex2Letter(r.system).isNull()) {
            ++result.leftOut["EPH " + QByteArray(1, r.system)];
            continue;
        }
        // operator[] creates the entry, and each entry becomes a file, so this must come after the
        // test above.
        QByteArray &body = bodies[r.system];
        const EpochTime &t = r.time;
        const QByteArray epoch = twoDigits(t.year % 100) + ' ' + number(t.month, 2) + ' ' + number(t.day, 2) + ' '
            + number(t.hour, 2) + ' ' + number(t.minute, 2) + t.secondsText(5, 1);
        const QByteArray &first = r.lines.first();
        QByteArray valuesText = field(first, 23, 57);
        if (r.system == 'R') {
            // RINEX 3 counts the message frame time in seconds of the UTC week, RINEX 2 of the day.
            bool ok = false;
            // The third value of the line, after two of 19 columns. A time of 176400 s, two days
            // and one hour into the week, becomes 3600 s; an unreadable one is left as it was.
            const double tk = parseValue(field(first, 23 + 38, 19), &ok);
            if (ok)
                valuesText = valuesText.left(38) + exponential(std::fmod(tk, 86400.0), 19, 12);
        }
        // Galileo and QZSS keep their letter, which moves the whole record one column to the
        // right. Their values start at column 23 and their other lines keep four blanks; the rest
        // start at column 22 with three blanks.
        const bool satelliteId = r.system == 'E' || r.system == 'J';
        if (satelliteId) {
            // The satellite name stays outside dExp, which would change the E of Galileo.
            body += r.lines.first().left(3) + ' ' + epoch + dExp(valuesText) + '\n';
        } else {
            // RINEX 2 writes the number alone; for SBAS that is the PRN less 100, as "S20" is.
            body += number(r.lines.first().mid(1, 2).toInt(), 2) + ' ' + epoch + dExp(valuesText) + '\n';
        }
        for (int i = 1; i < r.lines.size(); ++i)
            body += dExp(satelliteId ? r.lines[i] : r.lines[i].mid(1)) + '\n';
        ++result.written[r.system];
    }
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
        const char sys = it.key();
        QByteArray type;
        switch (sys) {
        case 'G':
            type = "N: GPS NAV DATA";
            break;
        case 'R':
            type = "G: GLONASS NAV DATA";
            break;
        case 'S':
            type = "H: GEO NAV MSG DATA";
            break;
        case 'E':
            type = QByteArray("N: GNSS NAV DATA").leftJustified(20, ' ') + "E: GALILEO";
            break;
        // Only QZSS gets here, since systems without a RINEX 2 letter have no body.
        default:
            type = QByteArray("N: GNSS NAV DATA").leftJustified(20, ' ') + "J: QZSS";
            break;
        }
        QByteArray text = headerLine("     2.11           " + type, "RINEX VERSION / TYPE") + '\n' + pgm + '\n';
        for (const QByteArray &c : info.comments)
            text += c + '\n';
        // The GPS file alone carries the ionosphere and UTC lines; for the other systems these are
        // counted as left out at the end.
        if (sys == 'G') {
            if (info.ion.contains("GPSA"))
                text += ionLine("GPSA", info.ion.value("GPSA"), true) + '\n';
            if (info.ion.contains("GPSB"))
                text += ionLine("GPSB", info.ion.value("GPSB"), true) + '\n';
            if (info.corrections.contains("GPUT")) {
                const TimeCorrection &c = info.corrections.value("GPUT");
                // 3 + 19 + 19 + 9 + 9 = 59 columns, which fits before the label.
                text += headerLine("   " + dExp(exponential(c.a0, 19, 12)) + dExp(exponential(c.a1, 19, 12))
                                + number(c.t, 9) + number(c.week, 9),
                            "DELTA-UTC: A0,A1,T,W")
                    + '\n';
            }
        }
        // Only the first six columns, the number of leap seconds, are taken over; the further
        // fields of RINEX 3 are dropped.
        if (!info.leapSeconds.isEmpty())
            text += headerLine(field(info.leapSeconds, 0, 6), "LEAP SECONDS") + '\n';
        text += headerLine(QByteArray(), "END OF HEADER") + '\n';
        QIODevice *out = outFor(sys, result.first);
        write(out, text);
        write(out, it.value());
    }
    // What the 2.11 headers have no place for.
    for (auto it = info.ion.cbegin(); it != info.ion.cend(); ++it) {
        // Without GPS records no GPS file was written, so GPSA and GPSB count as left out as well.
        if (!((it.key() == "GPSA" || it.key() == "GPSB") && bodies.contains('G')))
            ++result.leftOut["ION " + it.key()];
    }
    for (auto it = info.corrections.cbegin(); it != info.corrections.cend(); ++it) {
        if (!(it.key() == "GPUT" && bodies.contains('G')))
            ++result.leftOut["STO " + it.key()];
    }
    return result;
}

} // namespace Rinex
