// The text units every reader shares: code page 932 as Windows has it (decode, byte length,
// cell width) and the line splitter.
#include "core/Cp932.h"
#include "core/TextLines.h"

#include "CodePage932.h"
#include "StationTable.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Pixels given to `cellWidth` for one code page byte. Being a plain number, it keeps the expected
// widths independent of any installed font.
constexpr int HalfEm = 7;
}

// Qt Test runs the private slots as tests. A slot ending in `_data` fills the table for the slot
// of the same name, which then runs once per row, so the two names must change together.
class TestText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodeAsWindows_data();
    void decodeAsWindows();
    void byteLength_data();
    void byteLength();
    void byteLengthMatchesCodePage932OnServiceTexts();
    void lineBreaks_data();
    void lineBreaks();
};

void TestText::byteLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::newRow("ascii") << u"EL05339492101"_s << 13;
    QTest::newRow("kanji") << u"点名"_s << 4;
    QTest::newRow("half-width katakana") << u"ｱｲｳ"_s << 3;
    // The three signs take two bytes each and the eleven ASCII characters one each: 6 + 11 = 17.
    QTest::newRow("degrees, minutes, seconds") << u"35°52′22.7620″"_s << 17;
    QTest::newRow("outside the BMP becomes one ?") << u"\U00020BB7野"_s << 3;
    // Each surrogate pair counts as a single one-byte "?", not one per UTF-16 unit: 2 + 1 + 2 + 1
    // = 6.
    QTest::newRow("outside the BMP between kanji") << u"点\U00020BB7名\U0001F600"_s << 6;
    QTest::newRow("empty") << QString() << 0;
}

void TestText::byteLength()
{
    QFETCH(QString, text);
    QTEST(Cp932::byteLength(text), "bytes");
}

// Cross-checks `byteLength` against the simulator's own encoder, using the station names, places
// and survey items in its table.
void TestText::byteLengthMatchesCodePage932OnServiceTexts()
{
    int compared = 0;
    for (const GsiSim::Station &s : GsiSim::StationTable::instance().stations()) {
        QStringList texts { s.name, s.prefecture, s.municipality, s.publishedFacility };
        for (const auto &item : s.survey.items())
            texts << item.first << item.second;
        for (const QString &t : std::as_const(texts)) {
            const QByteArray bytes = GsiSim::CodePage932::encode(t);
            // An unmappable character does not survive encoding and decoding, so the round trip
            // filters out texts whose encoded size would be no fair reference.
            if (GsiSim::CodePage932::decode(bytes) != t)
                continue; // not in the code page at all
            QCOMPARE(Cp932::byteLength(t), int(bytes.size()));
            ++compared;
        }
    }
    // Keeps the test from passing on an empty table or when the filter above skips nearly
    // everything.
    QVERIFY(compared > 1000);
}

void TestText::decodeAsWindows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ansiLength");

    QTest::newRow("wave dash is fullwidth tilde") << QByteArray("\x81\x60") << QString(QChar(0xFF5E)) << 2;
    QTest::newRow("NEC row 13 sum") << QByteArray("\x87\x94") << QString(QChar(0x2211)) << 2;
    QTest::newRow("NEC row 13 approx") << QByteArray("\x87\x90") << QString(QChar(0x2252)) << 2;
    QTest::newRow("circled one") << QByteArray("\x87\x40") << QString(QChar(0x2460)) << 2;
    QTest::newRow("NEC-selected IBM") << QByteArray("\xED\x40") << QString(QChar(0x7E8A)) << 2;
    QTest::newRow("IBM extension") << QByteArray("\xFA\x40") << QString(QChar(0x2170)) << 2;
    QTest::newRow("fullwidth minus") << QByteArray("\x81\x7C") << QString(QChar(0xFF0D)) << 2;
    QTest::newRow("halfwidth katakana") << QByteArray("\xB1") << QString(QChar(0xFF71)) << 1;
    QTest::newRow("backslash stays ASCII") << QByteArray("\x5C") << u"\\"_qs << 1;
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the "b"
    // would become part of `\x80`.
    QTest::newRow("Windows-only single bytes") << QByteArray("a\x80"
                                                             "b\xA0\xFD\xFE\xFF")
                                               << QString::fromUtf16(u"a\u0080b\uF8F0\uF8F1\uF8F2\uF8F3") << 7;
    // 0x80 after the lead byte 0x81 completes a two-byte character, whereas alone it decodes to
    // U+0080.
    QTest::newRow("0x80 as a trail byte") << QByteArray("\x81\x80\xA0") << QString::fromUtf16(u"\u00F7\uF8F0") << 3;
    QTest::newRow("station name") << QByteArray("\x93\x8C\x8B\x9E\x93\x73") << u"東京都"_qs << 6;
}

void TestText::decodeAsWindows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, ansiLength);
    QCOMPARE(Cp932::decode(bytes), text);
    // Measures the decoded text, so every row must count back to its original number of bytes,
    // including the private-use characters.
    QCOMPARE(Cp932::byteLength(text), ansiLength);
    // The width is one `HalfEm` per byte plus 7 pixels: 東京都 has 6 bytes, giving 6 * 7 + 7 = 49.
    QCOMPARE(Cp932::cellWidth(text, HalfEm), ansiLength * HalfEm + 7);
}

void TestText::lineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("CR LF, CR and LF") << u"a\r\nb\rc\nd"_qs << QStringList { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs };
    // A break ends the line before it, so nothing follows the last one.
    QTest::newRow("final break opens no line") << u"a\r\n"_qs << QStringList { u"a"_qs };
    // Read as CR LF, LF, CR, CR: four breaks, each ending an empty line, then "x".
    QTest::newRow("empty lines kept") << u"\r\n\n\r\rx"_qs
                                      << QStringList { QString(), QString(), QString(), QString(), u"x"_qs };
    // Only CR followed by LF pairs up; in the reverse order each ends a line, leaving an empty one
    // between.
    QTest::newRow("LF CR is two breaks") << u"a\n\rb"_qs << QStringList { u"a"_qs, QString(), u"b"_qs };
}

void TestText::lineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QStringList got;
    for (QStringView line : TextLines::split(text))
        got.append(line.toString());
    // Comparing whole lists checks the number and order of lines as well as their text.
    QCOMPARE(got, lines);
}

// Runs without a GUI application, which suffices because the tests handle only bytes, strings and
// numbers.
QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
