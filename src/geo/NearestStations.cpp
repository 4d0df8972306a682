/*
 * Turns a site into a ranked station list, and a command-line value or a rover file into such a
 * site. Both resolve functions run the same course: take an optional count off the value, get a
 * position from the rest, then rank what stationsWithCatalogue gives. A rover value also passes
 * through planFromRover, which adds the day and window. Failures travel as text in the result, and
 * the first one ends the work before the station list is filled.
 */
#include "NearestStations.h"

#include "geo/SiteInput.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>

namespace NearestStations {

namespace {

// A trailing ":N" chooses the count; a Windows drive letter ("C:\\…") is not one. Colons
// also separate degrees, minutes and seconds, so a value that is whole as it stands (a
// readable point, an existing file) keeps its last colon.
QString splitCount(
    const QString &value, const std::function<bool(const QString &)> &wholeAsItIs, int *count, QString *error)
{
    *count = DefaultCount;
    const int colon = int(value.lastIndexOf(u':'));
    // An index of -1 means no colon, and 1 is where a drive letter's colon stands.
    if (colon <= 1 || wholeAsItIs(value))
        return value;
    bool ok = false;
    const int n = value.mid(colon + 1).toInt(&ok);
    if (!ok)
        return value;
    // Callers must look at the error before using the returned text, which here still has its
    // suffix.
    if (n < 1 || n > 100) {
        *error = QStringLiteral("基準点の数「%1」は 1 から 100 で指定してください。").arg(value.mid(colon + 1));
        return value;
    }
    *count = n;
    return value.left(colon);
}

} // namespace

QVector<Neighbour> nearest(const QVector<StationPosition> &stations, const Geodesy::LatLon &site, int count)
{
    QVector<Neighbour> all;
    all.reserve(stations.size());
    for (const StationPosition &s : stations) {
        const Geodesy::DistanceAzimuth d = Geodesy::inverse(site, s.position);
        all.append({ s, d.metres / 1000.0, d.azimuth });
    }
    // The sort needs a middle inside the list: a count of 4 with 3 stations becomes 3, and a
    // negative count becomes 0.
    const qsizetype n = qBound(qsizetype(0), qsizetype(count), all.size());
    std::partial_sort(all.begin(), all.begin() + n, all.end(),
        [](const Neighbour &a, const Neighbour &b) { return a.kilometres < b.kilometres; });
    all.resize(n);
    return all;
}

QString directionName(double azimuth)
{
    static const char16_t *const Names[16] = { u"北", u"北北東", u"北東", u"東北東", u"東", u"東南東", u"南東",
        u"南南東", u"南", u"南南西", u"南西", u"西南西", u"西", u"西北西", u"北西", u"北北西" };
    // fmod keeps the sign, so -10 stays -10 and needs the full turn added to become 350.
    double a = std::fmod(azimuth, 360.0);
    if (a < 0)
        a += 360.0;
    // Each sector is centred on its direction. For 350 the sum is 16.06, which floors to 16 and
    // wraps to 0, north.
    const int i = int(std::floor(a / 22.5 + 0.5)) % 16;
    return QString::fromUtf16(Names[i]);
}

RoverResult planFromRover(const QString &path)
{
    const RoverFile::Result read = RoverFile::read(path);
    if (!read.info)
        return { std::nullopt, read.error };
    const Geodesy::LatLon site { read.info->position.lat, read.info->position.lon };
    if (!SiteInput::insideJapan(site)) {
        return { std::nullopt,
            QStringLiteral("「%1」の観測点 (緯度 %2°、経度 %3°) は日本の電子基準点の範囲外です。")
                .arg(QDir::toNativeSeparators(path))
                .arg(site.lat, 0, 'f', 6)
                .arg(site.lon, 0, 'f', 6) };
    }
    RoverPlan plan;
    plan.rover = *read.info;
    plan.choice = ObservationWindow::choose(read.info->firstGps, read.info->lastGps);
    return { plan, QString() };
}

Target resolveNear(const QString &optionValue, const StringGrid *catalogue)
{
    Target t;
    int count = DefaultCount;
    const QString point = splitCount(
        optionValue, [](const QString &v) { return SiteInput::fromPointText(v).position.has_value(); }, &count,
        &t.error);
    if (!t.error.isEmpty())
        return t;
    const SiteInput::Result site = SiteInput::fromPointText(point);
    if (!site.position) {
        t.error = site.error;
        return t;
    }
    t.stations = nearest(stationsWithCatalogue(StationPositions::builtIn(), catalogue), *site.position, count);
    return t;
}

Target resolveRover(const QString &optionValue, const StringGrid *catalogue)
{
    Target t;
    int count = DefaultCount;
    // With no file of the whole name, "C:\data\a.obs:6" gives the path "C:\data\a.obs" and a count
    // of 6.
    const QString path = splitCount(
        optionValue, [](const QString &v) { return QFileInfo(v).isFile(); }, &count, &t.error);
    if (!t.error.isEmpty())
        return t;
    const RoverResult plan = planFromRover(path);
    if (!plan.plan) {
        t.error = plan.error;
        return t;
    }
    const Geodesy::LatLon site { plan.plan->rover.position.lat, plan.plan->rover.position.lon };
    t.stations = nearest(stationsWithCatalogue(StationPositions::builtIn(), catalogue), site, count);
    // Only a rover sets day and window; resolveNear leaves both empty.
    t.date = plan.plan->choice.date;
    t.window = plan.plan->choice.window;
    t.note = plan.plan->choice.reason;
    return t;
}

} // namespace NearestStations
