// Geodesy on GRS80, the angle and site readers, and the built-in station table.
#include "geo/Geodesy.h"
#include "geo/SiteInput.h"
#include "geo/StationPositions.h"
#include "core/StringGrid.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The parts are simply added, so a western or southern angle has to be negated as a whole:
// -dms(73, 46, 44) is -73.7789, while dms(-73, 46, 44) would give -72.2211.
double dms(double d, double m, double s) { return d + m / 60.0 + s / 3600.0; }

} // namespace

// Checks the calculations against published figures where there are any and against their own
// inverse elsewhere. The tolerances follow the digits the source prints, so a tighter one would
// test the rounding of the source and not the code.
class TestGeodesy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geodesicAgainstPublishedRoutes_data();
    void geodesicAgainstPublishedRoutes();
    void geocentricAgainstPublishedPoint();
    void planeAgainstPublishedConversion();
    void planeRoundTripInEveryZone();
    void parseAngle_data();
    void parseAngle();
    void siteRefusesWhatIsNotInJapan_data();
    void siteRefusesWhatIsNotInJapan();
    void siteFromPlane();
    void formatDmsNeverShowsSixtySeconds();
    void builtInTable();
    void cataloguePositionsTakePrecedence();
};

void TestGeodesy::geodesicAgainstPublishedRoutes_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("metres");
    QTest::addColumn<double>("azimuth");
    // Each route has its own tolerance: the first length is printed to the whole metre, so 0.5 is
    // allowed, while the second is known far more finely and gets a millimetre.
    QTest::addColumn<double>("metreTolerance");
    // GeographicLib's GeodSolve manual, its example "JFK Airport to Singapore Changi
    // Airport": 003:18:29.9 177:29:09.2 15347628 (WGS84; GRS80 differs by far less than
    // the printed precision).
    QTest::newRow("JFK-SIN") << dms(40, 38, 23) << -dms(73, 46, 44) << dms(1, 21, 33) << dms(103, 59, 22) << 15347628.0
                             << dms(3, 18, 29.9) << 0.5;
    // GeographicLib's example-Geodesic.cpp: JFK (40.6, -73.8) to LHR (51.6, -0.5),
    // printed as 5551.76 km; GeodSolve gives azimuth 51.198882845° and 5551759.400319 m.
    QTest::newRow("JFK-LHR") << 40.6 << -73.8 << 51.6 << -0.5 << 5551759.400319 << 51.198882845 << 0.001;
}

void TestGeodesy::geodesicAgainstPublishedRoutes()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, metres);
    QFETCH(double, azimuth);
    QFETCH(double, metreTolerance);
    const Geodesy::DistanceAzimuth d = Geodesy::inverse({ lat1, lon1 }, { lat2, lon2 });
    QVERIFY2(std::fabs(d.metres - metres) < metreTolerance, qPrintable(QString::number(d.metres, 'f', 6)));
    // A tenth of an arc second, about 0.000028°, because the azimuth of the first route is printed
    // to that precision.
    QVERIFY2(std::fabs(d.azimuth - azimuth) < 0.1 / 3600.0, qPrintable(QString::number(d.azimuth, 'f', 9)));

    // Azimuths stay within 0-360: the way back from Singapore heads west of north.
    const Geodesy::DistanceAzimuth back = Geodesy::inverse({ lat2, lon2 }, { lat1, lon1 });
    // The range is half open: due north has to come out as 0, never as 360.
    QVERIFY(back.azimuth >= 0 && back.azimuth < 360);
    // The shortest line has the same length both ways, so this needs no published figure.
    QVERIFY(std::fabs(back.metres - d.metres) < 1e-6);
}

void TestGeodesy::geocentricAgainstPublishedPoint()
{
    // GeographicLib's example-Geocentric.cpp: Mt Everest, 27.99°, 86.93°, 8820 m →
    // 302271.4 5635928.4 2979666.1.
    const Geodesy::Xyz xyz = Geodesy::toXyz({ 27.99, 86.93, 8820 });
    QVERIFY(std::fabs(xyz.x - 302271.4) < 0.1);
    QVERIFY(std::fabs(xyz.y - 5635928.4) < 0.1);
    QVERIFY(std::fabs(xyz.z - 2979666.1) < 0.1);
    // The way back is held much tighter than the printed figures allow, since it starts from the
    // unrounded xyz: 1e-9° is about a tenth of a millimetre on the ground.
    const Geodesy::Geographic back = Geodesy::fromXyz(xyz);
    QVERIFY(std::fabs(back.lat - 27.99) < 1e-9);
    QVERIFY(std::fabs(back.lon - 86.93) < 1e-9);
    QVERIFY(std::fabs(back.height - 8820) < 1e-4);
}

void TestGeodesy::planeAgainstPublishedConversion()
{
    // GSI's survey calculation site (平面直角座標への換算), zone IX, as quoted in a
    // comparison of an independent implementation: 35.699202942274219°,
    // 139.75777911599519° → X -33369.3352 m, Y -6837.3391 m.
    Geodesy::PlanePoint p;
    // The result goes into p and the return value tells whether the zone was valid. X counts
    // northwards and Y eastwards from the zone's origin, so two negative values mean a point
    // south-west of it.
    QVERIFY(Geodesy::toPlane(9, { 35.699202942274219, 139.75777911599519 }, &p));
    QVERIFY2(std::fabs(p.x - -33369.3352) < 0.001, qPrintable(QString::number(p.x, 'f', 4)));
    QVERIFY2(std::fabs(p.y - -6837.3391) < 0.001, qPrintable(QString::number(p.y, 'f', 4)));
    // Near the central meridian the scale is the zone's 0.9999 plus a little.
    QVERIFY(p.scale > 0.9999 && p.scale < 0.99991);

    Geodesy::LatLon back;
    // Starts from the published figures, not from p, so an error that cancels out between the two
    // functions would still be found.
    QVERIFY(Geodesy::fromPlane(9, -33369.3352, -6837.3391, &back));
    QVERIFY(std::fabs(back.lat - 35.699202942274219) < 1e-8);
    QVERIFY(std::fabs(back.lon - 139.75777911599519) < 1e-8);

    // Zones run from 1 to 19; the numbers just outside, 0 and 20, are refused by the return value.
    QVERIFY(!Geodesy::toPlane(0, { 35, 139 }, &p));
    QVERIFY(!Geodesy::fromPlane(20, 0, 0, &back));
}

void TestGeodesy::planeRoundTripInEveryZone()
{
    for (int zone = 1; zone <= Geodesy::PlaneZoneCount; ++zone) {
        Geodesy::LatLon origin;
        // The origin must map to 0, 0 with a scale of exactly 0.9999, which catches a wrong entry
        // in how a zone is applied before any distance comes into play.
        QVERIFY(Geodesy::planeOrigin(zone, &origin));
        Geodesy::PlanePoint p;
        QVERIFY(Geodesy::toPlane(zone, origin, &p));
        QVERIFY2(std::fabs(p.x) < 1e-6 && std::fabs(p.y) < 1e-6, qPrintable(QString::number(zone)));
        QVERIFY(std::fabs(p.scale - 0.9999) < 1e-12);

        // 100 km north-east of the origin: X grows northwards, Y eastwards.
        Geodesy::LatLon point;
        // 70,000 m along both axes is 70,000 × √2, or about 98,995 m. Unequal signs or swapped
        // axes would show in the comparison with the origin.
        QVERIFY(Geodesy::fromPlane(zone, 70000, 70000, &point));
        QVERIFY(point.lat > origin.lat && point.lon > origin.lon);
        QVERIFY(Geodesy::toPlane(zone, point, &p));
        QVERIFY(std::fabs(p.x - 70000) < 1e-4 && std::fabs(p.y - 70000) < 1e-4);
    }
}

void TestGeodesy::parseAngle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("degrees"); // NaN: refused
    // 35 + 39/60 + 29.1572/3600 is about 35.6580992; most of the rows below are other spellings of
    // this one angle.
    const double lat = dms(35, 39, 29.1572);
    const double nan = std::nan("");
    // In this style the seconds mark stands before the decimal point, so ″.1572 has to be joined
    // to the 29 and not read as a fourth part.
    QTest::newRow("survey record") << u"35°39′29″.1572"_s << lat;
    QTest::newRow("ascii marks") << u"35°39'29.1572\""_s << lat;
    QTest::newRow("kanji") << u"35度39分29.1572秒"_s << lat;
    QTest::newRow("kanji decimals after mark") << u"35度39分29秒.1572"_s << lat;
    QTest::newRow("blanks") << u" 35 39 29.1572 "_s << lat;
    QTest::newRow("colons") << u"35:39:29.1572"_s << lat;
    QTest::newRow("dashes") << u"35-39-29.1572"_s << lat;
    // Without marks the digits are split from the decimal point leftwards, two for seconds and two
    // for minutes; the rest are degrees. 353929 gives 35, 39, 29, and 1394428 in the next row
    // gives 139, 44, 28.
    QTest::newRow("packed") << u"353929.1572"_s << lat;
    QTest::newRow("packed longitude") << u"1394428.8869"_s << dms(139, 44, 28.8869);
    QTest::newRow("hemisphere letter") << u"N35°39′29.1572″"_s << lat;
    QTest::newRow("kanji hemisphere") << u"北緯35度39分29.1572秒"_s << lat;
    QTest::newRow("full width") << u"３５°３９′２９″．１５７２"_s << lat;
    // With only two digits before the point, this is a plain number of degrees and not a packed
    // angle.
    QTest::newRow("decimal degrees") << u"35.658099"_s << 35.658099;
    // The last part given may have decimals: 35 + 39.5/60 = 35.658333.
    QTest::newRow("degrees and minutes") << u"35°39.5′"_s << dms(35, 39.5, 0);
    QTest::newRow("double prime as two primes") << u"35°39′29′′.1572"_s << lat;
    QTest::newRow("south") << u"S33.8688"_s << -33.8688;
    // Sixty minutes or seconds are refused, not carried over, since they more likely come from a
    // typing error.
    QTest::newRow("minutes 60") << u"35°60′00″"_s << nan;
    QTest::newRow("seconds 60") << u"35°59′60″"_s << nan;
    // Decimals are allowed only in the last part; half a degree followed by minutes has no clear
    // meaning.
    QTest::newRow("fractional degrees with minutes") << u"35.5°39′"_s << nan;
    QTest::newRow("four parts") << u"35 39 29 10"_s << nan;
    QTest::newRow("words") << u"三浦"_s << nan;
    QTest::newRow("empty") << QString() << nan;
}

void TestGeodesy::parseAngle()
{
    QFETCH(QString, text);
    QFETCH(double, degrees);
    const std::optional<double> v = SiteInput::parseAngle(text);
    // NaN compares unequal even to itself, so the rows to be refused have to be picked out with
    // isnan().
    if (std::isnan(degrees)) {
        // value_or() keeps the message harmless when v is empty, as it is in the good case.
        QVERIFY2(!v, qPrintable(QString::number(v.value_or(0), 'f', 9)));
        return;
    }
    QVERIFY(v);
    QVERIFY2(std::fabs(*v - degrees) < 1e-10, qPrintable(QString::number(*v, 'f', 10)));
}

void TestGeodesy::siteRefusesWhatIsNotInJapan_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("messagePart"); // empty: accepted
    QTest::newRow("Tokyo") << u"35.681236,139.767125"_s << QString();
    QTest::newRow("dms pair") << u"35°39′29″.1572,139°44′28″.8869"_s << QString();
    // 139.767125 cannot be a latitude, but the two numbers make sense the other way round, so the
    // message has to suggest the mix-up and not just report a bad range.
    QTest::newRow("swapped") << u"139.767125,35.681236"_s << u"取り違えて"_s;
    QTest::newRow("London") << u"51.5,-0.12"_s << u"範囲外"_s;
    QTest::newRow("one number") << u"35.68"_s << u"緯度,経度"_s;
    // The latitude is fine here, so the message must name the longitude and quote the text that
    // could not be read.
    QTest::newRow("bad longitude") << u"35.68,東京"_s << u"経度「東京」"_s;
}

void TestGeodesy::siteRefusesWhatIsNotInJapan()
{
    QFETCH(QString, point);
    QFETCH(QString, messagePart);
    const SiteInput::Result r = SiteInput::fromPointText(point);
    // A result carries either a position or an error text, never both; callers may test either
    // one.
    if (messagePart.isEmpty()) {
        QVERIFY2(r.position, qPrintable(r.error));
        QVERIFY(r.error.isEmpty());
    } else {
        QVERIFY(!r.position);
        QVERIFY2(r.error.contains(messagePart), qPrintable(r.error));
    }
}

void TestGeodesy::siteFromPlane()
{
    // The published point above, given by zone, X and Y in the ways surveyors write them.
    for (const QString &zone : { u"9"_s, u"IX"_s, u"第９系"_s }) {
        const SiteInput::Result r = SiteInput::fromPlane(zone, u"-33369.3352"_s, u"-6837.3391"_s);
        QVERIFY2(r.position, qPrintable(zone + r.error));
        QVERIFY(std::fabs(r.position->lat - 35.699202942274219) < 1e-8);
    }
    QVERIFY(SiteInput::fromPlaneText(u"9,-33369.3352,-6837.3391"_s).position);
    // Each kind of mistake gets its own message: an unknown zone, text that is no number, a number
    // too large for a plane coordinate, and too few fields.
    QVERIFY(SiteInput::fromPlane(u"20"_s, u"0"_s, u"0"_s).error.contains(u"系番号"_s));
    QVERIFY(SiteInput::fromPlane(u"9"_s, u"x"_s, u"0"_s).error.contains(u"読み取れません"_s));
    QVERIFY(SiteInput::fromPlane(u"9"_s, u"5000000"_s, u"0"_s).error.contains(u"大きすぎ"_s));
    QVERIFY(SiteInput::fromPlaneText(u"9,1"_s).error.contains(u"系番号,X,Y"_s));
}

void TestGeodesy::formatDmsNeverShowsSixtySeconds()
{
    QCOMPARE(SiteInput::formatDms(dms(35, 39, 29.1572)), u"35°39′29.1572″"_s);
    // At four decimals 59.99999 rounds to 60.0000, which has to carry into the minutes, 39
    // becoming 40. Rounding the seconds after splitting the angle would print 60.
    QCOMPARE(SiteInput::formatDms(dms(35, 39, 59.99999)), u"35°40′00.0000″"_s);
    // With no decimals the point goes as well, and minutes and seconds keep two digits, 5 and 3
    // becoming 05 and 03.
    QCOMPARE(SiteInput::formatDms(dms(139, 5, 3), 0), u"139°05′03″"_s);
}

void TestGeodesy::builtInTable()
{
    const StationPositions &table = StationPositions::builtIn();
    // The F5 list of 2020-10-03 has 1,322 stations.
    QCOMPARE(table.stations().size(), 1322);
    // find() gives a pointer into the table, or null for an unknown id, so it has to be checked
    // before use.
    const StationPosition *miura = table.find(u"0759"_s);
    QVERIFY(miura);
    QCOMPARE(miura->name, u"三浦２"_s); // decoded from code page 932 at build time
    QVERIFY(std::fabs(miura->position.lat - 35.160867766) < 1e-9);
    QVERIFY(std::fabs(miura->position.lon - 139.613844940) < 1e-9);
    const StationPosition *s070 = table.find(u"s070"_s); // ids with letters, case ignored
    QVERIFY(s070);
    QCOMPARE(s070->name, u"Ｓ南相馬Ａ"_s);
    QVERIFY(!table.find(u"3040"_s)); // not in the list
}

void TestGeodesy::cataloguePositionsTakePrecedence()
{
    StringGrid catalogue(29, 4, 1, 1);
    // Cells are addressed by column, then row. Row 0 holds the headings, and the columns are
    // recognised by these texts, as the last check of this test shows.
    catalogue.setCell(23, 0, u"名称"_s);
    catalogue.setCell(22, 0, u"局番号"_s);
    catalogue.setCell(9, 0, u"緯度"_s);
    catalogue.setCell(10, 0, u"経度"_s);
    // 0759 with the survey-results service's position (a made-up one, to tell them apart).
    catalogue.setRowText(1, QString());
    catalogue.setCell(23, 1, u"三浦2"_s);
    // The last four digits are the station's id, so 940759 meets 0759 of the built-in table and
    // 029999 below becomes 9999.
    catalogue.setCell(22, 1, u"940759"_s);
    catalogue.setCell(9, 1, u"35°10′00.0000″"_s);
    catalogue.setCell(10, 1, u"139°37′00.0000″"_s);
    // 0041 without a position: the built-in one stays, the catalogue's name is used.
    catalogue.setCell(23, 2, u"いわき市"_s);
    catalogue.setCell(22, 2, u"920041"_s);
    // An id the built-in table lacks, with a position: added.
    catalogue.setCell(23, 3, u"新局"_s);
    catalogue.setCell(22, 3, u"029999"_s);
    catalogue.setCell(9, 3, u"36°00′00″"_s);
    catalogue.setCell(10, 3, u"140°00′00″"_s);

    const QVector<StationPosition> merged = stationsWithCatalogue(StationPositions::builtIn(), &catalogue);
    // 1,322 built-in stations plus the new 9999; 0759 and 0041 are merged into their existing
    // entries and not added twice.
    QCOMPARE(merged.size(), 1323);
    // An id that is not found gives an empty station, so the checks below fail with a message
    // instead of crashing.
    auto find = [&](const QString &id) {
        for (const StationPosition &s : merged) {
            if (s.id == id)
                return s;
        }
        return StationPosition {};
    };
    const StationPosition miura = find(u"0759"_s);
    QCOMPARE(miura.name, u"三浦2"_s);
    QCOMPARE(miura.catalogueRow, 1);
    QVERIFY(miura.fromCatalogue);
    // 35°10′ is 35.1667°, against 35.1609° in the built-in table, far enough apart to tell which
    // position was taken.
    QVERIFY(std::fabs(miura.position.lat - dms(35, 10, 0)) < 1e-12);
    const StationPosition iwaki = find(u"0041"_s);
    QCOMPARE(iwaki.name, u"いわき市"_s);
    QCOMPARE(iwaki.catalogueRow, 2);
    // fromCatalogue speaks of the position only. The name and row here come from the catalogue,
    // yet the flag stays false because its position cells are empty.
    QVERIFY(!iwaki.fromCatalogue);
    QVERIFY(std::fabs(iwaki.position.lat - 37.090707592) < 1e-9);
    const StationPosition added = find(u"9999"_s);
    QCOMPARE(added.name, u"新局"_s);
    QCOMPARE(added.catalogueRow, 3);

    // A catalogue whose header has no number column changes nothing.
    catalogue.setCell(22, 0, u"局"_s);
    // -1 marks a station that no catalogue row was matched to. The rows themselves are unchanged,
    // so only the renamed heading can be the reason.
    QCOMPARE(stationsWithCatalogue(StationPositions::builtIn(), &catalogue).at(0).catalogueRow, -1);
}

QTEST_GUILESS_MAIN(TestGeodesy)
#include "tst_geodesy.moc"
