#pragma once

#include <QString>
#include <QtGlobal>
#include <QtNumeric>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

// The two codings Compact RINEX is built of, shared by the decoder's parts: text
// differences (epoch lines, flags) and arcs of integer differences (observations, clock).
namespace CompactRinexText {

// Highest difference order an arc may declare. Files use 3; anything above 5 is damage.
constexpr int MaxArcOrder = 5;

// Applies a text difference to ref: a blank keeps the character below it, '&' stands for a
// blank, any other character replaces. The result is as long as the longer of the two.
inline void applyTextDiff(std::string &ref, std::string_view diff)
{
    if (ref.size() < diff.size())
        ref.resize(diff.size(), ' ');
    for (size_t i = 0; i < diff.size(); ++i) {
        const char c = diff[i];
        if (c != ' ')
            ref[i] = c == '&' ? ' ' : c;
    }
}

// Why the last Arc::take failed.
inline QString &lastError()
{
    thread_local QString text;
    return text;
}

// One arc of an integer series: "N&V" starts it with order N and value V; each later field
// is the difference of the order reached so far (1, 2, …, up to N) of the series.
struct Arc
{
    std::array<qint64, MaxArcOrder + 1> diff {};
    int order = -1; // -1: no arc under way
    int taken = 0;

    // Takes one field and sets value to the series' next value; false (with lastError())
    // for a field that is not a number, an order out of range, a difference with no arc
    // under way, or a value beyond 64 bits.
    bool take(std::string_view field, qint64 &value)
    {
        // An arc's start has its '&' second; a '&' anywhere else is a damaged order, which
        // is looked for only once the field has failed to read as a difference.
        if (field.size() > 1 && field[1] == '&') {
            if (field[0] < '0' || field[0] > '9')
                return badOrder();
            const int newOrder = field[0] - '0';
            if (newOrder > MaxArcOrder) {
                lastError()
                    = QStringLiteral("差分の次数 %1 は大きすぎます（%2 まで）。").arg(newOrder).arg(MaxArcOrder);
                return false;
            }
            qint64 start = 0;
            if (!parse(field.substr(2), start))
                return false;
            order = newOrder;
            taken = 1;
            diff.fill(0);
            diff[0] = start;
            value = start;
            return true;
        }
        if (order < 0) {
            if (field.find('&') != std::string_view::npos)
                return badOrder();
            lastError() = QStringLiteral("差分の前に、その値の初期化（次数&値）がありません。");
            return false;
        }
        qint64 d = 0;
        if (!parse(field, d))
            return field.find('&') != std::string_view::npos ? badOrder() : false;
        // In place, from the highest order reached down: a failure ends the file, so the
        // arc is never used again after one.
        const int m = std::min(taken, order);
        diff[size_t(m)] = d;
        for (int j = m - 1; j >= 0; --j) {
            if (qAddOverflow(diff[size_t(j)], diff[size_t(j) + 1], &diff[size_t(j)])) {
                lastError() = QStringLiteral("差分を戻した値が大きすぎます。");
                return false;
            }
        }
        if (taken < order)
            ++taken;
        value = diff[0];
        return true;
    }

    static bool badOrder()
    {
        lastError() = QStringLiteral("差分の次数が読めません。");
        return false;
    }

    static bool parse(std::string_view s, qint64 &value)
    {
        bool negative = false;
        if (!s.empty() && s.front() == '-') {
            negative = true;
            s.remove_prefix(1);
        }
        if (s.empty()) {
            lastError() = QStringLiteral("数値がありません。");
            return false;
        }
        // Eighteen digits cannot overflow 64 bits: the usual field takes no checks per digit.
        if (s.size() <= 18) {
            qint64 v = 0;
            for (const char c : s) {
                if (c < '0' || c > '9') {
                    lastError() = QStringLiteral("数値でない文字「%1」があります。").arg(QLatin1Char(c));
                    return false;
                }
                v = v * 10 + (c - '0');
            }
            value = negative ? -v : v;
            return true;
        }
        qint64 v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') {
                lastError() = QStringLiteral("数値でない文字「%1」があります。").arg(QLatin1Char(c));
                return false;
            }
            if (qMulOverflow(v, qint64(10), &v) || qSubOverflow(v, qint64(c - '0'), &v)) {
                lastError() = QStringLiteral("数値の桁が多すぎます。");
                return false;
            }
        }
        // Accumulated as a negative number so that the most negative value fits too.
        if (!negative && qMulOverflow(v, qint64(-1), &v)) {
            lastError() = QStringLiteral("数値の桁が多すぎます。");
            return false;
        }
        value = v;
        return true;
    }
};

// value / 10^decimals in fixed notation, with no zero before the point when the integer
// part is zero (".123", "-.050"), as the RINEX files of the compression tools have it.
// Writes backwards so that the text ends just before `end` (at least 24 characters of room)
// and returns its length.
inline int formatFixed(qint64 value, int decimals, char *end)
{
    // Two digits per division: this is most of the time of writing an observation.
    static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    const auto putPair = [&](char *&p, quint64 pair) {
        p -= 2;
        p[0] = Pairs[2 * pair];
        p[1] = Pairs[2 * pair + 1];
    };
    char *p = end;
    const bool negative = value < 0;
    quint64 a = negative ? quint64(0) - quint64(value) : quint64(value);
    int i = 0;
    for (; i + 2 <= decimals; i += 2) {
        putPair(p, a % 100);
        a /= 100;
    }
    if (i < decimals) {
        *--p = char('0' + a % 10);
        a /= 10;
    }
    *--p = '.';
    while (a >= 100) {
        putPair(p, a % 100);
        a /= 100;
    }
    if (a >= 10)
        putPair(p, a);
    else if (a != 0)
        *--p = char('0' + a);
    if (negative)
        *--p = '-';
    return int(end - p);
}

} // namespace CompactRinexText
