/*
 * Tests the Compact RINEX encoder and the simulator's hourly files. The encoder's output is
 * compared with compact files made elsewhere and, through the decoder, with its own input; the
 * hourly files are checked for their layout, their times and for being the same on each call. Real
 * files come from the shared fixtures, two texts written out here add the cases those lack, and
 * threeHours() joins simulated hours for the tests of phase continuity and splitting. One test
 * runs this same executable a second time as a child process.
 */
#include "CompactRinexEncoder.h"
#include "HourlyRinex.h"
#include "RinexHours.h"
#include "StationTable.h"
#include "crinex/CompactRinexDecoder.h"
#include "core/Error.h"

#include "TestFolder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QDate>
#include <QFile>
#include <QSet>
#include <QTest>

#include <cstdio>

using namespace GsiSim;

namespace {

// A missing fixture comes back as empty bytes. givesBackRealFiles() and roundTrip() check for
// that, so that two empty texts do not pass as equal.
QByteArray real(const QString &name) { return readFile(QStringLiteral(KIJUN_SHARED_FIXTURES "/real/") + name); }

// A decoding error becomes a warning and an empty result, so the comparison in the calling test
// fails instead of an exception leaving the test.
QByteArray decode(const QByteArray &compact)
{
    QBuffer in;
    in.setData(compact);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        CompactRinexDecoder::decode(in, out);
    } catch (const Error &e) {
        qWarning("%s", e.what());
        return {};
    }
    return out.data();
}

// Drops the one empty piece that split() makes after a final newline: "a\nb\n" and "a\nb" both
// give a and b. Comparisons by lines therefore do not see whether the last newline is there.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What the real files lack: receiver clock offsets, an event with new observation types,
// flags on values that go missing and come back.
const char Rinex2WithEvent[] = "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
                               "     2    L1    C1                                          # / TYPES OF OBSERV\n"
                               "                                                            END OF HEADER\n"
                               " 21 12 21  0  0  0.0000000  0  2G01G02                                .123456789\n"
                               "         1.000 1     20000.0007\n"
                               "         -.005\n"
                               " 21 12 21  0  0 30.0000000  0  2G01G02                               -.123456889\n"
                               "                     19999.0007\n"
                               "                          .007 5\n"
                               " 21 12 21  0  1  0.0000000  0  1G02\n"
                               "         -.009            .008 5\n"
                               "                            4  2\n"
                               "NEW RECEIVER SETTINGS                                       COMMENT\n"
                               "     3    L1    C1    S1                                    # / TYPES OF OBSERV\n"
                               " 21 12 21  0  1 30.0000000  0  1G01\n"
                               "         1.020       19998.000          45.000\n";

// The clock offset changes and then disappears, and the epoch with flag 3 is followed by one
// header line instead of satellites. The phase of G05 is missing in the epoch after that event and
// comes back with both flags in the last one, where E11 is gone.
const char Rinex3WithEvent[] = "     4.01           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
                               "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
                               "E    1 C1X                                                  SYS / # / OBS TYPES\n"
                               "                                                            END OF HEADER\n"
                               "> 2024 01 02 03 04  5.0000000  0  2      -1.234567890123\n"
                               "G05  21000000.000   110000000.000 6\n"
                               "E11  23000000.000\n"
                               "> 2024 01 02 03 04 30.0000000  3  1\n"
                               "NEW SITE                                                    MARKER NAME\n"
                               "> 2024 01 02 03 05  0.0000000  0  2       -.234567889123\n"
                               "G05  20999999.000 7\n"
                               "E11  23000001.000\n"
                               "> 2024 01 02 03 05 30.0000000  0  1\n"
                               "G05  20999998.000 7 110000004.00016\n";

} // namespace

QByteArray threeHours();

// Where the epochs start: after the END OF HEADER line.
qsizetype bodyStart(const QByteArray &rinex) { return rinex.indexOf('\n', rinex.indexOf("END OF HEADER")) + 1; }

class TestCrinexEncoder : public QObject
{
    Q_OBJECT

private slots:
    void givesBackRealFiles_data();
    void givesBackRealFiles();
    void roundTrip_data();
    void roundTrip();
    void refusesOtherText();
    void hourlyObservation();
    void hourlyPhaseIsContinuous();
    void hourlySameInEveryProcess();
    void hourlyNavigation();
    void splitIntoHours_data();
    void splitIntoHours();
};

void TestCrinexEncoder::givesBackRealFiles_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("compact");
    QTest::newRow("1.0 with 22 types") << "crinex/AJAC3550.21O"
                                       << "crinex/AJAC3550.21D";
    QTest::newRow("1.0 arcs starting and ending") << "crinex/delf0010.21o"
                                                  << "crinex/delf0010.21d";
    QTest::newRow("3.0 short name") << "crinex/pdel0010.21o"
                                    << "crinex/pdel0010.21d";
    QTest::newRow("3.0 multi-GNSS") << "crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"
                                    << "crinex/ACOR00ESP_R_20213550000_01D_30S_MO.crx";
}

// Byte for byte what the reference compressor wrote, apart from its program/date line.
void TestCrinexEncoder::givesBackRealFiles()
{
    QFETCH(QString, plain);
    QFETCH(QString, compact);
    QString error;
    QList<QByteArray> got = linesOf(CompactRinexEncoder::encode(real(plain), {}, &error));
    QCOMPARE(error, QString());
    QList<QByteArray> want = linesOf(real(compact));
    // Keeps at(1) and removeAt(1) within range, and fails the test when a fixture is missing.
    QVERIFY(got.size() > 2 && want.size() > 2);
    // Header labels start at column 60. Checking this one makes sure that the line taken out is
    // the program and date line and not one that ought to be compared.
    QCOMPARE(got.at(1).mid(60), QByteArray("CRINEX PROG / DATE"));
    got.removeAt(1);
    want.removeAt(1);
    QCOMPARE(got, want);
}

void TestCrinexEncoder::roundTrip_data()
{
    QTest::addColumn<QByteArray>("rinex");
    QTest::newRow("RINEX 2.11 real") << real(QStringLiteral("crinex/delf0010.21o"));
    QTest::newRow("RINEX 3.04 real") << real(QStringLiteral("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"));
    // This fixture is read in compact form, so its plain text comes from the decoder first; if
    // that fails, the check for an empty text in roundTrip() catches it.
    QTest::newRow("RINEX 4.00 real") << decode(real(QStringLiteral("rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx")));
    QTest::newRow("RINEX 2 clock and event") << QByteArray(Rinex2WithEvent);
    QTest::newRow("RINEX 4 clock and event") << QByteArray(Rinex3WithEvent);
}

void TestCrinexEncoder::roundTrip()
{
    QFETCH(QByteArray, rinex);
    QVERIFY(!rinex.isEmpty());
    QString error;
    const QByteArray compact = CompactRinexEncoder::encode(rinex, {}, &error);
    QCOMPARE(error, QString());
    QCOMPARE(linesOf(decode(compact)), linesOf(rinex));
}

void TestCrinexEncoder::refusesOtherText()
{
    QString error;
    QVERIFY(CompactRinexEncoder::encode("not RINEX\n", {}, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    // A real file broken off after 3000 bytes: the encoder must return nothing rather than a
    // compact file of the part it could read.
    const QByteArray cut = real(QStringLiteral("crinex/AJAC3550.21O")).left(3000);
    QVERIFY(CompactRinexEncoder::encode(cut, {}, &error).isEmpty());
}

// The served hour: Compact RINEX 3.0 that the program decodes to the simulator's RINEX
// 4.01 hour, with the station's own header and 120 epochs of several systems.
void TestCrinexEncoder::hourlyObservation()
{
    const QString station = StationTable::instance().stations().first().id;
    // Hour 23 puts the last epoch at 23:59:30, right before the change of day.
    const QDate day(2025, 2, 14);
    const QByteArray compact = simulatedHourlyCompactRinex(station, day, 23);
    QVERIFY(compact.startsWith("3.0                 COMPACT RINEX FORMAT"));
    // A second call in the same process must not depend on anything the first left behind;
    // hourlySameInEveryProcess() does the same across processes.
    QCOMPARE(simulatedHourlyCompactRinex(station, day, 23), compact);
    const QByteArray rinex = GsiSim::simulatedHourlyObservation(station, day, 23);
    QCOMPARE(decode(compact), rinex);

    const QList<QByteArray> lines = linesOf(rinex);
    QVERIFY(lines.first().startsWith("     4.01           OBSERVATION DATA"));
    QVERIFY(lines.contains(station.toLatin1().leftJustified(60, ' ') + "MARKER NAME"));
    QVERIFY(lines.contains("  2025     2    14    23     0    0.0000000     GPS         TIME OF FIRST OBS"));
    QVERIFY(lines.contains("  2025     2    14    23    59   30.0000000     GPS         TIME OF LAST OBS"));
    int epochs = 0;
    QSet<char> systems;
    // Lines before the first epoch belong to the header, so their first character is not taken for
    // a satellite system.
    for (const QByteArray &line : lines) {
        if (line.startsWith("> "))
            ++epochs;
        else if (epochs > 0)
            systems.insert(line.at(0));
        // Three characters of satellite name and at most 12 fields of 16 (14 for the value, 2 for
        // flags): 195 in all.
        QVERIFY(line.size() <= 3 + 16 * 12);
    }
    // One epoch every 30 s makes 3600 / 30 = 120 in the hour.
    QCOMPARE(epochs, 120);
    QVERIFY2(systems.size() >= 5, qPrintable(QString::number(systems.size())));
    QVERIFY(lines.at(lines.indexOf("                                                            END OF HEADER") + 1)
                .startsWith("> 2025 02 14 23 00 00.0000000  0"));
    // Another station must give other data, or the station asked for would make no difference.
    QVERIFY(GsiSim::simulatedHourlyObservation(StationTable::instance().stations().last().id, day, 23) != rinex);
}

// Three simulated hours joined as one file: the first hour's header with the whole span,
// then every epoch.
QByteArray threeHours()
{
    QByteArray joined;
    for (int hour = 22; hour < 25; ++hour) {
        // Hour 24 becomes hour 0 of the next day: 24 / 24 = 1 day added and 24 % 24 = 0. The three
        // parts are thus 22 and 23 h on 1 January and 0 h on 2 January.
        const QByteArray part = GsiSim::simulatedHourlyObservation(
            QStringLiteral("0002"), QDate(2025, 1, 1).addDays(hour / 24), hour % 24);
        joined += hour == 22 ? part : part.mid(bodyStart(part));
    }
    // The header kept is that of the first hour, so its last epoch is moved to the end of the
    // third. The line must match to the character, since replace() changes nothing when it does
    // not find the text.
    return joined.replace("  2025     1     1    22    59   30.0000000     GPS         TIME OF LAST OBS",
        "  2025     1     2     0    59   30.0000000     GPS         TIME OF LAST OBS");
}

// Joined hours must look like one file: no jump of the carrier phase at the hour.
void TestCrinexEncoder::hourlyPhaseIsContinuous()
{
    const QList<QByteArray> lines = linesOf(threeHours());
    // Index of each system's first carrier phase among its fields.
    QHash<char, int> phaseField;
    qsizetype pos = 0;
    for (; !lines.at(pos).contains("END OF HEADER"); ++pos) {
        const QByteArray &l = lines.at(pos);
        // Type names start at column 7. For "G    2 C1C L1C" characters 8 and 9 are "1C", so "L1C"
        // is looked up in the list and found at index 1; without such a type the index is -1.
        if (l.mid(60).startsWith("SYS / # / OBS TYPES"))
            phaseField.insert(
                l.at(0), int(l.left(60).mid(7).simplified().split(' ').indexOf(QByteArray("L") + l.mid(8, 2))));
    }
    QHash<QByteArray, QList<QPair<int, double>>> series;
    int epoch = -1;
    for (++pos; pos < lines.size(); ++pos) {
        const QByteArray &l = lines.at(pos);
        if (l.startsWith("> ")) {
            ++epoch;
            continue;
        }
        // Field 1 starts at 3 + 16 = 19 and its value is 14 characters wide. For a system without
        // a phase field the index is -1, and the check below drops whatever text that gives.
        const int field = phaseField.value(l.at(0), -1);
        const QByteArray text = l.mid(3 + 16 * field, 14).trimmed();
        if (field >= 0 && !text.isEmpty())
            series[l.left(3)].append({ epoch, text.toDouble() });
    }
    // The index starts from -1, so 3 * 120 epochs end at 359.
    QCOMPARE(epoch, 359);
    int checked = 0;
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        const QList<QPair<int, double>> &v = it.value();
        for (qsizetype i = 0; i + 3 < v.size(); ++i) {
            // Whole-number division gives the hour an epoch belongs to: epochs 118 to 121 go from
            // 118 / 120 = 0 to 121 / 120 = 1.
            const bool acrossHour = v[i].first / 120 != v[i + 3].first / 120;
            // Epochs rise within a series, so four entries that span exactly 3 have no gap between
            // them; a satellite that was out of sight for a while is left out there.
            if (v[i + 3].first - v[i].first != 3 || !acrossHour)
                continue;
            // The third difference removes a constant, a steady rate and a steady acceleration,
            // and leaves a jump. Values of 0, 0, 5000, 5000 give 5000 - 15000 + 0 - 0 = -10000; a
            // jump after the first or the third value gives 5000.
            const double third = v[i + 3].second - 3 * v[i + 2].second + 3 * v[i + 1].second - v[i].second;
            // The orbit alone gives about one cycle; a jump at the hour would give thousands.
            QVERIFY2(std::abs(third) < 10,
                qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(it.key())).arg(third)));
            ++checked;
        }
    }
    // A satellite seen throughout gives three windows at each of the two hour changes, so 6 in
    // all; 20 therefore needs at least four satellites, and a test that compared nothing cannot
    // pass.
    QVERIFY(checked >= 20);
}

// The simulator serves the same bytes every run (a per-process hash seed once broke this).
void TestCrinexEncoder::hourlySameInEveryProcess()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(simulatedHourlyCompactRinex(QStringLiteral("0003"), QDate(2024, 8, 9), 13));
    hash.addData(simulatedHourlyNavigation(QStringLiteral("0003"), QDate(2024, 8, 9), 13));
    const QByteArray digest = hash.result().toHex();
    // In the child the test only prints its digest and returns; without this it would start a
    // child of its own, and so on without end.
    if (qEnvironmentVariableIsSet("KIJUN_HOURLY_DIGEST")) {
        std::printf("hourly digest %s\n", digest.constData());
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIJUN_HOURLY_DIGEST"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The argument makes Qt Test run this one function, so the text must stay equal to the slot's
    // name.
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("hourlySameInEveryProcess") });
    QVERIFY(child.waitForFinished(60000));
    // Qt Test writes its own lines to standard output as well, so the digest is searched for and
    // not compared with the whole.
    const QByteArray expected = QByteArray("hourly digest ") + digest;
    QVERIFY2(child.readAllStandardOutput().contains(expected), "another process made other bytes");
}

void TestCrinexEncoder::hourlyNavigation()
{
    const QDate day(2026, 7, 30);
    const QByteArray nav = simulatedHourlyNavigation(QStringLiteral("0001"), day, 7);
    const QList<QByteArray> lines = linesOf(nav);
    QVERIFY(lines.first().startsWith("     4.01           N: GNSS NAV DATA    M: MIXED"));
    QSet<char> systems;
    int gpsChecked = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith("> "))
            continue;
        QVERIFY(lines.at(i).startsWith("> EPH "));
        // The line after "> EPH" begins with the satellite and the clock epoch: the system at 0,
        // the date from 4, then hour, minute and second from 15, 18 and 21.
        const QByteArray first = lines.at(i + 1);
        systems.insert(first.at(0));
        QCOMPARE(first.mid(4, 10), QByteArray("2026 07 30"));
        if (first.at(0) == 'G') {
            // Week and time of ephemeris must name the same moment as the clock epoch.
            const double toe = lines.at(i + 4).mid(4, 19).toDouble();
            // Numbers stand in fields of 19 characters after 4 blanks, so the third field, the
            // week, starts at 4 + 2 * 19 = 42.
            const double week = lines.at(i + 6).mid(42, 19).toDouble();
            const QDateTime toc(
                day, QTime(first.mid(15, 2).toInt(), first.mid(18, 2).toInt(), first.mid(21, 2).toInt()), Qt::UTC);
            // Weeks are counted on from 6 January 1980 without starting over. For 2026-07-30 07:00
            // that is week 2429 and 4 * 86400 + 25200 = 370800 s. Both moments are built as UTC,
            // so neither local time nor leap seconds come into the difference.
            const QDateTime toeTime
                = QDateTime(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC).addDays(qint64(week) * 7).addSecs(qint64(toe));
            QVERIFY2(std::abs(toc.secsTo(toeTime)) <= 7200, qPrintable(toeTime.toString(Qt::ISODate)));
            ++gpsChecked;
        }
    }
    // Without a lower bound a file with no GPS records would pass with nothing checked.
    QVERIFY(gpsChecked >= 8);
    // Compared as whole sets, so a system too many fails just as one missing does.
    QCOMPARE(systems, (QSet<char> { 'G', 'R', 'E', 'J', 'C' }));
    QCOMPARE(simulatedHourlyNavigation(QStringLiteral("0001"), day, 7), nav);
}

void TestCrinexEncoder::splitIntoHours_data()
{
    QTest::addColumn<QByteArray>("rinex");
    QTest::addColumn<int>("hours");
    QTest::addColumn<bool>("lastObsRight"); // whether the file's TIME OF LAST OBS is its last epoch
    QTest::newRow("RINEX 2 real") << real(QStringLiteral("crinex/delf0010.21o")) << 1 << false;
    QTest::newRow("RINEX 3 real") << real(QStringLiteral("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx")) << 1
                                  << false;
    QTest::newRow("RINEX 4, three hours over midnight") << threeHours() << 3 << true;
}

// Cut into hours, each hour is a RINEX file of its own whose epochs follow on from the
// last, and nothing is lost or doubled.
void TestCrinexEncoder::splitIntoHours()
{
    QFETCH(QByteArray, rinex);
    QFETCH(int, hours);
    QFETCH(bool, lastObsRight);
    const QList<QByteArray> parts = GsiSim::splitIntoHours(rinex);
    // Comes before parts.first() and parts.last(), which need at least one part.
    QCOMPARE(parts.size(), hours);
    const qsizetype headerEnd = bodyStart(rinex);
    QByteArray body;
    for (const QByteArray &part : parts) {
        QCOMPARE(part.left(60), rinex.left(60));
        // Joined again, the parts' epochs must equal the original body byte for byte, which shows
        // an epoch lost, doubled or out of order.
        body += part.mid(bodyStart(part));
        QString error;
        // Going through the encoder and back shows that each part stands as a file by itself; a
        // refused part would decode to nothing and differ.
        QCOMPARE(linesOf(decode(CompactRinexEncoder::encode(part, {}, &error))), linesOf(part));
    }
    QCOMPARE(body, rinex.mid(headerEnd));
    // The first hour starts where the file starts; the last ends where it ends.
    const auto timeLine = [](const QByteArray &text, const char *label) {
        for (const QByteArray &l : linesOf(text)) {
            if (l.mid(60).startsWith(label))
                return l;
        }
        // A label that is not found gives an empty line, so the comparison fails when only one of
        // the two texts has it.
        return QByteArray();
    };
    QCOMPARE(timeLine(parts.first(), "TIME OF FIRST OBS"), timeLine(rinex, "TIME OF FIRST OBS"));
    if (lastObsRight)
        QCOMPARE(timeLine(parts.last(), "TIME OF LAST OBS"), timeLine(rinex, "TIME OF LAST OBS"));
}

// Makes a QCoreApplication, which applicationFilePath() needs, without asking for a display.
QTEST_GUILESS_MAIN(TestCrinexEncoder)
#include "tst_crinexencoder.moc"
