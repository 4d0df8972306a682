/*
 * Runs the RINEX observation and navigation readers over real files and over small broken texts,
 * and checks the records or the error they give. Real files are read record by record until next()
 * returns false, while the tests count and compare. Broken texts go through readObservation() and
 * readNavigation(), which turn a thrown Error into its text so that a table row can name the
 * expected message and line. The remaining tests cover the gzip layer below the readers, the time
 * arithmetic of EpochTime, and the parsing and making of file names.
 */
#include "RinexTestData.h"

#include "rinex/NavReader.h"
#include "rinex/ObsReader.h"
#include "rinex/RinexConversion.h"
#include "rinex/RinexNames.h"
#include "core/Error.h"

#include "GzipMember.h"

#include <QBuffer>
#include <QTest>

using namespace Rinex;
using namespace RinexTestData;

namespace {

// Gives the form the tables use, such as 2005-04-02 00:59 30.0050000. Month to minute are padded
// with zeros, but the seconds are trimmed, so a whole minute ends in 0.0000000.
QString timeText(const EpochTime &t)
{
    return QStringLiteral("%1-%2-%3 %4:%5 %6")
        .arg(t.year)
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(t.secondsText(10, 7).trimmed()));
}

// Reads a whole observation text; returns the error text, empty when it read to the end.
QString readObservation(const QByteArray &text)
{
    QBuffer buffer;
    // The data must be set before open(), as QBuffer ignores setData() while it is open.
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    try {
        // The name is there for the messages: brokenObservations() expects each to begin with it.
        ObsReader reader(&buffer, QStringLiteral("test.rnx"));
        reader.readHeader();
        ObsEpoch epoch;
        // False from next() is the normal end; everything wrong with the text arrives as an Error.
        // The one epoch object is filled again on each call.
        while (reader.next(&epoch)) { }
    } catch (const Error &e) {
        return e.text();
    }
    return QString();
}

// The same for navigation data, with the same result: empty when the text was read to its end.
QString readNavigation(const QByteArray &text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    try {
        NavReader reader(&buffer, QStringLiteral("test.rnx"));
        reader.readHeader();
        NavRecord record;
        while (reader.next(&record)) { }
    } catch (const Error &e) {
        return e.text();
    }
    return QString();
}

const QByteArray Header3 = "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
                           "G    3 C1C L1C S1C                                          SYS / # / OBS TYPES\n"
                           "                                                            END OF HEADER\n";
const QByteArray Epoch3 = "> 2021 12 21 00 00  0.0000000  0  2\n"
                          "G01  24600158.420   129274705.78406        38.300\n"
                          "G07  23818653.240   125167854.81207        43.400\n";
// The same length as Header3. In version 2 the satellites are listed in the epoch line itself,
// which the last two broken rows make use of.
const QByteArray Header2 = "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
                           "     2    C1    L1                                          # / TYPES OF OBSERV\n"
                           "                                                            END OF HEADER\n";

} // namespace

class TestRinexReaders : public QObject
{
    Q_OBJECT

private slots:
    void observationFiles_data();
    void observationFiles();
    void brokenObservations_data();
    void brokenObservations();
    void navigationFiles_data();
    void navigationFiles();
    void brokenNavigation_data();
    void brokenNavigation();
    void cutGzipIsAnError();
    void gzipStreams_data();
    void gzipStreams();
    void epochTimes();
    void names_data();
    void names();
    void unsafeStationNames();
};

void TestRinexReaders::observationFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("epochs");
    QTest::addColumn<int>("events");
    QTest::addColumn<QByteArray>("first");
    // The first and last times are written as timeText() gives them.
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<int>("firstSatellites");
    QTest::addColumn<QByteArray>("satellite");
    QTest::addColumn<int>("slot");
    // A field has 16 characters: 14 for the value, then loss of lock and strength. "
    // 129274705.78406" is 129274705.784 with 0 and 6; blanks are kept, and a field cut off by the
    // end of its line stays shorter.
    QTest::addColumn<QByteArray>("value");

    // The first epoch's satellite and one observation field (value, loss of lock, strength) as
    // the file has it; the GEONET file marks L2 with loss-of-lock 4 (anti-spoofing) and ends its
    // line early.
    QTest::newRow("2.10 GEONET, drifting seconds, splice events")
        << real("07590920.05o") << 2 << 120 << 3 << QByteArray("2005-04-02 00:00 0.0000000")
        << QByteArray("2005-04-02 00:59 30.0050000") << 8 << QByteArray("G03") << 3 << QByteArray("  24767684.8224");
    QTest::newRow("2.11, 26 satellites, 22 types over three lines")
        << real("crinex/AJAC3550.21O") << 2 << 2 << 0 << QByteArray("2021-12-21 00:00 0.0000000")
        << QByteArray("2021-12-21 00:00 30.0000000") << 26 << QByteArray("G07") << 2 << QByteArray("  25091572.300  ");
    // The version must come from the header, as the short name looks like version 2. Every 30
    // seconds from 00:00 to 00:33 gives 2 × 33 + 1 = 67 epochs.
    QTest::newRow("3.x in a short name") << real("crinex/pdel0010.21o") << 3 << 67 << 0
                                         << QByteArray("2021-01-01 00:00 0.0000000")
                                         << QByteArray("2021-01-01 00:33 0.0000000") << 18 << QByteArray("G01") << 0
                                         << QByteArray("  23304001.080  ");
    // 12 minutes at 30 seconds, with both ends counted, are 25 epochs.
    QTest::newRow("3.04 multi-GNSS") << real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx") << 3 << 25 << 0
                                     << QByteArray("2021-12-21 00:00 0.0000000")
                                     << QByteArray("2021-12-21 00:12 0.0000000") << 38 << QByteArray("G01") << 1
                                     << QByteArray(" 129274705.78406");
    QTest::newRow("4.00 six systems") << local("kms3-rinex400-hour10-2epochs.rnx") << 4 << 2 << 0
                                      << QByteArray("2022-06-08 10:00 0.0000000")
                                      << QByteArray("2022-06-08 10:00 30.0000000") << 49 << QByteArray("C05") << 1
                                      << QByteArray("  39975899.571 5");
}

void TestRinexReaders::observationFiles()
{
    QFETCH(QString, path);
    QFETCH(int, major);
    QFETCH(int, epochs);
    QFETCH(int, events);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    QFETCH(int, firstSatellites);
    QFETCH(QByteArray, satellite);
    QFETCH(int, slot);
    QFETCH(QByteArray, value);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ObsReader reader(&file, path);
    QCOMPARE(reader.readHeader().major(), major);
    ObsEpoch epoch;
    int seenEpochs = 0;
    int seenEvents = 0;
    EpochTime firstTime;
    EpochTime lastTime;
    // Starts with the header's lines; each record adds its own below, for the comparison with the
    // whole file at the end.
    qint64 rawLines = reader.header().lines.size();
    while (reader.next(&epoch)) {
        rawLines += epoch.raw.size();
        // Events carry lines but no measurements, so they are counted apart and leave the first
        // and last times alone. Their lines were added just before.
        if (epoch.isEvent()) {
            ++seenEvents;
            continue;
        }
        // Compares the old count, so the block runs for the first real epoch even if events come
        // before it.
        if (seenEpochs++ == 0) {
            firstTime = epoch.time;
            QCOMPARE(epoch.satellites.size(), firstSatellites);
            // Looked up by name, so the test does not depend on the order of the satellites. A
            // missing one fails the next check before the iterator is used.
            const auto it = std::find_if(epoch.satellites.cbegin(), epoch.satellites.cend(),
                [&](const ObsSatellite &s) { return s.id == satellite; });
            QVERIFY(it != epoch.satellites.cend());
            QCOMPARE(it->slot(slot), value);
        }
        lastTime = epoch.time;
    }
    QCOMPARE(seenEpochs, epochs);
    QCOMPARE(seenEvents, events);
    QCOMPARE(timeText(firstTime).toUtf8(), first);
    QCOMPARE(timeText(lastTime).toUtf8(), last);
    // Every line of the file belongs to the header or to exactly one record.
    QCOMPARE(rawLines, qint64(lines(readAll(path)).size()));
}

// The number in each expected text is the line where the reader notices the trouble, counted from
// the first header line.
void TestRinexReaders::brokenObservations_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("cut inside an epoch") << Header3 + Epoch3.left(Epoch3.lastIndexOf("G07"))
                                         << QByteArray("5 行目: 観測値の行が途中");
    QTest::newRow("fewer satellite lines than announced") << Header3 + Epoch3.left(Epoch3.lastIndexOf("G07"))
            + "> 2021 12 21 00 00 30.0000000  0  1\n" << QByteArray("6 行目: エポックの衛星数より");
    // replace() changes the array it is called on, so it works on a copy and leaves the shared
    // constant as it is.
    QTest::newRow("month 13") << Header3 + QByteArray(Epoch3).replace(" 12 21", " 13 21")
                              << QByteArray("4 行目: エポックの日時");
    // 75 takes the place of a blank and a digit, so the columns stay right and just the value is
    // out of range.
    QTest::newRow("seconds past the minute")
        << Header3 + QByteArray(Epoch3).replace(" 00 00  0.0000000", " 00 00 75.0000000")
        << QByteArray("4 行目: エポックの日時");
    QTest::newRow("no epoch marker") << Header3 + Epoch3.mid(Epoch3.indexOf('\n') + 1)
                                     << QByteArray("4 行目: エポックの行 (");
    // Cuts within the blanks before the last label, which leaves a final line without label or
    // line end. The message has no line number.
    QTest::newRow("no END OF HEADER") << Header3.left(Header3.lastIndexOf("   "))
                                      << QByteArray("END OF HEADER の前で終わって");
    // 15 types are announced but 13 are listed, as many as the line holds, and no second line
    // follows. The new text is as wide as the old one, so the label stays at column 60.
    QTest::newRow("types missing their continuation")
        << QByteArray(Header3).replace("G    3 C1C L1C S1C                                          ",
               "G   15 C1C L1C S1C C2C L2C S2C C5Q L5Q S5Q C7Q L7Q S7Q C8Q  ")
        << QByteArray("2 行目: 観測種別の続きの行");
    QTest::newRow("Compact RINEX") << QByteArray(
        "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n")
                                   << QByteArray("1 行目: Compact RINEX です");
    QTest::newRow("navigation data") << QByteArray(
        "     3.04           N: GNSS NAV DATA    M                   RINEX VERSION / TYPE\n")
                                     << QByteArray("1 行目: 観測データのファイルではありません");
    QTest::newRow("endless line") << Header3 + QByteArray(5000, 'x') + '\n' << QByteArray("4 行目: 行が長すぎます");
    // 14 satellites are announced and the line has room for 12, so the other two need another
    // line, which does not come.
    QTest::newRow("2.11 satellite list cut")
        << Header2 + " 21 12 21  0  0  0.0000000  0 14G07G08G10G16G18G21G23G26G32R04R05R10\n"
        << QByteArray("4 行目: 衛星の一覧が途中");
    // Three satellites fit on one line, so no further line is due; the list itself is one short,
    // and that has its own message.
    QTest::newRow("2.11 satellite list shorter than its count") << Header2 + " 21 12 21  0  0  0.0000000  0  3G07G08\n"
                                                                << QByteArray("4 行目: 衛星の一覧が読めません");
}

void TestRinexReaders::brokenObservations()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const QString error = readObservation(text);
    // A text that is read without complaint gives an empty string and fails here, so each row
    // proves that an error was raised.
    QVERIFY2(error.startsWith(QStringLiteral("test.rnx の ")), qPrintable(error));
    QVERIFY2(error.toUtf8().contains(expected), qPrintable(error));
}

void TestRinexReaders::navigationFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("major");
    QTest::addColumn<QByteArray>("counts"); // kind:records …

    // Counted with grep on the files.
    QTest::newRow("2.10 GPS") << real("07590920.05n") << 2 << QByteArray("EPH:162");
    QTest::newRow("4.00 one hour") << real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz") << 4
                                   << QByteArray("EPH:357 ION:3 STO:3");
    // This one has STO records without a satellite number ("> STO E   IFNV").
    QTest::newRow("4.00 merged day") << real("rinex4/BRD400DLR_S_20230710000_01D_MN.rnx.gz") << 4
                                     << QByteArray("EOP:32 EPH:20110 ION:130 STO:126");
}

void TestRinexReaders::navigationFiles()
{
    QFETCH(QString, path);
    QFETCH(int, major);
    QFETCH(QByteArray, counts);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    GzipReader gzip(&file);
    // The unpacking reader is made for every file but used for .gz names alone. The cast gives
    // both branches one type, as the two pointer types have no common one of their own.
    QIODevice *device = path.endsWith(QLatin1String(".gz")) ? static_cast<QIODevice *>(&gzip) : &file;
    NavReader reader(device, path);
    QCOMPARE(reader.readHeader().major(), major);
    QMap<QByteArray, int> seen;
    NavRecord record;
    EpochTime previous;
    int lines = 0;
    while (reader.next(&record)) {
        // A kind seen for the first time starts at 0 in the map, so no list of kinds is needed
        // beforehand.
        ++seen[record.kind];
        QVERIFY(record.time.isValid());
        lines += int(record.lines.size());
        if (record.kind == "EPH") {
            // Ephemerides have the line count of their system and message.
            const int expected = record.system == 'R' && major == 4 ? 5 : navLinesRinex3(record.system);
            if (record.message == "LNAV" || record.message == "FDMA" || record.message == "SBAS"
                || record.message == "INAV" || record.message == "FNAV" || record.message.startsWith('D'))
                QCOMPARE(record.lines.size(), expected);
        }
    }
    QStringList text;
    // A QMap goes through its keys in sorted order, which is why the expected texts name the kinds
    // alphabetically.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        text.append(QStringLiteral("%1:%2").arg(QString::fromLatin1(it.key())).arg(it.value()));
    QCOMPARE(text.join(QLatin1Char(' ')).toUtf8(), counts);
    QVERIFY(lines > 0);
}

void TestRinexReaders::brokenNavigation_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray header4 = "     4.00           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
                               "                                                            END OF HEADER\n";
    const QByteArray header2 = "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
                               "                                                            END OF HEADER\n";
    QTest::newRow("marker without values") << header4 + "> EPH G02 LNAV\n> EPH G04 LNAV\n"
                                           << QByteArray("3 行目: 航法データの記録に値");
    QTest::newRow("no marker") << header4 + "G02 2022 06 08 10 00 00-6.528543308377E-04\n"
                               << QByteArray("3 行目: 航法データの記録の始まり");
    QTest::newRow("bad date") << header4 + "> EPH G02 LNAV\nG02 2022 16 08 10 00 00-6.528543308377E-04\n"
                              << QByteArray("4 行目: 航法データの日時");
    QTest::newRow("2.x PRN") << header2 + " 0 05  4  2  0  0  0.0 3.966595977540D-04\n"
                             << QByteArray("3 行目: 航法データの衛星番号");
    // The other way round from the observation table, where a navigation header is given to the
    // observation reader.
    QTest::newRow("observation file") << Header3 << QByteArray("1 行目: 航法データのファイルではありません");
}

void TestRinexReaders::brokenNavigation()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    // An accepted text gives an empty string, which cannot contain the expected message, so it
    // fails too.
    const QString error = readNavigation(text);
    QVERIFY2(error.toUtf8().contains(expected), qPrintable(error));
}

void TestRinexReaders::cutGzipIsAnError()
{
    // A download cut short must not read as a shorter, whole file.
    QFile source(real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QBuffer cut;
    // Keeps the first 20000 bytes, so the gzip header is whole and the data stops in the middle.
    cut.setData(source.readAll().left(20000));
    cut.open(QIODevice::ReadOnly);
    GzipReader gzip(&cut);
    // Two layers are tested together: the failure happens while unpacking, but it has to come out
    // of the navigation reader as an Error.
    NavReader reader(&gzip, QStringLiteral("cut.rnx.gz"));
    try {
        reader.readHeader();
        NavRecord record;
        while (reader.next(&record)) { }
        // Reached just when next() reported a normal end, which is the mistake this test is for.
        QFAIL("the cut file read to its end");
    } catch (const Error &e) {
        QVERIFY2(e.text().contains(QStringLiteral("途中で終わって")), qPrintable(e.text()));
    }
}

// The one gzip reader behind every .gz input (RINEX, Compact RINEX, rover files).
void TestRinexReaders::gzipStreams_data()
{
    QFile file(QStringLiteral(KIJUN_REAL_FIXTURES "/07590920.05o"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Halved by bytes and not by lines, so a line may begin in one member and end in the next; the
    // reader has to join them.
    const QByteArray first = gzipMember(text.left(text.size() / 2));
    const QByteArray second = gzipMember(text.mid(text.size() / 2));
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("content"); // what a whole read gives
    QTest::addColumn<int>("members");
    QTest::addColumn<QString>("error"); // empty: no failure
    QTest::newRow("two members") << first + second << text << 2 << QString();
    // Zeros after the last member are filling: they neither count as a member nor raise an error.
    QTest::newRow("zero padding after a member") << first + second + QByteArray(700, 0) << text << 2 << QString();
    // The first member is complete and counted before the error. Content stays empty in the rows
    // with an error because it is not compared there.
    QTest::newRow("garbage after a member") << first + QByteArray("junk") << QByteArray() << 1 << u"壊れて"_qs;
    QTest::newRow("cut in the second member")
        << first + second.left(second.size() / 2) << QByteArray() << 1 << u"途中で切れて"_qs;
    // No input at all is an empty stream with no members, not an error.
    QTest::newRow("empty") << QByteArray() << QByteArray() << 0 << QString();
}

void TestRinexReaders::gzipStreams()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, content);
    QFETCH(int, members);
    QFETCH(QString, error);
    QBuffer source(&input);
    QVERIFY(source.open(QIODevice::ReadOnly));
    GzipReader gzip(&source);
    // Line by line until atEnd: a sequential device must not look ended while input is left.
    QByteArray read;
    while (!gzip.atEnd()) {
        const QByteArray line = gzip.readLine();
        // After a failure atEnd() need not become true, so an empty line also ends the loop. A
        // blank line in the file still has its line end and does not stop it.
        if (line.isEmpty())
            break;
        read += line;
    }
    // Must agree in both directions: no failure where none is expected, and a failure wherever the
    // row names an error.
    QCOMPARE(gzip.failed(), !error.isEmpty());
    QCOMPARE(gzip.members(), members);
    if (error.isEmpty())
        QCOMPARE(read, content);
    else
        QVERIFY2(gzip.errorString().contains(error), qPrintable(gzip.errorString()));
}

void TestRinexReaders::epochTimes()
{
    EpochTime a;
    // Two digits for the year, as version 2 writes it: 96 becomes 1996.
    QVERIFY(EpochTime::parseFields(" 96  2 29 23 59 59.9999999", &a));
    QCOMPARE(a.year, 1996);
    EpochTime b;
    QVERIFY(EpochTime::parseFields("2024 02 29 23 59 59.9999999", &b));
    QCOMPARE(b.year, 2024);
    // One tick later is the next day, across the leap day.
    const EpochTime next = EpochTime::fromTicks(b.ticks() + 1);
    QCOMPARE(timeText(next), QStringLiteral("2024-03-01 00:00 0.0000000"));
    QCOMPARE(EpochTime::fromTicks(0).year, 1980);
    // GPS week 2213 began on 2022-06-05.
    EpochTime c;
    QVERIFY(EpochTime::parseFields("2022 06 10 19 56 48", &c));
    int week = 0;
    qint64 seconds = 0;
    // 10 June is 5 days after the start of the week: 5 × 86400 + 19 × 3600 + 56 × 60 + 48 =
    // 503808.
    c.weekAndSeconds(0, &week, &seconds);
    QCOMPARE(week, 2213);
    QCOMPARE(seconds, qint64(503808));
    // From here, texts that must be refused: a missing or an extra field, a letter in a number,
    // hour 24, a minus sign and an empty text.
    QVERIFY(!EpochTime::parseFields("2022 06 10 19 56", &c));
    QVERIFY(!EpochTime::parseFields("2022 06 10 19 56 4x.0", &c));
    QVERIFY(!EpochTime::parseFields("2022 06 10 24 00 00", &c));
    QVERIFY(EpochTime::parseFields("2016 12 31 23 59 60.5", &c)); // a leap second
    // With the line above this sets the limit: seconds of 60 and a fraction pass, 61 does not.
    QVERIFY(!EpochTime::parseFields("2016 12 31 23 59 61.0", &c));
    QVERIFY(!EpochTime::parseFields("2022 06 10 19 56 48.0 1", &c));
    QVERIFY(!EpochTime::parseFields("2022 -6 10 19 56 48.0", &c));
    QVERIFY(!EpochTime::parseFields("", &c));
    // Any run of blanks parts the fields; the fraction is cut at 100 ns.
    QVERIFY(EpochTime::parseFields("\t22  6\t10 19 56 .123456789 ", &c));
    // Cut and not rounded, as rounding .123456789 would give 0.1234568. The year 22 becomes 2022.
    QCOMPARE(timeText(c), QStringLiteral("2022-06-10 19:56 0.1234567"));
}

void TestRinexReaders::names_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("classicObs");

    // Day 159 at 10:00 becomes 159k, because the hours count from a as 0. The station keeps its
    // first four characters in small letters.
    QTest::newRow("hourly long name") << QByteArray("KMS300DNK_R_20221591000_01H_30S_MO.crx")
                                      << QByteArray("kms3159k.22o");
    // A daily file has 0 where an hourly one has its letter.
    QTest::newRow("daily long name") << QByteArray("ACOR00ESP_R_20213550000_01D_30S_MO.rnx")
                                     << QByteArray("acor3550.21o");
    QTest::newRow("classic window file") << QByteArray("0759092b.05o") << QByteArray("0759092b.05o");
    QTest::newRow("classic, upper case") << QByteArray("AJAC3550.21O") << QByteArray("ajac3550.21o");
    // An empty expectation means that the name must not be recognised at all.
    QTest::newRow("no RINEX name") << QByteArray("observations.txt") << QByteArray("");
}

void TestRinexReaders::names()
{
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, classicObs);
    const RinexName n = RinexConversion::parseName(QString::fromUtf8(fileName));
    QCOMPARE(n.ok, !classicObs.isEmpty());
    if (!n.ok)
        return;
    // Day 1 of the year is 1 January itself, so one is taken off: day 355 of 2021 is 21 December.
    const QDate day = QDate(n.year, 1, 1).addDays(n.dayOfYear - 1);
    EpochTime t;
    t.year = day.year();
    t.month = day.month();
    t.day = day.day();
    // Parsing and naming are checked as a pair: the parts found in the name must build the
    // expected one. The type is o in each row, even where the input is a .crx file.
    QCOMPARE(classicName(n.station, t, n.session, QLatin1Char('o')).toUtf8(), classicObs);
}

void TestRinexReaders::unsafeStationNames()
{
    // Stations come from headers: a name must stay inside the output folder.
    EpochTime day;
    QVERIFY(EpochTime::parseFields("2022 06 08 00 00 00", &day));
    // Dots and slashes become underscores, in the station as well as in the session, so no part of
    // the name can lead to another folder.
    QCOMPARE(
        classicName(QStringLiteral("../x"), day, QLatin1Char('/'), QLatin1Char('o')), QStringLiteral("___x159_.22o"));
    // A station shorter than four characters is filled up with underscores, and capitals become
    // small letters in the station, the session and the type.
    QCOMPARE(
        classicName(QStringLiteral("Ab"), day, QLatin1Char('A'), QLatin1Char('N')), QStringLiteral("ab__159a.22n"));
}

// These tests open no windows, so a core application is enough and they also run without a
// display.
QTEST_GUILESS_MAIN(TestRinexReaders)
#include "tst_rinexreaders.moc"
