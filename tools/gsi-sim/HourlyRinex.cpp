/*
 * Makes one hour of 30-second observations or of navigation records for a station, and splits an
 * observation file into hours. Observations combine an embedded header with a simple orbit model
 * whose variations come from hashes, so the same station, date and hour give the same text; the
 * compact form is that text encoded. Navigation takes the embedded day's records for the hour and
 * moves their times to the wanted date. Both embedded files are parsed on first use and then
 * shared unchanged. The splitter works on its input alone and returns an empty list if a record
 * cannot be read.
 */
#include "HourlyRinex.h"

#include "CompactRinexEncoder.h"
#include "RinexHours.h"
#include "StationTable.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMap>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

using namespace GsiSim;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double LightSpeed = 299792458.0;
constexpr int Interval = 30;
// 120 epochs, from second 0 to second 3570. The interval must divide 3600 evenly for the header's
// last time to be right.
constexpr int EpochsPerHour = 3600 / Interval;
constexpr qint64 SecondsPerWeek = 604800;

// The day the navigation records of the embedded real file were broadcast.
const QDate NavigationSourceDay(2023, 3, 12);

QByteArray printed(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf() returns the length it wanted, not what it wrote, so a longer text is cut at 255
    // bytes, and an error (negative) gives an empty array.
    return QByteArray(text, std::clamp(n, 0, int(sizeof text) - 1));
}

QByteArray readResource(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray inflate(const QByteArray &gz)
{
    z_stream zs {};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    zs.avail_in = uInt(gz.size());
    int ret = Z_OK;
    while (ret == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk.data());
        zs.avail_out = uInt(chunk.size());
        // The leading :: is needed because this function hides zlib's function of the same name.
        ret = ::inflate(&zs, Z_NO_FLUSH);
        out.append(chunk.constData(), chunk.size() - qsizetype(zs.avail_out));
    }
    inflateEnd(&zs);
    // Cut-off or damaged input ends the loop with another code and gives nothing, rather than a
    // part of the text.
    return ret == Z_STREAM_END ? out : QByteArray();
}

QByteArray headerLabel(const QByteArray &line) { return line.size() > 60 ? line.mid(60).trimmed() : QByteArray(); }

QByteArray headerLine(const QByteArray &content, const char *label)
{
    // Longer content is cut to 60 columns, so the label keeps its place and headerLabel() can find
    // it again.
    return content.leftJustified(60, ' ', true) + QByteArray(label);
}

QByteArray timeOfObs(const QDateTime &t, const char *label, const QByteArray &system = "GPS")
{
    const QDate d = t.date();
    const QTime c = t.time();
    // Five numbers of 6 columns, one of 13 and five blanks make 48, so the time system starts at
    // column 48, where splitIntoHours() reads it.
    return headerLine(printed("%6d%6d%6d%6d%6d%13.7f     ", d.year(), d.month(), d.day(), c.hour(), c.minute(),
                          c.second() + c.msec() / 1000.0)
            + system,
        label);
}

// RINEX fixed notation of value / 1000 in 14 columns, no zero before the point.
void appendF143(QByteArray &out, qint64 thousandths)
{
    char text[32];
    char *p = text;
    const bool negative = thousandths < 0;
    const qint64 a = negative ? -thousandths : thousandths;
    if (negative)
        *p++ = '-';
    // Whole digits are written only when there are some: -250 becomes "-.250" and 1234 becomes
    // "1.234", each then padded on the left to 14 columns.
    if (a >= 1000)
        p = std::to_chars(p, text + sizeof text, a / 1000).ptr;
    const int fraction = int(a % 1000);
    *p++ = '.';
    *p++ = char('0' + fraction / 100);
    *p++ = char('0' + fraction / 10 % 10);
    *p++ = char('0' + fraction % 10);
    const int n = int(p - text);
    // A text wider than 14 columns gets no padding and is not cut.
    out.append(qMax(0, 14 - n), ' ');
    out.append(text, n);
}

// --- The observation model -------------------------------------------------------------

struct ObservationModel
{
    QList<QByteArray> header; // the real hour's header lines
    QMap<char, QList<QByteArray>> types; // observation codes per system
    QList<QByteArray> satellites; // every satellite the real hour saw, sorted
    QHash<QByteArray, int> glonassChannels; // frequency channel per GLONASS slot
};

// Parsed once, on the first call; later calls return the same object, so the reference stays
// valid.
const ObservationModel &observationModel()
{
    static const ObservationModel model = [] {
        ObservationModel m;
        QList<QByteArray> lines = readResource(QStringLiteral(":/gsi-sim/hourly/hourly_obs_header.rnx")).split('\n');
        char system = 0;
        for (const QByteArray &line : std::as_const(lines)) {
            if (line.isEmpty())
                continue;
            m.header << line;
            const QByteArray label = headerLabel(line);
            if (label == "SYS / # / OBS TYPES") {
                // A continuation line has a blank here and adds its codes to the system of the
                // line before.
                if (line.at(0) != ' ')
                    system = line.at(0);
                // Column 7 is where the codes begin, after the system letter and the count. Their
                // order here becomes the order of the values on each satellite line.
                for (const QByteArray &code : line.left(60).mid(7).simplified().split(' ')) {
                    if (code.size() == 3)
                        m.types[system] << code;
                }
            } else if (label == "PRN / # OF OBS" && line.mid(3, 3).trimmed().size() == 3) {
                m.satellites << line.mid(3, 3);
            } else if (label == "GLONASS SLOT / FRQ #") {
                // Eight entries of seven columns each: the slot first, then its channel four
                // columns later.
                for (int i = 4; i + 6 <= 60; i += 7) {
                    const QByteArray slot = line.mid(i, 3);
                    if (slot.startsWith('R'))
                        m.glonassChannels.insert(slot, line.mid(i + 4, 2).trimmed().toInt());
                }
            }
        }
        // Sets the order of the satellites within each epoch.
        std::sort(m.satellites.begin(), m.satellites.end());
        return m;
    }();
    return model;
}

// Carrier frequency of an observation code's band.
double frequency(char system, char band, int glonassChannel)
{
    switch (system) {
    case 'R':
        // GLONASS satellites share these bands by frequency channel: channel -7 in band 1 gives
        // 1598.0625 MHz.
        if (band == '1')
            return 1602.0e6 + glonassChannel * 0.5625e6;
        if (band == '2')
            return 1246.0e6 + glonassChannel * 0.4375e6;
        return 1202.025e6;
    case 'C':
        // BeiDou needs its own list, since the same digit can mean another frequency: band 2 is
        // 1561.098 MHz here but 1227.60 MHz for GPS.
        switch (band) {
        case '2':
            return 1561.098e6;
        case '5':
            return 1176.45e6;
        case '6':
            return 1268.52e6;
        case '7':
            return 1207.14e6;
        case '8':
            return 1191.795e6;
        default:
            return 1575.42e6;
        }
    default:
        switch (band) {
        case '2':
            return 1227.60e6;
        case '5':
            return 1176.45e6;
        case '6':
            return 1278.75e6;
        case '7':
            return 1207.14e6;
        case '8':
            return 1191.795e6;
        default:
            return 1575.42e6;
        }
    }
}

// A satellite's path reduced to a sine wave. The defaults are those of a GPS satellite, and
// trackOf() overrides them for other systems.
struct SatelliteTrack
{
    double period = 43082.05; // seconds; 0 for a geostationary satellite
    double phase = 0;
    double nearest = 20.2e6; // metres at the zenith and at the horizon
    double farthest = 25.8e6;
};

SatelliteTrack trackOf(const QByteArray &id, quint32 seed)
{
    SatelliteTrack t;
    // The seed picks one of 100000 starting points on the circle; a remainder of 25000 gives a
    // quarter turn.
    t.phase = 2 * Pi * (seed % 100000) / 100000.0;
    const int number = id.mid(1).toInt();
    switch (id.at(0)) {
    case 'R':
        t.period = 40544;
        t.nearest = 19.1e6;
        t.farthest = 24.6e6;
        break;
    case 'E':
        t.period = 50680;
        t.nearest = 23.2e6;
        t.farthest = 28.9e6;
        break;
    case 'J':
        t.period = 86164;
        t.nearest = 32.0e6;
        t.farthest = 39.5e6;
        break;
    case 'S':
        // A period of 0 tells the epoch loop to use a fixed height instead of dividing by it.
        t.period = 0;
        t.nearest = 36.5e6;
        t.farthest = 38.6e6;
        break;
    case 'C':
        // BeiDou mixes orbits, told apart by number: C03 and C60 stand still, C39 takes a sidereal
        // day, and C25 falls through to the 46400-second orbit.
        if (number <= 5 || number >= 59) {
            t.period = 0;
            t.nearest = 36.0e6;
            t.farthest = 38.0e6;
        } else if (number <= 18 || (number >= 38 && number <= 40)) {
            t.period = 86164;
            t.nearest = 35.8e6;
            t.farthest = 40.0e6;
        } else {
            t.period = 46400;
            t.nearest = 21.5e6;
            t.farthest = 27.0e6;
        }
        break;
    default:
        break;
    }
    return t;
}

// FNV-1a: unlike qHash, the same in every process, so the data are the same every run.
quint32 stableHash(const QByteArray &bytes)
{
    quint32 h = 2166136261u;
    for (const char c : bytes) {
        h ^= uchar(c);
        h *= 16777619u;
    }
    return h;
}

quint32 stationSeed(const QString &stationId)
{
    // The first four characters select the station. If the table has none, the whole identifier is
    // hashed, so unknown stations still differ and stay repeatable.
    if (const Station *s = StationTable::instance().find(stationId.left(4)))
        return s->seed;
    return mixHash(stableHash(stationId.toUtf8()));
}

// Seconds of GPS time since 1980-01-06 at the start of the hour.
qint64 gpsSeconds(const QDate &date, int hour)
{
    // No leap seconds are added, as date and hour are taken to be GPS time already. 1980-01-07 at
    // hour 1 gives 90000.
    return (date.toJulianDay() - QDate(1980, 1, 6).toJulianDay()) * 86400 + qint64(hour) * 3600;
}

// A small deterministic jitter in [-1, 1).
double jitter(quint32 a, quint32 b, quint32 c) { return (mixHash(a, b, c) % 20000) / 10000.0 - 1.0; }

// Copies the embedded header and replaces the lines tied to station and time. The observation code
// lines pass through unchanged, because the data lines follow the same code order.
QByteArray observationHeader(const QString &stationId, const QDate &date, int hour)
{
    const ObservationModel &model = observationModel();
    const QDateTime first(date, QTime(hour, 0), Qt::UTC);
    // The file claims to be made five minutes after its hour ends.
    const QDateTime created = first.addSecs(3600 + 300);
    const QByteArray id = stationId.toLatin1();
    const Station *station = StationTable::instance().find(stationId.left(4));
    QByteArray out;
    bool programWritten = false;
    for (const QByteArray &line : model.header) {
        const QByteArray label = headerLabel(line);
        QByteArray l = line;
        if (label == "RINEX VERSION / TYPE") {
            // Replaces just the nine version columns; file type and system stay.
            l.replace(0, 9, "     4.01");
        } else if (label == "PGM / RUN BY / DATE") {
            // Further program lines in the embedded header are dropped, so the output has one.
            if (programWritten)
                continue;
            programWritten = true;
            l = headerLine(QByteArray("GSI-SIM").leftJustified(20) + QByteArray("GSI").leftJustified(20)
                    + created.toString(QStringLiteral("yyyyMMdd HHmmss")).toLatin1() + " UTC",
                "PGM / RUN BY / DATE");
        } else if (label == "MARKER NAME") {
            l = headerLine(id, "MARKER NAME");
        } else if (label == "MARKER NUMBER") {
            l = headerLine(id, "MARKER NUMBER");
        } else if (label == "OBSERVER / AGENCY") {
            l = headerLine(QByteArray("GSI").leftJustified(20) + "GSI", "OBSERVER / AGENCY");
        } else if (label == "APPROX POSITION XYZ" && station) {
            // A station missing from the table skips this branch and keeps the embedded position.
            l = headerLine(
                printed("%14.4f%14.4f%14.4f", station->ecefX, station->ecefY, station->ecefZ), "APPROX POSITION XYZ");
        } else if (label == "TIME OF FIRST OBS") {
            l = timeOfObs(first, "TIME OF FIRST OBS");
        } else if (label == "TIME OF LAST OBS") {
            // The last epoch, not the end of the hour: hour 5 ends at 05:59:30.
            l = timeOfObs(first.addSecs(3600 - Interval), "TIME OF LAST OBS");
        } else if (label == "# OF SATELLITES" || label == "PRN / # OF OBS"
            || (label == "COMMENT" && line.startsWith("GFZRNX"))) {
            continue; // counts of the real hour, not of this one
        }
        out += l;
        out += '\n';
    }
    return out;
}

// --- Navigation records ----------------------------------------------------------------

struct NavRecord
{
    QByteArray satellite;
    int secondOfDay = 0; // of the clock epoch on the source day
    QList<QByteArray> lines; // "> EPH" line first
};

// Keeps the records in file order, which simulatedHourlyNavigation() relies on to find a
// satellite's latest one.
const QList<NavRecord> &navigationRecords()
{
    static const QList<NavRecord> records = [] {
        QList<NavRecord> list;
        const QByteArray text = inflate(readResource(QStringLiteral(":/gsi-sim/hourly/hourly_nav_records.rnx.gz")));
        const QList<QByteArray> lines = text.split('\n');
        bool inHeader = true;
        for (const QByteArray &line : lines) {
            if (inHeader) {
                inHeader = headerLabel(line) != "END OF HEADER";
                continue;
            }
            if (line.startsWith("> ")) {
                list.append(NavRecord { line.mid(6, 3), 0, { line } });
                continue;
            }
            if (list.isEmpty() || line.isEmpty())
                continue;
            NavRecord &r = list.last();
            // True just for the line after the "> " heading, which holds the clock epoch. "G01
            // 2023 03 12 02 00 00" gives 7200.
            if (r.lines.size() == 1 && line.size() >= 23) {
                r.secondOfDay = line.mid(15, 2).toInt() * 3600 + line.mid(18, 2).toInt() * 60 + line.mid(21, 2).toInt();
            }
            r.lines << line;
        }
        return list;
    }();
    return records;
}

// Field `index` (19 columns each) of a navigation line: after the 23-column clock epoch on
// the first line, after four blanks on the others.
qsizetype fieldStart(bool firstLine, int index) { return (firstLine ? 23 : 4) + 19 * qsizetype(index); }

double navField(const QByteArray &line, qsizetype start)
{
    QByteArray f = line.mid(start, 19).trimmed();
    f.replace('D', 'E').replace('d', 'e');
    return f.toDouble();
}

void setNavField(QByteArray &line, qsizetype start, double value)
{
    // The new text is as wide as the old, so the fields after it do not move.
    line.replace(start, 19, printed("%19.12e", value));
}

// Moves a time given as week and second of week by whole days.
void shiftWeekTime(double &week, double &second, qint64 days)
{
    // Counting in plain seconds carries over the week's end: week 2253, second 600000, plus one
    // day gives week 2254, second 81600. The fraction is kept aside and added back.
    const qint64 total = qint64(std::llround(week)) * SecondsPerWeek + qint64(std::floor(second)) + days * 86400;
    const double fraction = second - std::floor(second);
    week = double(total / SecondsPerWeek);
    second = double(total % SecondsPerWeek) + fraction;
}

// The record moved to another day: clock epoch, and every time the record counts in weeks
// and seconds of the week, so that a receiver of that day accepts it.
NavRecord redated(const NavRecord &record, const QDate &date)
{
    // Works on a copy, since the cached records serve later calls too. The record needs at least
    // its heading and clock line.
    NavRecord r = record;
    const qint64 days = NavigationSourceDay.daysTo(date);
    QByteArray &first = r.lines[1];
    // The ten date columns change; the time of day after them stays.
    first.replace(4, 10, date.toString(QStringLiteral("yyyy MM dd")).toLatin1());
    const char system = r.satellite.at(0);
    if (system == 'R') {
        // The GLONASS record gives its frame time without a week number, so the count starts from
        // week 0 and the resulting week is dropped.
        double frame = navField(first, fieldStart(true, 2));
        double week = 0;
        shiftWeekTime(week, frame, days);
        setNavField(first, fieldStart(true, 2), frame);
    } else if (r.lines.size() >= 9) {
        QByteArray &toeLine = r.lines[4];
        QByteArray &weekLine = r.lines[6];
        QByteArray &sendLine = r.lines[8];
        double week = navField(weekLine, fieldStart(false, 2));
        double toe = navField(toeLine, fieldStart(false, 0));
        double sent = navField(sendLine, fieldStart(false, 0));
        // Each shift alters the week it is given, so the sending time needs a copy of its own. The
        // week written back is that of the reference time.
        double sentWeek = week;
        shiftWeekTime(week, toe, days);
        shiftWeekTime(sentWeek, sent, days);
        setNavField(toeLine, fieldStart(false, 0), toe);
        setNavField(weekLine, fieldStart(false, 2), week);
        setNavField(sendLine, fieldStart(false, 0), sent);
    }
    return r;
}

// --- Splitting -------------------------------------------------------------------------

struct EpochTime
{
    QDateTime time;
    bool valid = false;
};

EpochTime epochTime(const QByteArray &line, bool v2)
{
    EpochTime e;
    bool ok[6] = {};
    int year = v2 ? line.mid(1, 2).trimmed().toInt(&ok[0]) : line.mid(2, 4).trimmed().toInt(&ok[0]);
    // Two-digit years turn at 80: 79 means 2079 and 80 means 1980.
    if (v2)
        year += year < 80 ? 2000 : 1900;
    // The four-digit year and the ">" mark push the later fields three columns to the right.
    const int o = v2 ? 0 : 3;
    const int month = line.mid(4 + o, 2).trimmed().toInt(&ok[1]);
    const int day = line.mid(7 + o, 2).trimmed().toInt(&ok[2]);
    const int hour = line.mid(10 + o, 2).trimmed().toInt(&ok[3]);
    const int minute = line.mid(13 + o, 2).trimmed().toInt(&ok[4]);
    const double second = line.mid(15 + o, 11).trimmed().toDouble(&ok[5]);
    if (std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) {
        // Seconds are added afterwards, so that 59.9999999 rounds to 60.000 and runs into the next
        // minute; QTime would refuse 60 as a second.
        e.time = QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC)
                     .addMSecs(qint64(std::llround(second * 1000)));
        e.valid = e.time.isValid();
    }
    return e;
}

} // namespace

QByteArray simulatedHourlyCompactRinex(const QString &stationId, const QDate &date, int hour)
{
    if (!date.isValid() || hour < 0 || hour > 23)
        return {};
    const QDateTime created = QDateTime(date, QTime(hour, 0), Qt::UTC).addSecs(3600 + 300);
    CompactRinexEncoder::Stamp stamp;
    stamp.program = "GSI-SIM";
    // The C locale keeps the month name English on any machine. Hour 0 of 2023-03-12 gives
    // "12-Mar-23 01:05".
    stamp.date = QLocale::c().toString(created, QStringLiteral("dd-MMM-yy HH:mm")).toLatin1();
    return CompactRinexEncoder::encode(simulatedHourlyObservation(stationId, date, hour), stamp);
}

QByteArray simulatedHourlyNavigation(const QString &stationId, const QDate &date, int hour)
{
    Q_UNUSED(stationId); // every station receives the same broadcast
    if (!date.isValid() || hour < 0 || hour > 23)
        return {};
    const QDateTime created = QDateTime(date, QTime(hour, 0), Qt::UTC).addSecs(3600 + 300);
    QByteArray out = headerLine("     4.01           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE") + '\n'
        + headerLine(QByteArray("GSI-SIM").leftJustified(20) + QByteArray("GSI").leftJustified(20)
                + created.toString(QStringLiteral("yyyyMMdd HHmmss")).toLatin1() + " UTC",
            "PGM / RUN BY / DATE")
        + '\n' + headerLine("    18", "LEAP SECONDS") + '\n' + headerLine("", "END OF HEADER") + '\n';

    // Each satellite's records of the hour, or else its latest before it, as a receiver
    // that had been on would still hold it.
    const QList<NavRecord> &records = navigationRecords();
    // The hour includes its start but not its end, so a record exactly on the boundary belongs to
    // one hour.
    const int from = hour * 3600;
    const int to = from + 3600;
    QHash<QByteArray, qsizetype> latestBefore;
    QHash<QByteArray, bool> hasInHour;
    // The first pass finds which satellites have a record in the hour, and where the last one
    // before it stands. The choice needs both facts about the whole list, hence a second pass to
    // write.
    for (qsizetype i = 0; i < records.size(); ++i) {
        const NavRecord &r = records.at(i);
        if (r.secondOfDay >= from && r.secondOfDay < to)
            hasInHour[r.satellite] = true;
        else if (r.secondOfDay < from)
            latestBefore[r.satellite] = i;
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        const NavRecord &r = records.at(i);
        const bool inHour = r.secondOfDay >= from && r.secondOfDay < to;
        // For hour 5 (18000 to 21600), a satellite with records at 7200 and 14400 alone gets the
        // one from 14400. The default of -1 matches no index.
        const bool fallback = !hasInHour.value(r.satellite) && latestBefore.value(r.satellite, -1) == i;
        if (!inHour && !fallback)
            continue;
        for (const QByteArray &line : redated(r, date).lines) {
            out += line;
            out += '\n';
        }
    }
    return out;
}

namespace GsiSim {

// Prepares each satellite's fixed properties first, then works through 120 epochs, computing one
// range per satellite and deriving its observations from that. Signals of a satellite therefore
// agree with each other apart from bias, ambiguity and noise.
QByteArray simulatedHourlyObservation(const QString &stationId, const QDate &date, int hour)
{
    if (!date.isValid() || hour < 0 || hour > 23)
        return {};
    const ObservationModel &model = observationModel();
    const quint32 seed = stationSeed(stationId);
    QByteArray out = observationHeader(stationId, date, hour);
    // Room for 40 satellites of 170 bytes per epoch, 816000 bytes in all. It just saves
    // reallocations and is no limit.
    out.reserve(out.size() + EpochsPerHour * 40 * 170);

    // The lists run in parallel, one entry per observation code, and must be filled together.
    struct Sat
    {
        QByteArray id;
        SatelliteTrack track;
        quint32 seed;
        QList<QByteArray> codes;
        std::vector<double> wavelengths;
        std::vector<bool> tracked;
        std::vector<double> ambiguity;
        std::vector<double> bias;
    };
    std::vector<Sat> sats;
    for (const QByteArray &id : model.satellites) {
        Sat s;
        s.id = id;
        // Mixes station and satellite, so two stations see the same satellite differently, yet
        // alike in every run.
        s.seed = mixHash(seed, stableHash(id));
        s.track = trackOf(id, s.seed);
        s.codes = model.types.value(id.at(0));
        const int channel = model.glonassChannels.value(id, 0);
        // The first code is kept whatever the hash says, so a satellite line has at least one
        // value. The constants 7, 11 and 13 give each property a draw of its own.
        for (qsizetype j = 0; j < s.codes.size(); ++j) {
            const QByteArray &code = s.codes.at(j);
            s.wavelengths.push_back(LightSpeed / frequency(id.at(0), code.at(1), channel));
            // Some signals a satellite does not send or the receiver does not track.
            s.tracked.push_back(j == 0 || mixHash(s.seed, quint32(j), 7) % 100 < 88);
            // A whole number of cycles that does not depend on time, so the carrier phase has no
            // jumps between epochs or hours.
            s.ambiguity.push_back(double(int(mixHash(s.seed, quint32(j), 11) % 2000000) - 1000000));
            s.bias.push_back(3.0 * jitter(s.seed, quint32(j), 13));
        }
        sats.push_back(std::move(s));
    }

    const qint64 start = gpsSeconds(date, hour);
    const QDateTime hourStart(date, QTime(hour, 0), Qt::UTC);
    std::vector<const Sat *> visible;
    std::vector<double> elevation;
    for (int k = 0; k < EpochsPerHour; ++k) {
        const qint64 t = start + qint64(k) * Interval;
        visible.clear();
        elevation.clear();
        for (const Sat &s : sats) {
            // Height as a sine between -1 and 1. A geostationary satellite gets a fixed value from
            // 0.15 to 0.35, which keeps it above the cut below.
            double v;
            if (s.track.period == 0)
                v = 0.25 + 0.1 * jitter(s.seed, 1, 2);
            else
                v = std::sin(2 * Pi * std::fmod(double(t), s.track.period) / s.track.period + s.track.phase);
            if (v > -0.25) {
                visible.push_back(&s);
                // Rescales what is above the cut to 0 to 1: a v of 0.375 gives 0.5.
                elevation.push_back((v + 0.25) / 1.25);
            }
        }
        const QDateTime when = hourStart.addSecs(qint64(k) * Interval);
        // The epoch line states the satellite count, so the visible ones must be gathered before
        // it is written.
        out += printed("> %04d %02d %02d %02d %02d %02d.0000000  0%3d\n", when.date().year(), when.date().month(),
            when.date().day(), when.time().hour(), when.time().minute(), when.time().second(), int(visible.size()));
        for (size_t i = 0; i < visible.size(); ++i) {
            const Sat &s = *visible[i];
            const double e = elevation[i];
            // Higher means nearer: with the default orbit, an elevation of 0.5 gives 23000 km.
            const double range = s.track.farthest - (s.track.farthest - s.track.nearest) * e;
            // Runs from 4 at the lowest elevation to 9 at the highest; 0.5 gives 6.
            const char strength = char('0' + std::clamp(int(4 + 5.5 * e), 1, 9));
            const qsizetype lineStart = out.size();
            out += s.id;
            for (qsizetype j = 0; j < s.codes.size(); ++j) {
                if (!s.tracked[size_t(j)]) {
                    // The blanks cover 14 columns of value and two of flags, so the codes after it
                    // stay in their columns.
                    out.append(16, ' ');
                    continue;
                }
                const char kind = s.codes.at(j).at(0);
                const double noise = jitter(s.seed ^ quint32(j), quint32(t), quint32(t >> 32));
                // Phase is in cycles, code range in metres, and signal strength runs from about 30
                // to 50. Other kinds are pure noise within 2000 either way.
                double value;
                if (kind == 'L')
                    value = range / s.wavelengths[size_t(j)] + s.ambiguity[size_t(j)] + 0.004 * noise;
                else if (kind == 'C')
                    value = range + s.bias[size_t(j)] + 0.4 * noise;
                else if (kind == 'S')
                    value = 30 + 20 * e + 0.5 * noise;
                else
                    value = 2000 * noise;
                appendF143(out, std::llround(value * 1000));
                out += ' ';
                out += strength;
            }
            // Codes missing at the end need no blanks. The size check keeps the trimming within
            // this line.
            while (out.size() > lineStart && out.back() == ' ')
                out.chop(1);
            out += '\n';
        }
    }
    return out;
}

// Reads the header once, groups the records by the hour of their epoch and returns each group as a
// full file with its own header. Records are copied unchanged.
QList<QByteArray> splitIntoHours(const QByteArray &rinex)
{
    QList<QByteArray> lines = rinex.split('\n');
    // A final newline leaves an empty piece that would otherwise be taken for an epoch line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype pos = 0;
    QList<QByteArray> header;
    bool v2 = false;
    int types = 0;
    while (pos < lines.size()) {
        const QByteArray &line = lines.at(pos++);
        header << line;
        const QByteArray label = headerLabel(line);
        if (label == "RINEX VERSION / TYPE")
            v2 = line.left(9).trimmed().startsWith('2');
        else if (label == "# / TYPES OF OBSERV" && !line.left(6).trimmed().isEmpty())
            types = line.left(6).trimmed().toInt();
        else if (label == "END OF HEADER")
            break;
    }
    // Without a complete header the layout of the records is unknown.
    if (header.isEmpty() || headerLabel(header.last()) != "END OF HEADER")
        return {};

    struct Hour
    {
        QDateTime key;
        QDateTime first;
        QDateTime last;
        QByteArray body;
    };
    QList<Hour> hours;
    const qsizetype flagColumn = v2 ? 28 : 31;
    while (pos < lines.size()) {
        const QByteArray &epochLine = lines.at(pos);
        // The flag is followed by a three-column count, so a shorter line cannot be an epoch line.
        if (epochLine.size() < flagColumn + 4)
            return {};
        const int flag = epochLine.at(flagColumn) - '0';
        const int count = epochLine.mid(flagColumn + 1, 3).trimmed().toInt();
        // For flags 2 to 5 the count is the number of lines that follow, not of satellites.
        qsizetype recordLines = count;
        if (flag < 2 || flag > 5) {
            // RINEX 2 lists 12 satellites per line and 5 values per line: 14 satellites with 7
            // types take 1 further list line and 28 data lines, 29 in all. Later versions use one
            // line per satellite.
            recordLines = v2 ? (count + 11) / 12 - 1 + qsizetype(count) * ((types + 4) / 5) : count;
            const EpochTime t = epochTime(epochLine, v2);
            if (!t.valid)
                return {};
            const QDateTime key(t.time.date(), QTime(t.time.time().hour(), 0), Qt::UTC);
            // Compares with the latest group alone, so the groups follow the order of the file.
            if (hours.isEmpty() || hours.last().key != key)
                hours.append(Hour { key, t.time, t.time, {} });
            hours.last().last = t.time;
        } else if (hours.isEmpty()) {
            hours.append(Hour {});
        }
        // A record cut off by the end of the text rejects the whole file.
        if (pos + 1 + recordLines > lines.size())
            return {};
        for (qsizetype i = pos; i <= pos + recordLines; ++i) {
            const QByteArray &l = lines.at(i);
            // An event in RINEX 2 can change the number of types, and with it the length of the
            // records after it. A blank count marks a continuation line and changes nothing.
            if (v2 && i > pos && (flag >= 2 && flag <= 5) && headerLabel(l) == "# / TYPES OF OBSERV"
                && !l.left(6).trimmed().isEmpty())
                types = l.left(6).trimmed().toInt();
            hours.last().body += l;
            hours.last().body += '\n';
        }
        pos += 1 + recordLines;
    }

    QList<QByteArray> out;
    for (const Hour &h : std::as_const(hours)) {
        QByteArray text;
        for (const QByteArray &line : std::as_const(header)) {
            const QByteArray label = headerLabel(line);
            if ((label == "TIME OF FIRST OBS" || label == "TIME OF LAST OBS") && h.first.isValid()) {
                // The time system comes from the old line, so that a file in another system than
                // GPS keeps its own.
                const QByteArray system = line.mid(48, 3);
                text += timeOfObs(label == "TIME OF FIRST OBS" ? h.first : h.last, label.constData(), system);
            } else {
                text += line;
            }
            text += '\n';
        }
        out << text + h.body;
    }
    return out;
}

} // namespace GsiSim
