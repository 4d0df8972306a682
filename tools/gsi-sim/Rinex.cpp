/*
 * Generates synthetic RINEX 2.11 observation and navigation files for a station, day and time
 * window, computed from formulas and hashes instead of recorded data. ArchiveName::parse splits a
 * file name into its parts, and rinexFile sends them to one of the two generators, which returns
 * the whole text as one byte array. Both generators place the window with windowSpan, turn its
 * seconds into dates and GPS weeks through DayClock, and ask SkyModel where the satellites stand.
 * The random-looking parts come from hashes of station seed, satellite number and time, so no
 * generator state is kept between calls. archiveTime and gzipMember serve the packing step: one
 * derives a timestamp from the name, the other compresses given bytes under a given name and time.
 */
#include "Rinex.h"

#include "StationTable.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace GsiSim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLightSpeed = 299792458.0;
constexpr double kLambda1 = kLightSpeed / 1575.42e6;
constexpr double kLambda2 = kLightSpeed / 1227.60e6;
// The ionospheric delay grows with the inverse square of the frequency, so a delay on L1 is
// multiplied by this, about 1.647, to get the one on L2.
constexpr double kIonoRatio = (1575.42 * 1575.42) / (1227.60 * 1227.60);
constexpr double kOmega = 2 * kPi / 43082.05; // half a sidereal day
constexpr int kSatellites = 32;
constexpr int kInterval = 30;
constexpr double kVisible = 0.4;
// SkyModel::visible fills up to this many satellites even when fewer stand above kVisible.
constexpr int kMinSats = 8;
// A RINEX 2 epoch line has room for twelve satellites. Raising this would call for continuation
// lines, which observationFile does not write; the prns and elev arrays there are sized by it too.
constexpr int kMaxSats = 12;

const char *const kMonths[12] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
qint64 daysFromCivil(int y, int m, int d)
{
    // Years are counted from March, so the leap day comes last and one formula gives the month
    // offsets. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 +
    // 135080 - 719468 is 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A calendar date with month and day counted from 1, so month tables are indexed with month - 1.
struct Civil
{
    int year;
    int month;
    int day;
};

Civil civilFromDays(qint64 z)
{
    // Inverse of daysFromCivil, working back through the same March-based year. Day 0 gives era 4,
    // yoe 369, doy 306 and mp 10, which is January, and the year is then raised by one to 1970.
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = int(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp < 10 ? mp + 3 : mp - 9;
    return { int(yoe + era * 400 + (m <= 2)), m, d };
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// GPS - UTC in seconds on a given day.
int leapSecondsOn(qint64 days)
{
    struct Step
    {
        int y, m, n;
    };
    // Must stay sorted newest first, because the loop returns at the first step that is not later
    // than the day. 2016-12-31 skips the 2017 entry and gets 17; a day before July 1981 falls
    // through to 0.
    static constexpr Step kSteps[] = {
        { 2017, 1, 18 },
        { 2015, 7, 17 },
        { 2012, 7, 16 },
        { 2009, 1, 15 },
        { 2006, 1, 14 },
        { 1999, 1, 13 },
        { 1997, 7, 12 },
        { 1996, 1, 11 },
        { 1994, 7, 10 },
        { 1993, 7, 9 },
        { 1992, 7, 8 },
        { 1991, 1, 7 },
        { 1990, 1, 6 },
        { 1988, 1, 5 },
        { 1985, 7, 4 },
        { 1983, 7, 3 },
        { 1982, 7, 2 },
        { 1981, 7, 1 },
    };
    for (const Step &s : kSteps) {
        if (days >= daysFromCivil(s.y, s.m, 1))
            return s.n;
    }
    return 0;
}

// Uniform value in [-1, 1) from a hash.
double unit(quint32 h) { return double(h) / 2147483648.0 - 1.0; }

// Uniform value in [0, 1) from a hash.
double unit01(quint32 h) { return double(h) / 4294967296.0; }

// Right-aligned fixed-point number; faster than printf for the bulk of an observation file.
char *putFixed(char *p, double v, int width, int decimals)
{
    // The index is the number of decimals, so callers may ask for 0 to 7.
    static constexpr double kScale[] = { 1, 10, 100, 1000, 1e4, 1e5, 1e6, 1e7 };
    unsigned long long scaled = static_cast<unsigned long long>(std::llround(std::fabs(v) * kScale[decimals]));
    // A value that rounds to zero loses its sign, so -0.0001 with three decimals prints as 0.000
    // and not -0.000.
    const bool negative = v < 0 && scaled != 0;
    char tmp[32];
    int n = 0;
    // Digits are collected from the last to the first in tmp and copied out reversed. -1.5 with
    // width 14 and three decimals gives eight blanks and then -1.500.
    for (int i = 0; i < decimals; ++i) {
        tmp[n++] = char('0' + scaled % 10);
        scaled /= 10;
    }
    if (decimals > 0)
        tmp[n++] = '.';
    // Runs at least once, so values below one still get a 0 before the point.
    do {
        tmp[n++] = char('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    if (negative)
        tmp[n++] = '-';
    // The width is a minimum: a longer number is written in full and would shift the columns after
    // it.
    for (int i = n; i < width; ++i)
        *p++ = ' ';
    while (n > 0)
        *p++ = tmp[--n];
    // Points just past the last character. No terminating zero is written, so the caller has to
    // work out the length from this pointer.
    return p;
}

// One header line: the content padded to 60 columns, then the label, no trailing blanks.
void headerLine(QByteArray &out, const char *content, const char *label)
{
    // The precision in the format also cuts content at 60 characters, which keeps the label in
    // column 61 whatever the caller passes.
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%-60.60s%s\n", content, label);
    out.append(line, n);
}

// printf-style content for headerLine.
template <typename... Args> void headerLinef(QByteArray &out, const char *label, const char *format, Args... args)
{
    char content[96];
    std::snprintf(content, sizeof content, format, args...);
    headerLine(out, content, label);
}

// A number in the FORTRAN Dw.d form of navigation files.
void putD(char *p, int width, int decimals, double v)
{
    // printf does the rounding and padding, then the exponent letter is swapped: 1.5 with width 12
    // and four decimals becomes two blanks and 1.5000D+00. The target needs room for the text and
    // its terminating zero; the callers pass 24 bytes for at most 19 columns.
    char tmp[40];
    std::snprintf(tmp, sizeof tmp, "%*.*E", width, decimals, v);
    for (char *c = tmp; *c; ++c) {
        if (*c == 'E')
            *c = 'D';
    }
    std::memcpy(p, tmp, std::strlen(tmp) + 1);
}

// Timing of a generated file: the named day and helpers to turn window seconds into dates.
struct DayClock
{
    // The helpers below take seconds counted from this midnight. They may pass 86400, since window
    // 8 ends at 97200, and the extra day is carried into the date and the week. They must not be
    // negative, because the divisions truncate toward zero.
    qint64 dayDays = 0; // days since 1970 of 00:00 GPS of the named day

    Civil dateAt(int seconds) const { return civilFromDays(dayDays + seconds / 86400); }
    static int secondOfDay(int seconds) { return seconds % 86400; }
    // Seconds since 2000-01-01, the time base of the sky model.
    double modelTime(int seconds) const { return double(dayDays - daysFromCivil(2000, 1, 1)) * 86400.0 + seconds; }
    qint64 unixTime(int seconds) const { return dayDays * 86400 + seconds; }
    // Weeks are counted from 1980-01-06, a Sunday. secondOfWeek uses the same origin, so both roll
    // over together at the midnight after Saturday.
    int gpsWeek(int seconds) const { return int((dayDays + seconds / 86400 - daysFromCivil(1980, 1, 6)) / 7); }
    int secondOfWeek(int seconds) const
    {
        const qint64 days = dayDays + seconds / 86400 - daysFromCivil(1980, 1, 6);
        return int((days % 7) * 86400 + seconds % 86400);
    }
};

// Smooth, deterministic visibility of the GPS satellites over a station: each PRN rises and
// sets twice a sidereal day, shifted by the station's position.
class SkyModel
{
public:
    explicit SkyModel(const Station &s)
    {
        const double lon = s.longitude * kPi / 180;
        const double lat = s.latitude * kPi / 180;
        for (int p = 0; p < kSatellites; ++p) {
            // The hash takes only the satellite number, so stations share one constellation and
            // differ just by the shift from their longitude and latitude. Neighbouring stations
            // therefore see nearly the same sky.
            m_phase[p] = 2 * kPi * unit01(mixHash(quint32(p + 1), 0xa1)) + 2 * lon;
            m_phase2[p] = 2 * kPi * unit01(mixHash(quint32(p + 1), 0xa2)) + lat;
        }
    }

    // Height of the satellite in the sky, roughly -1 (below) .. 1 (overhead).
    double elevation(int prn, double t) const
    {
        // The weights add up to 1, which keeps the result within -1 and 1. prn counts from 1, the
        // phase arrays from 0.
        return 0.85 * std::sin(kOmega * t + m_phase[prn - 1]) + 0.15 * std::sin(2 * kOmega * t + m_phase2[prn - 1]);
    }

    // PRNs in view at time t, ascending; between kMinSats and kMaxSats of them.
    int visible(double t, int *prns, double *elev) const
    {
        std::array<std::pair<double, int>, kSatellites> all;
        for (int p = 1; p <= kSatellites; ++p)
            all[p - 1] = { elevation(p, t), p };
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        int n = 0;
        // Takes satellites from the highest down: the first eight regardless of height, then
        // further ones only above kVisible, stopping at twelve. With five above 0.4 the result is
        // 8, with fifteen it is 12. Both output arrays need room for kMaxSats entries.
        while (n < kMaxSats && (n < kMinSats || all[n].first > kVisible))
            ++n;
        // Only the chosen part is put back in satellite order; the rest of the array is not used
        // again.
        std::sort(all.begin(), all.begin() + n, [](const auto &a, const auto &b) { return a.second < b.second; });
        for (int i = 0; i < n; ++i) {
            prns[i] = all[i].second;
            elev[i] = all[i].first;
        }
        return n;
    }

private:
    double m_phase[kSatellites];
    double m_phase2[kSatellites];
};

struct Receiver
{
    const char *type;
    const char *version;
    const char *antenna;
};

constexpr Receiver kReceivers[] = {
    { "TRIMBLE NETR9", "4.85", "TRM59800.80     GSI" },
    { "TRIMBLE 5700", "1.24", "TRM29659.00" },
    { "TRIMBLE NETR5", "4.22", "TRM59800.00     GSI" },
};

void programLines(QByteArray &out, const DayClock &clock, const WindowSpan &span, quint32 seed)
{
    // Both times lie after the window. The conversion comes 60 to 359 seconds after the end and
    // the run 600 to 2399 seconds after it, so the run is later than the conversion for any seed.
    const int end = span.start + span.duration;
    const int runAt = end + 600 + int(seed % 1800);
    const int convertedAt = end + 60 + int(seed % 300);
    const Civil r = clock.dateAt(runAt);
    const Civil c = clock.dateAt(convertedAt);
    const int rs = DayClock::secondOfDay(runAt);
    const int cs = DayClock::secondOfDay(convertedAt);
    headerLinef(out, "PGM / RUN BY / DATE", "%-20s%-20s%04d%02d%02d %02d:%02d:%02dUTC", "teqc  2019Feb25", "GSI, JAPAN",
        r.year, r.month, r.day, rs / 3600, rs / 60 % 60, rs % 60);
    headerLine(out, "Linux 2.6.32-573.12.1.x86_64|x86_64|gcc|Linux 64|=+", "COMMENT");
    headerLinef(out, "COMMENT", "%-20s%-20s%04d%02d%02d %02d:%02d:%02dUTC", "teqc  2019Feb25", "GSI, JAPAN", c.year,
        c.month, c.day, cs / 3600, cs / 60 % 60, cs % 60);
}

// Receiver clock steering shows as a millisecond offset of the epoch time on some stations.
double clockOffset(quint32 seed, double t)
{
    // The same remainder picks the receiver in observationFile, so the stations with an offset are
    // those using the first entry of kReceivers.
    if (seed % 3 != 0)
        return 0.0;
    // The offset climbs by one millisecond per step and returns to zero after five. With seed 3
    // the step is 603 and the phase 3, so t = 1200 gives 1203 / 603 = 1, or 0.001 s.
    const qint64 step = 600 + qint64(seed % 300);
    const qint64 phase = qint64(seed % 10007);
    return double(((qint64(t) + phase) / step) % 6) * 0.001;
}

} // namespace

std::optional<ArchiveName> ArchiveName::parse(QStringView name)
{
    // The suffix is optional, so the packed and the plain name parse alike. Only the local view is
    // shortened.
    if (name.endsWith(u".gz"))
        name.chop(3);
    // The layout is four station characters, three digits for the day, one for the window, a dot,
    // two for the year and the kind letter. 00011230.19o is station 0001, day 123 of 2019, window
    // 0, observations.
    if (name.size() != 12 || name[8] != u'.')
        return std::nullopt;
    // Returns -1 as soon as a character is not an ASCII digit; the range checks below turn that
    // into a failed parse.
    auto digits = [&](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = name[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    for (int i = 0; i < 4; ++i) {
        // isLetterOrNumber accepts letters of other scripts as well, hence the extra ASCII limit.
        if (!name[i].isLetterOrNumber() || name[i].unicode() > 0x7f)
            return std::nullopt;
    }
    ArchiveName a;
    a.station = name.left(4).toString();
    a.dayOfYear = digits(4, 3);
    a.window = digits(7, 1);
    const int yy = digits(9, 2);
    const char16_t kind = name[11].unicode();
    if (a.dayOfYear < 1 || a.window < 0 || a.window > 8 || yy < 0 || (kind != u'o' && kind != u'n'))
        return std::nullopt;
    // 80 to 99 belong to the 1900s and 00 to 79 to the 2000s. The year has to be known before the
    // day can be checked, since day 366 is valid in 2020 but not in 2019.
    a.year = yy >= 80 ? 1900 + yy : 2000 + yy;
    if (a.dayOfYear > (isLeapYear(a.year) ? 366 : 365))
        return std::nullopt;
    a.kind = char(kind);
    return a;
}

QString ArchiveName::rinexName() const
{
    // Rebuilds the layout that parse reads; day and year are padded with zeros because parse goes
    // by fixed positions.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d%d.%02d%c", dayOfYear, window, year % 100, kind);
    return station + QLatin1String(buf);
}

QString ArchiveName::archiveName() const { return rinexName() + QLatin1String(".gz"); }

WindowSpan windowSpan(int window)
{
    // Window 0 is the whole day, and so is a number outside 1 to 8. The others start every three
    // hours and last six, so neighbours overlap; window 5 lasts seven, from 12:00 to 19:00. Window
    // 8 runs from 21:00 to 03:00 of the next day.
    if (window <= 0 || window > 8)
        return { 0, 86400 };
    return { (window - 1) * 3 * 3600, (window == 5 ? 7 : 6) * 3600 };
}

QByteArray observationFile(const Station &station, int year, int dayOfYear, int window)
{
    const DayClock clock { daysFromCivil(year, 1, 1) + dayOfYear - 1 };
    const WindowSpan span = windowSpan(window);
    const int epochs = span.duration / kInterval;
    const Receiver &rx = kReceivers[station.seed % 3];
    const QByteArray id = station.id.toLatin1();

    QByteArray out;
    // An estimate that spares repeated growth while appending; the array still grows if the text
    // is longer.
    out.reserve(qsizetype(epochs) * 760 + 4096);

    headerLine(out, "     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
    programLines(out, clock, span, station.seed);
    headerLine(out, id.constData(), "MARKER NAME");
    headerLine(out, "GSI, JAPAN          GEOGRAPHICAL SURVEY INSTITUTE, JAPAN", "OBSERVER / AGENCY");
    headerLinef(out, "REC # / TYPE / VERS", "%-20s%-20s%-20s", "00000", rx.type, rx.version);
    headerLinef(out, "ANT # / TYPE", "%-20s%-20s", "", rx.antenna);
    headerLinef(out, "APPROX POSITION XYZ", "%14.4f%14.4f%14.4f", station.ecefX, station.ecefY, station.ecefZ);
    headerLinef(out, "ANTENNA: DELTA H/E/N", "%14.4f%14.4f%14.4f", 0.0, 0.0, 0.0);
    headerLinef(out, "WAVELENGTH FACT L1/2", "%6d%6d", 1, 1);
    headerLinef(out, "# / TYPES OF OBSERV", "%6d%6s%6s%6s%6s", 4, "L1", "C1", "L2", "P2");
    headerLinef(out, "INTERVAL", "%11.4f", double(kInterval));

    const int first = span.start;
    // The last epoch is one interval before the end, while the window comment names the last
    // second. Window 1 has 05:59:30 here and 05:59:59 in windowEnd.
    const int last = span.start + span.duration - kInterval;
    const int windowEnd = span.start + span.duration - 1;
    for (const auto &[label, at] : { std::pair { "start", first }, std::pair { " end ", windowEnd } }) {
        const Civil d = clock.dateAt(at);
        const int s = DayClock::secondOfDay(at);
        headerLinef(out, "COMMENT", "teqc windowed: %s @ %4d %s %2d %02d:%02d:%02d.000", label, d.year,
            kMonths[d.month - 1], d.day, s / 3600, s / 60 % 60, s % 60);
    }
    for (const auto &[label, at] :
        { std::pair { "TIME OF FIRST OBS", first }, std::pair { "TIME OF LAST OBS", last } }) {
        const Civil d = clock.dateAt(at);
        const int s = DayClock::secondOfDay(at);
        // Uses the same offset function and time as the epoch lines, so the header times agree
        // with the first and last epoch exactly.
        const double sec = s % 60 + clockOffset(station.seed, clock.modelTime(at));
        headerLinef(
            out, label, "%6d%6d%6d%6d%6d%13.7f%5s%3s", d.year, d.month, d.day, s / 3600, s / 60 % 60, sec, "", "GPS");
    }
    headerLine(out, "", "END OF HEADER");

    const SkyModel sky(station);
    const double stationLonTurns = station.longitude / 360.0;
    quint32 previous = 0; // bit per PRN seen in the previous epoch
    Civil date = clock.dateAt(first);
    int dateDay = first / 86400;
    char line[1024];

    for (int k = 0; k < epochs; ++k) {
        const int at = first + k * kInterval;
        // Only window 8 passes midnight, at its epoch 360; otherwise the date from before the loop
        // stays in use.
        if (at / 86400 != dateDay) {
            dateDay = at / 86400;
            date = clock.dateAt(at);
        }
        const double t = clock.modelTime(at);
        // Counted on the absolute time scale and not from the window start, so an epoch covered by
        // two overlapping windows gets the same hash input in both files.
        const quint32 epochIndex = quint32(qint64(t) / kInterval);
        int prns[kMaxSats];
        double elev[kMaxSats];
        const int n = sky.visible(t, prns, elev);

        const int s = DayClock::secondOfDay(at);
        int len = std::snprintf(line, sizeof line, " %02d %2d %2d %2d %2d%11.7f  0%3d", date.year % 100, date.month,
            date.day, s / 3600, s / 60 % 60, s % 60 + clockOffset(station.seed, t), n);
        for (int i = 0; i < n; ++i)
            len += std::snprintf(line + len, sizeof line - size_t(len), "G%2d", prns[i]);
        line[len++] = '\n';
        out.append(line, len);

        const double ionoBase = 2.5 + 1.5 * std::sin(2 * kPi * (t / 86400.0 + stationLonTurns));
        quint32 current = 0;
        for (int i = 0; i < n; ++i) {
            const int prn = prns[i];
            const double v = elev[i];
            // Satellite numbers run from 1 to 32, which fills the 32 bits of the mask exactly.
            current |= 1u << (prn - 1);
            const quint32 satSeed = mixHash(station.seed, quint32(prn));
            // Distance in metres, growing as the satellite sinks: about 20.2 million at height 1
            // and 23.5 million at 0.4, plus a slow swing of up to 3 km.
            const double rho
                = 20.2e6 + 5.5e6 * (1.0 - v) + 3000.0 * std::sin(2 * kOmega * t + double(satSeed % 628) / 100.0);
            const double iono = ionoBase * (1.5 - 0.5 * v);
            // Whole cycles that depend on station and satellite but not on time, so the phase has
            // no jumps from epoch to epoch. The first term takes off the cycles of a typical
            // 22,000 km distance, which keeps the printed numbers small.
            const double ambiguity1 = -std::floor(22.0e6 / kLambda1) + double(satSeed % 80000000u) - 2.0e7;
            const double ambiguity2 = -std::floor(22.0e6 / kLambda2) + double((satSeed >> 3) % 62000000u) - 1.6e7;
            const quint32 h1 = mixHash(satSeed, epochIndex, 1);
            const quint32 h2 = mixHash(satSeed, epochIndex, 2);

            // The ionosphere enters the phase with a minus sign and the code range below with a
            // plus, as it advances the carrier and delays the code. The phase is in cycles, the
            // code in metres.
            const double l1 = (rho - iono) / kLambda1 + ambiguity1 + 0.004 * unit(h1);
            const double c1 = rho + iono + 0.3 * unit(h2);
            // Marks a satellite that was not in the previous epoch as having lost lock. The first
            // epoch has nothing to compare with and marks none.
            const bool risen = k > 0 && !(previous & (1u << (prn - 1)));
            char *p = line;
            p = putFixed(p, l1, 14, 3);
            *p++ = risen ? '1' : ' ';
            *p++ = ' ';
            p = putFixed(p, c1, 14, 3);
            // Low satellites of every third satSeed value have no L2 data. Their line simply ends
            // after C1, which readers take as blank trailing fields.
            const bool l1Only = v < 0.45 && satSeed % 3 == 0;
            if (!l1Only) {
                const double l2 = (rho - kIonoRatio * iono) / kLambda2 + ambiguity2 + 0.005 * unit(h1 >> 7);
                const double p2 = rho + kIonoRatio * iono + 0.4 * unit(h2 >> 5);
                *p++ = ' ';
                *p++ = ' ';
                p = putFixed(p, l2, 14, 3);
                *p++ = '4';
                *p++ = ' ';
                p = putFixed(p, p2, 14, 3);
                *p++ = '4';
            }
            *p++ = '\n';
            out.append(line, p - line);
        }
        // Has to follow the satellite loop, which still tests against the old mask.
        previous = current;
    }
    return out;
}

QByteArray navigationFile(const Station &station, int year, int dayOfYear, int window)
{
    const DayClock clock { daysFromCivil(year, 1, 1) + dayOfYear - 1 };
    const WindowSpan span = windowSpan(window);
    // Hashes the day alone, so the ionosphere and UTC values in the header are the same for every
    // station on that day.
    const quint32 daySeed = mixHash(quint32(clock.dayDays), 0x10a);
    const int week = clock.gpsWeek(span.start);

    QByteArray out;
    out.reserve(200 * 1024);
    headerLine(out, "     2.11           N: GPS NAV DATA", "RINEX VERSION / TYPE");
    programLines(out, clock, span, station.seed);
    headerLine(out, "     2              NAVIGATION DATA", "COMMENT");
    {
        const int at = span.start + span.duration + 300 + int(station.seed % 600);
        const Civil d = clock.dateAt(at);
        const int s = DayClock::secondOfDay(at);
        static const char *const kUpper[12]
            = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
        headerLinef(out, "COMMENT", "%-20s%-20s%02d%s%02d %02d:%02d:%02d GMT", "DAT2RIN 2.35x", "GSI, JAPAN", d.day,
            kUpper[d.month - 1], d.year % 100, s / 3600, s / 60 % 60, s % 60);
    }
    headerLine(out, "", "COMMENT");

    char a[4][24];
    const double alpha[4] = { 1.1180e-08, 1.4900e-08, -5.9600e-08, -5.9600e-08 };
    const double beta[4] = { 8.8060e+04, 1.6380e+04, -1.9660e+05, -1.3110e+05 };
    // The same text buffers serve ION ALPHA, ION BETA and DELTA-UTC in turn, so each header line
    // must be written before the next values are formatted. The hash indexes 0 to 9 differ, which
    // varies each value separately.
    for (int i = 0; i < 4; ++i)
        putD(a[i], 12, 4, alpha[i] * (1.0 + 0.2 * unit(mixHash(daySeed, quint32(i)))));
    headerLinef(out, "ION ALPHA", "  %s%s%s%s", a[0], a[1], a[2], a[3]);
    for (int i = 0; i < 4; ++i)
        putD(a[i], 12, 4, beta[i] * (1.0 + 0.2 * unit(mixHash(daySeed, quint32(i + 4)))));
    headerLinef(out, "ION BETA", "  %s%s%s%s", a[0], a[1], a[2], a[3]);
    putD(a[0], 19, 12, 3.0e-9 * unit(mixHash(daySeed, 8)));
    putD(a[1], 19, 12, 6.0e-15 * unit(mixHash(daySeed, 9)));
    // The reference time is rounded down to a multiple of 4096 seconds: second 75600 of the week
    // becomes 73728.
    headerLinef(out, "DELTA-UTC: A0,A1,T,W", "   %s%s%9d%9d", a[0], a[1],
        int(clock.secondOfWeek(span.start) / 4096 * 4096), week);
    headerLinef(out, "LEAP SECONDS", "%6d", leapSecondsOn(clock.dayDays));
    headerLine(out, "", "END OF HEADER");

    const SkyModel sky(station);
    // Records sit on even hours, so the first may lie before the window: window 2 starts at 03:00
    // and its first record is for 02:00.
    const int firstToc = span.start / 7200 * 7200;
    const int end = span.start + span.duration;
    char line[128];
    char v[4][24];
    for (int prn = 1; prn <= kSatellites; ++prn) {
        // Leaves out the station seed, unlike satSeed in observationFile, so a satellite has the
        // same orbit in every station's file. The station only decides which records appear.
        const quint32 satSeed = mixHash(quint32(prn), 0x5a7);
        const double ecc = 0.001 + 0.019 * unit01(mixHash(satSeed, 1));
        const double sqrtA = 5153.5 + 0.3 * unit01(mixHash(satSeed, 2));
        const double incl = 0.93 + 0.05 * unit01(mixHash(satSeed, 3));
        const double clockBias = 5e-4 * unit(mixHash(satSeed, 4));
        const double clockDrift = 1e-11 * unit(mixHash(satSeed, 5));
        const double tgd = 1e-8 * unit(mixHash(satSeed, 6));
        for (int toc = firstToc; toc < end; toc += 7200) {
            const double t = clock.modelTime(toc);
            // Skips the record unless the satellite reaches 0.2 at the reference time or an hour
            // to either side. The limit is below kVisible, so records also cover satellites that
            // are just rising or setting.
            if (std::max({ sky.elevation(prn, t - 3600), sky.elevation(prn, t), sky.elevation(prn, t + 3600) }) < 0.2)
                continue;
            const quint32 h = mixHash(satSeed, quint32(qint64(t) / 7200));
            const double iode = double((qint64(t) / 7200 + prn * 7) % 256);
            const int tow = clock.secondOfWeek(toc);
            const Civil d = clock.dateAt(toc);
            const int s = DayClock::secondOfDay(toc);
            // Brings an angle into the range from -pi to pi; 3.5 becomes about -2.783.
            auto wrap = [](double x) { return std::remainder(x, 2 * kPi); };

            putD(v[0], 19, 12, clockBias + 2e-9 * unit(mixHash(h, 1)));
            putD(v[1], 19, 12, clockDrift);
            putD(v[2], 19, 12, 0.0);
            int n = std::snprintf(line, sizeof line, "%2d %02d %2d %2d %2d %2d%5.1f%s%s%s\n", prn, d.year % 100,
                d.month, d.day, s / 3600, s / 60 % 60, 0.0, v[0], v[1], v[2]);
            out.append(line, n);

            // Readers identify these values by position alone, so the order of rows and columns is
            // fixed by the format. Reference second and week are both taken from toc: for window 8
            // of a Saturday, the midnight record has second 0 and the following week number. The
            // last value repeats iode in its low eight bits, so the added 256 does not break the
            // match.
            const double orbit[6][4] = {
                { iode, 120.0 * unit(mixHash(h, 2)), 4.0e-9 + 1.5e-9 * unit01(mixHash(h, 3)),
                    wrap(1.4585e-4 * t + 2 * kPi * unit01(mixHash(satSeed, 7))) },
                { 6e-6 * unit(mixHash(h, 4)), ecc, 1e-5 * unit(mixHash(h, 5)), sqrtA },
                { double(tow), 1.5e-7 * unit(mixHash(h, 6)), wrap(-7.3e-5 * t + 2 * kPi * unit01(mixHash(satSeed, 8))),
                    1.5e-7 * unit(mixHash(h, 7)) },
                { incl, 250.0 + 100.0 * unit(mixHash(h, 8)), wrap(2 * kPi * unit01(mixHash(satSeed, 9))),
                    -8.0e-9 + 5e-10 * unit(mixHash(h, 9)) },
                { 3e-10 * unit(mixHash(h, 10)), 1.0, double(clock.gpsWeek(toc)), 0.0 },
                { 2.0, 0.0, tgd, iode + (prn % 4 == 0 ? 256.0 : 0.0) },
            };
            for (const auto &row : orbit) {
                for (int i = 0; i < 4; ++i)
                    putD(v[i], 19, 12, row[i]);
                n = std::snprintf(line, sizeof line, "   %s%s%s%s\n", v[0], v[1], v[2], v[3]);
                out.append(line, n);
            }
            // The transmission time alone, without a fit interval, as the GSI files have it.
            int sent = tow - 1800 - int(mixHash(h, 11) % 1800);
            // The sending time is 1800 to 3599 seconds before toc and can fall into the previous
            // week. At tow 0, -2000 becomes 602800.
            if (sent < 0)
                sent += 7 * 86400;
            putD(v[0], 19, 12, double(sent));
            n = std::snprintf(line, sizeof line, "   %s\n", v[0]);
            out.append(line, n);
        }
    }
    return out;
}

QByteArray rinexFile(const Station &station, const ArchiveName &name)
{
    return name.kind == 'n' ? navigationFile(station, name.year, name.dayOfYear, name.window)
                            : observationFile(station, name.year, name.dayOfYear, name.window);
}

quint32 archiveTime(const ArchiveName &name)
{
    const DayClock clock { daysFromCivil(name.year, 1, 1) + name.dayOfYear - 1 };
    const WindowSpan span = windowSpan(name.window);
    // A quarter of an hour after the window ends: 06:15 for window 1, 00:15 of the next day for
    // window 0. The years parse can yield, 1980 to 2079, fit into 32 bits.
    return quint32(clock.unixTime(span.start + span.duration + 900));
}

QByteArray gzipMember(const QByteArray &data, const QByteArray &storedName, quint32 mtime)
{
    z_stream zs;
    // Zeroed allocator fields make zlib use its own allocation functions.
    std::memset(&zs, 0, sizeof zs);
    // Adding 16 to the window bits selects a gzip wrapper instead of a zlib one; deflateSetHeader
    // works only with that.
    if (deflateInit2_(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION, int(sizeof(z_stream)))
        != Z_OK) {
        return {};
    }
    // zlib keeps pointers to the header and the name until it writes them during deflate, so both
    // must live through the loop. The local copy also supplies the writable, zero-terminated
    // buffer that the header field needs.
    QByteArray name = storedName;
    gz_header header;
    std::memset(&header, 0, sizeof header);
    header.time = mtime;
    header.os = 3;
    header.name = reinterpret_cast<Bytef *>(name.data());
    deflateSetHeader(&zs, &header);

    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))) + name.size() + 64);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Z_OK from a finishing call means the output filled up before the end, so the buffer is
        // doubled and the call repeated.
        if (zs.total_out >= uLong(out.size()))
            out.resize(out.size() * 2);
        // Recomputed on each pass because resizing may move the buffer.
        zs.next_out = reinterpret_cast<Bytef *>(out.data()) + zs.total_out;
        zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
        rc = deflate(&zs, Z_FINISH);
    }
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    // Anything but a completed stream gives an empty array, so callers can tell failure from
    // success: even empty input produces a non-empty member.
    return rc == Z_STREAM_END ? out : QByteArray();
}

} // namespace GsiSim
