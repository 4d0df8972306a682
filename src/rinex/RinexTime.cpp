/*
 * Converts epochs between calendar fields, 100 ns tick counts and the fixed-column text of RINEX
 * lines. The tick count is the common form: comparisons and week numbers are derived from ticks(),
 * and fromTicks() turns a count back into a date through the two day-number functions. The parsers
 * fill an epoch from text, and the text functions write it back with rounding and padding. The
 * free functions at the end read and build single columns and header lines.
 */
#include "rinex/RinexTime.h"

#include <QString>

#include <QByteArrayList>

namespace Rinex {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // January and February count as part of the previous year, which puts the leap day at the very
    // end of a year that starts in March.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day within the March-based year: 1 March gives 0 and 29 February gives 365. The -3 wraps in
    // unsigned arithmetic, but the sum with m comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + qint64(doe) - 719468;
}

// The inverse of daysFromCivil, using the same March-based years.
void civilFromDays(qint64 z, int *y, int *m, int *d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(qint64(yoe) + era * 400 + (*m <= 2));
}

const qint64 GpsOriginDays = daysFromCivil(1980, 1, 6);
constexpr qint64 TicksPerDay = 86400 * EpochTime::TicksPerSecond;

} // namespace

qint64 EpochTime::ticks() const
{
    // No leap seconds are counted: each day has 86400 seconds, so 23:59:60 equals 00:00:00 of the
    // next day.
    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day)) - GpsOriginDays;
    return days * TicksPerDay + (qint64(hour) * 3600 + qint64(minute) * 60) * TicksPerSecond + secondTicks;
}

EpochTime EpochTime::fromTicks(qint64 ticks)
{
    qint64 days = ticks / TicksPerDay;
    qint64 rest = ticks % TicksPerDay;
    // Division truncates towards zero, so times before the origin need a borrowed day. Tick -1
    // becomes day -1 with 863999999999 ticks, which is 1980-01-05 23:59:59.9999999.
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

// Reads the seconds without floating point, so equal text gives equal ticks: "30.5" becomes
// 305000000. *ticks is left alone on failure.
bool EpochTime::parseSeconds(const QByteArray &text, qint64 *ticks)
{
    const QByteArray s = text.trimmed();
    if (s.isEmpty())
        return false;
    const qsizetype dot = s.indexOf('.');
    const QByteArray whole = dot < 0 ? s : s.left(dot);
    QByteArray fraction = dot < 0 ? QByteArray() : s.mid(dot + 1);
    bool ok = true;
    // An empty whole part counts as zero, so ".5" is accepted.
    const qint64 w = whole.isEmpty() ? 0 : whole.toLongLong(&ok);
    if (!ok || w < 0 || w > 86400)
        return false;
    for (char c : fraction) {
        if (c < '0' || c > '9')
            return false;
    }
    // Padded or cut to seven digits, one per tick decimal; further digits are dropped, not
    // rounded.
    fraction = fraction.left(7).leftJustified(7, '0');
    *ticks = w * TicksPerSecond + fraction.toLongLong();
    return true;
}

bool EpochTime::parseFields(const QByteArray &text, EpochTime *time)
{
    const QList<QByteArray> parts = text.simplified().split(' ');
    if (parts.size() != 6)
        return false;
    int v[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok || v[i] < 0)
            return false;
    }
    // The length of the text decides, not its value: "05" is 2005 and "98" is 1998.
    if (parts[0].size() <= 2)
        v[0] += v[0] >= 80 ? 1900 : 2000;
    if (v[0] < 1980 || v[0] > 2200 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59)
        return false;
    // Filled locally first, so *time keeps its old value when the seconds fail.
    EpochTime t;
    t.year = v[0];
    t.month = v[1];
    t.day = v[2];
    t.hour = v[3];
    t.minute = v[4];
    // 60.x is a leap second; more would be a time no writer means and no two-digit field holds.
    if (!parseSeconds(parts[5], &t.secondTicks) || t.secondTicks >= 61 * TicksPerSecond)
        return false;
    *time = t;
    return true;
}

QString EpochTime::shownText() const
{
    // Seconds are rounded to whole ones, and the blank that pads a single digit is turned into a
    // zero.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(secondsText(2, 0).replace(' ', '0')));
}

QByteArray EpochTime::secondsText(int width, int decimals) const
{
    // scale becomes the ticks in one unit of the last printed digit, so decimals must be 0 to 7; 8
    // would make it zero and the division below would fail.
    qint64 scale = TicksPerSecond;
    for (int i = 0; i < decimals; ++i)
        scale /= 10;
    // Rounds half up: 12.3456 s with 3 decimals is (123456000 + 5000) / 10000 = 12346, printed as
    // 12.346.
    const qint64 units = (secondTicks + scale / 2) / scale;
    qint64 pow10 = 1;
    for (int i = 0; i < decimals; ++i)
        pow10 *= 10;
    QByteArray text = QByteArray::number(units / pow10);
    if (decimals > 0)
        text += '.' + QByteArray::number(units % pow10).rightJustified(decimals, '0');
    return text.rightJustified(width, ' ');
}

void EpochTime::weekAndSeconds(int originDays, int *week, qint64 *secondsOfWeek) const
{
    const qint64 s = ticks() / TicksPerSecond - qint64(originDays) * 86400;
    qint64 w = s / (7 * 86400);
    qint64 r = s % (7 * 86400);
    // Keeps the seconds within 0 to 604799 before the origin too: one second earlier is week -1,
    // second 604799.
    if (r < 0) {
        r += 7 * 86400;
        --w;
    }
    *week = int(w);
    *secondsOfWeek = r;
}

QByteArray field(const QByteArray &line, int from, int width)
{
    // Lines may end before their last columns, so a field beyond the end reads as blank.
    if (from >= line.size())
        return QByteArray();
    return line.mid(from, width);
}

QByteArray fieldTrimmed(const QByteArray &line, int from, int width) { return field(line, from, width).trimmed(); }

bool intField(const QByteArray &line, int from, int width, int *value, bool blankIsZero)
{
    const QByteArray f = fieldTrimmed(line, from, width);
    // A blank field stores 0 whatever the caller chose; blankIsZero just decides whether that
    // counts as success.
    if (f.isEmpty()) {
        *value = 0;
        return blankIsZero;
    }
    bool ok = false;
    *value = f.toInt(&ok);
    return ok;
}

QByteArray rightJustified(const QByteArray &text, int width) { return text.rightJustified(width, ' '); }

// A value wider than the field is not cut, so it would shift the columns after it.
QByteArray number(qint64 value, int width) { return QByteArray::number(value).rightJustified(width, ' '); }

QByteArray headerLabel(const QByteArray &line) { return fieldTrimmed(line, 60, 20); }

QByteArray headerLine(const QByteArray &content, const QByteArray &label)
{
    // Content beyond 60 columns is cut so that the label starts at column 61, where headerLabel
    // looks for it.
    return content.left(60).leftJustified(60, ' ') + label.leftJustified(20, ' ');
}

} // namespace Rinex
