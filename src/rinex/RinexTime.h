#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace Rinex {

// A calendar epoch as RINEX writes it. Seconds are kept in 100 ns steps, the resolution of the
// F11.7 seconds field, so that two files that print the same epoch compare equal exactly.
struct EpochTime
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    qint64 secondTicks = 0; // seconds * 1e7

    static constexpr qint64 TicksPerSecond = 10000000;

    bool isValid() const { return year > 0; }
    // 100 ns steps since 1980-01-06 (GPS time origin); may be negative for older dates.
    qint64 ticks() const;
    static EpochTime fromTicks(qint64 ticks);
    double seconds() const { return double(secondTicks) / TicksPerSecond; }

    // Field parsers. They return false for text that is not a number of the expected kind.
    static bool parseSeconds(const QByteArray &text, qint64 *ticks);
    // "yyyy mm dd hh mm ss.sssssss" and "yy mm dd hh mm ss.s" (two-digit years: 80-99 → 19xx).
    static bool parseFields(QByteArrayView text, EpochTime *time);

    // The seconds as F11.7 (or narrower precision) for epoch lines.
    QByteArray secondsText(int width, int decimals) const;
    // "2026-04-15 03:00:30", as the log and the command line show a time.
    QString shownText() const;

    // Week and seconds of week counted from `originDays` days after 1980-01-06.
    void weekAndSeconds(int originDays, int *week, qint64 *secondsOfWeek) const;

    friend bool operator==(const EpochTime &a, const EpochTime &b) { return a.ticks() == b.ticks(); }
    friend bool operator<(const EpochTime &a, const EpochTime &b) { return a.ticks() < b.ticks(); }
};

// Helpers for the fixed columns of RINEX lines.
// White space as QByteArray::trimmed() takes it.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
QByteArray field(const QByteArray &line, int from, int width);
QByteArray fieldTrimmed(const QByteArray &line, int from, int width);
bool intField(const QByteArray &line, int from, int width, int *value, bool blankIsZero = false);
QByteArray rightJustified(const QByteArray &text, int width);
QByteArray number(qint64 value, int width);
// The label in columns 61-80 of a header line.
QByteArray headerLabel(const QByteArray &line);
// A header line: content padded to 60 columns, then the label.
QByteArray headerLine(const QByteArray &content, const QByteArray &label);

} // namespace Rinex
