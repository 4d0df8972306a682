/*
 * Converts epochs between calendar fields and a single count of 100 ns steps, and reads and writes
 * the fixed columns of RINEX lines. Comparison and week arithmetic go through ticks(), which
 * counts days with daysFromCivil; fromTicks reverses it with civilFromDays. Text comes in through
 * parseFields, which checks the ranges and hands the seconds to parseSecondsText, and goes out
 * through secondsText. Parsing and formatting of seconds use integers throughout, so no binary
 * rounding creeps in. The column helpers count offsets from 0 and accept lines shorter than the
 * field asked for.
 */
#include "rinex/RinexTime.h"

#include <QString>

#include <QByteArrayList>

namespace Rinex {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // The year is taken to start in March, which puts the leap day at its very end; January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years as well, so that yoe stays within 0..399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from 1 March: 1 March gives 0, 1 April 31. The -3 wraps in unsigned
    // arithmetic, but the sum comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1980-01-06: 4 * 146097 + 138737 - 719468 = 3657.
    return era * 146097 + qint64(doe) - 719468;
}

// The inverse of daysFromCivil, using the same March-based years; January and February get their
// calendar year back in the last step.
void civilFromDays(qint64 z, int *y, int *m, int *d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
    // year does not spill into the next.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(qint64(yoe) + era * 400 + (*m <= 2));
}

const qint64 GpsOriginDays = daysFromCivil(1980, 1, 6);
constexpr qint64 TicksPerDay = 86400 * EpochTime::TicksPerSecond;

} // namespace

// 1980-01-07 00:00:30 gives 864000000000 + 300000000. A leap second runs on into the next minute:
// 23:59:60 has the same ticks as the following midnight, and the two compare equal.
qint64 EpochTime::ticks() const
{
    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day)) - GpsOriginDays;
    return days * TicksPerDay + (qint64(hour) * 3600 + qint64(minute) * 60) * TicksPerSecond + secondTicks;
}

EpochTime EpochTime::fromTicks(qint64 ticks)
{
    qint64 days = ticks / TicksPerDay;
    qint64 rest = ticks % TicksPerDay;
    // Division truncates towards zero, so times before the origin need a day borrowed: -1 tick
    // becomes 1980-01-05 23:59:59.9999999.
    if (rest < 0) {
        rest += TicksPerDay;
        --days;
    }
    EpochTime t;
    civilFromDays(days + GpsOriginDays, &t.year, &t.month, &t.day);
    const qint64 wholeSeconds = rest / TicksPerSecond;
    t.hour = int(wholeSeconds / 3600);
    t.minute = int(wholeSeconds / 60 % 60);
    t.secondTicks = rest - (qint64(t.hour) * 3600 + qint64(t.minute) * 60) * TicksPerSecond;
    return t;
}

namespace {

// A decimal with an optional sign, as QByteArray::toLongLong reads it; false for anything
// else and for a magnitude past limit (no field these parsers read holds one).
bool parseInteger(QByteArrayView text, qint64 limit, qint64 *value)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        ++i;
    }
    // Refuses empty text and a sign standing alone.
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // Tested after each digit, so v cannot overflow however long the text is; the limit itself
        // is still accepted.
        if (v > limit)
            return false;
    }
    *value = negative ? -v : v;
    return true;
}

bool parseSecondsText(QByteArrayView text, qint64 *ticks)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    const QByteArrayView s = text.sliced(begin, end - begin);
    if (s.isEmpty())
        return false;
    const qsizetype dot = s.indexOf('.');
    const QByteArrayView whole = dot < 0 ? s : s.first(dot);
    const QByteArrayView fraction = dot < 0 ? QByteArrayView() : s.sliced(dot + 1);
    qint64 w = 0;
    // The part before the dot may be missing: ".5" reads as half a second.
    if (!whole.isEmpty() && !parseInteger(whole, 86400, &w))
        return false;
    if (w < 0)
        return false;
    // Seven digits of the fraction are 100 ns steps; the rest is below the resolution.
    qint64 steps = 0;
    for (qsizetype i = 0; i < fraction.size(); ++i) {
        const char c = fraction[i];
        if (c < '0' || c > '9')
            return false;
        // Further digits are cut off, not rounded, but they must still be digits.
        if (i < 7)
            steps = steps * 10 + (c - '0');
    }
    // Brings a short fraction up to seven digits: "30.5" has steps 5, which becomes 5000000, for
    // 305000000 ticks in all.
    for (qsizetype i = fraction.size(); i < 7; ++i)
        steps *= 10;
    *ticks = w * EpochTime::TicksPerSecond + steps;
    return true;
}

} // namespace

// Allows whole seconds up to 86400; a caller that needs a seconds-of-minute value has to check the
// range itself, as parseFields does.
bool EpochTime::parseSeconds(const QByteArray &text, qint64 *ticks) { return parseSecondsText(text, ticks); }

bool EpochTime::parseFields(QByteArrayView text, EpochTime *time)
{
    // Six fields split at runs of blanks, without a list: this runs for every record read.
    QByteArrayView parts[6];
    int count = 0;
    const char *c = text.constData();
    const char *end = c + text.size();
    for (;;) {
        while (c < end && isBlank(*c))
            ++c;
        if (c == end)
            break;
        const char *start = c;
        while (c < end && !isBlank(*c))
            ++c;
        if (count == 6)
            return false;
        parts[count++] = QByteArrayView(start, c - start);
    }
    if (count != 6)
        return false;
    int v[5];
    for (int i = 0; i < 5; ++i) {
        qint64 value = 0;
        if (!parseInteger(parts[i], 1000000, &value) || value < 0)
            return false;
        v[i] = int(value);
    }
    // Decided by the length of the text, not by its value: "26" becomes 2026 and "98" 1998, while
    // "0026" stays 26 and is refused below.
    if (parts[0].size() <= 2)
        v[0] += v[0] >= 80 ? 1900 : 2000;
    if (v[0] < 1980 || v[0] > 2200 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59)
        return false;
    // Filled apart from *time, so a failure in the seconds leaves the caller's value untouched.
    EpochTime t;
    t.year = v[0];
    t.month = v[1];
    t.day = v[2];
    t.hour = v[3];
    t.minute = v[4];
    // 60.x is a leap second; more would be a time no writer means and no two-digit field holds.
    if (!parseSecondsText(parts[5], &t.secondTicks) || t.secondTicks >= 61 * TicksPerSecond)
        return false;
    *time = t;
    return true;
}

QString EpochTime::shownText() const
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(secondsText(2, 0).replace(' ', '0')));
}

// Rounds half up to the decimals asked for, which must be 0 to 7, as scale would otherwise reach
// 0. 5.26 s with width 4 and one decimal: (52600000 + 500000) / 1000000 = 53, written as " 5.3".
QByteArray EpochTime::secondsText(int width, int decimals) const
{
    qint64 scale = TicksPerSecond;
    for (int i = 0; i < decimals; ++i)
        scale /= 10;
    const qint64 units = (secondTicks + scale / 2) / scale;
    qint64 pow10 = 1;
    for (int i = 0; i < decimals; ++i)
        pow10 *= 10;
    QByteArray text = QByteArray::number(units / pow10);
    // The zeros in front matter: 5 hundredths have to print as ".05", not ".5".
    if (decimals > 0)
        text += '.' + QByteArray::number(units % pow10).rightJustified(decimals, '0');
    return text.rightJustified(width, ' ');
}

// Drops the fraction of a second and rounds the week down, keeping the seconds within 0..604799.
// One second before the origin is week -1, second 604799. Weeks are counted on without any
// rollover.
void EpochTime::weekAndSeconds(int originDays, int *week, qint64 *secondsOfWeek) const
{
    const qint64 s = ticks() / TicksPerSecond - qint64(originDays) * 86400;
    qint64 w = s / (7 * 86400);
    qint64 r = s % (7 * 86400);
    if (r < 0) {
        r += 7 * 86400;
        --w;
    }
    *week = int(w);
    *secondsOfWeek = r;
}

QByteArray field(const QByteArray &line, int from, int width)
{
    if (from >= line.size())
        return QByteArray();
    return line.mid(from, width);
}

QByteArray fieldTrimmed(const QByteArray &line, int from, int width) { return field(line, from, width).trimmed(); }

// A blank field sets *value to 0 in either case; blankIsZero decides only whether that counts as
// success.
bool intField(const QByteArray &line, int from, int width, int *value, bool blankIsZero)
{
    const QByteArray f = fieldTrimmed(line, from, width);
    if (f.isEmpty()) {
        *value = 0;
        return blankIsZero;
    }
    bool ok = false;
    *value = f.toInt(&ok);
    return ok;
}

QByteArray rightJustified(const QByteArray &text, int width) { return text.rightJustified(width, ' '); }

// Pads but does not cut: a value wider than its field pushes the columns after it to the right.
QByteArray number(qint64 value, int width) { return QByteArray::number(value).rightJustified(width, ' '); }

QByteArray headerLabel(const QByteArray &line) { return fieldTrimmed(line, 60, 20); }

// Content past 60 characters is cut so that the label starts in column 61. With a label of up to
// 20 characters the line is exactly 80 long, which overwriting a header line in place depends on.
QByteArray headerLine(const QByteArray &content, const QByteArray &label)
{
    return content.left(60).leftJustified(60, ' ') + label.leftJustified(20, ' ');
}

} // namespace Rinex
