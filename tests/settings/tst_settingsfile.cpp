/*
 * Checks the settings file format end to end: bytes written and read back, files cut short or
 * damaged, and the step that turns parsed rows into a grid size. Serialized bytes are compared
 * with a hand-written dump, and damaged input is assembled with SettingsBytes so that parse meets
 * bytes serialize would not write. The number 999 runs through the tests because it ends the row
 * list where a row index would otherwise stand, so a real row 999 has to be moved or refused
 * before saving. The tests share no state; each builds its own Contents, bytes or row map.
 */
#include "settings/SettingsFile.h"
#include "core/Error.h"

#include "SettingsBytes.h"

#include <QTest>

using SettingsFile::Contents;

namespace {

// fromUtf16 without a length reads up to the terminating zero, so the values cannot hold a null
// character. UTF-16 literals let Japanese text stand beside plain ASCII.
QStringList strings(std::initializer_list<const char16_t *> values)
{
    QStringList out;
    for (const char16_t *v : values)
        out.append(QString::fromUtf16(v));
    return out;
}

// One empty string for each slot, not an empty list: parse is expected to return the full number
// of slots even when it read none of them.
const QStringList NoStrings = QStringList(SettingsFile::SlotCount);

} // namespace

// Qt Test runs the private slots in the order declared and pairs each test with the slot of the
// same name ending in _data, so renaming one means renaming both.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutMatchesHandBuiltBytes();
    void roundTrip();
    void truncatedAtEveryByte();
    void damagedFiles_data();
    void damagedFiles();
    void gridPlan_data();
    void gridPlan();
    void rowListEndIsMovedAside_data();
    void rowListEndIsMovedAside();
    void fullGridAtRowListEndRefuses();
};

// The byte layout older releases read: count, (index, length, UTF-16LE text)…, 999, then
// seven strings, empty ones as a zero length without text.
void TestSettingsFile::layoutMatchesHandBuiltBytes()
{
    Contents c;
    c.rowCount = 101;
    c.rows.insert(2, u"2,A"_qs);
    c.rows.insert(5, QString::fromUtf16(u"5,東"));
    c.strings = strings({ u"id", u"", u"C:\\GPS", u"", u"", u"東京", u"" });

    // Integers are 32-bit little-endian, so 101 (0x65) becomes 65000000. Lengths count UTF-16
    // units, not bytes: "2,A" has length 3 but takes 6 bytes. 東 is U+6771 and is stored as 7167.
    const QByteArray expected = QByteArray::fromHex("65000000" // row count 101
                                                    "02000000"
                                                    "03000000"
                                                    "32002c004100" // row 2: "2,A"
                                                    "05000000"
                                                    "03000000"
                                                    "35002c007167" // row 5: "5,東"
                                                    "e7030000" // 999
                                                    "02000000"
                                                    "69006400" // "id"
                                                    "00000000" // empty password
                                                    "06000000"
                                                    "43003a005c00470050005300" // "C:\GPS"
                                                    "00000000"
                                                    "00000000" // reserved
                                                    "02000000"
                                                    "7167ac4e" // "東京"
                                                    "00000000");
    QCOMPARE(SettingsFile::serialize(c).toHex(), expected.toHex());
}

void TestSettingsFile::roundTrip()
{
    Contents c;
    c.rowCount = 151;
    c.rows.insert(1, u"1,\"a,b\",\" \",\"say \"\"hi\"\"\""_qs);
    // U+3000 is the ideographic space; it must come back as it is, neither trimmed nor turned into
    // an ASCII space.
    c.rows.insert(150, QString::fromUtf16(u"150,東京\u3000千葉"));
    // Row 1000 lies past both the stored count of 151 and the number 999. Parse still returns it,
    // since comparing rows with the count is left to planGrid.
    c.rows.insert(1000, u"1000,x"_qs);
    c.strings = strings({ u"user", u"c2VhbGVk", u"/data/GPS", u"", u"", u"東京,千葉", u"北海道" });
    const Contents back = SettingsFile::parse(SettingsFile::serialize(c));
    QCOMPARE(back.rowCount, c.rowCount);
    QCOMPARE(back.rows, c.rows);
    QCOMPARE(back.strings, c.strings);
}

// A file cut anywhere loads exactly the fields that are complete; the strings only when
// the row list's terminator made it.
void TestSettingsFile::truncatedAtEveryByte()
{
    SettingsBytes b;
    // Offsets are noted while the bytes are built, so the expectations below don't depend on the
    // parser. Here the count ends at byte 4, row 2 at 4 + 4 + 4 + 6 = 18, row 5 at 40 and the
    // terminator at 44.
    QList<QPair<qsizetype, int>> rowEnds; // end offset, row index
    QList<qsizetype> stringEnds;
    const QStringList values = strings({ u"user", u"", u"/GPS", u"old", u"", u"東京", u"千葉" });
    b.integer(101);
    b.row(2, u"2,a"_qs);
    rowEnds.append({ b.size(), 2 });
    b.row(5, u"5,\"b c\""_qs);
    rowEnds.append({ b.size(), 5 });
    b.integer(999);
    const qsizetype terminatorEnd = b.size();
    for (const QString &s : values) {
        b.text(s);
        stringEnds.append(b.size());
    }
    const QByteArray whole = b.bytes();

    // The upper bound is included so that the uncut file is tested too. A cut at 17 yields the
    // count and no rows, a cut at 18 yields row 2, and "user" first appears at 44 + 4 + 8 = 56.
    for (qsizetype n = 0; n <= whole.size(); ++n) {
        const Contents c = SettingsFile::parse(whole.left(n));
        const QByteArray where = "cut at " + QByteArray::number(n);
        // A missing count must come back as nullopt rather than 0, because planGrid takes an
        // optional and falls back to the grid's own count.
        QVERIFY2(c.rowCount == (n >= 4 ? std::optional<qint32>(101) : std::nullopt), where);
        QList<qint32> expectedRows;
        for (const auto &[end, index] : rowEnds) {
            if (end <= n)
                expectedRows.append(index);
        }
        QVERIFY2(c.rows.keys() == expectedRows, where);
        QCOMPARE(c.strings.size(), int(SettingsFile::SlotCount));
        for (int k = 0; k < values.size(); ++k) {
            const bool complete = terminatorEnd <= n && stringEnds.at(k) <= n;
            // An incomplete string is expected to be empty, never a partial text. QString compares
            // null and empty as equal, so the slots that are empty on purpose match as well.
            QVERIFY2(c.strings.at(k) == (complete ? values.at(k) : QString()),
                QByteArray(where + " string " + QByteArray::number(k)));
        }
    }
}

void TestSettingsFile::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<qint32>>("rows");
    QTest::addColumn<QStringList>("strings");

    const QStringList ok = strings({ u"u", u"", u"/f", u"", u"", u"a", u"b" });
    // Takes the builder by value, so each data row finishes its own copy with the terminator and
    // the same seven strings. Getting ok back then shows that the parser was still in step after
    // the damage.
    auto tail = [&ok](SettingsBytes b) {
        b.integer(999);
        for (const QString &s : ok)
            b.text(s);
        return b.bytes();
    };
    QTest::newRow("negative row count") << tail(SettingsBytes().integer(-5).row(2, u"2,a"_qs)) << QList<qint32> { 2 }
                                        << ok;
    QTest::newRow("row indices 0, negative and beyond the grid's limit are dropped")
        << tail(SettingsBytes().integer(101).row(0, u"x"_qs).row(-3, u"y"_qs).row(3, u"3,c"_qs).row(20000, u"z"_qs))
        << QList<qint32> { 3 } << ok;
    // Only the index and the length are consumed, so the next integer, 4, is read as a new index
    // and that row survives.
    QTest::newRow("negative record length skips the record only")
        << tail(SettingsBytes().integer(101).integer(2).integer(-7).row(4, u"4,d"_qs)) << QList<qint32> { 4 } << ok;
    // The terminator and strings do follow in the bytes, but the list ended without reaching 999,
    // so none of the strings may be taken over.
    QTest::newRow("huge record length ends the list")
        << tail(SettingsBytes().integer(101).row(2, u"2,a"_qs).integer(3).integer(0x7fffffff)) << QList<qint32> { 2 }
        << NoStrings;
    // The length says 4 units, or 8 bytes, while only 6 follow. The row is dropped whole instead
    // of being kept short.
    QTest::newRow("record length one unit too long")
        << SettingsBytes().integer(101).integer(2).integer(4).raw(SettingsBytes::utf16le(u"2,a"_qs)).bytes()
        << QList<qint32> {} << NoStrings;
    QTest::newRow("duplicate index: the later record wins")
        << tail(SettingsBytes().integer(101).row(2, u"2,old"_qs).row(2, u"2,new"_qs)) << QList<qint32> { 2 } << ok;

    // The string reader: a length of 0 or less gives an empty string and the next string
    // follows; a length past the end gives an empty string with the length consumed.
    QTest::newRow("negative string length")
        << SettingsBytes().integer(101).integer(999).text(u"u"_qs).integer(-1).text(u"/f"_qs).bytes()
        << QList<qint32> {} << strings({ u"u", u"", u"/f", u"", u"", u"", u"" });
    // 0x40000000 units are 0x80000000 bytes, one more than a signed 32-bit integer holds, so the
    // case also covers doubling the length. The following "/f" must still land in its own slot.
    QTest::newRow("huge string length")
        << SettingsBytes().integer(101).integer(999).text(u"u"_qs).integer(0x40000000).text(u"/f"_qs).bytes()
        << QList<qint32> {} << strings({ u"u", u"", u"/f", u"", u"", u"", u"" });
    QTest::newRow("reserved slots hold anything")
        << SettingsBytes()
               .integer(101)
               .integer(999)
               .text(u"u"_qs)
               .text({})
               .text(u"/f"_qs)
               .text(u"junk"_qs)
               .text(u"more junk"_qs)
               .text(u"a"_qs)
               .text(u"b"_qs)
               .bytes()
        << QList<qint32> {} << strings({ u"u", u"", u"/f", u"junk", u"more junk", u"a", u"b" });
    QTest::newRow("odd trailing byte") << tail(SettingsBytes().integer(101)) + QByteArray(1, 'x') << QList<qint32> {}
                                       << ok;
    QTest::newRow("empty file") << QByteArray() << QList<qint32> {} << NoStrings;
}

void TestSettingsFile::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<qint32>, rows);
    QFETCH(QStringList, strings);
    const Contents c = SettingsFile::parse(bytes);
    QCOMPARE(c.rows.keys(), rows);
    QCOMPARE(c.strings, strings);
    // Whatever was parsed, the plan must be usable as a grid. Valid rows run from 1 to rowCount -
    // 1, so a count of 101 holds rows 1 to 100.
    const SettingsFile::GridPlan plan = SettingsFile::planGrid(101, c);
    QVERIFY(plan.rowCount >= 1 && plan.rowCount <= SettingsFile::MaxGridRows);
    for (const auto &[row, text] : plan.rows)
        QVERIFY(row >= 1 && row < plan.rowCount);
}

void TestSettingsFile::gridPlan_data()
{
    QTest::addColumn<std::optional<qint32>>("storedCount");
    QTest::addColumn<QList<qint32>>("stations");
    QTest::addColumn<QList<qint32>>("blankRows"); // rows in use whose column 1 is a blank
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QList<int>>("restored");

    using Rows = QList<qint32>;
    QTest::newRow("few stations keep the stored count")
        << std::optional<qint32>(101) << Rows { 2, 5 } << Rows {} << 101 << QList<int> { 2, 5 };
    // The last station is in row 100, and the expected count is 100 + 51 = 151, which leaves rows
    // 101 to 150 free below it.
    QTest::newRow("station in the last row gets spare rows")
        << std::optional<qint32>(101) << Rows { 1, 100 } << Rows {} << 151 << QList<int> { 1, 100 };
    // Row 100 is in use but blank, so it is restored without asking for spare rows. The last
    // station is row 3, and 3 + 51 = 54 is below the stored 101.
    QTest::newRow("blank rows after a delete are no stations")
        << std::optional<qint32>(101) << Rows { 3 } << Rows { 4, 99, 100 } << 101 << QList<int> { 3, 4, 99, 100 };
    // With no station the minimum is 0 + 51 = 51, which replaces the stored 5.
    QTest::newRow("small stored count grows to the spare rows")
        << std::optional<qint32>(5) << Rows {} << Rows {} << 51 << QList<int> {};
    QTest::newRow("row beyond the stored count is passed over")
        << std::optional<qint32>(101) << Rows { 2, 101, 5000 } << Rows {} << 101 << QList<int> { 2 };
    QTest::newRow("grid is capped") << std::optional<qint32>(SettingsFile::MaxGridRows) << Rows { 9990 } << Rows {}
                                    << SettingsFile::MaxGridRows << QList<int> { 9990 };
    // An unusable count does not limit the rows: row 150 is kept although the grid's own count is
    // 101, and the size becomes 150 + 51 = 201. With a usable count of 101, as in the case of rows
    // 101 and 5000, such rows are dropped.
    QTest::newRow("huge count: the grid's own count, rows still restored")
        << std::optional<qint32>(0x7fffffff) << Rows { 2, 150 } << Rows {} << 201 << QList<int> { 2, 150 };
    QTest::newRow("negative count") << std::optional<qint32>(-1) << Rows { 3 } << Rows {} << 101 << QList<int> { 3 };
    QTest::newRow("no count at all") << std::optional<qint32>() << Rows {} << Rows {} << 101 << QList<int> {};
}

void TestSettingsFile::gridPlan()
{
    QFETCH(std::optional<qint32>, storedCount);
    QFETCH(QList<qint32>, stations);
    QFETCH(QList<qint32>, blankRows);
    QFETCH(int, rowCount);
    QFETCH(QList<int>, restored);

    Contents c;
    c.rowCount = storedCount;
    for (qint32 r : stations)
        c.rows.insert(r, QString::number(r) + u",station"_qs);
    for (qint32 r : blankRows)
        c.rows.insert(r, QString::number(r) + u",\" \",\" \""_qs);
    // The 101 is the grid's own count, used when the stored one is missing or out of range.
    const SettingsFile::GridPlan plan = SettingsFile::planGrid(101, c);
    QCOMPARE(plan.rowCount, rowCount);
    QList<int> rows;
    for (const auto &[row, text] : plan.rows)
        rows.append(row);
    QCOMPARE(rows, restored);

    // Saved and loaded again unchanged, the grid keeps its size.
    Contents again;
    again.rowCount = plan.rowCount;
    for (const auto &[row, text] : plan.rows)
        again.rows.insert(row, text);
    // Without this the grid could grow by spare rows at each save. For last station 100 the first
    // plan gives 151, and planning again from 151 must give 151.
    QCOMPARE(SettingsFile::planGrid(101, again).rowCount, plan.rowCount);
}

void TestSettingsFile::rowListEndIsMovedAside_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QList<int>>("inUse");
    QTest::addColumn<int>("newRowCount");
    QTest::addColumn<QList<int>>("newRows");

    QTest::newRow("no row 999") << 1100 << QList<int> { 1, 998, 1000 } << 1100 << QList<int> { 1, 998, 1000 };
    QTest::newRow("free row right below") << 1100 << QList<int> { 998, 999 } << 1100 << QList<int> { 998, 1000 };
    // Row 1002 is the first free one, so 999, 1000 and 1001 each move down by one and 1005 stays
    // where it is.
    QTest::newRow("rows below shift to the first free one")
        << 1100 << QList<int> { 999, 1000, 1001, 1005 } << 1100 << QList<int> { 1000, 1001, 1002, 1005 };
    // A count of 1002 ends at row 1001, which is taken, so the count has to grow to 1003 to make
    // room for row 1002.
    QTest::newRow("full to the end: one new row")
        << 1002 << QList<int> { 999, 1000, 1001 } << 1003 << QList<int> { 1000, 1001, 1002 };
}

void TestSettingsFile::rowListEndIsMovedAside()
{
    QFETCH(int, rowCount);
    QFETCH(QList<int>, inUse);
    QFETCH(int, newRowCount);
    QFETCH(QList<int>, newRows);

    QMap<int, QStringList> rows;
    for (int r : inUse)
        rows.insert(r, { QString::number(r), u"station "_qs + QString::number(r) });
    // Kept for comparing the order later, since moveOffRowListEnd changes both rowCount and rows
    // in place.
    const QMap<int, QStringList> before = rows;
    SettingsFile::moveOffRowListEnd(rowCount, rows);
    QCOMPARE(rowCount, newRowCount);
    QCOMPARE(rows.keys(), newRows);
    // Every station is still there, in its order, and each number cell names its row.
    QStringList names;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        QCOMPARE(it.value().at(0), QString::number(it.key()));
        names.append(it.value().at(1));
    }
    QStringList namesBefore;
    for (const QStringList &cells : before)
        namesBefore.append(cells.at(1));
    QCOMPARE(names, namesBefore);

    // And the file keeps every one of them readable.
    Contents c;
    c.rowCount = rowCount;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        c.rows.insert(it.key(), it.value().join(u','));
    // The first string follows the terminator directly. Had a row been written with index 999, the
    // list would end there and this slot would not read back as "after".
    c.strings[SettingsFile::UserId] = u"after"_qs;
    const Contents back = SettingsFile::parse(SettingsFile::serialize(c));
    QCOMPARE(back.rows.size(), inUse.size());
    QCOMPARE(back.strings.at(SettingsFile::UserId), u"after"_qs);
}

void TestSettingsFile::fullGridAtRowListEndRefuses()
{
    QMap<int, QStringList> rows;
    // Every row from 999 to the last possible one is taken and the count is already at its
    // maximum, so neither a free row nor a new one is left. Free rows above 999 don't help, as
    // stations only shift down.
    for (int r = 999; r < SettingsFile::MaxGridRows; ++r)
        rows.insert(r, { QString::number(r), u"s"_qs });
    int rowCount = SettingsFile::MaxGridRows;
    QVERIFY_THROWS_EXCEPTION(Error, SettingsFile::moveOffRowListEnd(rowCount, rows));

    Contents c;
    c.rowCount = 1000;
    c.rows.insert(999, u"999,s"_qs);
    // Serialize must refuse row 999 by itself, so a caller that skips moveOffRowListEnd gets an
    // error and not a file whose row list ends too early.
    QVERIFY_THROWS_EXCEPTION(Error, SettingsFile::serialize(c));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
