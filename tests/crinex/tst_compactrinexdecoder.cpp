/*
 * Checks the Compact RINEX decoder on real file pairs, on hand-made files and on deliberately
 * damaged copies. Most tests take the same path: fixture bytes are split into lines, edited by
 * line or column, joined again and decoded in memory, giving either the RINEX text or an error
 * text. The edits rest on exact line numbers and columns of the fixtures, so replacing a fixture
 * means working these out again. Line numbers given to the editing helpers count from 1, as in the
 * decoder's messages, while columns and list indexes count from 0. The file-based entry point is
 * tested apart, for what it leaves on disk when decoding fails.
 */
#include "crinex/CompactRinexDecoder.h"
#include "core/Error.h"
#include "GzipMember.h"
#include "PackedBytes.h"
#include "TestFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <archive.h>

namespace {

QString realFixture(const QString &name) { return QStringLiteral(KIJUN_SHARED_FIXTURES "/real/") + name; }

// Decodes bytes in memory; the error text when the decoder refuses them.
QByteArray decodeBytes(
    const QByteArray &compact, QString *error = nullptr, CompactRinexDecoder::Summary *summary = nullptr)
{
    // Both buffers live in memory, so no test using this helper touches the disk for its output.
    // On failure the partial output is dropped and an empty array returned. The error is written
    // only on failure and the summary only on success, otherwise they keep what they held; an
    // empty error therefore means success only if it was empty before the call.
    QBuffer in;
    in.setData(compact);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        const CompactRinexDecoder::Summary s = CompactRinexDecoder::decode(in, out);
        if (summary)
            *summary = s;
    } catch (const Error &e) {
        if (error)
            *error = e.text();
        return {};
    }
    return out.data();
}

// A final line end does not count as one more line: "a\nb\n" gives two lines, "a\n\n" gives "a"
// and an empty one, and empty text gives none. An unterminated last line looks the same as a
// terminated one, so tests that care about the last line end compare whole texts.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Puts a line end after every line, the last one too, so text that was cut inside a line comes
// back from linesOf and joinLines terminated.
QByteArray joinLines(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    return text;
}

// The real file with line `number` (1-based) replaced.
QByteArray withLine(const QByteArray &text, int number, const QByteArray &line)
{
    // The line must exist, since the index is not checked; number 1 is index 0.
    QList<QByteArray> lines = linesOf(text);
    lines[number - 1] = line;
    return joinLines(lines);
}

// The real file with the first field of line `number` replaced.
QByteArray withFirstField(const QByteArray &text, int number, const QByteArray &field)
{
    // The field ends at the first blank, which is kept with all that follows. The line must
    // therefore contain a blank.
    QList<QByteArray> lines = linesOf(text);
    QByteArray &line = lines[number - 1];
    line = field + line.mid(line.indexOf(' '));
    return joinLines(lines);
}

// The real file with `count` characters of line `number` replaced from column `column`.
QByteArray withColumns(const QByteArray &text, int number, int column, const QByteArray &chars)
{
    // The column counts from 0 and as many characters are replaced as are given, so later columns
    // stay in place. Column 28 here is the 29th character, the event flag of a version 1 epoch
    // line.
    QList<QByteArray> lines = linesOf(text);
    lines[number - 1].replace(column, chars.size(), chars);
    return joinLines(lines);
}

// The result ends with a line end, so it stands for a file cut exactly between two lines. A count
// beyond the end gives the whole text.
QByteArray firstLines(const QByteArray &text, int count) { return joinLines(linesOf(text).mid(0, count)); }

// Hand-made files for what the real ones lack: receiver clock offsets and event records,
// with arcs and the clock carried over the event.
const char Version1WithEvent[] = "1.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n"
                                 "TEST                                    16-Dec-26 00:00     CRINEX PROG / DATE\n"
                                 "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
                                 "     2    L1    C1                                          # / TYPES OF OBSERV\n"
                                 "                                                            END OF HEADER\n"
                                 "&21 12 21  0  0  0.0000000  0  2G01G02\n"
                                 "3&123456789\n"
                                 "3&1000 3&20000000  17\n"
                                 "3&-5\n"
                                 "                3\n"
                                 "100\n"
                                 "10 -1000\n"
                                 " 3&7\n"
                                 "&                           4  2\n"
                                 "NEW RECEIVER SETTINGS                                       COMMENT\n"
                                 "     3    L1    C1    S1                                    # / TYPES OF OBSERV\n"
                                 "&21 12 21  0  1  0.0000000  0  1G01\n"
                                 "\n"
                                 "3&1020 3&19998000 3&45000\n";

// The numbers follow from the compact text above. The clock starts at 123456789 and the difference
// 100 makes it 123456889, printed with nine decimals. G01 starts at 1000 and 20000000; the
// differences 10 and -1000 give 1.010 and 19999.000, and the flags 1 and 7 stay because nothing
// replaces them. G02 has a blank first field in the second epoch and starts its second type anew
// at 7, hence .007. After the event three types are in force, and the empty clock line leaves the
// clock out.
const char Version1WithEventDecoded[]
    = "     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
      "     2    L1    C1                                          # / TYPES OF OBSERV\n"
      "                                                            END OF HEADER\n"
      " 21 12 21  0  0  0.0000000  0  2G01G02                                .123456789\n"
      "         1.000 1     20000.0007\n"
      "         -.005\n"
      " 21 12 21  0  0 30.0000000  0  2G01G02                                .123456889\n"
      "         1.010 1     19999.0007\n"
      "                          .007\n"
      "                            4  2\n"
      "NEW RECEIVER SETTINGS                                       COMMENT\n"
      "     3    L1    C1    S1                                    # / TYPES OF OBSERV\n"
      " 21 12 21  0  1  0.0000000  0  1G01\n"
      "         1.020       19998.000          45.000\n";

// The last epoch line is a difference from the epoch before the event, not from the event line.
// Its 5 at column 17 turns minute 04 into 05, its 0 at column 20 replaces the second 5, its 1 at
// column 34 lowers the satellite count from 2 to 1, and its three & blank out E11. Taken against
// the event line, the seconds would come out as 30 and the flag as 3.
const char Version3WithEvent[] = "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n"
                                 "TEST                                    16-Dec-26 00:00     CRINEX PROG / DATE\n"
                                 "     4.01           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
                                 "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
                                 "E    1 C1X                                                  SYS / # / OBS TYPES\n"
                                 "                                                            END OF HEADER\n"
                                 "> 2024 01 02 03 04  5.0000000  0  2      G05E11\n"
                                 "3&-1234567890123\n"
                                 "3&21000000000 3&110000000000 &&&6\n"
                                 "3&23000000000\n"
                                 "> 2024 01 02 03 04 30.0000000  3  1\n"
                                 "NEW SITE                                                    MARKER NAME\n"
                                 "                 5  0             1         &&&\n"
                                 "1000\n"
                                 "-1000 2000\n";

// Version 3 clocks have twelve decimals: -1234567890123 plus 1000 is -1234567889123, printed as
// -1.234567889123. G05 goes from 21000000000 to 20999999000 and from 110000000000 to 110000002000,
// shown with three decimals. In the flags &&&6 the three & are blanks and the 6 is the second flag
// of the second type; it carries over to the last epoch unchanged.
const char Version3WithEventDecoded[]
    = "     4.01           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
      "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
      "E    1 C1X                                                  SYS / # / OBS TYPES\n"
      "                                                            END OF HEADER\n"
      "> 2024 01 02 03 04  5.0000000  0  2      -1.234567890123\n"
      "G05  21000000.000   110000000.000 6\n"
      "E11  23000000.000\n"
      "> 2024 01 02 03 04 30.0000000  3  1\n"
      "NEW SITE                                                    MARKER NAME\n"
      "> 2024 01 02 03 05  0.0000000  0  1      -1.234567889123\n"
      "G05  20999999.000   110000002.000 6\n";

} // namespace

class TestCompactRinexDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot once for each row of the slot with the same name and _data, and does
    // not run the _data slots as tests of their own.
    void realPairs_data();
    void realPairs();
    void rinex4Hour();
    void gzipInput();
    void otherPackings_data();
    void otherPackings();
    void blankObservationKeepsFlags();
    void picoseconds();
    void blankLinesAfterTheEnd_data();
    void blankLinesAfterTheEnd();
    void eventsAndClock_data();
    void eventsAndClock();
    void malformed_data();
    void malformed();
    void decodeFileIsAtomic();
    void decodedName_data();
    void decodedName();
};

void TestCompactRinexDecoder::realPairs_data()
{
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("plain");
    QTest::newRow("1.0 with 22 types") << "crinex/AJAC3550.21D"
                                       << "crinex/AJAC3550.21O";
    QTest::newRow("1.0 arcs starting and ending") << "crinex/delf0010.21d"
                                                  << "crinex/delf0010.21o";
    QTest::newRow("3.0 short name") << "crinex/pdel0010.21d"
                                    << "crinex/pdel0010.21o";
    QTest::newRow("3.0 multi-GNSS") << "crinex/ACOR00ESP_R_20213550000_01D_30S_MO.crx"
                                    << "crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx";
}

void TestCompactRinexDecoder::realPairs()
{
    QFETCH(QString, compact);
    QFETCH(QString, plain);
    const QByteArray expected = readFile(realFixture(plain));
    // Without this, an empty expected text could match an empty result and the test would prove
    // nothing.
    QVERIFY(!expected.isEmpty());
    QString error;
    const QByteArray decoded = decodeBytes(readFile(realFixture(compact)), &error);
    QCOMPARE(error, QString());
    // The whole texts are compared first; only when they differ are they searched for the first
    // differing line, which tells more than two long byte arrays.
    if (decoded != expected) {
        const QList<QByteArray> a = decoded.split('\n');
        const QList<QByteArray> b = expected.split('\n');
        for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
            if (a[i] != b[i])
                QFAIL(qPrintable(QStringLiteral("line %1:\n got [%2]\nwant [%3]")
                                     .arg(i + 1)
                                     .arg(QString::fromLatin1(a[i]), QString::fromLatin1(b[i]))));
        }
        // Reached only when the common lines all agree, so one text is longer and this comparison
        // fails with the two line counts.
        QCOMPARE(a.size(), b.size());
    }
}

// No plain partner of this file is at hand: its 19 epochs and its systems must come out.
void TestCompactRinexDecoder::rinex4Hour()
{
    CompactRinexDecoder::Summary summary;
    QString error;
    const QByteArray decoded = decodeBytes(
        readFile(realFixture(QStringLiteral("rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx"))), &error, &summary);
    QCOMPARE(error, QString());
    QCOMPARE(summary.rinexVersion, QStringLiteral("4.00"));
    QCOMPARE(summary.epochs, 19);
    const QList<QByteArray> lines = linesOf(decoded);
    int epochs = 0;
    int records = 0;
    for (const QByteArray &line : lines) {
        if (line.startsWith("> 2022 06 08 10 ")) {
            ++epochs;
            // The line is the epoch up to and including the satellite count, 35 characters: no
            // clock follows, and no trailing blanks may be left.
            QCOMPARE(line.size(), 35);
        } else if (epochs > 0) {
            // Header lines are passed over, since counting starts with the first epoch line. After
            // that, a line that is not an epoch of this hour must begin with a satellite system
            // letter, so an epoch line with a wrong date or hour fails here too.
            ++records;
            QVERIFY2(QByteArrayLiteral("CEGJRS").contains(line.at(0)), line.constData());
        }
    }
    QCOMPARE(epochs, 19);
    // A lower bound of 760 records, about 40 for an epoch, because the satellite count changes
    // from epoch to epoch.
    QVERIFY(records >= 19 * 40);
}

void TestCompactRinexDecoder::gzipInput()
{
    const QByteArray compact = readFile(realFixture(QStringLiteral("crinex/AJAC3550.21D")));
    const QByteArray expected = readFile(realFixture(QStringLiteral("crinex/AJAC3550.21O")));
    QCOMPARE(decodeBytes(gzipMember(compact)), expected);
    // Two members one after the other, split inside a line, as `cat a.gz b.gz` gives.
    const qsizetype half = compact.size() / 2 + 7;
    QCOMPARE(decodeBytes(gzipMember(compact.left(half)) + gzipMember(compact.mid(half))), expected);
}

void TestCompactRinexDecoder::otherPackings_data()
{
    QTest::addColumn<QByteArray>("compact");
    QTest::addColumn<QString>("error");
    const QByteArray v1 = readFile(realFixture(QStringLiteral("crinex/AJAC3550.21D")));
    const QByteArray compress = packedBytes(Packing::Compress, v1);
    // Catches a packing that failed before the rows below use its bytes, so the "cut" row cannot
    // end up testing an empty input.
    QVERIFY(!compress.isEmpty());
    QTest::newRow("compress") << compress << QString();
    // The compress format has no checksum or end mark, so the damage shows only in the unpacked
    // text. The message must therefore name a line.
    QTest::newRow("compress, cut") << compress.left(compress.size() / 2) << QStringLiteral("行目");
    QTest::newRow("zip of one file") << packedBytes(Packing::Zip, v1) << QString();
    QTest::newRow("zip of two files") << packedBytes(Packing::ZipOfTwo, v1) << QStringLiteral("二つ以上");
    // An archive without entries is nothing but its end record: the four signature bytes and 18
    // zeros, 22 bytes in all.
    QTest::newRow("zip of no file") << QByteArray("PK\x05\x06" + QByteArray(18, '\0'))
                                    << QStringLiteral("ファイルがありません");
    // A build whose libarchive has no bzip2 of its own (Windows) says so.
    if (archive_bzlib_version())
        QTest::newRow("bzip2") << packedBytes(Packing::Bzip2, v1) << QString();
    else
        QTest::newRow("bzip2 not built in")
            << QByteArray("BZh91AY&SY") + QByteArray(100, 'x') << QStringLiteral(".bz2");
}

void TestCompactRinexDecoder::otherPackings()
{
    QFETCH(QByteArray, compact);
    QFETCH(QString, error);
    QString got;
    const QByteArray decoded = decodeBytes(compact, &got);
    // An empty error column means that the bytes must decode to the plain file. Otherwise the
    // column holds a part of the message to expect.
    if (error.isEmpty()) {
        QCOMPARE(got, QString());
        QCOMPARE(decoded, readFile(realFixture(QStringLiteral("crinex/AJAC3550.21O"))));
    } else {
        QVERIFY2(got.contains(error), qPrintable(got));
    }
}

// pdel0010.21d by hand: in its second epoch R19 has S1C and L2P blank, and L2P's SSI goes
// from 7 to 5 while blank; in the third both start again. A blank observation of Compact
// RINEX 3 keeps its flags, and the later epochs take them on from there.
void TestCompactRinexDecoder::blankObservationKeepsFlags()
{
    // pdel: header to line 43, epochs on lines 44, 64 and 84, R19 last (63, 83, 103).
    const QByteArray real = readFile(realFixture(QStringLiteral("crinex/pdel0010.21d")));
    QCOMPARE(linesOf(real).at(82), QByteArray("-12511280 -66928813 -12422 500 -12511580 -52055711 -9664 750"));
    QCOMPARE(linesOf(real).at(102), QByteArray("70000 377124 332 -1250 70320 293318 262 -750"));
    // Two blanks in a row leave out a field: the fourth (S1C) and the sixth (L2P) are gone. After
    // the last field and its separator come 11 blanks and a 5, so the 5 is flag number 11 counted
    // from 0, the second flag of the sixth type (5 * 2 + 1).
    QByteArray compact
        = withLine(firstLines(real, 103), 83, "-12511280 -66928813 -12422  -12511580  -9664 750            5");
    // An arc that ended has nothing to add a difference to, so both types start again with 3& and
    // the full value: 39000 is 39.000 and 88850647960 is 88850647.960. The line carries no flags,
    // so L2P must take its 5 from the epoch before.
    compact = withLine(compact, 103, "70000 377124 332 3&39000 70320 3&88850647960 262 -750");

    // pdel0010.21o: R19 on lines 60, 79 and 98.
    const QByteArray plain = readFile(realFixture(QStringLiteral("crinex/pdel0010.21o")));
    QByteArray expected = firstLines(plain, 98);
    QCOMPARE(linesOf(expected).at(78),
        QByteArray("R19  21367751.440   114303072.91306      2224.242          39.750    21367755.240    "
                   "88902410.35307      1729.965          43.750"));
    // The blank L2P keeps its place of 14 characters and is followed by 05: the 0 was carried over
    // and the 5 has replaced the 7.
    expected = withLine(expected, 79,
        "R19  21367751.440   114303072.91306      2224.242                    21367755.240              "
        "  05      1729.965          43.750");
    expected = withLine(expected, 98,
        "R19  21355310.160   114236521.22406      2212.152          39.000    21355313.980    "
        "88850647.96005      1720.563          43.750");

    QString error;
    const QByteArray decoded = decodeBytes(compact, &error);
    QCOMPARE(error, QString());
    // The two edited lines are compared on their own first, so a failure shows them and not the
    // whole text.
    QCOMPARE(linesOf(decoded).at(78), linesOf(expected).at(78));
    QCOMPARE(linesOf(decoded).at(97), linesOf(expected).at(97));
    QCOMPARE(decoded, expected);
}

// Compact RINEX 3.1 by hand from the real RINEX 4.00 hour of KMS3, made 4.02 with
// picoseconds: without a clock, unchanged with a clock starting, and changed in one digit.
void TestCompactRinexDecoder::picoseconds()
{
    const QByteArray real = readFile(realFixture(QStringLiteral("rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx")));
    // KMS3: header to line 138; epochs on lines 139 (49 satellites), 190 (49) and 241 (47),
    // each with a blank clock line after it.
    QList<QByteArray> lines = linesOf(real).mid(0, 289);
    QCOMPARE(lines.at(139), QByteArray());
    QCOMPARE(lines.at(190), QByteArray());
    QCOMPARE(lines.at(241), QByteArray());
    const QByteArray v30 = joinLines(lines);
    lines[0].replace(0, 3, "3.1");
    lines[2].replace(5, 4, "4.02");
    // The first blank ends an empty clock field, and the picoseconds follow it.
    lines[139] = " 12345";
    // The clock starts and no picoseconds are given, so the 12345 of the epoch before must stay.
    lines[190] = "3&123456789";
    // The clock grows by 10 to 123456799. After the separating blank, the blank and the 9 are laid
    // over 12345: the 1 stays and the 2 becomes 9, which gives 19345.
    lines[241] = "10  9";
    const QByteArray v31 = joinLines(lines);

    // The same epochs as version 3.0 gives them, with the clocks and picoseconds added.
    QString error;
    QList<QByteArray> expected = linesOf(decodeBytes(v30, &error));
    QCOMPARE(error, QString());
    const qsizetype first = expected.indexOf("> 2022 06 08 10 00 00.0000000  0 49");
    QVERIFY(first > 0);
    // The first decoded line is the third compact line, as the two lines of the compact format's
    // own header are not passed on.
    expected[0].replace(5, 4, "4.02");
    // The 22 blanks stand for the 21 characters of the missing clock and the blank after it, so
    // the picoseconds keep their column whether there is a clock or not.
    expected[first] = "> 2022 06 08 10 00 00.0000000  0 49" + QByteArray(22, ' ') + "12345";
    expected[first + 50] = "> 2022 06 08 10 00 30.0000000  0 49        .000123456789 12345";
    // An epoch of 49 satellites takes 50 lines, so the third begins at first + 100. Its own line
    // and 47 satellites make the last 48.
    QCOMPARE(expected.size(), first + 100 + 48);
    expected[first + 100] = "> 2022 06 08 10 01 00.0000000  0 47        .000123456799 19345";

    CompactRinexDecoder::Summary summary;
    const QByteArray decoded = decodeBytes(v31, &error, &summary);
    QCOMPARE(error, QString());
    QCOMPARE(summary.rinexVersion, QStringLiteral("4.02"));
    QCOMPARE(summary.epochs, 3);
    const QList<QByteArray> got = linesOf(decoded);
    QCOMPARE(got.at(first), expected.at(first));
    QCOMPARE(got.at(first + 50), expected.at(first + 50));
    QCOMPARE(got.at(first + 100), expected.at(first + 100));
    QCOMPARE(decoded, joinLines(expected));

    // Damaged picoseconds are refused on their line.
    for (const auto &[clockLine, reason] :
        { std::pair { "3&1 123456", "ピコ秒" }, std::pair { " 123", "ピコ秒" }, std::pair { " 1234x", "ピコ秒" } }) {
        // Each damage starts from the intact version 3.1 lines, so the faults do not add up. They
        // are six characters, three characters and a letter, where five digits must start the
        // field.
        QList<QByteArray> damaged = lines;
        damaged[139] = clockLine;
        decodeBytes(joinLines(damaged), &error);
        QVERIFY2(error.contains(QString::fromUtf8(reason)) && error.contains(QStringLiteral("の 140 行目")),
            qPrintable(error));
    }
    // Version 3.0 has no picoseconds: a blank in its clock line is damage.
    lines[0].replace(0, 3, "3.0");
    decodeBytes(joinLines(lines), &error);
    QVERIFY2(error.contains(QStringLiteral("の 140 行目")), qPrintable(error));
}

void TestCompactRinexDecoder::blankLinesAfterTheEnd_data()
{
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QByteArray>("padding");
    const QString v1 = QStringLiteral("crinex/AJAC3550.21D");
    const QString v1Plain = QStringLiteral("crinex/AJAC3550.21O");
    const QString v3 = QStringLiteral("crinex/pdel0010.21d");
    const QString v3Plain = QStringLiteral("crinex/pdel0010.21o");
    QTest::newRow("1.0, blank lines") << v1 << v1Plain << QByteArray("\n\n\n");
    QTest::newRow("1.0, blanks and CR LF") << v1 << v1Plain << QByteArray("   \r\n\r\n  \n");
    // Blanks without a line end are accepted here, while a data line without one is refused in
    // malformed().
    QTest::newRow("1.0, blanks without a line end") << v1 << v1Plain << QByteArray("\n   ");
    QTest::newRow("3.0, blank lines") << v3 << v3Plain << QByteArray("\n\n");
    // This is longer in all than the single endless line that malformed() expects to be refused,
    // yet it must pass: the limit is on one line, not on the padding.
    QTest::newRow("3.0, many blank lines") << v3 << v3Plain << QByteArray(300000, '\n');
    // The end-of-file mark of DOS text.
    QTest::newRow("1.0, Ctrl-Z") << v1 << v1Plain << QByteArray("\x1a");
    QTest::newRow("3.0, Ctrl-Z on a line of its own") << v3 << v3Plain << QByteArray("\x1a\r\n");
}

// A whole file padded with blank lines by a transfer tool decodes as the file itself.
void TestCompactRinexDecoder::blankLinesAfterTheEnd()
{
    QFETCH(QString, compact);
    QFETCH(QString, plain);
    QFETCH(QByteArray, padding);
    QString error;
    CompactRinexDecoder::Summary whole;
    CompactRinexDecoder::Summary padded;
    const QByteArray bytes = readFile(realFixture(compact));
    // The unpadded file gives the epoch count to compare with, so the padding cannot slip in as
    // extra epochs. In version 1.0 this matters, as a blank epoch line could be read as "nothing
    // changed".
    decodeBytes(bytes, nullptr, &whole);
    QCOMPARE(decodeBytes(bytes + padding, &error, &padded), readFile(realFixture(plain)));
    QCOMPARE(error, QString());
    QCOMPARE(padded.epochs, whole.epochs);
}

void TestCompactRinexDecoder::eventsAndClock_data()
{
    QTest::addColumn<QByteArray>("compact");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("events");
    // One event each: the ordinary epochs before and after the event must not be counted.
    QTest::newRow("1.0") << QByteArray(Version1WithEvent) << QByteArray(Version1WithEventDecoded) << 1;
    QTest::newRow("3.0") << QByteArray(Version3WithEvent) << QByteArray(Version3WithEventDecoded) << 1;
}

void TestCompactRinexDecoder::eventsAndClock()
{
    QFETCH(QByteArray, compact);
    QFETCH(QByteArray, expected);
    QFETCH(int, events);
    QString error;
    CompactRinexDecoder::Summary summary;
    const QByteArray decoded = decodeBytes(compact, &error, &summary);
    QCOMPARE(error, QString());
    // Comparing lists makes Qt Test name the first differing line. The last line end is not
    // compared this way.
    QCOMPARE(linesOf(decoded), linesOf(expected));
    QCOMPARE(summary.events, events);
}

void TestCompactRinexDecoder::malformed_data()
{
    QTest::addColumn<QByteArray>("compact");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");
    const QByteArray v1 = readFile(realFixture(QStringLiteral("crinex/AJAC3550.21D")));
    const QByteArray v3 = readFile(realFixture(QStringLiteral("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.crx")));
    // The rows below index lines of both files directly, so missing or very short fixtures must
    // stop the function here.
    QVERIFY(v1.size() > 1000 && v3.size() > 1000);
    // AJAC: header up to line 35, the first epoch on line 36, its clock on 37, satellites
    // from 38 to 63. ACOR: first epoch on line 37.
    QTest::newRow("cut inside an epoch") << firstLines(v1, 50) << 51 << QStringLiteral("途中で切れて");
    QTest::newRow("cut inside a line") << firstLines(v1, 50) + linesOf(v1).at(50).left(20) << 51
                                       << QStringLiteral("改行で終わって");
    QTest::newRow("cut inside the header") << firstLines(v1, 20) << 21 << QStringLiteral("END OF HEADER");
    // Here the compressed stream itself breaks off, so the reason is about gzip and no line is
    // asked for.
    QTest::newRow("cut gzip") << gzipMember(v1).left(3000) << 0 << QStringLiteral("gzip");
    QTest::newRow("damaged number") << withFirstField(v1, 40, "3&1144x4313914") << 40 << QStringLiteral("数値でない");
    QTest::newRow("arc order above five") << withFirstField(v1, 38, "6&131857102133") << 38 << QStringLiteral("次数");
    QTest::newRow("damaged arc order") << withFirstField(v1, 38, "x&131857102133") << 38 << QStringLiteral("次数");
    // Without the 3& the number is a difference, but in the first epoch there is no value yet to
    // add it to.
    QTest::newRow("difference without its start")
        << withFirstField(v1, 38, "131857102133") << 38 << QStringLiteral("初期化");
    QTest::newRow("digits beyond 64 bits")
        << withFirstField(v1, 38, "3&99999999999999999999") << 38 << QStringLiteral("桁が多すぎ");
    // Nineteen digits read with the checks: the largest value reads (and is too wide for
    // its field), one more does not.
    QTest::newRow("largest 64-bit start")
        << withFirstField(v1, 38, "3&9223372036854775807") << 38 << QStringLiteral("収まりません");
    // The largest signed 64-bit number is 9223372036854775807. Having the same number of digits,
    // this one can be told apart only by checking the value, not the length.
    QTest::newRow("one beyond 64 bits") << withFirstField(v1, 38, "3&9223372036854775808") << 38
                                        << QStringLiteral("桁が多すぎ");
    QTest::newRow("& inside a difference") << withFirstField(v1, 66, "12&5") << 66 << QStringLiteral("次数");
    // Each number fits by itself, but their sum does not: 9223372036854775000 leaves room for only
    // 807 more, and the start is 9999999999.
    QTest::newRow("differences beyond 64 bits") << withFirstField(withFirstField(v1, 38, "3&9999999999"), 66,
        "9223372036854775000") << 66 << QStringLiteral("大きすぎ");
    // Fifteen digits print as 999999999999.999, which is 16 characters in a field of 14.
    QTest::newRow("value wider than its field")
        << withFirstField(v1, 38, "3&999999999999999") << 38 << QStringLiteral("収まりません");
    // The file has 22 types with two flags each, 44 in all, so 50 more characters are too many
    // whatever the line already holds.
    QTest::newRow("flags longer than the types")
        << withLine(v1, 38, linesOf(v1).at(37) + QByteArray(50, '1')) << 38 << QStringLiteral("フラグ");
    // Version 1.0 marks an initialising epoch line with & in its first column. A blank there makes
    // it a difference with nothing before it.
    QTest::newRow("first epoch not initialised") << withColumns(v1, 36, 0, " ") << 36 << QStringLiteral("初期化");
    QTest::newRow("damaged epoch flag") << withColumns(v1, 36, 28, "x") << 36 << QStringLiteral("エポック行");
    QTest::newRow("absurd month") << withColumns(v1, 36, 4, "13") << 36 << QStringLiteral("日時");
    // Columns 29 to 31 hold the satellite count and the names follow from 32, three characters
    // each. The file lists 26, so 27 must be refused on the epoch line itself, before data lines
    // are miscounted.
    QTest::newRow("more satellites than listed") << withColumns(v1, 36, 29, " 27") << 36 << QStringLiteral("衛星の数");
    QTest::newRow("system without types") << withColumns(v3, 37, 41, "I01") << 37 << QStringLiteral("I01");
    // The first epoch alone (AJAC: 26 satellites, lines 36 to 63; ACOR: 38, lines 37 to 76).
    const QByteArray v1Epoch = firstLines(v1, 63);
    const QByteArray v3Epoch = firstLines(v3, 76);
    QTest::newRow("fewer satellites than listed, 1.0")
        << withColumns(v1Epoch, 36, 29, " 25") << 36 << QStringLiteral("衛星の数（25）");
    QTest::newRow("fewer satellites than listed, 3.0")
        << withColumns(v3Epoch, 37, 32, "  1") << 37 << QStringLiteral("衛星の数（1）");
    // Column 35 is the second name on the list, which becomes a repeat of G07. Two data lines for
    // one satellite would otherwise share the same arcs.
    QTest::newRow("satellite listed twice, 1.0")
        << withColumns(v1Epoch, 36, 35, "G07") << 36 << QStringLiteral("G07 が二度");
    // Version 3 names begin at column 41, so column 77 is the 13th name (41 + 12 * 3).
    QTest::newRow("satellite listed twice, 3.0")
        << withColumns(v3Epoch, 37, 77, "G01") << 37 << QStringLiteral("G01 が二度");
    QTest::newRow("blank lines before more epochs")
        << v1Epoch + "\n\n" + joinLines(linesOf(v1).mid(63)) << 66 << QStringLiteral("初期化");
    // Damage the reference decoder skips with a warning: refused here, by its line.
    // delf: data line 121 written twice; the last data line of its epoch (140) then stands
    // on 141, where the next epoch line belongs. The decoder that skips knew it as the
    // epoch line "-3150848707 -2455206810 …".
    QList<QByteArray> duplicated = linesOf(readFile(realFixture(QStringLiteral("crinex/delf0010.21d"))));
    // Index 121 puts the copy right after the original, so all later lines move down by one.
    duplicated.insert(121, duplicated.at(120));
    QTest::newRow("data line twice, taken for an epoch line")
        << joinLines(duplicated) << 141 << QStringLiteral("エポック行");
    // The > opens epoch lines of version 3 and has no meaning in 1.0, where the first column is &
    // or blank.
    QTest::newRow("1.0 epoch line beginning with >")
        << withColumns(v1, 64, 0, ">") << 64 << QStringLiteral("1 桁目は空白");
    QTest::newRow("1.0 epoch line beginning with (")
        << withColumns(v1, 64, 0, "(") << 64 << QStringLiteral("1 桁目は空白");
    // The helper counts columns from 0 and the message from 1, so column 27 is reported as 28;
    // likewise 30 becomes 31 in the next row.
    QTest::newRow("1.0 non-blank before the event flag")
        << withColumns(v1, 36, 27, "1") << 36 << QStringLiteral("28 桁目は空白");
    QTest::newRow("3.0 non-blank before the event flag")
        << withColumns(v3, 37, 30, "0") << 37 << QStringLiteral("31 桁目は空白");
    // In a difference line & stands for "make this a blank". An initialising line has nothing to
    // blank out, so the & would end up in the satellite's name.
    QTest::newRow("& in the satellites of an initialising epoch")
        << withColumns(v1, 36, 35, "&") << 36 << QStringLiteral("2 番目の衛星「&08」");
    QTest::newRow("seconds with a blank inside") << withColumns(v1, 36, 20, " ") << 36 << QStringLiteral("秒");
    QTest::newRow("letter among the flags")
        << withLine(v1, 38, linesOf(v1).at(37) + " x") << 38 << QStringLiteral("「x」");
    QTest::newRow("data after Ctrl-Z") << v1Epoch + "\x1a\n" + joinLines(linesOf(v1).mid(63)) << 64
                                       << QStringLiteral("Ctrl-Z");
    QTest::newRow("plain RINEX") << readFile(realFixture(QStringLiteral("crinex/AJAC3550.21O"))) << 1
                                 << QStringLiteral("Compact RINEX のファイルではありません");
    QTest::newRow("unknown version") << withColumns(v1, 1, 0, "2.0") << 1 << QStringLiteral("2.0");
    // Compact format 3.0 is for RINEX 3 and later, so a 2.11 header inside it is a contradiction,
    // found on the third line.
    QTest::newRow("version mismatch") << withColumns(v3, 3, 5, "2.11") << 3 << QStringLiteral("入りません");
    // No line end ever comes, so the reader must give up at a length limit instead of collecting
    // the whole input.
    QTest::newRow("endless line") << firstLines(v1, 35) + QByteArray(200000, 'x') << 36 << QStringLiteral("長すぎ");
    QTest::newRow("empty") << QByteArray() << 1 << QStringLiteral("途中で切れて");
}

// Each fault ends the decoding with a message naming its line; nothing crashes or loops.
void TestCompactRinexDecoder::malformed()
{
    QFETCH(QByteArray, compact);
    QFETCH(int, line);
    QFETCH(QString, reason);
    QString error;
    decodeBytes(compact, &error);
    QVERIFY2(error.contains(reason), qPrintable(error));
    if (line > 0)
        QVERIFY2(error.contains(QStringLiteral("の %1 行目").arg(line)), qPrintable(error));
}

void TestCompactRinexDecoder::decodeFileIsAtomic()
{
    TestFolder folder;
    const QByteArray compact = readFile(realFixture(QStringLiteral("crinex/pdel0010.21d")));
    folder.write(QStringLiteral("good.21d"), compact);
    // Only the last 200 bytes are missing, so the fault shows after nearly everything has been
    // decoded, when output written straight to the target would already be there.
    folder.write(QStringLiteral("cut.21d"), compact.left(compact.size() - 200));
    folder.write(QStringLiteral("cut.21o"), "older file");

    const CompactRinexDecoder::Summary summary = CompactRinexDecoder::decodeFile(
        folder.file(QStringLiteral("good.21d")), folder.file(QStringLiteral("good.21o")));
    QCOMPARE(summary.epochs, 67);
    QCOMPARE(folder.read(QStringLiteral("good.21o")), readFile(realFixture(QStringLiteral("crinex/pdel0010.21o"))));

    QVERIFY_THROWS_EXCEPTION(Error,
        CompactRinexDecoder::decodeFile(
            folder.file(QStringLiteral("cut.21d")), folder.file(QStringLiteral("cut.21o"))));
    // The failed decode must leave the earlier file under the target name as it was.
    QCOMPARE(folder.read(QStringLiteral("cut.21o")), QByteArray("older file"));
    QVERIFY_THROWS_EXCEPTION(Error,
        CompactRinexDecoder::decodeFile(
            folder.file(QStringLiteral("cut.21d")), folder.file(QStringLiteral("new.21o"))));
    // The four are the two inputs, good.21o and the older cut.21o. Neither new.21o nor a leftover
    // work file may be among them.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 4);
}

void TestCompactRinexDecoder::decodedName_data()
{
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("plain");
    QTest::newRow("crx") << "ACOR00ESP_R_20213550000_01D_30S_MO.crx"
                         << "ACOR00ESP_R_20213550000_01D_30S_MO.rnx";
    // The packing suffix is dropped and the case of the rest is kept, so CRX becomes RNX and not
    // rnx.
    QTest::newRow("CRX.gz") << "KMS300DNK_R_20221591000_01H_30S_MO.CRX.gz"
                            << "KMS300DNK_R_20221591000_01H_30S_MO.RNX";
    QTest::newRow("YYD") << "AJAC3550.21D"
                         << "AJAC3550.21O";
    QTest::newRow("yyd.gz") << "00012380.24d.gz"
                            << "00012380.24o";
    QTest::newRow("yyd.Z") << "ajac3550.21d.Z"
                           << "ajac3550.21o";
    QTest::newRow("CRX.bz2") << "KMS300DNK_R_20221591000_01H_30S_MO.CRX.bz2"
                             << "KMS300DNK_R_20221591000_01H_30S_MO.RNX";
    QTest::newRow("YYD.ZIP") << "AJAC3550.21D.ZIP"
                             << "AJAC3550.21O";
    // An empty result means that the name is not one of a compact file. A packing suffix alone
    // does not change that, as the next row shows.
    QTest::newRow("plain RINEX") << "00012380.24o"
                                 << "";
    QTest::newRow("plain RINEX in compress") << "00012380.24o.Z"
                                             << "";
    QTest::newRow("navigation") << "00012380.24n.gz"
                                << "";
    // The extension is right but no name stands before it, so there is nothing to build an output
    // name from.
    QTest::newRow("nothing before") << ".crx"
                                    << "";
}

void TestCompactRinexDecoder::decodedName()
{
    QFETCH(QString, compact);
    QFETCH(QString, plain);
    QCOMPARE(CompactRinexDecoder::decodedName(compact), plain);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCompactRinexDecoder)
#include "tst_compactrinexdecoder.moc"
