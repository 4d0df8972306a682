// Outside text as the log and the console show it: control characters as visible escapes,
// everything else as it came.
#include "core/ShownText.h"

#include <QTest>

class TestShownText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapes_data();
    void escapes();
};

void TestShownText::escapes_data()
{
    QTest::addColumn<QString>("text");
    // Expected from ShownText::outside, which escapes line breaks and tabs too and doubles each
    // backslash.
    QTest::addColumn<QString>("outside");
    // Expected from ShownText::line, which keeps line feeds, CR LF pairs and tabs, and leaves
    // backslashes single.
    QTest::addColumn<QString>("line");

    QTest::newRow("plain Japanese and a path stay")
        << u"0223 N [成功] C:\\GPS"_qs << u"0223 N [成功] C:\\\\GPS"_qs << u"0223 N [成功] C:\\GPS"_qs;
    QTest::newRow("a line feed forging a log line")
        << u"a.tar\n2027-01-04 12:00:00 [42] 0001 N [成功]"_qs << u"a.tar\\n2027-01-04 12:00:00 [42] 0001 N [成功]"_qs
        << u"a.tar\n2027-01-04 12:00:00 [42] 0001 N [成功]"_qs;
    // A NUL in the middle and one at the end check that neither cuts the text short.
    QTest::newRow("escape, carriage return and NUL")
        << QStringLiteral("x\x1b[2K\rok\0y").append(QChar(0)) << u"x\\x1b[2K\\rok\\x00y\\x00"_qs
        << u"x\\x1b[2K\\rok\\x00y\\x00"_qs;
    QTest::newRow("CR LF ends a line of a message, a lone CR does not")
        << u"a\r\nb\rc"_qs << u"a\\r\\nb\\rc"_qs << u"a\r\nb\\rc"_qs;
    QTest::newRow("tab, DEL and C1 NEL") << u"a\tb\x7f\x85"_qs << u"a\\tb\\x7f\\x85"_qs << u"a\tb\\x7f\\x85"_qs;
    QTest::newRow("line separator and right-to-left override")
        << u"a\u2028b\u202egpj.exe"_qs << u"a\\u2028b\\u202egpj.exe"_qs << u"a\\u2028b\\u202egpj.exe"_qs;
    // Doubling keeps outside() unambiguous: a real ESC gives \x1b, these four typed characters
    // give \\x1b. line() gives \x1b for both.
    QTest::newRow("a text that looks escaped stays told apart") << u"\\x1b"_qs << u"\\\\x1b"_qs << u"\\x1b"_qs;
    // The satellite is a surrogate pair, two QChars in a QString, so escaping by single code unit
    // must not split it.
    QTest::newRow("characters beyond the BMP pass whole") << u"局🛰"_qs << u"局🛰"_qs << u"局🛰"_qs;
}

void TestShownText::escapes()
{
    QFETCH(QString, text);
    QFETCH(QString, outside);
    QFETCH(QString, line);
    QCOMPARE(ShownText::outside(text), outside);
    QCOMPARE(ShownText::line(text), line);
}

QTEST_GUILESS_MAIN(TestShownText)
#include "tst_showntext.moc"
