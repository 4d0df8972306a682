/*
 * Turns a plain list of coordinates, ids and names into a full table of simulated station records.
 * fromPositionList parses the lines, derives position, prefecture, number and date, sorts, and
 * then fills in the municipality, facility and survey texts, some of which depend on the sorted
 * index. Varied values come from mixHash on the station id, so the same list gives the same table.
 * instance() keeps one table built from the embedded list, and find and indexOf look up ids in it.
 * The order of these steps matters, since later ones read fields set by earlier ones.
 */
#include "StationTable.h"

#include "Geodesy.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace GsiSim {

namespace {

struct Prefecture
{
    const char16_t *name;
    const char16_t *capital;
};

// JIS X 0401 order: index + 1 is the prefecture code.
constexpr Prefecture kPrefectures[47] = {
    { u"北海道", u"札幌市" },
    { u"青森県", u"青森市" },
    { u"岩手県", u"盛岡市" },
    { u"宮城県", u"仙台市" },
    { u"秋田県", u"秋田市" },
    { u"山形県", u"山形市" },
    { u"福島県", u"福島市" },
    { u"茨城県", u"水戸市" },
    { u"栃木県", u"宇都宮市" },
    { u"群馬県", u"前橋市" },
    { u"埼玉県", u"さいたま市" },
    { u"千葉県", u"千葉市" },
    { u"東京都", u"新宿区" },
    { u"神奈川県", u"横浜市" },
    { u"新潟県", u"新潟市" },
    { u"富山県", u"富山市" },
    { u"石川県", u"金沢市" },
    { u"福井県", u"福井市" },
    { u"山梨県", u"甲府市" },
    { u"長野県", u"長野市" },
    { u"岐阜県", u"岐阜市" },
    { u"静岡県", u"静岡市" },
    { u"愛知県", u"名古屋市" },
    { u"三重県", u"津市" },
    { u"滋賀県", u"大津市" },
    { u"京都府", u"京都市" },
    { u"大阪府", u"大阪市" },
    { u"兵庫県", u"神戸市" },
    { u"奈良県", u"奈良市" },
    { u"和歌山県", u"和歌山市" },
    { u"鳥取県", u"鳥取市" },
    { u"島根県", u"松江市" },
    { u"岡山県", u"岡山市" },
    { u"広島県", u"広島市" },
    { u"山口県", u"山口市" },
    { u"徳島県", u"徳島市" },
    { u"香川県", u"高松市" },
    { u"愛媛県", u"松山市" },
    { u"高知県", u"高知市" },
    { u"福岡県", u"福岡市" },
    { u"佐賀県", u"佐賀市" },
    { u"長崎県", u"長崎市" },
    { u"熊本県", u"熊本市" },
    { u"大分県", u"大分市" },
    { u"宮崎県", u"宮崎市" },
    { u"鹿児島県", u"鹿児島市" },
    { u"沖縄県", u"那覇市" },
};

// A prefecture may have several anchors, which lets the nearest-point search follow long
// coastlines and remote islands without any boundary data.
struct Anchor
{
    int prefecture;
    double lat;
    double lon;
};

// Prefectural capitals plus a few towns and islands of the large or scattered prefectures;
// a station belongs to the prefecture of the nearest anchor.
constexpr Anchor kAnchors[] = {
    { 1, 43.064, 141.347 },
    { 2, 40.824, 140.740 },
    { 3, 39.704, 141.153 },
    { 4, 38.269, 140.872 },
    { 5, 39.719, 140.102 },
    { 6, 38.240, 140.363 },
    { 7, 37.750, 140.468 },
    { 8, 36.342, 140.447 },
    { 9, 36.566, 139.884 },
    { 10, 36.391, 139.061 },
    { 11, 35.857, 139.649 },
    { 12, 35.605, 140.123 },
    { 13, 35.690, 139.692 },
    { 14, 35.448, 139.643 },
    { 15, 37.903, 139.024 },
    { 16, 36.695, 137.211 },
    { 17, 36.595, 136.626 },
    { 18, 36.065, 136.222 },
    { 19, 35.664, 138.568 },
    { 20, 36.651, 138.181 },
    { 21, 35.391, 136.722 },
    { 22, 34.977, 138.383 },
    { 23, 35.180, 136.907 },
    { 24, 34.730, 136.509 },
    { 25, 35.005, 135.869 },
    { 26, 35.021, 135.756 },
    { 27, 34.686, 135.520 },
    { 28, 34.691, 135.183 },
    { 29, 34.685, 135.833 },
    { 30, 34.226, 135.168 },
    { 31, 35.504, 134.238 },
    { 32, 35.472, 133.051 },
    { 33, 34.662, 133.934 },
    { 34, 34.397, 132.460 },
    { 35, 34.186, 131.471 },
    { 36, 34.066, 134.559 },
    { 37, 34.340, 134.043 },
    { 38, 33.842, 132.766 },
    { 39, 33.560, 133.531 },
    { 40, 33.606, 130.418 },
    { 41, 33.249, 130.299 },
    { 42, 32.745, 129.874 },
    { 43, 32.790, 130.742 },
    { 44, 33.238, 131.613 },
    { 45, 31.911, 131.424 },
    { 46, 31.560, 130.558 },
    { 47, 26.212, 127.681 },
    // Hokkaido
    { 1, 41.769, 140.729 },
    { 1, 43.771, 142.365 },
    { 1, 42.985, 144.381 },
    { 1, 45.415, 141.673 },
    { 1, 42.924, 143.196 },
    { 1, 43.804, 143.896 },
    { 1, 42.315, 140.974 },
    { 1, 43.330, 145.583 },
    { 1, 44.356, 142.463 },
    { 1, 42.170, 142.770 },
    // Tohoku
    { 2, 40.512, 141.488 },
    { 3, 39.641, 141.957 },
    { 3, 39.144, 141.139 },
    { 4, 38.908, 141.570 },
    { 5, 40.272, 140.564 },
    { 6, 38.914, 139.836 },
    { 7, 37.495, 139.930 },
    { 7, 37.050, 140.888 },
    // Kanto and the Tokyo islands
    { 14, 35.281, 139.672 },
    { 14, 35.264, 139.152 },
    { 8, 36.083, 140.077 },
    { 9, 36.750, 139.598 },
    { 10, 36.646, 139.044 },
    { 12, 34.997, 139.870 },
    { 13, 35.655, 139.324 },
    { 13, 34.750, 139.356 },
    { 13, 33.110, 139.790 },
    { 13, 27.094, 142.192 },
    { 13, 24.290, 153.980 },
    { 13, 20.430, 136.080 },
    // Chubu
    { 15, 38.018, 138.368 },
    { 15, 37.148, 138.236 },
    { 15, 37.446, 138.851 },
    { 20, 36.238, 137.972 },
    { 20, 35.515, 137.822 },
    { 21, 36.146, 137.252 },
    { 22, 34.711, 137.726 },
    // Kinki, Chugoku, Shikoku
    { 24, 34.071, 136.191 },
    { 26, 35.297, 135.126 },
    { 26, 35.474, 135.386 },
    { 28, 35.545, 134.820 },
    { 30, 33.724, 135.993 },
    { 32, 36.206, 133.322 },
    { 33, 35.069, 134.004 },
    { 34, 34.806, 132.852 },
    { 38, 33.223, 132.560 },
    { 39, 32.991, 132.934 },
    { 39, 33.290, 134.152 },
    // Kyushu and the southern islands
    { 42, 34.203, 129.288 },
    { 42, 32.695, 128.841 },
    { 43, 32.210, 130.763 },
    { 45, 32.582, 131.665 },
    { 46, 31.378, 130.852 },
    { 46, 30.346, 130.528 },
    { 46, 28.377, 129.494 },
    { 46, 27.740, 128.980 },
    { 47, 24.340, 124.156 },
    { 47, 24.805, 125.281 },
    { 47, 26.592, 127.977 },
    { 47, 25.846, 131.233 },
};

constexpr double kPi = 3.14159265358979323846;

// Compares squared distances in degrees, which is enough to rank anchors without a square root.
// Longitude differences are scaled by the cosine of the latitude because meridians converge: at 43
// degrees north one degree of longitude counts as about 0.73 of a degree of latitude. On a tie the
// earlier anchor wins.
int prefectureAt(double lat, double lon)
{
    const double cosLat = std::cos(lat * kPi / 180);
    double best = 1e300;
    int bestCode = 13;
    for (const Anchor &a : kAnchors) {
        const double dy = a.lat - lat;
        const double dx = (a.lon - lon) * cosLat;
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            bestCode = a.prefecture;
        }
    }
    return bestCode;
}

// Zone of the plane rectangular system, following the official assignment by prefecture,
// with the island groups split off by position.
int planeZone(int prefecture, double lat, double lon)
{
    switch (prefecture) {
    case 1:
        // Hokkaido is split by longitude into three zones: 140.729 falls in 11, 141.347 in 12 and
        // 144.381 in 13.
        return lon < 141.2 ? 11 : (lon < 143.0 ? 12 : 13);
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 10;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
        return 9;
    case 13:
        // The order of these tests matters. The anchor at 24.290, 153.980 is also south of 28
        // degrees, so the longitude test has to come first to give 19 rather than 14. The one at
        // 20.430, 136.080 gives 18 and the one at 27.094, 142.192 gives 14.
        if (lat < 21)
            return 18;
        if (lon > 150)
            return 19;
        if (lat < 28)
            return 14;
        return 9;
    case 15:
    case 19:
    case 20:
    case 22:
        return 8;
    case 16:
    case 17:
    case 21:
    case 23:
        return 7;
    case 18:
    case 24:
    case 25:
    case 26:
    case 27:
    case 29:
    case 30:
        return 6;
    case 28:
    case 31:
    case 33:
        return 5;
    case 32:
    case 34:
    case 35:
        return 3;
    case 36:
    case 37:
    case 38:
    case 39:
        return 4;
    case 42:
        return 1;
    case 46:
        // The southern islands of Kagoshima leave the mainland zone here: latitude 28.377 gives 1,
        // while 30.346 still gives 2.
        return lat < 30 ? 1 : 2;
    case 47:
        // Okinawa is split from west to east: longitude 124.156 gives 16, 127.681 gives 15 and
        // 131.233 gives 17.
        if (lon < 126)
            return 16;
        if (lon > 130)
            return 17;
        return 15;
    // Reached by prefectures 40, 41, 43, 44 and 45, the part of Kyushu without a case of its own.
    default:
        return 2;
    }
}

// The zone must be 1 to 19, as planeZone returns; it is used as an index without a check.
QString romanZone(int zone)
{
    static const char16_t *const kRoman[19] = { u"I", u"II", u"III", u"IV", u"V", u"VI", u"VII", u"VIII", u"IX", u"X",
        u"XI", u"XII", u"XIII", u"XIV", u"XV", u"XVI", u"XVII", u"XVIII", u"XIX" };
    return QStringView(kRoman[zone - 1]).toString();
}

// Formats degrees as degrees, minutes and seconds with four decimals. For 35.690 the units are
// 1284840000, which split into 35 degrees, 41 minutes and 240000 units, giving 35°41′24.0000″.
QString dms(double deg)
{
    const bool negative = deg < 0;
    // Work in units of 1e-4 arc-seconds so that rounding never yields 60 seconds.
    const qint64 units = std::llround(std::fabs(deg) * 3600.0 * 10000.0);
    // All three parts come from the one rounded integer, so a carry passes upwards:
    // 35°59′59.99996″ becomes 36°00′00.0000″.
    const qint64 d = units / (3600LL * 10000);
    const qint64 m = (units / (60LL * 10000)) % 60;
    const qint64 s = units % (60LL * 10000);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(d) + u'°'
        + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) + u'′'
        + QStringLiteral("%1.%2").arg(s / 10000, 2, 10, QLatin1Char('0')).arg(s % 10000, 4, 10, QLatin1Char('0'))
        + u'″';
}

// Accepts full-width and half-width capitals and digits; lower-case letters stay part of the name.
bool isNameSuffix(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'Ａ' && u <= u'Ｚ') || (u >= u'０' && u <= u'９') || (u >= u'A' && u <= u'Z')
        || (u >= u'0' && u <= u'9');
}

// The station name without the letter or digit that tells re-installed stations apart.
QString baseName(const QString &name)
{
    qsizetype end = name.size();
    // At least one character is kept, so a name made up of suffix characters does not become
    // empty.
    while (end > 1 && isNameSuffix(name.at(end - 1)))
        --end;
    return name.left(end);
}

// Drops the final 県, 府 or 都, so 青森県 gives 青森. 北海道 is kept whole because its last character belongs
// to the name.
QString prefectureShortName(const QString &prefecture)
{
    if (prefecture == u"北海道")
        return prefecture;
    return prefecture.left(prefecture.size() - 1);
}

// Invents a plausible municipality from the station name. The prefecture's short name is removed
// from the front when at least two characters remain, so 千葉大原 in 千葉県 leaves 大原 and ends up as 大原市.
QString municipalityFor(const QString &base, const QString &prefecture, int prefectureCode)
{
    const QString shortName = prefectureShortName(prefecture);
    QString rest = base;
    if (base.size() > shortName.size() + 1 && base.startsWith(shortName))
        rest = base.mid(shortName.size());
    // A one-character name is too short to build on, so the prefecture's capital is used: 津 in 三重県
    // gives 津市.
    if (rest.size() < 2)
        return QStringView(kPrefectures[prefectureCode - 1].capital).toString();
    const QChar last = rest.back();
    // A name that already ends in a municipality character is kept, provided that more than two
    // characters are left.
    if (rest.size() > 2 && (last == u'市' || last == u'町' || last == u'村' || last == u'区'))
        return rest;
    // The comparison with base limits this to names that lost the 東京 prefix: 東京足立 gives 足立区, while
    // a plain two-character name in Tokyo gets 市 below.
    if (prefectureCode == 13 && rest.size() == 2 && rest != base)
        return rest + u'区';
    return rest + (rest.size() == 2 ? u'市' : u'町');
}

struct NumberPlan
{
    // Kept as text so that a leading zero survives, as in "02" for 2002.
    const char *prefix;
    int year;
};

// Station numbers carry the installation year in their first two digits.
NumberPlan numberPlanFor(int id)
{
    // The upper bounds are tested in ascending order, so the first match decides. The prefix goes
    // in front of the four-character id, which makes 0001 into 940001 and 3001 into 023001, and
    // the year is reused for the publication date.
    if (id < 100)
        return { "94", 1994 };
    if (id < 300)
        return { "95", 1995 };
    if (id < 1000)
        return { "96", 1996 };
    if (id < 2000)
        return { "97", 1997 };
    if (id < 3000)
        return { "93", 1993 };
    if (id < 4000)
        return { "02", 2002 };
    if (id < 5000)
        return { "03", 2003 };
    return { "07", 2007 };
}

// Builds the six-digit grid code: two digits each for cells of 40 minutes of latitude and one
// degree of longitude, then one digit each for their eighths. Position 35.690, 139.692 gives 53
// from 53.535, 39 from the longitude less 100, 4 from 0.535 * 8 and 5 from 0.692 * 8, so "533945".
// The width holds for longitudes from 100 up to 200.
QString meshCode(double lat, double lon)
{
    const int p = int(std::floor(lat * 1.5));
    const int u = int(std::floor(lon)) - 100;
    const int q = int(std::floor((lat * 1.5 - p) * 8));
    const int v = int(std::floor((lon - std::floor(lon)) * 8));
    return QStringLiteral("%1%2%3%4").arg(p, 2, 10, QLatin1Char('0')).arg(u, 2, 10, QLatin1Char('0')).arg(q).arg(v);
}

// Needs the municipality and publication date to be set already. The hash picks one of eight name
// patterns, while index, the position after sorting, places the rows with special characters.
void deriveFacilities(Station &s, const QString &base, qsizetype index)
{
    const quint32 h = mixHash(s.seed, 11);
    const QString &muni = s.municipality;
    switch (h % 8) {
    case 0:
        s.publishedFacility = muni + u'立' + base + QStringLiteral("小学校");
        break;
    case 1:
        // A town has a 役場, and other municipalities have a 役所.
        s.publishedFacility = muni + (muni.endsWith(u'町') ? QStringLiteral("役場") : QStringLiteral("役所"));
        break;
    case 2:
        s.publishedFacility = base + QStringLiteral("中学校");
        break;
    case 3:
        s.publishedFacility = base + QStringLiteral("公民館");
        break;
    case 4:
        s.publishedFacility = base + QStringLiteral("総合運動公園");
        break;
    case 5:
        s.publishedFacility = base + QStringLiteral("浄水場");
        break;
    case 6:
        s.publishedFacility = muni + u'立' + base + QStringLiteral("中学校");
        break;
    default:
        s.publishedFacility = base + QStringLiteral("地区コミュニティセンター");
        break;
    }
    // Both facility names start out equal; the cases below change either the confirmed name or the
    // remarks, not both.
    s.confirmedFacility = s.publishedFacility;
    s.remarks.clear();

    // A few texts use characters that only the Windows code page (CP932) carries.
    switch (index % 97) {
    // These rows depend on the index and not on the hash, so they are found at 3, 5 and 8 and
    // again every 97 rows. Nine stations are enough to contain all three.
    case 3:
        s.confirmedFacility = base + u'～' + muni + QStringLiteral("間　道路敷");
        break;
    case 5:
        s.confirmedFacility = QStringLiteral("髙台") + base + QStringLiteral("広場");
        break;
    case 8:
        s.remarks = QStringLiteral("アンテナ交換①");
        break;
    default:
        // The tests run in order and the first match wins, so a station whose hash meets several
        // of them gets one change.
        if (h % 13 == 1)
            s.confirmedFacility = u'旧' + s.publishedFacility;
        else if (h % 17 == 2)
            s.remarks = QStringLiteral("受信機更新");
        else if (h % 29 == 3)
            s.remarks = QStringLiteral("移転（") + s.publishedDate + u'）';
        break;
    }
}

// Reads the code, number, municipality and other fields of the station, so it has to run after
// they are set. The geoid height is a smooth wave over Japan between 23 and 43. At latitude 35 and
// longitude 134.5 the sine is 1 and the cosine 0, which gives 39.00.
void deriveSurvey(Station &s, const QString &base)
{
    SurveyResult &r = s.survey;
    const double geoid
        = 33.0 + 6.0 * std::sin((s.latitude - 24.0) / 22.0 * kPi) + 4.0 * std::cos((s.longitude - 123.0) / 23.0 * kPi);
    const int zone = planeZone(s.prefectureCode, s.latitude, s.longitude);
    // The same zone number feeds both the projection and the Roman numeral, so the printed
    // coordinates match the printed zone.
    const Geodesy::PlanePosition plane = Geodesy::toPlane(zone, s.latitude, s.longitude);

    r.referenceCode = s.elCode;
    r.pointName = s.name;
    r.pointNumber = s.number;
    r.kindGrade = QStringLiteral("電子基準点");
    r.resultState = QStringLiteral("正常");
    r.mapSheet = meshCode(s.latitude, s.longitude) + u'　' + base;
    r.datum = QStringLiteral("世界測地系（測地成果2011）");
    r.latitude = dms(s.latitude);
    r.longitude = dms(s.longitude);
    // Elevation is the ellipsoidal height less the geoid height: 60 over a geoid of 39 is shown as
    // 21.00. Both are rounded separately, so the printed values can differ from the sum by 0.01.
    r.height = QString::number(s.ellipsoidalHeight - geoid, 'f', 2);
    r.geoidHeight = QString::number(geoid, 'f', 2);
    // The hash adds 0 to 399 thousandths, for a range of 0.100 to 0.499. The second argument
    // differs between the draws, so they do not simply repeat one another.
    r.antennaHeight = QString::number(0.1 + (mixHash(s.seed, 21) % 400) / 1000.0, 'f', 3);
    r.planeZone = romanZone(zone);
    r.planeX = QString::number(plane.x, 'f', 3);
    r.planeY = QString::number(plane.y, 'f', 3);
    r.scaleFactor = QString::number(plane.scale, 'f', 6);
    r.condition = (mixHash(s.seed, 22) % 23 == 0) ? QStringLiteral("移転") : QStringLiteral("正常");
    // The lot number lies between 1 and 3000.
    r.location = s.prefecture + s.municipality + u'大' + u'字' + base + QString::number(1 + mixHash(s.seed, 23) % 3000)
        + QStringLiteral("番地");
}

} // namespace

// Deterministic mixing of up to three numbers, with unsigned arithmetic that wraps modulo 2^32.
// Both b and c get a full round, also when they are zero. Changing a constant changes the
// simulated dates, facilities and survey values of the stations.
quint32 mixHash(quint32 a, quint32 b, quint32 c)
{
    quint32 h = 0x9e3779b9u ^ a;
    for (quint32 v : { b, c }) {
        h ^= v + 0x7f4a7c15u + (h << 6) + (h >> 2);
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
    }
    return h;
}

// Pairs the labels with the values in a fixed order, from the point code to the address. The list
// holds copies, so later changes to the result do not show in it.
QList<QPair<QString, QString>> SurveyResult::items() const
{
    return {
        { QStringLiteral("基準点コード"), referenceCode },
        { QStringLiteral("点名"), pointName },
        { QStringLiteral("冠字選点番号"), pointNumber },
        { QStringLiteral("種別等級"), kindGrade },
        { QStringLiteral("成果状態"), resultState },
        { QStringLiteral("地形図"), mapSheet },
        { QStringLiteral("測地系"), datum },
        { QStringLiteral("緯度"), latitude },
        { QStringLiteral("経度"), longitude },
        { QStringLiteral("標高"), height },
        { QStringLiteral("ジオイド高"), geoidHeight },
        { QStringLiteral("アンテナ高"), antennaHeight },
        { QStringLiteral("平面直角座標系（番号）"), planeZone },
        { QStringLiteral("平面直角座標系（Ｘ）"), planeX },
        { QStringLiteral("平面直角座標系（Ｙ）"), planeY },
        { QStringLiteral("縮尺係数"), scaleFactor },
        { QStringLiteral("現況状態"), condition },
        { QStringLiteral("所在地"), location },
    };
}

const StationTable &StationTable::instance()
{
    // A local static is initialised once, on the first call, even with several threads. The table
    // is const and lives until the program ends, so pointers returned by find stay usable.
    static const StationTable table = [] {
        QFile file(QStringLiteral(":/gsi-sim/geonet_stations.pos"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("gsi-sim: embedded station list missing");
        return fromPositionList(file.readAll());
    }();
    return table;
}

StationTable StationTable::fromPositionList(const QByteArray &text)
{
    StationTable table;
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (const QString &line : lines) {
        // Collapsing white space drops a trailing carriage return and column padding, so the split
        // below yields no empty fields.
        const QString fields = line.simplified();
        if (fields.isEmpty() || fields.startsWith(u'%'))
            continue;
        const QStringList f = fields.split(u' ');
        // A line holds latitude, longitude, height, id and name. Lines with fewer fields or with
        // an id that is not four characters long are passed over silently.
        if (f.size() < 5 || f[3].size() != 4)
            continue;
        bool idOk = false;
        const int idNumber = f[3].toInt(&idOk);
        bool latOk = false;
        bool lonOk = false;
        bool hOk = false;
        Station s;
        s.latitude = f[0].toDouble(&latOk);
        s.longitude = f[1].toDouble(&lonOk);
        s.ellipsoidalHeight = f[2].toDouble(&hOk);
        // Of several lines with the same id the first one counts; a line with an unreadable number
        // is dropped.
        if (!idOk || !latOk || !lonOk || !hOk || table.m_byId.contains(f[3]))
            continue;
        s.id = f[3];
        // A name may contain spaces, so the remaining fields are joined again.
        s.name = f.mid(4).join(u' ');
        s.seed = mixHash(quint32(idNumber), 0x51u);
        // Until the sort the map serves as a set of seen ids, so the stored 0 has no meaning.
        table.m_byId.insert(s.id, 0);
        table.m_stations.append(s);
    }

    // This pass sets the prefecture code and station number that the sort compares, so it has to
    // come first.
    for (Station &s : table.m_stations) {
        const int idNumber = s.id.toInt();
        const Geodesy::Ecef ecef = Geodesy::toEcef(s.latitude, s.longitude, s.ellipsoidalHeight);
        s.ecefX = ecef.x;
        s.ecefY = ecef.y;
        s.ecefZ = ecef.z;
        s.prefectureCode = prefectureAt(s.latitude, s.longitude);
        s.prefecture = QStringView(kPrefectures[s.prefectureCode - 1].name).toString();
        const NumberPlan plan = numberPlanFor(idNumber);
        s.number = QLatin1String(plan.prefix) + s.id;
        // The code is 13 characters long: station 0001 in grid cell 533945 gets EL53394500001.
        s.elCode = QStringLiteral("EL") + meshCode(s.latitude, s.longitude) + u'0' + s.id;
        const quint32 h = mixHash(s.seed, 5);
        // Three of five hash remainders give 1 April. The others draw month and day from different
        // bits of the hash, with the day limited to 28 so that it exists in any month.
        const int month = (h % 5 < 3) ? 4 : int(1 + (h >> 8) % 12);
        const int day = (h % 5 < 3) ? 1 : int(1 + (h >> 16) % 28);
        s.publishedDate = QStringLiteral("%1/%2/%3")
                              .arg(plan.year)
                              .arg(month, 2, 10, QLatin1Char('0'))
                              .arg(day, 2, 10, QLatin1Char('0'));
    }

    std::stable_sort(table.m_stations.begin(), table.m_stations.end(), [](const Station &a, const Station &b) {
        if (a.prefectureCode != b.prefectureCode)
            return a.prefectureCode < b.prefectureCode;
        // Numbers are compared as text, so within a prefecture 023001 comes before 932110 and that
        // before 940001.
        return a.number < b.number;
    });

    // The map is refilled with the real positions, which are final once the list is sorted.
    table.m_byId.clear();
    for (qsizetype i = 0; i < table.m_stations.size(); ++i) {
        Station &s = table.m_stations[i];
        const QString base = baseName(s.name);
        // The municipality comes first because both functions below build texts from it.
        s.municipality = municipalityFor(base, s.prefecture, s.prefectureCode);
        deriveFacilities(s, base, i);
        deriveSurvey(s, base);
        table.m_byId.insert(s.id, i);
    }
    return table;
}

// Returns null for an unknown id. The pointer refers to the table's own list, so it must not be
// used after the table is gone.
const Station *StationTable::find(QStringView id) const
{
    const qsizetype i = indexOf(id);
    return i < 0 ? nullptr : &m_stations.at(i);
}

// Ids are matched as exact text, so "1" does not find station "0001" and gives -1.
qsizetype StationTable::indexOf(QStringView id) const
{
    const auto it = m_byId.constFind(id.toString());
    return it == m_byId.cend() ? -1 : *it;
}

} // namespace GsiSim
