// The rover's observation file, the choice of day and window, and the nearest stations,
// against the real observation files of the shared fixtures.
#include "geo/NearestStations.h"
#include "geo/ObservationWindow.h"
#include "geo/RoverFile.h"

#include "GzipMember.h"
#include "TestFolder.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString real(const QString &name) { return QStringLiteral(KIJUN_REAL_FIXTURES "/") + name; }

// A file that can't be opened looks the same as an empty one. initTestCase runs before the data
// functions and stops the run when the fixtures are absent.
QByteArray readReal(const QString &name)
{
    QFile f(real(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The value carries a GPS clock reading. Qt::UTC only keeps Qt from applying the local zone or
// summer time; the reading itself is ahead of real UTC by the leap seconds, 13 s in April 2005.
QDateTime gps(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The real 0759 file with one header line changed (or removed when replacement is empty).
QByteArray withHeaderLine(const QByteArray &label, const QByteArray &replacement)
{
    QList<QByteArray> lines = readReal(u"07590920.05o"_s).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A RINEX header line has its label from column 61, which is index 60. mid(60) of a
        // shorter line is empty and so matches no label; trimmed() takes off the padding and a
        // carriage return.
        if (lines.at(i).mid(60).trimmed() == label) {
            if (replacement.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = replacement;
            // Only the first line with the label is changed. If none has it, the text comes back
            // as it was.
            break;
        }
    }
    // split leaves an empty last piece after the final newline, so join puts that newline back and
    // the other lines keep their bytes.
    return lines.join('\n');
}

} // namespace

class TestRover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void realFiles_data();
    void realFiles();
    void rinex3EpochsWithoutHeaderSpan();
    void compactWithoutSpanUsesTheDecoder();
    void badFiles_data();
    void badFiles();
    void timeSystems();
    void leapSecondsAndJapaneseTime();
    void windowsFromLabels();
    void chooseWindow_data();
    void chooseWindow();
    void nearestToRealRovers();
    void directionNames();
    void commandLineTargets();
};

// When this fails, Qt Test runs none of the other tests, so missing fixtures give one clear
// message instead of a failure in each test.
void TestRover::initTestCase()
{
    QVERIFY2(QFile::exists(real(u"07590920.05o"_s)), "the shared real fixtures are missing: " KIJUN_REAL_FIXTURES);
}

// The decoder is shared by all reads in the process, and one test installs a lambda that refers to
// its own local counter. Qt Test calls cleanup after each test and data row, also when a check has
// left the test early, so that lambda is never called after its counter is gone.
void TestRover::cleanup() { RoverFile::setCompactDecoder({}); }

void TestRover::realFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<bool>("spanFromHeader");
    // GEONET 2.10 without TIME OF LAST OBS: the last epoch is 00:59:30.005 (receiver
    // clock drift), and the file ends with an event-flag-4 record and its comment line.
    QTest::newRow("0759 rinex 2.10") << u"07590920.05o"_s << u"2.10"_s << false << gps(2005, 4, 2, 0, 0, 0)
                                     << gps(2005, 4, 2, 0, 59, 30).addMSecs(5) << false;
    // 26 satellites continue the epoch line, 22 types continue each satellite's line.
    QTest::newRow("AJAC continuation lines") << u"crinex/AJAC3550.21O"_s << u"2.11"_s << false
                                             << gps(2021, 12, 21, 0, 0, 0) << gps(2021, 12, 21, 0, 0, 30) << false;
    // 52 minutes are 3120 s, or 104 steps of 30 s, which makes 105 epochs. The header gives no
    // last time, so all of them have to be read to find it.
    QTest::newRow("delf 105 epochs") << u"crinex/delf0010.21o"_s << u"2.11"_s << false << gps(2021, 1, 1, 0, 0, 0)
                                     << gps(2021, 1, 1, 0, 52, 0) << false;
    // The epochs of this file stop at 00:33:00, so 23:59:30 can only come from the header.
    QTest::newRow("pdel rinex 3 header span") << u"crinex/pdel0010.21o"_s << u"3.02"_s << false
                                              << gps(2021, 1, 1, 0, 0, 0) << gps(2021, 1, 1, 23, 59, 30) << true;
    QTest::newRow("compact rinex 3.04") << u"crinex/ACOR00ESP_R_20213550000_01D_30S_MO.crx"_s << u"3.04"_s << true
                                        << gps(2021, 12, 21, 0, 0, 0) << gps(2021, 12, 21, 23, 59, 30) << true;
    // The header's span wins even where the file ends early (19 epochs).
    QTest::newRow("compact rinex 4.00") << u"rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx"_s << u"4.00"_s << true
                                        << gps(2022, 6, 8, 10, 0, 0) << gps(2022, 6, 8, 10, 59, 30) << true;
}

void TestRover::realFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, version);
    QFETCH(bool, compact);
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    QFETCH(bool, spanFromHeader);

    // Each file plain and as a gzip member (made here, not a real sample).
    TestFolder folder;
    // The packed copy has the same name for every row. Version and compact form therefore have to
    // be found from the unpacked content, not from the file's extension.
    folder.write(u"rover.gz"_s, gzipMember(readReal(file)));
    for (const QString &path : { real(file), folder.file(u"rover.gz"_s) }) {
        const RoverFile::Result r = RoverFile::read(path);
        // info is empty when reading failed. This check leaves the test before the lines below use
        // it.
        QVERIFY2(r.info, qPrintable(path + u": "_s + r.error));
        QCOMPARE(r.info->versionText, version);
        QCOMPARE(r.info->compact, compact);
        QCOMPARE(r.info->firstGps, first);
        // Compared to the millisecond: the 5 ms of clock drift in the first row must survive the
        // reading.
        QCOMPARE(r.info->lastGps, last);
        QCOMPARE(r.info->spanFromHeader, spanFromHeader);
    }
}

void TestRover::rinex3EpochsWithoutHeaderSpan()
{
    // The RINEX 3 epoch reader on a real file: 67 epochs from 00:00:00 to 00:33:00.
    QByteArray text = readReal(u"crinex/pdel0010.21o"_s);
    // QBuffer works on this very array and doesn't copy it, so text has to stay alive and
    // unchanged while the epochs are read.
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Leaves the buffer at the first epoch line, which is where spanFromEpochs starts. This goes
    // round the header's span, which RoverFile::read would have used for this file.
    while (!buffer.readLine().contains("END OF HEADER")) { }
    const RoverFile::Span span = RoverFile::spanFromEpochs(buffer, 3, 0);
    QVERIFY2(span.error.isEmpty(), qPrintable(span.error));
    QCOMPARE(span.first, gps(2021, 1, 1, 0, 0, 0));
    // From 00:00:00 to 00:33:00 there are 66 steps of 30 s, hence 67 epochs.
    QCOMPARE(span.last, gps(2021, 1, 1, 0, 33, 0));
}

void TestRover::compactWithoutSpanUsesTheDecoder()
{
    const QString compact = real(u"crinex/delf0010.21d"_s);
    // Without a decoder the header's missing TIME OF LAST OBS is reported.
    RoverFile::Result r = RoverFile::read(compact);
    QVERIFY(!r.info);
    QVERIFY2(r.error.contains(u"TIME OF LAST OBS"_s), qPrintable(r.error));

    // With one, its output is read; the real decoded partner stands in for it here.
    int calls = 0;
    // calls is taken by reference, so the count is visible below. The lambda stays installed after
    // this function returns, until cleanup() takes it out.
    RoverFile::setCompactDecoder([&](QIODevice &in) -> std::unique_ptr<QIODevice> {
        ++calls;
        // peek leaves the read position alone, so the first line is still there for whoever reads
        // the device next. A null result says that the input isn't compact RINEX.
        if (!in.peek(80).contains("CRINEX VERS"))
            return nullptr;
        auto out = std::make_unique<QBuffer>();
        // setData has to come before open, as QBuffer ignores it on an open device. The device is
        // handed over open and at its start, ready to be read.
        out->setData(readReal(u"crinex/delf0010.21o"_s));
        out->open(QIODevice::ReadOnly);
        return out;
    });
    r = RoverFile::read(compact);
    QVERIFY2(r.info, qPrintable(r.error));
    // One read asks for decoding once; a second call would mean the whole file is decoded twice.
    QCOMPARE(calls, 1);
    // The flag tells how the file on disk is written, so it stays true although the epochs came
    // from plain text.
    QVERIFY(r.info->compact);
    // The compact header has no last time, so this value shows that the decoded epochs were really
    // read through to the end.
    QCOMPARE(r.info->lastGps, gps(2021, 1, 1, 0, 52, 0));
}

void TestRover::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("messagePart");
    // The message has to quote the type letter from the header, so the user can see which kind of
    // file was picked.
    QTest::newRow("navigation file") << readReal(u"07590920.05n"_s) << u"観測ファイルではありません (種類「N」)"_s;
    QTest::newRow("position list") << readReal(u"rtklib_stations.pos"_s) << u"RINEX の観測ファイルではありません"_s;
    QTest::newRow("empty") << QByteArray() << u"RINEX の観測ファイルではありません"_s;
    QTest::newRow("no position") << withHeaderLine("APPROX POSITION XYZ", {}) << u"APPROX POSITION XYZ"_s;
    // The label is there and the numbers can be read, but 0, 0, 0 is the centre of the Earth. It
    // needs a message of its own, different from the one for a missing line.
    QTest::newRow("zero position") << withHeaderLine(
        "APPROX POSITION XYZ", "        0.0000        0.0000        0.0000                  APPROX POSITION XYZ")
                                   << u"地表の位置ではありません"_s;
    // 900 bytes hold about eleven header lines of 80 characters, so the text stops before the
    // header does.
    QTest::newRow("no end of header") << readReal(u"07590920.05o"_s).left(900) << u"END OF HEADER"_s;
    // Month 13 has the form of a number but makes no valid date, so it must be refused and not
    // carried into the next year.
    QTest::newRow("bad first obs") << withHeaderLine(
        "TIME OF FIRST OBS", "  2005    13     2     0     0    0.0000000     GPS         TIME OF FIRST OBS")
                                   << u"TIME OF FIRST OBS を読み取れません"_s;
    QTest::newRow("version 1") << withHeaderLine(
        "RINEX VERSION / TYPE", "     1.00           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE")
                               << u"バージョン「1.00」"_s;
    // The replaced text includes the time 0:00:00, so it is the first epoch line that is spoiled.
    // The header stays good, and the error has to come from the epoch reader.
    QTest::newRow("damaged epoch")
        << readReal(u"07590920.05o"_s).replace(" 05  4  2  0  0  0.0000000  0  8G 3G", "garbage in the epoch line ")
        << u"観測エポックとして読み取れません"_s;
    // The start is a proper gzip member, so the damage shows only while unpacking. The message
    // must speak of gzip and not of bad RINEX.
    QTest::newRow("cut gzip") << gzipMember(readReal(u"07590920.05o"_s)).left(3000) << u"gzip"_s;
    // The length is given because the bytes aren't text; without it the array would end at the
    // first zero byte, if there were one.
    QTest::newRow("unix compress") << QByteArray("\x1f\x9d\x90\x20\x20", 5) << u".Z"_s;
}

void TestRover::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, messagePart);
    TestFolder folder;
    // Each row is saved under an ordinary observation file name, so the refusal has to come from
    // the content.
    folder.write(u"rover.05o"_s, bytes);
    const RoverFile::Result r = RoverFile::read(folder.file(u"rover.05o"_s));
    QVERIFY(!r.info);
    QVERIFY2(r.error.contains(messagePart), qPrintable(r.error));
    // The message must also name the file, which matters to a user who has given several.
    QVERIFY2(r.error.contains(u"rover.05o"_s), qPrintable(r.error));
}

void TestRover::timeSystems()
{
    const QDateTime t = gps(2005, 4, 2, 0, 0, 0);
    QCOMPARE(RoverFile::toGps(t, u"GPS"_s), t);
    QCOMPARE(RoverFile::toGps(t, u""_s), t);
    // UTC is behind GPS time, so the leap seconds are added: on 2 April 2005 a reading of 00:00:00
    // becomes 00:00:13.
    QCOMPARE(RoverFile::toGps(t, u"GLO"_s), t.addSecs(13)); // GLONASS keeps UTC
    // BeiDou time stays 14 s behind GPS time, since neither has leap seconds. This offset must not
    // be looked up by date.
    QCOMPARE(RoverFile::toGps(gps(2021, 1, 1, 0, 0, 0), u"BDT"_s), gps(2021, 1, 1, 0, 0, 14));

    // A GLONASS-only header states no time system: its times are UTC.
    TestFolder folder;
    // Two edits make the file GLONASS-only: the type line is replaced, and the system name in the
    // first-epoch line is blanked. The blanks are as wide as what they replace, so the label keeps
    // its column and is still found.
    folder.write(u"glo.05o"_s,
        withHeaderLine(
            "RINEX VERSION / TYPE", "     2.10           OBSERVATION DATA    R (GLONASS)         RINEX VERSION / TYPE")
            .replace("0.0000000     GPS         TIME OF FIRST OBS", "0.0000000                 TIME OF FIRST OBS"));
    const RoverFile::Result r = RoverFile::read(folder.file(u"glo.05o"_s));
    QVERIFY2(r.info, qPrintable(r.error));
    // The same 13 s as above, now applied by the file reader from the satellite system alone.
    QCOMPARE(r.info->firstGps, gps(2005, 4, 2, 0, 0, 13));
}

void TestRover::leapSecondsAndJapaneseTime()
{
    // The two scales agreed when GPS time began, so the count starts at zero.
    QCOMPARE(ObservationWindow::gpsMinusUtc(gps(1980, 1, 6, 0, 0, 0)), 0);
    // The leap second at the end of 2005 lies between this line and the next: one second apart,
    // the offset goes from 13 to 14. A table entry a day off would fail one of the two.
    QCOMPARE(ObservationWindow::gpsMinusUtc(gps(2005, 12, 31, 23, 59, 59)), 13);
    QCOMPARE(ObservationWindow::gpsMinusUtc(gps(2006, 1, 1, 0, 0, 0)), 14);
    // Times after the last leap second, at the end of 2016, keep its value of 18.
    QCOMPARE(ObservationWindow::gpsMinusUtc(gps(2026, 12, 16, 0, 0, 0)), 18);
    const QDateTime jst = ObservationWindow::gpsToJst(gps(2005, 4, 2, 0, 0, 0));
    QCOMPARE(jst.date(), QDate(2005, 4, 2));
    // 00:00:00 GPS less 13 s is 23:59:47 UTC on the day before; nine hours more give 08:59:47 on 2
    // April.
    QCOMPARE(jst.time(), QTime(8, 59, 47));
    // 15:00:18 less 18 s is 15:00:00 UTC, and nine hours later it is exactly midnight in Japan.
    QCOMPARE(ObservationWindow::gpsToJst(gps(2020, 10, 3, 15, 0, 18)).time(), QTime(0, 0, 0));
}

void TestRover::windowsFromLabels()
{
    using namespace ObservationWindow;
    // Window 0 is the whole day. Starts are seconds from the beginning of the GPS day, not from
    // midnight in Japan.
    QCOMPARE(windowStartSeconds(0), 0);
    QCOMPARE(windowLengthSeconds(0), 24 * 3600);
    QCOMPARE(windowStartSeconds(1), 0); // 9:00 JST is the GPS day's start
    QCOMPARE(windowLengthSeconds(1), 6 * 3600);
    // The label says 21:00 JST; less nine hours that is 12:00, or 43200 s. Labels are converted
    // with the plain nine hours, without leap seconds.
    QCOMPARE(windowStartSeconds(5), 12 * 3600);
    // This window is an hour longer than window 1, so its length can't be taken as a fixed six
    // hours.
    QCOMPARE(windowLengthSeconds(5), 7 * 3600); // "21:00:00～3:59:30"
    QCOMPARE(windowStartSeconds(6), 15 * 3600); // 0:00 JST
    // Windows 1, 5, 6 and 8 start at 0, 12, 15 and 21 hours: three hours apart from one number to
    // the next. As they last longer than that, neighbours overlap, and choose() has to decide
    // between them.
    QCOMPARE(windowStartSeconds(8), 21 * 3600);
}

void TestRover::chooseWindow_data()
{
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<int>("window");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDate>("secondDate");
    const QDate d(2005, 4, 2);
    QTest::newRow("the 0759 hour") << gps(2005, 4, 2, 0, 0, 0) << gps(2005, 4, 2, 0, 59, 30) << 1 << d << QDate();
    // Both windows hold these times, and the larger spare time at the tighter end decides. Window
    // 1 ends at 06:00, an hour after the data; window 2 starts at 03:00, only half an hour before
    // it.
    QTest::newRow("more spare in 1 than 2")
        << gps(2005, 4, 2, 3, 30, 0) << gps(2005, 4, 2, 5, 0, 0) << 1 << d << QDate();
    // Here window 1 has just 30 minutes left after the data, while window 2 began two hours before
    // it, so window 2 wins.
    QTest::newRow("more spare in 2 than 1")
        << gps(2005, 4, 2, 5, 0, 0) << gps(2005, 4, 2, 5, 30, 0) << 2 << d << QDate();
    // 05:59:30 is the last 30 s epoch of window 1 and still belongs to it, although nothing is
    // left to spare.
    QTest::newRow("last epoch of window 1")
        << gps(2005, 4, 2, 1, 0, 0) << gps(2005, 4, 2, 5, 59, 30) << 1 << d << QDate();
    // 05:59:45 is before 06:00 but after the last epoch of window 1, so that window no longer
    // covers the data. The limit is the last epoch, not the full hour.
    QTest::newRow("past window 1 by 15 s")
        << gps(2005, 4, 2, 3, 0, 0) << gps(2005, 4, 2, 5, 59, 45) << 2 << d << QDate();
    // Six and a half hours are too long for a six-hour window; window 5, from 12:00 with its seven
    // hours, holds them.
    QTest::newRow("seven hours at noon GPS")
        << gps(2005, 4, 2, 12, 0, 0) << gps(2005, 4, 2, 18, 30, 0) << 5 << d << QDate();
    // Longer than the seven-hour window, so only the whole day is left.
    QTest::newRow("eight hours") << gps(2005, 4, 2, 1, 0, 0) << gps(2005, 4, 2, 9, 0, 0) << 0 << d << QDate();
    QTest::newRow("evening") << gps(2005, 4, 2, 22, 0, 0) << gps(2005, 4, 2, 23, 30, 0) << 8 << d << QDate();
    // date is the day of the first epoch and secondDate the day of the last. Two hours would fit a
    // window by length, but these lie on two GPS days, so the whole day is chosen.
    QTest::newRow("across the GPS day") << gps(2005, 4, 2, 23, 0, 0) << gps(2005, 4, 3, 1, 0, 0) << 0 << d
                                        << QDate(2005, 4, 3);
}

void TestRover::chooseWindow()
{
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    QFETCH(int, window);
    QFETCH(QDate, date);
    QFETCH(QDate, secondDate);
    const ObservationWindow::Choice c = ObservationWindow::choose(first, last);
    QCOMPARE(c.window, window);
    QCOMPARE(c.date, date);
    // An invalid secondDate in the row means that the data stays within one day, so the flag needs
    // no column of its own.
    QCOMPARE(c.crossesDay, secondDate.isValid());
    QCOMPARE(c.secondDate, secondDate);
    QVERIFY(c.reason.contains(u"時間帯 %1"_s.arg(window)));
    if (c.crossesDay) {
        // The dates can be written out because a single row crosses the day.
        QVERIFY2(c.reason.contains(u"2005/04/02 と 2005/04/03"_s), qPrintable(c.reason));
        QVERIFY(c.reason.contains(u"またいで"_s));
    }
}

void TestRover::nearestToRealRovers()
{
    // 07590920.05o is station 0759 (三浦２) itself: its nearest is itself, a few metres off
    // (a 2005 approximate position against the 2020 solution).
    const NearestStations::RoverResult plan = NearestStations::planFromRover(real(u"07590920.05o"_s));
    QVERIFY2(plan.plan, qPrintable(plan.error));
    QCOMPARE(plan.plan->choice.date, QDate(2005, 4, 2));
    QCOMPARE(plan.plan->choice.window, 1);
    // The search starts from the position in the file's header, so the distance to station 0759 is
    // the error of that approximate position.
    const Geodesy::LatLon site { plan.plan->rover.position.lat, plan.plan->rover.position.lon };
    const QVector<NearestStations::Neighbour> n
        = NearestStations::nearest(StationPositions::builtIn().stations(), site, NearestStations::DefaultCount);
    QCOMPARE(n.size(), 4);
    QCOMPARE(n.at(0).station.id, u"0759"_s);
    QCOMPARE(n.at(0).station.name, u"三浦２"_s);
    QVERIFY2(n.at(0).kilometres < 0.05, qPrintable(QString::number(n.at(0).kilometres)));
    // Nearest first, with equal distances allowed. The loop starts at 1 because it compares each
    // entry with the one before it.
    for (int i = 1; i < n.size(); ++i)
        QVERIFY(n.at(i - 1).kilometres <= n.at(i).kilometres);
    // Rough limits that catch a mix-up of units: the same distance in metres would be far above
    // 40.
    QVERIFY(n.at(1).kilometres > 1 && n.at(1).kilometres < 40);

    // Its distances agree with a rover read from 3040's file, which lies elsewhere.
    const NearestStations::RoverResult other = NearestStations::planFromRover(real(u"30400920.05o"_s));
    QVERIFY2(other.plan, qPrintable(other.error));
    const Geodesy::DistanceAzimuth between
        = Geodesy::inverse(site, { other.plan->rover.position.lat, other.plan->rover.position.lon });
    QVERIFY(between.metres > 1000);

    // Real files from Europe: read, then refused as outside Japan; nothing is planned.
    const NearestStations::RoverResult europe = NearestStations::planFromRover(real(u"crinex/delf0010.21o"_s));
    // plan stays empty when the site is refused, so a caller can't go on with a day and window for
    // a place without stations.
    QVERIFY(!europe.plan);
    QVERIFY2(europe.error.contains(u"範囲外"_s), qPrintable(europe.error));
}

void TestRover::directionNames()
{
    QCOMPARE(NearestStations::directionName(0), u"北"_s);
    // Sixteen names share the circle, 22.5° each and centred on their direction, so north reaches
    // 11.25° to either side. 11.2 is just inside, 11.3 just outside.
    QCOMPARE(NearestStations::directionName(11.2), u"北"_s);
    QCOMPARE(NearestStations::directionName(11.3), u"北北東"_s);
    QCOMPARE(NearestStations::directionName(90), u"東"_s);
    QCOMPARE(NearestStations::directionName(180), u"南"_s);
    // 247.5 / 22.5 = 11, the exact middle of a sector.
    QCOMPARE(NearestStations::directionName(247.5), u"西南西"_s);
    // North begins again at 360 - 11.25 = 348.75. Rounding 348.8 / 22.5 gives 16, one past the
    // last name, so the index has to wrap round to 0.
    QCOMPARE(NearestStations::directionName(348.8), u"北"_s);
    QCOMPARE(NearestStations::directionName(359.9), u"北"_s);
}

void TestRover::commandLineTargets()
{
    // A number after the last colon is the count, and what stands before it is the path. Without
    // that suffix the default count applies, as the next case shows.
    NearestStations::Target t = NearestStations::resolveRover(real(u"07590920.05o"_s) + u":2"_s);
    QVERIFY2(t.error.isEmpty(), qPrintable(t.error));
    QCOMPARE(t.stations.size(), 2);
    QCOMPARE(t.stations.at(0).station.id, u"0759"_s);
    QCOMPARE(t.date, QDate(2005, 4, 2));
    QCOMPARE(t.window, 1);
    QVERIFY(!t.note.isEmpty());

    t = NearestStations::resolveRover(real(u"07590920.05o"_s));
    QCOMPARE(t.stations.size(), NearestStations::DefaultCount);

    // Bare coordinates carry no time, so date and window must stay unset; a rover file fills in
    // both.
    t = NearestStations::resolveNear(u"35.160868,139.613845"_s);
    QVERIFY2(t.error.isEmpty(), qPrintable(t.error));
    QCOMPARE(t.stations.size(), NearestStations::DefaultCount);
    QCOMPARE(t.stations.at(0).station.id, u"0759"_s);
    QVERIFY(!t.date && !t.window);

    // Colons between degrees, minutes and seconds are not a count.
    t = NearestStations::resolveNear(u"35:09:39.15,139:36:49.81"_s);
    QVERIFY2(t.error.isEmpty(), qPrintable(t.error));
    QCOMPARE(t.stations.size(), NearestStations::DefaultCount);
    QCOMPARE(t.stations.at(0).station.id, u"0759"_s);
    // With degrees, minutes and seconds given, the third colon of the longitude starts the count.
    t = NearestStations::resolveNear(u"35:09:39.15,139:36:49.81:2"_s);
    QCOMPARE(t.stations.size(), 2);

    // The count is checked against 1 to 100, and the message has to state that range.
    QVERIFY(NearestStations::resolveNear(u"35.16,139.61:0"_s).error.contains(u"1 から 100"_s));
    QVERIFY(NearestStations::resolveNear(u"51.5,-0.1:3"_s).error.contains(u"範囲外"_s));
    // The suffix is split off first, so the file looked for is rover.05o. A missing file gives an
    // error text, not an empty list without a reason.
    QVERIFY(!NearestStations::resolveRover(u"/nonexistent/rover.05o:3"_s).error.isEmpty());
}

QTEST_GUILESS_MAIN(TestRover)
#include "tst_rover.moc"
