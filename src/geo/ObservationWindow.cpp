#include "ObservationWindow.h"

#include "core/SharedTables.h"

#include <QTime>
#include <QTimeZone>

#include <array>

namespace ObservationWindow {

namespace {

constexpr int Day = 24 * 3600;
// The last epoch a label names is followed by one more 30-second interval.
constexpr int EpochInterval = 30;
// Japanese time runs nine hours ahead of UTC (and so, less the leap seconds, of GPS time).
constexpr int JstOffset = 9 * 3600;

struct Leap
{
    int year;
    int month;
    int seconds; // GPS - UTC from the first day of that month
};

// Leap seconds since the GPS epoch (IERS Bulletin C); none announced after 2017.
constexpr std::array<Leap, 18> Leaps = { {
    { 1981, 7, 1 },
    { 1982, 7, 2 },
    { 1983, 7, 3 },
    { 1985, 7, 4 },
    { 1988, 1, 5 },
    { 1990, 1, 6 },
    { 1991, 1, 7 },
    { 1992, 7, 8 },
    { 1993, 7, 9 },
    { 1994, 7, 10 },
    { 1996, 1, 11 },
    { 1997, 7, 12 },
    { 1999, 1, 13 },
    { 2006, 1, 14 },
    { 2009, 1, 15 },
    { 2012, 7, 16 },
    { 2015, 7, 17 },
    { 2017, 1, 18 },
} };

int secondsOfLabelTime(const QString &text)
{
    const QTime t = QTime::fromString(text.trimmed(), QStringLiteral("H:mm:ss"));
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : 0;
}

QString dayText(const QDate &d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }

QString labelClock(const QDateTime &gps)
{
    return gps.addSecs(JstOffset).toString(QStringLiteral("yyyy/MM/dd H:mm:ss"));
}

} // namespace

int gpsMinusUtc(const QDateTime &time)
{
    const QDate d = time.date();
    int seconds = 0;
    for (const Leap &leap : Leaps) {
        if (d >= QDate(leap.year, leap.month, 1))
            seconds = leap.seconds;
    }
    return seconds;
}

QDateTime gpsToJst(const QDateTime &gps)
{
    // Japan keeps no daylight saving time, so a fixed offset is the whole rule.
    const QDateTime shifted = gps.addSecs(JstOffset - gpsMinusUtc(gps));
    return QDateTime(shifted.date(), shifted.time(), QTimeZone(JstOffset));
}

int windowStartSeconds(int window)
{
    if (window <= 0 || window >= SharedTables::TimeWindowCount)
        return 0;
    const QString label = SharedTables::timeWindowLabel(window);
    const int start = secondsOfLabelTime(label.section(QChar(0xFF5E), 0, 0));
    return ((start - JstOffset) % Day + Day) % Day;
}

int windowLengthSeconds(int window)
{
    if (window <= 0 || window >= SharedTables::TimeWindowCount)
        return Day;
    const QString label = SharedTables::timeWindowLabel(window);
    const int start = secondsOfLabelTime(label.section(QChar(0xFF5E), 0, 0));
    const int end = secondsOfLabelTime(label.section(QChar(0xFF5E), 1, 1)) + EpochInterval;
    const int length = ((end - start) % Day + Day) % Day;
    return length == 0 ? Day : length;
}

Choice choose(const QDateTime &firstGps, const QDateTime &lastGps)
{
    Choice c;
    c.date = firstGps.date();
    // The labels count GPS time plus nine hours; showing the span on the same clock keeps a
    // span that starts at a window's first epoch from looking 18 seconds early.
    const QString span = QStringLiteral("観測 %1～%2 (GPS 時刻 + 9 時間。日本時間ではうるう秒の %3 秒だけ前)")
                             .arg(labelClock(firstGps), labelClock(lastGps))
                             .arg(gpsMinusUtc(firstGps));

    if (lastGps.date() != firstGps.date()) {
        c.crossesDay = true;
        c.secondDate = lastGps.date();
        c.window = 0;
        const qint64 days = firstGps.date().daysTo(lastGps.date());
        c.reason = span
            + QStringLiteral(
                " は GPS の日付の境目 (日本時間 9:00 頃) をまたいでいるため、%1 と %2 の%3日分のデータが必要です。"
                "日付を %1、時間帯を 0 (1日分) にしました。%2 の時間帯 0 も取得してください。")
                  .arg(dayText(firstGps.date()), dayText(lastGps.date()))
                  .arg(days + 1);
        if (days > 1)
            c.reason += QStringLiteral(" (間の日も必要です)");
        return c;
    }

    const int from = firstGps.time().msecsSinceStartOfDay() / 1000;
    const int to = lastGps.time().msecsSinceStartOfDay() / 1000;
    int best = 0;
    int bestLength = Day;
    int bestSpare = -1;
    for (int w = 1; w < SharedTables::TimeWindowCount; ++w) {
        const int start = windowStartSeconds(w);
        const int length = windowLengthSeconds(w);
        // The window's last epoch is start + length - interval; an epoch after it (or one
        // that falls past the end of the GPS day) is not in the window's file.
        const int lastEpoch = start + length - EpochInterval;
        if (from < start || to > lastEpoch || to >= Day)
            continue;
        const int spare = qMin(from - start, lastEpoch - to);
        if (length < bestLength || (length == bestLength && spare > bestSpare)) {
            best = w;
            bestLength = length;
            bestSpare = spare;
        }
    }
    c.window = best;
    if (best == 0) {
        c.reason = span
            + QStringLiteral(" はどの6時間の時間帯にも収まらないため、時間帯 0 (%1、1日分) にしました。日付は %2 (GPS "
                             "の日付) です。")
                  .arg(SharedTables::timeWindowLabel(0), dayText(c.date));
    } else {
        c.reason = span
            + QStringLiteral(" が収まる最も短い時間帯として、時間帯 %1 (%2) にしました。日付は %3 (GPS の日付) です。")
                  .arg(best)
                  .arg(SharedTables::timeWindowLabel(best), dayText(c.date));
    }
    return c;
}

} // namespace ObservationWindow
