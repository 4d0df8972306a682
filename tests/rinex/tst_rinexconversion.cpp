/*
 * Converts real RINEX observation and navigation files to 3.02 and 2.11 and compares the results
 * with their sources. Table tests first pin down which codes map to which; the conversion tests
 * then write into a temporary folder, read the output back with the project's own readers and
 * compare it record by record. Exact header lines and columns are checked on the raw text, because
 * a reader could accept a shifted column. The conversions get the same fixed run time, so the date
 * in the header is known in advance. The last tests cover file names, refusals and the command
 * line's exit codes.
 */
#include "RinexTestData.h"
#include "TestFolder.h"

#include "cli/Commands.h"
#include "rinex/CodeMap.h"
#include "rinex/NavConverter.h"
#include "rinex/NavReader.h"
#include "rinex/ObsConverter.h"
#include "rinex/ObsReader.h"
#include "rinex/RinexConversion.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cmath>

using namespace Rinex;
using namespace RinexTestData;

namespace {

// Passed to the conversions in place of the clock. checkObservationHeader expects it as "20260105
// 093000 UTC ", so the two must change together.
const QDateTime RunTime(QDate(2026, 1, 5), QTime(9, 30), Qt::UTC);

// A line shorter than 60 characters gives an empty label, which is in neither set of known labels
// and so fails the header check.
QByteArray label(const QByteArray &line) { return line.mid(60).trimmed(); }

// The header rules of the target version every converted observation header must keep:
// the first two records, known labels only, 80 columns, the label in column 61, the fixed
// columns of the records the converter writes itself, END OF HEADER last and once.
void checkObservationHeader(const QByteArrayList &header, Target target)
{
    // The two sets differ on purpose: "# / TYPES OF OBSERV" is only in this one and "SYS / # / OBS
    // TYPES" only in the next, so a record left over from the other version fails as unknown.
    static const QSet<QByteArray> labels211
        = { "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "MARKER NAME", "MARKER NUMBER",
              "OBSERVER / AGENCY", "REC # / TYPE / VERS", "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N",
              "WAVELENGTH FACT L1/2", "# / TYPES OF OBSERV", "INTERVAL", "TIME OF FIRST OBS", "TIME OF LAST OBS",
              "RCV CLOCK OFFS APPL", "LEAP SECONDS", "# OF SATELLITES", "PRN / # OF OBS", "END OF HEADER" };
    static const QSet<QByteArray> labels302
        = { "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "MARKER NAME", "MARKER NUMBER", "MARKER TYPE",
              "OBSERVER / AGENCY", "REC # / TYPE / VERS", "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N",
              "ANTENNA: DELTA X/Y/Z", "ANTENNA: PHASECENTER", "ANTENNA: B.SIGHT XYZ", "ANTENNA: ZERODIR AZI",
              "ANTENNA: ZERODIR XYZ", "CENTER OF MASS: XYZ", "SYS / # / OBS TYPES", "SIGNAL STRENGTH UNIT", "INTERVAL",
              "TIME OF FIRST OBS", "TIME OF LAST OBS", "RCV CLOCK OFFS APPL", "SYS / DCBS APPLIED",
              "SYS / PCVS APPLIED", "SYS / SCALE FACTOR", "SYS / PHASE SHIFT", "GLONASS SLOT / FRQ #",
              "GLONASS COD/PHS/BIS", "LEAP SECONDS", "# OF SATELLITES", "PRN / # OF OBS", "END OF HEADER" };
    const bool v2 = target == Target::Rinex211;
    // Must come before the checks below, which index the first two lines and the last.
    QVERIFY(header.size() > 3);
    QCOMPARE(header.first().left(9), v2 ? QByteArray("     2.11") : QByteArray("     3.02"));
    QCOMPARE(header.first().mid(20, 16), QByteArray("OBSERVATION DATA"));
    QCOMPARE(label(header.first()), QByteArray("RINEX VERSION / TYPE"));
    QCOMPARE(label(header[1]), QByteArray("PGM / RUN BY / DATE"));
    QCOMPARE(header[1].mid(40, 20), QByteArray("20260105 093000 UTC "));
    QCOMPARE(label(header.last()), QByteArray("END OF HEADER"));
    QSet<QByteArray> seen;
    // Types still to come in the current list. It is set from the count on the list's first line
    // and carried over continuation lines; zero means that the next such line opens a new list.
    // With 19 types in 2.11 it goes 19, 10, 1, 0 over three lines.
    int pendingTypes = 0;
    for (const QByteArray &l : header) {
        QVERIFY2(l.size() <= 80, l.constData());
        const QByteArray lab = label(l);
        QVERIFY2((v2 ? labels211 : labels302).contains(lab), l.constData());
        // label() trims, so it would hide a label that starts a column late. Comparing the
        // untrimmed rest proves that the label starts in column 61 with nothing but blanks after
        // it.
        QCOMPARE(l.mid(60), lab.leftJustified(l.size() - 60, ' '));
        seen.insert(lab);
        if (lab == "TIME OF FIRST OBS" || lab == "TIME OF LAST OBS") {
            // Five integers of six columns and a 13-column seconds field make 43, and five blanks
            // follow, so the name of the time system starts in column 49.
            static const QRegularExpression time(
                QStringLiteral("^ {2}\\d{4}( {4}[ \\d]\\d){4} {3}[ \\d]\\d\\.\\d{7} {5}"));
            QVERIFY2(time.match(QString::fromLatin1(l)).hasMatch(), l.constData());
        }
        if (v2 && lab == "# / TYPES OF OBSERV") {
            const QByteArray count = l.left(6);
            if (pendingTypes == 0)
                pendingTypes = count.trimmed().toInt();
            else
                QCOMPARE(count, QByteArray(6, ' '));
            // Each type takes six columns, four blanks and two characters, after the six of the
            // count. The ninth ends at 6 + 9 * 6 = 60, just before the label.
            for (int i = 0; i < 9 && pendingTypes > 0; ++i, --pendingTypes) {
                QCOMPARE(l.mid(6 + i * 6, 4), QByteArray(4, ' '));
                QVERIFY(QByteArray("CLPDS").contains(l.at(10 + i * 6)));
            }
        }
        // Here the first line of a list carries the system letter in column 1 and the count in
        // columns 4 to 6. Thirteen codes of four columns fit on a line, so 20 codes need a second
        // line with seven.
        if (!v2 && lab == "SYS / # / OBS TYPES") {
            if (pendingTypes == 0) {
                QVERIFY(l.at(0) != ' ');
                pendingTypes = l.mid(3, 3).trimmed().toInt();
            } else {
                QCOMPARE(l.left(6), QByteArray(6, ' '));
            }
            for (int i = 0; i < 13 && pendingTypes > 0; ++i, --pendingTypes) {
                QCOMPARE(l.at(6 + i * 4), ' ');
                // A continuation line has no system letter, so a code passes when one of the six
                // systems knows it. The line's own system is not compared here.
                QVERIFY2(rinex302KnowsCode('G', l.mid(7 + i * 4, 3)) || rinex302KnowsCode('R', l.mid(7 + i * 4, 3))
                        || rinex302KnowsCode('E', l.mid(7 + i * 4, 3)) || rinex302KnowsCode('C', l.mid(7 + i * 4, 3))
                        || rinex302KnowsCode('J', l.mid(7 + i * 4, 3)) || rinex302KnowsCode('S', l.mid(7 + i * 4, 3)),
                    l.constData());
            }
        }
    }
    // Anything left over means that the header announced more types than its lines had room for.
    QCOMPARE(pendingTypes, 0);
    // Counts whole lines equal to the last one, which was shown above to be END OF HEADER.
    QCOMPARE(header.count(header.last()), 1);
    QByteArrayList required = { "MARKER NAME", "OBSERVER / AGENCY", "REC # / TYPE / VERS", "ANT # / TYPE",
        "ANTENNA: DELTA H/E/N", "TIME OF FIRST OBS" };
    if (v2)
        required += { "APPROX POSITION XYZ", "WAVELENGTH FACT L1/2", "# / TYPES OF OBSERV" };
    else
        required += { "SYS / # / OBS TYPES", "SYS / PHASE SHIFT" };
    for (const QByteArray &r : required)
        QVERIFY2(seen.contains(r), r.constData());
}

struct Epochs
{
    ObsHeader header;
    QList<ObsEpoch> epochs;
};

// Reads a plain, uncompressed file to its end. The function returns a value, so it cannot use
// QVERIFY, which returns without one; a file that does not open ends the whole run through qFatal
// instead.
Epochs readObservations(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(path));
    ObsReader reader(&file, path);
    Epochs out;
    out.header = reader.readHeader();
    ObsEpoch e;
    // The same epoch object is filled again on each round; append stores a copy, so the earlier
    // epochs are kept.
    while (reader.next(&e))
        out.epochs.append(e);
    return out;
}

QList<NavRecord> readNavigation(const QString &path, NavHeader *header = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(path));
    GzipReader gzip(&file);
    // The file name decides whether the data is inflated, not its content, so a compressed file
    // has to be named .gz. The cast gives both branches the same pointer type.
    NavReader reader(path.endsWith(QLatin1String(".gz")) ? static_cast<QIODevice *>(&gzip) : &file, path);
    const NavHeader h = reader.readHeader();
    if (header)
        *header = h;
    QList<NavRecord> out;
    NavRecord r;
    while (reader.next(&r))
        out.append(r);
    return out;
}

// Lists the numbers of a navigation record in reading order, so that records from different
// versions can be compared by position. Fields are 19 columns wide. In the RINEX 2 layout they
// start one column further left, except for systems E and J, which use the wider satellite column
// in 2.11 files as well.
QList<double> numbers(const NavRecord &r, bool rinex2Layout)
{
    QList<double> out;
    for (int i = 0; i < r.lines.size(); ++i) {
        const int from = i == 0 ? (rinex2Layout && r.system != 'E' && r.system != 'J' ? 22 : 23)
                                : (rinex2Layout && r.system != 'E' && r.system != 'J' ? 3 : 4);
        // The first line has room for three numbers beside the epoch (23 + 3 * 19 = 80), the
        // others for four. Eight full lines therefore give 3 + 7 * 4 = 31.
        for (int k = 0; k < 4 && from + k * 19 < r.lines[i].size(); ++k) {
            QByteArray f = r.lines[i].mid(from + k * 19, 19).trimmed().replace('D', 'E');
            out.append(f.isEmpty() ? 0.0 : f.toDouble());
        }
    }
    return out;
}

// The epoch records of a RINEX 3 data section, by their '>' lines.
QList<QByteArrayList> records(const QByteArrayList &body)
{
    QList<QByteArrayList> out;
    for (const QByteArray &l : body) {
        // The second condition opens a list for lines ahead of the first '>', so last() has
        // something to work on.
        if (l.startsWith('>') || out.isEmpty())
            out.append(QByteArrayList());
        out.last().append(l);
    }
    return out;
}

// Runs the command in this process and returns its exit code. The streams append to the two
// strings, so a test that passes the same strings again still finds the text of earlier calls in
// them.
int runCli(const QStringList &args, QString *out, QString *err)
{
    QTextStream o(out);
    QTextStream e(err);
    const int code = Cli::convert(args, Cli::Streams { o, e });
    o.flush();
    e.flush();
    return code;
}

} // namespace

class TestRinexConversion : public QObject
{
    Q_OBJECT

private slots:
    void codeMapping_data();
    void codeMapping();
    void codesOf302_data();
    void codesOf302();
    void observationTo302();
    void observationTo211_data();
    void observationTo211();
    void receiverClockOffset_data();
    void receiverClockOffset();
    void scaledColumns();
    void blankInSatelliteNumber();
    void navigationTo302_data();
    void navigationTo302();
    void navigationTo211();
    void navigationThrough302();
    void filesAndNames();
    void commandLine();
};

// Each row gives the 3.x codes a satellite system offers, separated by blanks, and the code that
// should feed one 2.11 type. An empty result means that the type gets no value for that system.
void TestRinexConversion::codeMapping_data()
{
    QTest::addColumn<char>("system");
    QTest::addColumn<QByteArray>("available");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray gps = "C1C L1C S1C C1W C2W L2W C2L L2L C5Q L5Q C5X";
    QTest::newRow("GPS C/A code") << 'G' << gps << QByteArray("C1") << QByteArray("C1C");
    QTest::newRow("GPS P1 from W") << 'G' << gps << QByteArray("P1") << QByteArray("C1W");
    QTest::newRow("GPS P2 from W") << 'G' << gps << QByteArray("P2") << QByteArray("C2W");
    // Both L2W and L2L are on offer here. L2 takes W, while C2 two rows further on takes L2C, so
    // code and phase of the same band can come from different signals.
    QTest::newRow("GPS L2 prefers W to L2C") << 'G' << gps << QByteArray("L2") << QByteArray("L2W");
    QTest::newRow("GPS L2 falls back to L2C") << 'G' << QByteArray("L2X L2S") << QByteArray("L2") << QByteArray("L2X");
    QTest::newRow("GPS C2 is L2C") << 'G' << gps << QByteArray("C2") << QByteArray("C2L");
    QTest::newRow("GPS C2 from X") << 'G' << QByteArray("C2X C2W") << QByteArray("C2") << QByteArray("C2X");
    QTest::newRow("GPS C5 pilot first") << 'G' << gps << QByteArray("C5") << QByteArray("C5Q");
    QTest::newRow("GPS L1C civil is not C1") << 'G' << QByteArray("C1L C1X") << QByteArray("C1") << QByteArray();
    QTest::newRow("GPS no P1 without W/P/Y") << 'G' << QByteArray("C1C") << QByteArray("P1") << QByteArray();
    QTest::newRow("GLONASS P1") << 'R' << QByteArray("C1C C1P L1C L1P") << QByteArray("P1") << QByteArray("C1P");
    // L1P comes before L1C in the list and L1C is still chosen: a fixed preference decides, not
    // the order in the file. The next row shows the opposite preference for L2.
    QTest::newRow("GLONASS L1 from C/A") << 'R' << QByteArray("C1C C1P L1P L1C") << QByteArray("L1")
                                         << QByteArray("L1C");
    QTest::newRow("GLONASS L2 from P") << 'R' << QByteArray("L2C L2P") << QByteArray("L2") << QByteArray("L2P");
    QTest::newRow("GLONASS C2 is C/A") << 'R' << QByteArray("C2C C2P") << QByteArray("C2") << QByteArray("C2C");
    QTest::newRow("GLONASS G3 has no type") << 'R' << QByteArray("C3Q") << QByteArray("C5") << QByteArray();
    QTest::newRow("Galileo E1 X") << 'E' << QByteArray("C1X") << QByteArray("C1") << QByteArray("C1X");
    QTest::newRow("Galileo E5a") << 'E' << QByteArray("C5Q C5X") << QByteArray("C5") << QByteArray("C5Q");
    QTest::newRow("Galileo E5b") << 'E' << QByteArray("L7I L7Q") << QByteArray("L7") << QByteArray("L7Q");
    QTest::newRow("Galileo E5a+b") << 'E' << QByteArray("S8X") << QByteArray("S8") << QByteArray("S8X");
    QTest::newRow("Galileo E6") << 'E' << QByteArray("C6C") << QByteArray("C6") << QByteArray("C6C");
    QTest::newRow("Galileo has no P1") << 'E' << QByteArray("C1C C1X") << QByteArray("P1") << QByteArray();
    QTest::newRow("QZSS L2C") << 'J' << QByteArray("C2L C2X") << QByteArray("C2") << QByteArray("C2L");
    QTest::newRow("QZSS L5") << 'J' << QByteArray("L5X") << QByteArray("L5") << QByteArray("L5X");
    QTest::newRow("SBAS L5") << 'S' << QByteArray("C5I") << QByteArray("C5") << QByteArray("C5I");
    QTest::newRow("BeiDou has no 2.11 type") << 'C' << QByteArray("C2I L2I") << QByteArray("C1") << QByteArray();
}

void TestRinexConversion::codeMapping()
{
    QFETCH(char, system);
    QFETCH(QByteArray, available);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, expected);
    QCOMPARE(rinex2Source(system, type, available.split(' ')), expected);
}

// Tells the codes 3.02 has from those added later. The observation conversion to 3.02 leaves out
// the unknown ones, as observationTo302 shows with BeiDou.
void TestRinexConversion::codesOf302_data()
{
    QTest::addColumn<char>("system");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("known");

    QTest::newRow("GPS L2C") << 'G' << QByteArray("C2L") << true;
    // The same band and attribute can be valid for one kind of measurement only: L2N is known, C2N
    // in the next row is not.
    QTest::newRow("GPS codeless phase") << 'G' << QByteArray("L2N") << true;
    QTest::newRow("GPS codeless has no code") << 'G' << QByteArray("C2N") << false;
    QTest::newRow("GLONASS G3") << 'R' << QByteArray("L3Q") << true;
    QTest::newRow("GLONASS CDMA G1a is newer") << 'R' << QByteArray("C4A") << false;
    QTest::newRow("BeiDou B1I") << 'C' << QByteArray("C2I") << true;
    QTest::newRow("BeiDou B1C is newer") << 'C' << QByteArray("C1P") << false;
    QTest::newRow("BeiDou B2b is newer") << 'C' << QByteArray("L7D") << false;
    QTest::newRow("QZSS L6E is newer") << 'J' << QByteArray("L6E") << false;
    QTest::newRow("Galileo E5 AltBOC") << 'E' << QByteArray("S8Q") << true;
    QTest::newRow("NavIC is newer") << 'I' << QByteArray("C5A") << false;
    QTest::newRow("channel numbers are newer") << 'G' << QByteArray("X1 ") << false;
}

void TestRinexConversion::codesOf302()
{
    QFETCH(char, system);
    QFETCH(QByteArray, code);
    QFETCH(bool, known);
    QCOMPARE(rinex302KnowsCode(system, code), known);
}

void TestRinexConversion::observationTo302()
{
    TestFolder folder;
    // The real 4.00 hour with the records RINEX 4 added, to see them kept as comments.
    QByteArray source = readAll(local("kms3-rinex400-hour10-2epochs.rnx"));
    // The search text is put back with three records after it. If the fixture's marker line ever
    // changes, nothing is inserted and the comment checks further down fail.
    source.replace("Unknown                                                     MARKER NUMBER",
        "Unknown                                                     MARKER NUMBER\n"
        "https://doi.org/10.0000/example                             DOI\n"
        "CC BY 4.0                                                   LICENSE OF USE\n"
        "https://example.org/station/KMS3                            STATION INFORMATION");
    const QString input = folder.file(QStringLiteral("KMS300DNK_R_20221591000_01H_30S_MO.rnx"));
    write(input, source);
    const ConversionReport report
        = RinexConversion::convertFile(input, Target::Rinex302, folder.file(QStringLiteral("out")), RunTime);
    QVERIFY2(report.ok(), qPrintable(report.error));
    QCOMPARE(
        report.filesWritten, QStringList { folder.file(QStringLiteral("out/KMS300DNK_R_20221591000_01H_30S_MO.rnx")) });

    const QByteArrayList out = lines(readAll(report.filesWritten.first()));
    const QByteArrayList header = headerOf(out);
    checkObservationHeader(header, Target::Rinex302);
    // The old label moves to the front of the text and COMMENT takes its place in column 61.
    // contains compares whole lines, so the padding to 80 columns is checked as well.
    QVERIFY(header.contains(
        QByteArray("DOI: https://doi.org/10.0000/example                        COMMENT             ")));
    QVERIFY(header.contains(
        QByteArray("LICENSE OF USE: CC BY 4.0                                   COMMENT             ")));
    QVERIFY(header.contains(
        QByteArray("sbf2rin-15.4.0                          20220725 102836 UTC COMMENT             ")));
    // Six of the twelve BeiDou codes remain, and the count in the header has to shrink with them.
    QVERIFY(header.contains(
        QByteArray("C    6 C2I C6I C7I L2I L6I L7I                              SYS / # / OBS TYPES ")));
    QVERIFY(header.contains(
        QByteArray("                                                            GLONASS COD/PHS/BIS ")));
    // Satellite counts per code would be wrong with codes left out.
    for (const QByteArray &l : header)
        QVERIFY(label(l) != "PRN / # OF OBS" && label(l) != "# OF SATELLITES");
    QVERIFY2(report.notes.join(QLatin1Char('\n')).contains(QStringLiteral("C:C1P C:C5P C:C7D C:L1P C:L5P C:L7D")),
        qPrintable(report.notes.join(QLatin1Char('\n'))));

    // Records of systems that lost nothing stay byte for byte; BeiDou keeps the values of its
    // remaining codes.
    const QByteArrayList sourceBody = bodyOf(lines(source));
    const QByteArrayList body = bodyOf(out);
    // Leaving out codes shortens the BeiDou lines but does not remove satellites, so both bodies
    // have the same number of lines and can be compared by index.
    QCOMPARE(body.size(), sourceBody.size());
    const QList<int> keptBeiDou = { 1, 3, 5, 7, 9, 11 }; // C2I C6I C7I L2I L6I L7I in C1P C2I C5P C6I C7D C7I L1P …
    for (int i = 0; i < body.size(); ++i) {
        if (!sourceBody[i].startsWith('C')) {
            QCOMPARE(body[i], sourceBody[i]);
            continue;
        }
        QCOMPARE(body[i].left(3), sourceBody[i].left(3));
        // A field is 16 columns wide after the three of the satellite. For k = 2 the value sits at
        // 3 + 2 * 16 = 35 in the output and at 3 + 5 * 16 = 83 in the source. Trimming allows for
        // blanks cut off at the end of a line.
        for (int k = 0; k < keptBeiDou.size(); ++k)
            QCOMPARE(body[i].mid(3 + k * 16, 16).trimmed(), sourceBody[i].mid(3 + keptBeiDou[k] * 16, 16).trimmed());
    }
}

// The short name is built from the long one: station in lower case, day of the year, then 0 for a
// whole day or a letter for the hour. Day 159 at 10:00 gives kms3159k, with a as hour 0, and the
// year 2022 gives .22o.
void TestRinexConversion::observationTo211_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("types");

    QTest::newRow("3.04, 38 satellites") << real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx") << "acor3550.21o"
                                         << QByteArray("C1 L1 S1 C2 P2 L2 S2 C5 L5 S5 C6 L6 S6 C7 L7 S7 C8 L8 S8");
    QTest::newRow("4.00, 49 satellites") << local("kms3-rinex400-hour10-2epochs.rnx") << "kms3159k.22o"
                                         << QByteArray("C1 P1 L1 C2 P2 L2 C5 L5 C6 L6 C7 L7 C8 L8");
}

void TestRinexConversion::observationTo211()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QByteArray, types);

    TestFolder folder;
    // The output is named after the input's long name.
    const QString input
        = folder.file(name == QLatin1String("kms3159k.22o") ? QStringLiteral("KMS300DNK_R_20221591000_01H_30S_MO.rnx")
                                                            : QStringLiteral("ACOR00ESP_R_20213550000_01D_30S_MO.rnx"));
    // The copy is needed because the 4.00 fixture is stored under a name that does not follow the
    // long form, and the expected output name depends on it.
    QVERIFY(QFile::copy(path, input));
    const ConversionReport report = RinexConversion::convertFile(input, Target::Rinex211, folder.path(), RunTime);
    QVERIFY2(report.ok(), qPrintable(report.error));
    QCOMPARE(report.filesWritten, QStringList { folder.file(name) });

    const QByteArrayList out = lines(readAll(folder.file(name)));
    checkObservationHeader(headerOf(out), Target::Rinex211);

    // Column layout of the data: epoch lines with at most 12 satellites, continuation lines
    // under them, no line past column 80.
    static const QRegularExpression epochLine(
        QStringLiteral("^ \\d\\d( [ \\d]\\d){4} [ \\d]\\d\\.\\d{7}  0[ \\d]{2}\\d([GREJS]\\d\\d){1,12}$"));
    // The epoch part of a line fills 32 columns and 12 satellites of three characters bring it to
    // 68. The letters leave out C, so an epoch line that still lists a BeiDou satellite does not
    // match and the epoch count below comes out short.
    static const QRegularExpression continuation(QStringLiteral("^ {32}([GREJS]\\d\\d){1,12}$"));
    int epochLines = 0;
    for (const QByteArray &l : bodyOf(out)) {
        QVERIFY2(l.size() <= 80, l.constData());
        // A line of measurements may also start with blanks when its first fields are empty.
        // Exactly 32 blanks followed by something else mark a continuation of the satellite list;
        // 33 or more belong to measurements.
        if (epochLine.match(QString::fromLatin1(l)).hasMatch())
            ++epochLines;
        else if (l.startsWith(QByteArray(32, ' ')) && !l.startsWith(QByteArray(33, ' ')))
            QVERIFY2(continuation.match(QString::fromLatin1(l)).hasMatch(), l.constData());
    }

    const Epochs source = readObservations(path);
    const Epochs converted = readObservations(folder.file(name));
    QCOMPARE(converted.header.types2.join(' '), types);
    QCOMPARE(epochLines, source.epochs.size());
    QCOMPARE(converted.epochs.size(), source.epochs.size());
    QSet<QByteArray> beiDou;
    for (int e = 0; e < source.epochs.size(); ++e) {
        const ObsEpoch &from = source.epochs[e];
        const ObsEpoch &to = converted.epochs[e];
        QCOMPARE(to.time, from.time);
        // Index into the converted satellites, moved on only for those that are kept. For a source
        // order of G01, C05, G02 the converted list is G01, G02, and t goes 0, 1, 2.
        int t = 0;
        for (const ObsSatellite &sat : from.satellites) {
            if (sat.id[0] == 'C') {
                beiDou.insert(sat.id);
                continue;
            }
            QVERIFY(t < to.satellites.size());
            const ObsSatellite &out = to.satellites[t++];
            QCOMPARE(out.id, sat.id);
            const QByteArrayList codes = source.header.types3.value(sat.id[0]);
            for (int k = 0; k < converted.header.types2.size(); ++k) {
                // The expected source column comes from the same function that codeMapping checks,
                // so this loop tests that the right values were moved, not which code is
                // preferred. A type without a source code must be blank.
                const QByteArray code = rinex2Source(sat.id[0], converted.header.types2[k], codes);
                const QByteArray expected = code.isEmpty() ? QByteArray() : sat.slot(int(codes.indexOf(code)));
                QCOMPARE(out.slot(k).trimmed(), expected.trimmed());
            }
        }
        // The check inside the loop catches missing satellites; this one catches extra ones at the
        // end.
        QCOMPARE(t, to.satellites.size());
    }
    // Makes sure that the source really had BeiDou satellites to leave out. The set counts
    // different satellites over all epochs, which is the number the note gives.
    QVERIFY(!beiDou.isEmpty());
    QVERIFY2(report.notes.first()
            == QStringLiteral("BeiDou の衛星 %1 機は RINEX 2.11 に入らないため除きました。").arg(beiDou.size()),
        qPrintable(report.notes.join(QLatin1Char('\n'))));
}

void TestRinexConversion::receiverClockOffset_data()
{
    QTest::addColumn<int>("satellites");

    // Five satellites leave the list short, so it must be padded before the clock. Twenty-four
    // fill the first line with 12 and put another 12 on a second line.
    QTest::newRow("one line of satellites") << 5;
    QTest::newRow("satellites over two lines") << 24;
}

void TestRinexConversion::receiverClockOffset()
{
    QFETCH(int, satellites);

    // The first epoch of the real 3.04 file with a receiver clock offset added (F15.12 in
    // columns 42-56), cut to `satellites` GPS/GLONASS/Galileo satellites.
    const QByteArrayList all = lines(readAll(real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx")));
    QByteArray text = headerOf(all).join('\n') + '\n';
    const QByteArrayList body = bodyOf(all);
    text += "> 2021 12 21 00 00  0.0000000  0" + number(satellites, 3) + "      -0.000123456789\n";
    int taken = 0;
    // Starts at 1 to skip the epoch line and stops at the requested number. The first epoch has 24
    // satellites besides BeiDou, so a larger row would run on into the next epoch.
    for (int i = 1; taken < satellites; ++i) {
        if (body[i].startsWith('C'))
            continue;
        text += body[i] + '\n';
        ++taken;
    }
    TestFolder folder;
    write(folder.file(QStringLiteral("acor3550.rnx")), text);
    const ConversionReport r = RinexConversion::convertFile(
        folder.file(QStringLiteral("acor3550.rnx")), Target::Rinex211, folder.file(QStringLiteral("out")), RunTime);
    QVERIFY2(r.ok(), qPrintable(r.error));
    const QByteArrayList out = bodyOf(lines(readAll(r.filesWritten.first())));
    // Rounds up to whole lines of 12: (5 + 11) / 12 = 1 and (24 + 11) / 12 = 2.
    const int epochLines = (satellites + 11) / 12;
    for (int i = 0; i < epochLines; ++i) {
        // The clock belongs on the first line, after a full or a padded satellite list.
        if (i == 0) {
            // 32 columns of epoch, 36 of satellites and 12 of clock make 80. The clock keeps nine
            // decimals here, so -0.000123456789 is rounded to -0.000123457.
            QCOMPARE(out[i].size(), 80);
            QCOMPARE(out[i].mid(68), QByteArray("-0.000123457"));
        } else {
            QVERIFY(out[i].size() <= 68);
        }
    }
    const Epochs back = readObservations(r.filesWritten.first());
    QCOMPARE(back.epochs.first().clock, QByteArray("-0.000123457"));
    QCOMPARE(back.epochs.first().satellites.size(), satellites);
}

void TestRinexConversion::blankInSatelliteNumber()
{
    // Found by fuzzing: a satellite written "E3 " last on a continued epoch line lost its
    // blank, and the 2.11 file no longer read.
    const QByteArrayList all = lines(readAll(real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx")));
    const QByteArrayList first = records(bodyOf(all)).first();
    QByteArrayList epoch;
    for (const QByteArray &l : first) {
        if (!l.startsWith('C'))
            epoch.append(l);
    }
    // The satellite count must match the lines that are left: 25 lines including this one give 24.
    epoch.first() = "> 2021 12 21 00 00  0.0000000  0 " + number(epoch.size() - 1, 2);
    // The case depends on the blank ending up at the very end of the satellite list, so the test
    // first makes sure that the last satellite is the one it rewrites.
    QVERIFY(epoch.last().startsWith("E36"));
    epoch.last().replace(0, 3, "E3 ");
    TestFolder folder;
    write(folder.file(QStringLiteral("acor.rnx")), (headerOf(all) + epoch).join('\n') + '\n');
    // Each target gets a folder of its own, so the second conversion cannot collide with the first
    // one's output.
    for (Target target : { Target::Rinex302, Target::Rinex211 }) {
        const ConversionReport r = RinexConversion::convertFile(
            folder.file(QStringLiteral("acor.rnx")), target, folder.file(RinexConversion::targetText(target)), RunTime);
        QVERIFY2(r.ok(), qPrintable(r.error));
        const Epochs back = readObservations(r.filesWritten.first());
        QCOMPARE(back.epochs.size(), 1);
        QCOMPARE(back.epochs.first().satellites.size(), 24);
        QCOMPARE(back.epochs.first().satellites.last().id, QByteArray("E3 "));
    }
}

void TestRinexConversion::scaledColumns()
{
    // RINEX 3 may store a column multiplied by 10, 100 or 1000 and say so in the header;
    // 2.11 cannot say it, so the values must be divided back.
    const QByteArrayList all = lines(readAll(real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx")));
    QByteArrayList header = headerOf(all);
    // Inserted before END OF HEADER. The line names two codes, so C1C of the same system keeps its
    // value. The next line names none and applies to every code of system R.
    header.insert(header.size() - 1, QByteArray("G   10   2 S1C C2W").leftJustified(60, ' ') + "SYS / SCALE FACTOR");
    header.insert(header.size() - 1, QByteArray("R 1000").leftJustified(60, ' ') + "SYS / SCALE FACTOR");
    TestFolder folder;
    write(folder.file(QStringLiteral("acor3550.rnx")), (header + bodyOf(all)).join('\n') + '\n');
    const ConversionReport r = RinexConversion::convertFile(
        folder.file(QStringLiteral("acor3550.rnx")), Target::Rinex211, folder.file(QStringLiteral("out")), RunTime);
    QVERIFY2(r.ok(), qPrintable(r.error));
    const Epochs back = readObservations(r.filesWritten.first());
    const ObsEpoch &first = back.epochs.first();
    const QByteArrayList types = back.header.types2;
    const ObsSatellite &g01 = first.satellites.first();
    QCOMPARE(g01.id, QByteArray("G01"));
    // G01 in the file: C1C 24600158.420, S1C 38.300, C2W 24600162.100.
    QCOMPARE(g01.slot(int(types.indexOf("S1"))), QByteArray("         3.830  "));
    QCOMPARE(g01.slot(int(types.indexOf("P2"))), QByteArray("   2460016.210  "));
    QCOMPARE(g01.slot(int(types.indexOf("C1"))), QByteArray("  24600158.420  "));
    const auto r04 = std::find_if(
        first.satellites.cbegin(), first.satellites.cend(), [](const ObsSatellite &s) { return s.id == "R04"; });
    QVERIFY(r04 != first.satellites.cend());
    // An unscaled GLONASS range is around 20 million metres, so the limit clearly tells a divided
    // value from an undivided one.
    QVERIFY(r04->slot(int(types.indexOf("C1"))).trimmed().toDouble() < 30000); // metres / 1000
}

// The expected text lists ephemerides written per system and, for those left out, kind, system and
// message type with their number. The hour file loses none; the merged day loses the message types
// that 3.02 has no record for.
void TestRinexConversion::navigationTo302_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("leftOut");

    QTest::newRow("4.00 hour") << real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz")
                               << "C:36 E:108 G:30 J:1 R:24 S:158"
                               << "";
    QTest::newRow("4.00 merged day")
        << real("rinex4/BRD400DLR_S_20230710000_01D_MN.rnx.gz") << "C:1061 E:5840 G:428 J:96 R:1240 S:9072"
        << "EPH C CNV1:634 EPH C CNV2:926 EPH G CNAV:334 EPH I LNAV:283 EPH J CNAV:98 EPH J CNV2:98";
}

void TestRinexConversion::navigationTo302()
{
    QFETCH(QString, path);
    QFETCH(QString, written);
    QFETCH(QString, leftOut);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    GzipReader gzip(&file);
    NavReader reader(&gzip, path);
    // Calls the converter directly and writes to memory, so this test does not depend on how
    // output files are named.
    const NavConversionResult result = NavConverter(RunTime).to302(reader, &out);
    QStringList w;
    for (auto it = result.written.cbegin(); it != result.written.cend(); ++it)
        w.append(QStringLiteral("%1:%2").arg(QLatin1Char(it.key())).arg(it.value()));
    QCOMPARE(w.join(QLatin1Char(' ')), written);
    QStringList l;
    for (auto it = result.leftOut.cbegin(); it != result.leftOut.cend(); ++it) {
        // Other kinds of records may be left out too; only ephemerides are compared with the
        // expected text.
        if (it.key().startsWith("EPH"))
            l.append(QStringLiteral("%1:%2").arg(QString::fromLatin1(it.key())).arg(it.value()));
    }
    QCOMPARE(l.join(QLatin1Char(' ')), leftOut);

    TestFolder folder;
    write(folder.file(QStringLiteral("nav.rnx")), out.data());
    NavHeader header;
    const QList<NavRecord> converted = readNavigation(folder.file(QStringLiteral("nav.rnx")), &header);
    // Column 41 holds M because the output mixes satellite systems.
    QCOMPARE(header.lines.first().left(41), QByteArray("     3.02           N: GNSS NAV DATA    M"));
    QCOMPARE(label(header.lines[1]), QByteArray("PGM / RUN BY / DATE"));
    QCOMPARE(label(header.lines.last()), QByteArray("END OF HEADER"));
    for (const QByteArray &h : header.lines)
        QVERIFY2(h.size() <= 80
                && QByteArrayList({ "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "IONOSPHERIC CORR",
                                      "TIME SYSTEM CORR", "LEAP SECONDS", "END OF HEADER" })
                       .contains(label(h)),
            h.constData());
    // Every ephemeris as the source has it, the GLONASS records without the RINEX 4 status line.
    QList<NavRecord> source = readNavigation(path);
    source.erase(
        std::remove_if(source.begin(), source.end(),
            [](const NavRecord &r) {
                return r.kind != "EPH"
                    || !QByteArrayList({ "LNAV", "INAV", "FNAV", "FDMA", "D1", "D2", "SBAS" }).contains(r.message)
                    || r.system == 'I';
            }),
        source.end());
    // After this the records are compared by index, so the converter must also keep their order.
    QCOMPARE(converted.size(), source.size());
    for (int i = 0; i < source.size(); ++i) {
        QCOMPARE(converted[i].satellite, source[i].satellite);
        QCOMPARE(converted[i].lines, source[i].lines.mid(0, navLinesRinex3(source[i].system)));
    }
    // The exact header lines below hold the broadcast values of this one file, so the merged day
    // skips them.
    if (path.contains(QLatin1String("KMS3"))) {
        const QByteArrayList h = header.lines;
        QVERIFY(
            h.contains(QByteArray("GPSA   1.0245D-08  2.2352D-08 -5.9605D-08 -1.1921D-07       IONOSPHERIC CORR    ")));
        QVERIFY(
            h.contains(QByteArray("GPSB   9.6256D+04  1.3107D+05 -6.5536D+04 -5.8982D+05       IONOSPHERIC CORR    ")));
        QVERIFY(
            h.contains(QByteArray("GAL    7.8500D+01  5.3906D-01  2.7130D-02  0.0000D+00       IONOSPHERIC CORR    ")));
        // GPS week 2213, 503808 s: the reference time of the broadcast UTC parameters.
        QVERIFY(
            h.contains(QByteArray("GPUT  9.3132257462D-10 2.664535259D-15 503808 2213          TIME SYSTEM CORR    ")));
        QVERIFY(
            h.contains(QByteArray("    18                                                      LEAP SECONDS        ")));
    }
}

// One mixed file becomes one file per satellite system, with the last letter of the extension
// telling which. BeiDou gets no file and is reported in the notes instead.
void TestRinexConversion::navigationTo211()
{
    TestFolder folder;
    const QString input = real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz");
    const ConversionReport report = RinexConversion::convertFile(input, Target::Rinex211, folder.path(), RunTime);
    QVERIFY2(report.ok(), qPrintable(report.error));
    QStringList names;
    for (const QString &f : report.filesWritten)
        names.append(QFileInfo(f).fileName());
    // Sorted so that the comparison does not depend on the order in which the files were written.
    names.sort();
    QCOMPARE(names.join(QLatin1Char(' ')),
        QStringLiteral("kms3159k.22g kms3159k.22h kms3159k.22l kms3159k.22n kms3159k.22q"));
    QVERIFY2(report.notes.join(QLatin1Char('\n')).contains(QStringLiteral("EPH C 36 件")),
        qPrintable(report.notes.join(QLatin1Char('\n'))));

    const QList<NavRecord> source = readNavigation(input);
    const QMap<QString, char> systems = { { QStringLiteral("n"), 'G' }, { QStringLiteral("g"), 'R' },
        { QStringLiteral("l"), 'E' }, { QStringLiteral("q"), 'J' }, { QStringLiteral("h"), 'S' } };
    for (auto it = systems.cbegin(); it != systems.cend(); ++it) {
        NavHeader header;
        const QList<NavRecord> converted
            = readNavigation(folder.file(QStringLiteral("kms3159k.22") + it.key()), &header);
        QCOMPARE(header.version, 2.11);
        QCOMPARE(header.recordSystem(), it.value());
        QCOMPARE(label(header.lines.last()), QByteArray("END OF HEADER"));
        QList<NavRecord> expected;
        for (const NavRecord &r : source) {
            // Takes every ephemeris of the system whatever its message type. That works for this
            // input because none of its types is left out, as the empty column in
            // navigationTo302_data shows.
            if (r.kind == "EPH" && r.system == it.value())
                expected.append(r);
        }
        QCOMPARE(converted.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(converted[i].satellite, expected[i].satellite);
            QCOMPARE(converted[i].time, expected[i].time);
            // Cuts off the extra lines of the 4.00 record. The first line holds three numbers
            // instead of four, hence the minus one: eight lines give 31.
            QList<double> want = numbers(expected[i], false).mid(0, navLinesRinex3(it.value()) * 4 - 1);
            const QList<double> got = numbers(converted[i], true);
            // Example: second 503808 of the week is 5 * 86400 + 71808, so the 2.11 record has to
            // say 71808.
            if (it.value() == 'R')
                want[2] = std::fmod(want[2], 86400.0); // frame time: of the week in RINEX 3/4, of the day in 2
            QCOMPARE(got.size(), want.size());
            // QCOMPARE allows doubles a tiny relative difference, so it is the values that count
            // here and not how they are written.
            for (int k = 0; k < want.size(); ++k)
                QCOMPARE(got[k], want[k]);
        }
    }
    const QByteArrayList gps = lines(readAll(folder.file(QStringLiteral("kms3159k.22n"))));
    QVERIFY(
        gps.contains(QByteArray("    1.0245D-08  2.2352D-08 -5.9605D-08 -1.1921D-07          ION ALPHA           ")));
    QVERIFY(
        gps.contains(QByteArray("    9.313225746155D-10 2.664535259100D-15   503808     2213 DELTA-UTC: A0,A1,T,W")));
    QCOMPARE(
        gps.first(), QByteArray("     2.11           N: GPS NAV DATA                         RINEX VERSION / TYPE"));
}

void TestRinexConversion::navigationThrough302()
{
    // 4.00 → 3.02 → 2.11 gives the 2.11 files 4.00 → 2.11 gives: the 3.02 header records carry
    // the ionosphere and UTC parameters the 2.11 GPS header needs, and the records survive.
    TestFolder folder;
    const QString input = real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz");
    const ConversionReport direct
        = RinexConversion::convertFile(input, Target::Rinex211, folder.file(QStringLiteral("direct")), RunTime);
    QVERIFY2(direct.ok(), qPrintable(direct.error));
    const ConversionReport step
        = RinexConversion::convertFile(input, Target::Rinex302, folder.file(QStringLiteral("v3")), RunTime);
    QVERIFY2(step.ok(), qPrintable(step.error));
    // The second step reads the 3.02 file just written, so whatever 3.02 lost is missing in its
    // result.
    const ConversionReport twice = RinexConversion::convertFile(
        step.filesWritten.first(), Target::Rinex211, folder.file(QStringLiteral("twice")), RunTime);
    QVERIFY2(twice.ok(), qPrintable(twice.error));
    QCOMPARE(twice.filesWritten.size(), direct.filesWritten.size());
    // Going by the direct files' names also proves that the two-step run made the same names:
    // readAll ends the run when a file is absent.
    for (const QString &f : direct.filesWritten) {
        const QString name = QFileInfo(f).fileName();
        QByteArrayList a = lines(readAll(f));
        QByteArrayList b = lines(readAll(folder.file(QStringLiteral("twice/") + name)));
        // Only the comment naming the program in between differs, and the UTC parameters
        // keep the ten decimals 3.02 has for them.
        b.removeIf([](const QByteArray &l) { return l.startsWith("Kijun") && label(l) == "COMMENT"; });
        QCOMPARE(b.size(), a.size());
        for (int i = 0; i < a.size(); ++i) {
            if (label(a[i]) != "DELTA-UTC: A0,A1,T,W") {
                QCOMPARE(b[i], a[i]);
                continue;
            }
            // From index 41 on, the line holds the reference time, the week and the label, which
            // must match exactly. The two coefficients before it take 3 + 2 * 19 = 41 columns and
            // are compared as numbers.
            QCOMPARE(b[i].mid(41), a[i].mid(41));
            for (int k = 0; k < 2; ++k) {
                const double x = QByteArray(a[i].mid(3 + k * 19, 19)).replace('D', 'E').toDouble();
                const double y = QByteArray(b[i].mid(3 + k * 19, 19)).replace('D', 'E').toDouble();
                // The limit is relative because the values are tiny. 9.3132257462D-10 and
                // 9.313225746155D-10 differ by about 5 parts in 10^12, well inside it.
                QVERIFY(std::fabs(x - y) <= std::fabs(x) * 1e-9);
            }
        }
    }
}

void TestRinexConversion::filesAndNames()
{
    TestFolder folder;
    // RINEX 2 input: version set for 2.11, passed through for 3.02.
    ConversionReport r = RinexConversion::convertFile(real("07590920.05o"), Target::Rinex211, folder.path(), RunTime);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QByteArrayList source = lines(readAll(real("07590920.05o")));
    QByteArrayList out = lines(readAll(folder.file(QStringLiteral("07590920.05o"))));
    // Only the version in the first nine columns may change; the rest of that line and the lines
    // after it must stay as they were.
    QCOMPARE(out.first().left(9), QByteArray("     2.11"));
    QCOMPARE(out.first().mid(9), source.first().mid(9));
    QCOMPARE(out.mid(1), source.mid(1));

    r = RinexConversion::convertFile(
        real("07590920.05n"), Target::Rinex302, folder.file(QStringLiteral("v3")), RunTime);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(readAll(folder.file(QStringLiteral("v3/07590920.05n"))), readAll(real("07590920.05n")));
    // Passing the file through unchanged is not an error, but the report has to say so in one
    // note.
    QCOMPARE(r.notes.size(), 1);

    // Refusals: compact files, files that are not RINEX, an output that would replace the input.
    r = RinexConversion::convertFile(real("crinex/AJAC3550.21D"), Target::Rinex211, folder.path(), RunTime);
    QVERIFY2(r.error.contains(QStringLiteral("Compact RINEX")), qPrintable(r.error));
    r = RinexConversion::convertFile(real("rtklib_STA_GSI.txt"), Target::Rinex211, folder.path(), RunTime);
    QVERIFY2(r.error.contains(QStringLiteral("RINEX のファイルではありません")), qPrintable(r.error));
    // The copy lies in the output folder under a name that the conversion would also give its
    // output, so writing would overwrite the input.
    const QString copy = folder.file(QStringLiteral("0759092b.05o"));
    QVERIFY(QFile::copy(real("07590920.05o"), copy));
    const QByteArray before = readAll(copy);
    r = RinexConversion::convertFile(copy, Target::Rinex211, folder.path(), RunTime);
    QVERIFY2(r.error.contains(QStringLiteral("元のファイルと同じ")), qPrintable(r.error));
    // A refusal has to come before the output is opened, because opening it for writing would
    // already have emptied the input.
    QCOMPARE(readAll(copy), before);
    QVERIFY(r.filesWritten.isEmpty());
}

void TestRinexConversion::commandLine()
{
    TestFolder folder;
    QString out;
    QString err;
    // One call takes an observation file and a navigation file, so the kind is worked out for each
    // input separately.
    QCOMPARE(runCli({ QStringLiteral("--rinex"), QStringLiteral("2.11"),
                        real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"),
                        real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz"), QStringLiteral("--out"), folder.path() },
                 &out, &err),
        Cli::Done);
    QVERIFY2(
        out.contains(QStringLiteral("acor3550.21o")) && out.contains(QStringLiteral("kms3159k.22g")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("BeiDou の衛星 14 機")), qPrintable(out));

    // The first file is refused and the second can be converted. The check after this shows that a
    // failure does not stop the files that follow it.
    QCOMPARE(runCli({ QStringLiteral("--rinex"), QStringLiteral("3.02"), real("crinex/AJAC3550.21D"),
                        real("07590920.05n"), QStringLiteral("--out"), folder.file(QStringLiteral("v3")) },
                 &out, &err),
        Cli::SomeFailed);
    QVERIFY(QFile::exists(folder.file(QStringLiteral("v3/07590920.05n"))));
    QCOMPARE(runCli({ QStringLiteral("--rinex"), QStringLiteral("4.01"), real("07590920.05n"), QStringLiteral("--out"),
                        folder.path() },
                 &out, &err),
        Cli::Refused);
    QVERIFY2(err.contains(QStringLiteral("3.02 か 2.11")), qPrintable(err));
    // Leaving out the target version is refused in the same way as asking for an unsupported one;
    // there is no default.
    QCOMPARE(runCli({ real("07590920.05n"), QStringLiteral("--out"), folder.path() }, &out, &err), Cli::Refused);
    QCOMPARE(runCli({ QStringLiteral("--help") }, &out, &err), Cli::Done);
    QVERIFY(out.contains(QStringLiteral("使い方: kijun-cli convert")));
}

// These tests open no windows, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestRinexConversion)
#include "tst_rinexconversion.moc"
