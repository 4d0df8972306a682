/*
 * Checks how lists of items become comma text and back, first with CommaText alone, then through
 * the rows and columns of a StringGrid. Each _data slot fills the table for the test of the same
 * name, which Qt Test runs once per row. The write and read tables are separate because the two
 * directions are not mirror images: reading accepts forms that writing doesn't produce, such as
 * blanks between items.
 */
#include "core/CommaText.h"
#include "core/StringGrid.h"

#include <QTest>

class TestCommaText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void write_data();
    void write();
    void read_data();
    void read();
    void roundTripThroughGridRow_data();
    void roundTripThroughGridRow();
    void placementIntoGridLine();
    void searchIgnoresLetterCase();
};

void TestCommaText::write_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QStringList { u"No"_qs, u"基準点名"_qs, u"番号"_qs } << u"No,基準点名,番号"_qs;
    QTest::newRow("comma quoted") << QStringList { u"東京,千葉"_qs, u"x"_qs } << u"\"東京,千葉\",x"_qs;
    QTest::newRow("space quoted") << QStringList { u"12 3"_qs } << u"\"12 3\""_qs;
    // A quote inside an item is doubled and the item is quoted as a whole, so three characters
    // become six.
    QTest::newRow("quote doubled") << QStringList { u"a\"b"_qs } << u"\"a\"\"b\""_qs;
    // U+3000 is not treated like the ASCII space, so names holding it stay unquoted.
    QTest::newRow("full-width space not quoted") << QStringList { u"東京　千葉"_qs } << u"東京　千葉"_qs;
    QTest::newRow("control char quoted") << QStringList { u"a\tb"_qs, u"\r"_qs } << u"\"a\tb\",\"\r\""_qs;
    QTest::newRow("single blank quoted") << QStringList { u" "_qs, u"b"_qs } << u"\" \",b"_qs;
    QTest::newRow("empty items") << QStringList { u"a"_qs, QString(), QString() } << u"a,,"_qs;
    // The character just above the space marks the limit: from here on a character needs no quotes
    // merely for its code.
    QTest::newRow("U+0021 not quoted") << QStringList { u"!#"_qs } << u"!#"_qs;
}

void TestCommaText::write()
{
    QFETCH(QStringList, items);
    QFETCH(QString, expected);
    QCOMPARE(CommaText::write(items), expected);
}

void TestCommaText::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("plain") << u"a,b,c"_qs << QStringList { u"a"_qs, u"b"_qs, u"c"_qs };
    QTest::newRow("trailing comma") << u"a,b,"_qs << QStringList { u"a"_qs, u"b"_qs, QString() };
    QTest::newRow("leading comma") << u",a"_qs << QStringList { QString(), u"a"_qs };
    QTest::newRow("leading blanks skipped") << u"  \t a"_qs << QStringList { u"a"_qs };
    QTest::newRow("space separates") << u"東京 千葉"_qs << QStringList { u"東京"_qs, u"千葉"_qs };
    QTest::newRow("full-width space does not") << u"東京　千葉"_qs << QStringList { u"東京　千葉"_qs };
    QTest::newRow("quoted comma") << u"\"東京,千葉\",x"_qs << QStringList { u"東京,千葉"_qs, u"x"_qs };
    QTest::newRow("doubled quote") << u"\"a\"\"b\""_qs << QStringList { u"a\"b"_qs };
    // A missing closing quote takes the rest of the text, comma and blank included, into the item.
    QTest::newRow("unterminated quote") << u"x,\"abc, def"_qs << QStringList { u"x"_qs, u"abc, def"_qs };
    // No separator is needed after a closing quote; the text that follows starts an item of its
    // own.
    QTest::newRow("text after closing quote is next item") << u"\"ab\"cd"_qs << QStringList { u"ab"_qs, u"cd"_qs };
    QTest::newRow("comma then blanks") << u"a ,  b"_qs << QStringList { u"a"_qs, u"b"_qs };
    // A blank after the last comma suppresses the empty item that "a,b," gets at its end.
    QTest::newRow("comma then blank at end") << u"a, "_qs << QStringList { u"a"_qs };
    QTest::newRow("double comma") << u"a,,b"_qs << QStringList { u"a"_qs, QString(), u"b"_qs };
    // An empty text means no items at all, not one empty item.
    QTest::newRow("empty text") << QString() << QStringList {};
    // The ideographic comma doesn't separate; it stays as the text of a single item.
    QTest::newRow("only separators") << u"、"_qs << QStringList { u"、"_qs };
    QTest::newRow("quoted blank") << u"\" \",b"_qs << QStringList { u" "_qs, u"b"_qs };
}

void TestCommaText::read()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(CommaText::read(text), expected);
}

void TestCommaText::roundTripThroughGridRow_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("readBack");

    QTest::newRow("comma, space, quote, U+3000") << QStringList { u"東京,千葉"_qs, u"12 3"_qs, u"a\"b"_qs,
        u"東京　千葉"_qs } << QStringList { u"東京,千葉"_qs, u"12 3"_qs, u"a\"b"_qs, u"東京　千葉"_qs };
    // The one case here where cells don't come back as they were: empty ones return as a single
    // blank, so readBack differs from cells.
    QTest::newRow("empty cell becomes one blank")
        << QStringList { u"a"_qs, QString(), u"c"_qs, QString() } << QStringList { u"a"_qs, u" "_qs, u"c"_qs, u" "_qs };
}

void TestCommaText::roundTripThroughGridRow()
{
    QFETCH(QStringList, cells);
    QFETCH(QStringList, readBack);
    // Columns come before rows: one column per cell and two rows, the second to receive the text
    // of the first.
    StringGrid grid(cells.size(), 2, 0, 0);
    for (int c = 0; c < cells.size(); ++c)
        grid.setCell(c, 0, cells.at(c));
    grid.setRowText(1, grid.rowText(0));
    QCOMPARE(grid.rowCells(1), readBack);
    // A blank read back is written quoted the next time.
    if (readBack.contains(u" "_qs))
        QVERIFY(grid.rowText(1).contains(u"\" \""_qs));
}

void TestCommaText::placementIntoGridLine()
{
    StringGrid grid(4, 3, 0, 0);
    for (int c = 0; c < 4; ++c)
        grid.setCell(c, 0, u"old"_qs);
    // The row is filled with "old" beforehand to show that cells beyond the given items are
    // emptied, not left alone.
    grid.setRowText(0, u"a,b"_qs);
    QCOMPARE(grid.rowCells(0), (QStringList { u"a"_qs, u"b"_qs, QString(), QString() }));
    // Six items for four columns: the surplus is dropped.
    grid.setRowText(0, u"1,2,3,4,5,6"_qs);
    QCOMPARE(grid.rowCells(0), (QStringList { u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs }));
    // An empty item is placed as one blank, whereas row 2, for which there is no item, reads as
    // empty.
    grid.setColumnText(1, u",x"_qs);
    QCOMPARE(grid.cell(1, 0), u" "_qs);
    QCOMPARE(grid.cell(1, 1), u"x"_qs);
    QCOMPARE(grid.cell(1, 2), QString());
}

void TestCommaText::searchIgnoresLetterCase()
{
    StringGrid grid(3, 2, 0, 0);
    grid.setRowText(0, u"No,名称,Code"_qs);
    QCOMPARE(grid.findInRow(0, u"no"_qs), 0);
    QCOMPARE(grid.findInRow(0, u"CODE"_qs), 2);
    // The search compares whole cells: this is only the first character of the cell in column 1,
    // so nothing is found.
    QCOMPARE(grid.findInRow(0, u"名"_qs), -1);
    QCOMPARE(grid.findInColumn(1, u"名称"_qs), 0);
}

// No widgets are used here, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestCommaText)
#include "tst_commatext.moc"
