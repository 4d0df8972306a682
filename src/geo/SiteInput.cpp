/*
 * Turns typed site positions into a latitude and longitude in degrees, or into a message saying
 * which entry was wrong. Text is first brought to half-width form, then split into parts,
 * converted to numbers, and finally tested against the area around Japan. The angle and plane
 * routes both end in that same area test, and the one-text forms just split at commas and call the
 * routes for separate fields. The reverse direction writes an angle as degrees, minutes and
 * seconds.
 */
#include "SiteInput.h"

#include <QRegularExpression>

#include <cmath>

namespace SiteInput {

namespace {

// Marks that surveyors, keyboards and copied documents use for degrees, minutes and
// seconds; each becomes a blank so that the numbers stand apart.
const QString DegreeMarks = QStringLiteral("°º˚度");
const QString MinuteMarks = QStringLiteral("′'’‘分");
const QString SecondMarks = QStringLiteral("″\"”“秒");

// Works on its own copy, so messages can still quote the text as typed. Full-width ASCII lies
// 0xFEE0 above plain ASCII: "９" is U+FF19 and becomes U+0019 + 0x20 = U+0039, "9". The wide blank
// and the minus sign lie outside that block and need their own cases.
QString halfWidth(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E) // full-width ASCII block
            c = QChar(char16_t(u - 0xFEE0));
        else if (u == 0x3000)
            c = QLatin1Char(' ');
        else if (u == 0x2212) // minus sign
            c = QLatin1Char('-');
    }
    return text;
}

std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Adds up one to three parts and returns the size without a sign; parseAngle puts the sign back.
// Only the last part given may have a fraction, so "35 39.5" is read but "35.5 30" is refused.
// Minutes and seconds must be at least 0 and below 60. Example: 35, 39, 29.1572 gives 35 + 0.65 +
// 0.0080992 = 35.6580992. An empty list yields an empty first part, which fails as a number.
std::optional<double> fromParts(const QStringList &parts)
{
    std::optional<double> d = number(parts.value(0));
    if (!d)
        return std::nullopt;
    double value = std::fabs(*d);
    if (parts.size() >= 2) {
        const std::optional<double> m = number(parts.at(1));
        if (!m || *m < 0 || *m >= 60 || std::floor(*d) != *d)
            return std::nullopt;
        value += *m / 60.0;
        if (parts.size() == 3) {
            const std::optional<double> s = number(parts.at(2));
            if (!s || *s < 0 || *s >= 60 || std::floor(*m) != *m)
                return std::nullopt;
            value += *s / 3600.0;
        }
    }
    return value;
}

// "353929.1572" or "1394520.5": degrees, two digits of minutes, two of seconds.
std::optional<double> fromPacked(const QString &text)
{
    // Minutes and seconds take exactly two digits each, so the degrees get what is left in front:
    // "353929.1572" splits into 35, 39, 29.1572 and "1394520.5" into 139, 45, 20.5.
    static const QRegularExpression packed(QStringLiteral("^(\\d{1,3})(\\d\\d)(\\d\\d(?:\\.\\d*)?)$"));
    const QRegularExpressionMatch m = packed.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return fromParts({ m.captured(1), m.captured(2), m.captured(3) });
}

Result failure(const QString &message) { return { std::nullopt, message }; }

// Last step of both routes; a position leaves this namespace's readers only after passing here.
Result checked(const Geodesy::LatLon &point)
{
    if (!insideJapan(point)) {
        return failure(QStringLiteral("緯度 %1°、経度 %2° は日本の電子基準点の範囲外です。"
                                      "緯度と経度を取り違えていないか確認してください。")
                           .arg(point.lat, 0, 'f', 6)
                           .arg(point.lon, 0, 'f', 6));
    }
    return { point, QString() };
}

// Accepts "9", "第９系" and "ix" alike, since width, case and the two characters around the number
// are removed first. Text that parses as an integer is decided by range at once, so 0 and 20 give
// nothing.
std::optional<int> zoneNumber(const QString &text)
{
    QString t = halfWidth(text).trimmed().toUpper();
    t.remove(QStringLiteral("第"));
    t.remove(QStringLiteral("系"));
    t = t.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok)
        return n >= 1 && n <= Geodesy::PlaneZoneCount ? std::optional<int>(n) : std::nullopt;
    static const QStringList roman = {
        QStringLiteral("I"),
        QStringLiteral("II"),
        QStringLiteral("III"),
        QStringLiteral("IV"),
        QStringLiteral("V"),
        QStringLiteral("VI"),
        QStringLiteral("VII"),
        QStringLiteral("VIII"),
        QStringLiteral("IX"),
        QStringLiteral("X"),
        QStringLiteral("XI"),
        QStringLiteral("XII"),
        QStringLiteral("XIII"),
        QStringLiteral("XIV"),
        QStringLiteral("XV"),
        QStringLiteral("XVI"),
        QStringLiteral("XVII"),
        QStringLiteral("XVIII"),
        QStringLiteral("XIX"),
    };
    // The list starts at zone 1, so the index is one short: "IX" is at index 8 and gives 9.
    const int i = int(roman.indexOf(t));
    return i >= 0 ? std::optional<int>(i + 1) : std::nullopt;
}

} // namespace

// Peels the text from the outside in: direction words, then one direction letter at either end,
// then a plus or minus sign. What remains is cut into parts and measured without a sign. Each step
// that means south, west or minus flips the sign, so "S-35" comes out as +35. The peeling must
// come before the cutting, because a dash left in the text is treated as a separator.
std::optional<double> parseAngle(const QString &input)
{
    QString t = halfWidth(input).trimmed();
    if (t.isEmpty())
        return std::nullopt;

    double sign = 1;
    for (const QString &prefix : { QStringLiteral("北緯"), QStringLiteral("東経") }) {
        if (t.startsWith(prefix))
            t = t.mid(prefix.size()).trimmed();
    }
    for (const QString &prefix : { QStringLiteral("南緯"), QStringLiteral("西経") }) {
        if (t.startsWith(prefix)) {
            t = t.mid(prefix.size()).trimmed();
            sign = -1;
        }
    }
    // Text may be empty by now, for instance after "北緯" alone; front() and back() must not be
    // called on it then.
    const QChar first = t.isEmpty() ? QChar() : t.front().toUpper();
    const QChar last = t.isEmpty() ? QChar() : t.back().toUpper();
    if (first == u'N' || first == u'E' || first == u'S' || first == u'W') {
        sign = (first == u'S' || first == u'W') ? -sign : sign;
        t = t.mid(1).trimmed();
    } else if (last == u'N' || last == u'E' || last == u'S' || last == u'W') {
        sign = (last == u'S' || last == u'W') ? -sign : sign;
        t.chop(1);
        t = t.trimmed();
    }
    if (t.startsWith(u'-')) {
        sign = -sign;
        t = t.mid(1).trimmed();
    } else if (t.startsWith(u'+')) {
        t = t.mid(1).trimmed();
    }

    // Japanese survey records put the seconds' decimals after the mark: 29″.1572.
    static const QRegularExpression decimalsAfterMark(QStringLiteral("(\\d)\\s*(?:″|\"|”|秒|′′|'')\\s*\\.(\\d)"));
    // Must run while the marks are still there. "35°39′29″.1572" becomes "35°39′29.1572" and gives
    // three parts; with the marks blanked first, ".1572" would be a fourth part and the angle
    // would be refused.
    t.replace(decimalsAfterMark, QStringLiteral("\\1.\\2"));
    t.replace(QStringLiteral("′′"), QStringLiteral(" "));
    t.replace(QStringLiteral("''"), QStringLiteral(" "));
    for (QChar &c : t) {
        if (DegreeMarks.contains(c) || MinuteMarks.contains(c) || SecondMarks.contains(c) || c == u':')
            c = QLatin1Char(' ');
    }
    // A dash between numbers separates too ("35-39-29.15"), now that the sign is gone.
    t.replace(u'-', u' ');
    // Neighbouring marks and blanks leave empty pieces, which are skipped so they do not count as
    // parts.
    const QStringList parts = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;

    // Five or more characters before the decimal point mean the packed form, whose shortest case
    // is one digit of degrees plus two each of minutes and seconds. "139.741358" has three and is
    // read as plain degrees.
    std::optional<double> value;
    if (parts.size() == 1 && parts.first().section(u'.', 0, 0).size() >= 5)
        value = fromPacked(parts.first());
    else
        value = fromParts(parts);
    if (!value)
        return std::nullopt;
    return sign * *value;
}

// Latitude is read first, so when both fields are unreadable the message names the latitude.
Result fromLatLon(const QString &latitude, const QString &longitude)
{
    const std::optional<double> lat = parseAngle(latitude);
    if (!lat) {
        return failure(
            QStringLiteral("緯度「%1」を読み取れません。35.658099 や 35°39′29″.1572 のように入力してください。")
                .arg(latitude.trimmed()));
    }
    const std::optional<double> lon = parseAngle(longitude);
    if (!lon) {
        return failure(
            QStringLiteral("経度「%1」を読み取れません。139.741358 や 139°44′28″.8869 のように入力してください。")
                .arg(longitude.trimmed()));
    }
    return checked({ *lat, *lon });
}

Result fromPointText(const QString &text)
{
    // Widths are converted before the split, so a full-width comma separates as well.
    const QStringList parts = halfWidth(text).split(QLatin1Char(','));
    if (parts.size() != 2)
        return failure(QStringLiteral("地点「%1」は「緯度,経度」の形で指定してください。").arg(text));
    return fromLatLon(parts.at(0), parts.at(1));
}

Result fromPlane(const QString &zone, const QString &x, const QString &y)
{
    const std::optional<int> z = zoneNumber(zone);
    if (!z)
        return failure(
            QStringLiteral("平面直角座標系の系番号「%1」が正しくありません。1 から 19 で指定してください。").arg(zone));
    // X and Y must be plain numbers in metres; the marks and direction letters allowed in angles
    // are not handled here.
    const std::optional<double> xv = number(halfWidth(x).trimmed());
    const std::optional<double> yv = number(halfWidth(y).trimmed());
    if (!xv || !yv) {
        return failure(
            QStringLiteral("平面直角座標の X「%1」、Y「%2」を読み取れません。メートル単位の数値で入力してください。")
                .arg(x.trimmed(), y.trimmed()));
    }
    // Plane coordinates are meant for a few hundred kilometres around the origin; far
    // beyond, the projection still answers but the point has nothing to do with the zone.
    if (std::fabs(*xv) > 1000000 || std::fabs(*yv) > 1000000) {
        return failure(QStringLiteral(
            "平面直角座標の X、Y が大きすぎます (±1,000 km まで)。系番号と単位 (メートル) を確認してください。"));
    }
    Geodesy::LatLon point;
    // The zone is certain to be 1 to 19 at this point. The result still has to pass the area test,
    // which can refuse a point that was within the X and Y limits.
    Geodesy::fromPlane(*z, *xv, *yv, &point);
    return checked(point);
}

Result fromPlaneText(const QString &text)
{
    const QStringList parts = halfWidth(text).split(QLatin1Char(','));
    if (parts.size() != 3)
        return failure(QStringLiteral("平面直角座標「%1」は「系番号,X,Y」の形で指定してください。").arg(text));
    return fromPlane(parts.at(0), parts.at(1), parts.at(2));
}

// The limits themselves count as inside. The latitude and longitude ranges do not overlap, so a
// swapped pair such as 139.74, 35.66 fails.
bool insideJapan(const Geodesy::LatLon &point)
{
    return point.lat >= 20.0 && point.lat <= 46.0 && point.lon >= 122.0 && point.lon <= 154.0;
}

// Works in whole units of the last decimal shown. For 35.6580992222 and 4 decimals there are
// 1283691572 units: 35 degrees, 39 minutes and 291572 units left, which print as 29 and 1572.
QString formatDms(double degrees, int secondDecimals)
{
    const bool negative = degrees < 0;
    const double scale = std::pow(10.0, secondDecimals);
    // Round once in the smallest unit so that 59.99995″ never shows as 60″.
    const qint64 units = std::llround(std::fabs(degrees) * 3600.0 * scale);
    const qint64 perSecond = qint64(scale);
    const qint64 d = units / (3600 * perSecond);
    const qint64 m = (units / (60 * perSecond)) % 60;
    const qint64 s = units % (60 * perSecond);
    QString seconds = QString::number(s / perSecond).rightJustified(2, u'0');
    // The fraction is padded on the left to keep its leading zeros: 500 units of 10000 must read
    // ".0500", not ".500".
    if (secondDecimals > 0)
        seconds += u'.' + QString::number(s % perSecond).rightJustified(secondDecimals, u'0');
    return (negative ? QStringLiteral("-") : QString()) + QString::number(d) + u'°'
        + QString::number(m).rightJustified(2, u'0') + u'′' + seconds + u'″';
}

} // namespace SiteInput
