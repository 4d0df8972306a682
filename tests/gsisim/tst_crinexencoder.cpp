/*
 * Checks the compact RINEX encoder in two ways: against compact files written by another program,
 * and by decoding its output and comparing that with the input. The first catches a format mistake
 * that the encoder and the decoder might share; the second covers cases for which there is no
 * reference file. Texts are compared as lists of lines, so a final newline makes no difference.
 * File and decoding helpers give an empty array on failure, which the tests rule out before or
 * through their comparisons.
 */
#include "CompactRinexEncoder.h"
#include "crinex/CompactRinexDecoder.h"
#include "shell/Error.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

using namespace GsiSim;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray real(const QString &name) { return readAll(QStringLiteral(KIJUN_SHARED_FIXTURES "/real/") + name); }

QByteArray decode(const QByteArray &compact)
{
    QBuffer in;
    // The data has to be set before the buffer is opened, because QBuffer ignores setData on an
    // open device.
    in.setData(compact);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        CompactRinexDecoder::decode(in, out);
    } catch (const Error &e) {
        // An exception must not leave a test function, so it is turned into a warning and an empty
        // result. What had been written to out until then is dropped, and a half-decoded text is
        // never compared.
        qWarning("%s", e.what());
        return {};
    }
    return out.data();
}

QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // Takes off only the empty piece that split leaves after a final newline. Empty lines within
    // the text stay, because in RINEX a line of blanks can stand for missing values.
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

// The same kind of cases with the '>' epoch lines of RINEX 3 and 4. The event with flag 3 brings
// one header line in place of satellites. G05 then loses its second value for one epoch and gets
// it back, so a new difference series has to start there. In the last epoch E11 is gone and the
// clock offset is missing. An offset below one is written without its leading zero, and that form
// has to come back too.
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

class TestCrinexEncoder : public QObject
{
    Q_OBJECT

private slots:
    void givesBackRealFiles_data();
    void givesBackRealFiles();
    void roundTrip_data();
    void roundTrip();
    void refusesOtherText();
};

void TestCrinexEncoder::givesBackRealFiles_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("compact");
    // Each row pairs a plain file with its compact partner, so the expected output isn't made by
    // the encoder under test.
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
    // The error comes first: a refused file fails here with its reason and not later with a bare
    // difference in size.
    QCOMPARE(error, QString());
    QList<QByteArray> want = linesOf(real(compact));
    QVERIFY(got.size() > 2 && want.size() > 2);
    // The line to be left out must be the right one: its label, from column 61, is checked before
    // it is removed.
    QCOMPARE(got.at(1).mid(60), QByteArray("CRINEX PROG / DATE"));
    got.removeAt(1);
    want.removeAt(1);
    // After the removal the lists must agree in number, order and every byte, trailing blanks
    // included.
    QCOMPARE(got, want);
}

void TestCrinexEncoder::roundTrip_data()
{
    QTest::addColumn<QByteArray>("rinex");
    QTest::newRow("RINEX 2.11 real") << real(QStringLiteral("crinex/delf0010.21o"));
    QTest::newRow("RINEX 3.04 real") << real(QStringLiteral("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"));
    // This sample is stored in compact form, so the decoder makes the plain text first. Should
    // that fail, the row is empty and roundTrip() stops at its first check.
    QTest::newRow("RINEX 4.00 real") << decode(real(QStringLiteral("rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx")));
    QTest::newRow("RINEX 2 clock and event") << QByteArray(Rinex2WithEvent);
    QTest::newRow("RINEX 4 clock and event") << QByteArray(Rinex3WithEvent);
}

void TestCrinexEncoder::roundTrip()
{
    QFETCH(QByteArray, rinex);
    // Without this, a missing file or a failed decode would go to the encoder as an empty text and
    // hide the real cause.
    QVERIFY(!rinex.isEmpty());
    QString error;
    const QByteArray compact = CompactRinexEncoder::encode(rinex, {}, &error);
    QCOMPARE(error, QString());
    // The decoded text must match the input line by line, also in blanks at the end of a line and
    // in the form of numbers such as -.005.
    QCOMPARE(linesOf(decode(compact)), linesOf(rinex));
}

void TestCrinexEncoder::refusesOtherText()
{
    QString error;
    // A refusal is an empty result together with a message; a caller has to be able to tell it
    // from a successful run.
    QVERIFY(CompactRinexEncoder::encode("not RINEX\n", {}, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    // A real file cut at 3000 bytes starts well but stops before its data is complete. It must be
    // refused as a whole, so that no shortened file passes for a full one.
    const QByteArray cut = real(QStringLiteral("crinex/AJAC3550.21O")).left(3000);
    QVERIFY(CompactRinexEncoder::encode(cut, {}, &error).isEmpty());
}

QTEST_GUILESS_MAIN(TestCrinexEncoder)
#include "tst_crinexencoder.moc"
