// The site as a surveyor types or pastes it: 緯度経度 in decimal degrees, 度分秒 written in
// any of the usual ways, or 平面直角 zone, X and Y. Any text gives a position or a message,
// never both and never neither; a position lies in and around Japan; an angle read back
// from its own 度分秒 form is the same angle; full-width text reads as its half-width
// twin; and a plane position projects back onto the X and Y it came from.
//
// Input: text as FuzzInput.h reads it. Each of its first lines is read as an angle; lines 1
// and 2 as latitude and longitude, lines 1 to 3 as zone, X and Y, and the whole text as the
// command line's --point and --plane.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "geo/Geodesy.h"
#include "geo/SiteInput.h"

#include <QStringList>

#include <cmath>

namespace {

void checkResult(const SiteInput::Result &result)
{
    FUZZ_CHECK(result.position.has_value() != !result.error.isEmpty());
    if (result.position) {
        FUZZ_CHECK(std::isfinite(result.position->lat) && std::isfinite(result.position->lon));
        FUZZ_CHECK(SiteInput::insideJapan(*result.position));
    }
}

// The text in full-width forms, as a Japanese input method gives it.
QString fullWidth(const QString &text)
{
    QString wide = text;
    for (QChar &c : wide) {
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7F)
            c = QChar(char16_t(u + 0xFEE0));
        else if (u == 0x20)
            c = QChar(char16_t(0x3000));
    }
    return wide;
}

bool sameAngle(std::optional<double> a, std::optional<double> b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

void checkAngle(const QString &text)
{
    const std::optional<double> angle = SiteInput::parseAngle(text);
    if (!angle)
        return;
    FUZZ_CHECK(std::isfinite(*angle));
    // Full-width twin: only when the text is plain ASCII, whose twin is known.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (ascii)
        FUZZ_CHECK(sameAngle(SiteInput::parseAngle(fullWidth(text)), angle));
    // Back from 度分秒 with four decimals of seconds: within half a unit of the last place.
    if (std::fabs(*angle) <= 1000) {
        const std::optional<double> again = SiteInput::parseAngle(SiteInput::formatDms(*angle, 4));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(std::fabs(*again - *angle) * 3600 <= 0.5e-4 + 1e-9);
    }
}

} // namespace

int fuzzSiteInput(const uint8_t *data, size_t size)
{
    const QString text = Fuzz::textOf(data, size);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 4); ++i)
        checkAngle(lines.at(i));

    checkResult(SiteInput::fromLatLon(lines.value(0), lines.value(1)));
    checkResult(SiteInput::fromPointText(text));
    checkResult(SiteInput::fromPlaneText(text));

    const SiteInput::Result plane = SiteInput::fromPlane(lines.value(0), lines.value(1), lines.value(2));
    checkResult(plane);
    bool xOk = false;
    bool yOk = false;
    const double x = lines.value(1).trimmed().toDouble(&xOk);
    const double y = lines.value(2).trimmed().toDouble(&yOk);
    if (plane.position && xOk && yOk) {
        // Projected back in the zone the text named (the one giving the same position), the
        // point lands on X and Y within a millimetre.
        bool back = false;
        for (int zone = 1; zone <= Geodesy::PlaneZoneCount && !back; ++zone) {
            const SiteInput::Result same = SiteInput::fromPlane(QString::number(zone), lines.value(1), lines.value(2));
            if (!same.position || same.position->lat != plane.position->lat
                || same.position->lon != plane.position->lon)
                continue;
            Geodesy::PlanePoint p;
            FUZZ_CHECK(Geodesy::toPlane(zone, *plane.position, &p));
            back = std::fabs(p.x - x) < 1e-3 && std::fabs(p.y - y) < 1e-3;
        }
        FUZZ_CHECK(back);
    }
    return 0;
}
