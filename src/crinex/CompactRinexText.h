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
        const size_t amp = field.find('&');
        if (amp != std::string_view::npos) {
            if (amp != 1 || field[0] < '0' || field[0] > '9') {
                lastError() = QStringLiteral("差分の次数が読めません。");
                return false;
            }
            const int newOrder = field[0] - '0';
            if (newOrder > MaxArcOrder) {
                lastError()
                    = QStringLiteral("差分の次数 %1 は大きすぎます（%2 まで）。").arg(newOrder).arg(MaxArcOrder);
                return false;
            }
            qint64 start = 0;
            if (!parse(field.substr(amp + 1), start))
                return false;
            order = newOrder;
            taken = 1;
            diff.fill(0);
            diff[0] = start;
            value = start;
            return true;
        }
        if (order < 0) {
            lastError() = QStringLiteral("差分の前に、その値の初期化（次数&値）がありません。");
            return false;
        }
        qint64 d = 0;
        if (!parse(field, d))
            return false;
        const int m = std::min(taken, order);
        std::array<qint64, MaxArcOrder + 1> next = diff;
        next[size_t(m)] = d;
        for (int j = m - 1; j >= 0; --j) {
            if (qAddOverflow(diff[size_t(j)], next[size_t(j) + 1], &next[size_t(j)])) {
                lastError() = QStringLiteral("差分を戻した値が大きすぎます。");
                return false;
            }
        }
        diff = next;
        if (taken < order)
            ++taken;
        value = diff[0];
        return true;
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
    char *p = end;
    const bool negative = value < 0;
    quint64 a = negative ? quint64(0) - quint64(value) : quint64(value);
    for (int i = 0; i < decimals; ++i) {
        *--p = char('0' + a % 10);
        a /= 10;
    }
    *--p = '.';
    while (a != 0) {
        *--p = char('0' + a % 10);
        a /= 10;
    }
    if (negative)
        *--p = '-';
    return int(end - p);
}

} // namespace CompactRinexText
