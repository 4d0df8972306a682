/*
 * Checks how a catalogue grid is written to its binary file and read back, first byte by byte,
 * then through whole save and load cycles. A grid becomes an Image of widths and row texts,
 * serialize turns that into bytes, and parse and apply lead back to a grid. The tests enter this
 * chain at different stages, which helps to tell which step has changed. The last ones deal with
 * damaged files, a missing file and a write that fails, where grid contents or bytes already on
 * disk must survive.
 */
#include "catalogue/CatalogueFile.h"
#include "core/CommaText.h"
#include "core/Error.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"

#include "TestFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

namespace {

// A catalogue grid as start-up leaves it: 40 columns, 2000 rows, the named header.
std::unique_ptr<StringGrid> startUpCatalogue()
{
    auto grid = std::make_unique<StringGrid>(40, 2000, 1, 1);
    grid->setDefaultColumnWidth(20);
    const QStringList &names = SharedTables::catalogueColumnNames();
    // The width follows the caption: 基準点コード has 6 characters, so column 2 gets 14 * (6 + 1) = 98,
    // the number the damaged-file test expects to find untouched.
    for (int i = 0; i < names.size(); ++i) {
        grid->setCell(i, 0, names.at(i));
        grid->setColumnWidth(i, 14 * (int(names.at(i).size()) + 1));
    }
    return grid;
}

void setInt(QByteArray &bytes, int offset, qint32 value) { qToLittleEndian<qint32>(value, bytes.data() + offset); }

// A small sound file: 40 columns 64 pixels wide, a header row and one station row.
QByteArray soundFile()
{
    // Comes to 216 bytes: 4 for the column count, 160 for the widths, 4 for the row count, 4 + 24
    // for the 12-character header and 4 + 16 for the 8-character station row. The damage table
    // cuts and patches by these sizes.
    CatalogueFile::Image image;
    image.widths = QVector<int>(40, 64);
    image.rows = QStringList { u"No,選択,基準点コード"_qs, u"1,○,EL01"_qs };
    return CatalogueFile::serialize(image);
}

const QDateTime When(QDate(2024, 5, 6), QTime(7, 8, 9));
// The row count follows the column count and 40 widths, at byte 164, so the first row's length is
// at 168, written below as RowCountOffset + 4.
constexpr int RowCountOffset = 4 + 4 * 40;

} // namespace

class TestCatalogueFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exactBytesOfATinyFile();
    void roundTripKeepsCountsWidthsAndCells();
    void rowTextPlacement();
    void rowTextsFollowCommaTextRules();
    void damagedFiles_data();
    void damagedFiles();
    void damagedCopiesNeverOverwriteEachOther();
    void missingFileLeavesGrid();
    void failedWriteThrows();
};

// Compares with bytes put together by hand, because a round trip alone would not notice a layout
// change made to serialize and parse alike.
void TestCatalogueFile::exactBytesOfATinyFile()
{
    StringGrid grid(40, 2, 1, 1);
    grid.setDefaultColumnWidth(20);
    grid.setColumnWidth(0, 300);
    grid.setCell(0, 0, u"No"_qs);
    grid.setCell(1, 1, u"東"_qs);

    QByteArray expected;
    // The explicit length is needed: without it QByteArray would stop at the first zero byte and
    // keep one byte of the four.
    expected += QByteArray("\x28\0\0\0", 4); // C = 40
    expected += QByteArray("\x2c\x01\0\0", 4); // width 300
    for (int c = 1; c < 40; ++c)
        expected += QByteArray("\x14\0\0\0", 4); // width 20
    expected += QByteArray("\x02\0\0\0", 4); // R = 2
    // The length counts UTF-16 units, not bytes: 41 units take 82 bytes. Empty cells are written
    // too, which gives 39 commas for 40 columns.
    expected += QByteArray("\x29\0\0\0", 4); // L = 41: "No" and 39 commas
    expected += QByteArray("N\0o\0", 4);
    for (int c = 1; c < 40; ++c)
        expected += QByteArray(",\0", 2);
    expected += QByteArray("\x28\0\0\0", 4); // L = 40: comma, 東, 38 commas
    expected += QByteArray(",\0\x71\x67", 4);
    for (int c = 2; c < 40; ++c)
        expected += QByteArray(",\0", 2);

    TestFolder folder;
    const QString path = folder.file(u"Kijyun.dat"_qs);
    CatalogueFile::save(path, grid);
    QCOMPARE(folder.read(u"Kijyun.dat"_qs), expected);

    const CatalogueFile::ParseResult parsed = CatalogueFile::parse(expected);
    QVERIFY2(parsed.ok(), qPrintable(parsed.problem));
    QCOMPARE(CatalogueFile::serialize(parsed.image), expected);
}

void TestCatalogueFile::roundTripKeepsCountsWidthsAndCells()
{
    TestFolder folder;
    const QString path = folder.file(u"Kijyun.dat"_qs);
    auto grid = startUpCatalogue();
    grid->setRowCount(7);
    grid->setColumnWidth(35, 77);
    // These go into columns 1 to 8 of row 3. A comma, an ordinary space or a quote makes the
    // writer quote the cell, with inner quotes doubled; the full-width space U+3000 does not.
    const QStringList cells = {
        u"東京,千葉"_qs,
        u"12 3"_qs,
        u"a\"b"_qs,
        u"東京\u3000千葉"_qs,
        QString(),
        u"○"_qs,
        u"\"\""_qs,
        u"x\ty"_qs,
    };
    for (int c = 0; c < cells.size(); ++c)
        grid->setCell(c + 1, 3, cells.at(c));
    grid->setCell(39, 6, u"last"_qs);

    CatalogueFile::save(path, *grid);
    const QByteArray firstWrite = folder.read(u"Kijyun.dat"_qs);
    const QString row3 = CatalogueFile::parse(firstWrite).image.rows.at(3);
    QVERIFY(row3.contains(u"\"東京,千葉\""_qs));
    QVERIFY(row3.contains(u"\"12 3\""_qs));
    QVERIFY(row3.contains(u"\"a\"\"b\""_qs));
    QVERIFY(row3.contains(u",東京\u3000千葉,"_qs));

    StringGrid loaded(40, 2000, 1, 1);
    QCOMPARE(CatalogueFile::load(path, loaded, When).status, CatalogueFile::LoadStatus::Loaded);
    QCOMPARE(loaded.columnCount(), 40);
    QCOMPARE(loaded.rowCount(), 7);
    for (int c = 0; c < 40; ++c)
        QCOMPARE(loaded.columnWidth(c), grid->columnWidth(c));
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 40; ++c) {
            const QString before = grid->cell(c, r);
            // An empty cell is written as nothing between its commas and read back as one blank,
            // so the first trip changes empty cells. Other texts must return exactly.
            QCOMPARE(loaded.cell(c, r), before.isEmpty() ? u" "_qs : before);
        }
    }

    // Written again, each former empty cell is a quoted blank; read again, nothing moves.
    CatalogueFile::save(path, loaded);
    const CatalogueFile::ParseResult second = CatalogueFile::parse(folder.read(u"Kijyun.dat"_qs));
    QVERIFY(second.image.rows.at(1).startsWith(u"\" \",\" \","_qs));
    StringGrid again(40, 2000, 1, 1);
    CatalogueFile::load(path, again, When);
    for (int r = 0; r < 7; ++r)
        QCOMPARE(again.rowCells(r), loaded.rowCells(r));
}

void TestCatalogueFile::rowTextPlacement()
{
    // Short rows leave later cells empty, long rows lose their extra items; a stored row
    // count of 1 is a catalogue of the header alone.
    CatalogueFile::Image image;
    image.widths = QVector<int>(40, 30);
    QStringList longRow;
    for (int i = 0; i < 45; ++i)
        longRow.append(QString::number(i));
    image.rows = QStringList { u"No,選択"_qs, u"a,,b"_qs, longRow.join(u',') };

    StringGrid grid(40, 2000, 1, 1);
    CatalogueFile::apply(CatalogueFile::parse(CatalogueFile::serialize(image)).image, grid);
    QCOMPARE(grid.rowCount(), 3);
    // The gap between two commas reads as a blank, while column 3, beyond the row's three items,
    // stays empty.
    QCOMPARE(grid.rowCells(1).mid(0, 4), (QStringList { u"a"_qs, u" "_qs, u"b"_qs, QString() }));
    QCOMPARE(grid.cell(39, 2), u"39"_qs);

    image.rows = QStringList { u"No"_qs };
    CatalogueFile::apply(CatalogueFile::parse(CatalogueFile::serialize(image)).image, grid);
    QCOMPARE(grid.rowCount(), 1);
    QCOMPARE(grid.cell(0, 0), u"No"_qs);
}

void TestCatalogueFile::rowTextsFollowCommaTextRules()
{
    // The file's rows must read and write exactly as the comma-text rules do, on texts
    // made of every character class the rules tell apart.
    const QString alphabet = u"a\u6771\u3000 \t\u0001\u0000,\"\"\""_qs;
    QCOMPARE(alphabet.size(), 11);
    // The fixed seed repeats the same texts in each run. Both halves of the test draw from this
    // one generator, so adding a draw changes the texts that come after it.
    QRandomGenerator random(20240506);
    auto randomText = [&](int maxLength) {
        QString t;
        const int length = int(random.bounded(maxLength + 1));
        for (int i = 0; i < length; ++i)
            t += alphabet.at(int(random.bounded(int(alphabet.size()))));
        return t;
    };

    CatalogueFile::Image image;
    image.widths = QVector<int>(40, 20);
    image.rows = QStringList { u"\"a\"b,\"x"_qs, u"\"\",,"_qs, u" , a ,"_qs, u",a"_qs, u"\"unclosed"_qs };
    for (int i = 0; i < 3000; ++i)
        image.rows.append(randomText(i < 2000 ? 30 : 200));
    StringGrid grid(40, 1, 1, 1);
    CatalogueFile::apply(image, grid);
    for (int r = 0; r < image.rows.size(); ++r) {
        // A new one-row grid for each text is the reference, so cells left over from an earlier
        // row cannot hide a difference.
        StringGrid expected(40, 1, 1, 0);
        expected.setRowText(0, image.rows.at(r));
        QVERIFY2(grid.rowCells(r) == expected.rowCells(0), qPrintable(image.rows.at(r)));
    }

    StringGrid cells(40, 500, 1, 1);
    for (int r = 0; r < 500; ++r) {
        for (int c = 0; c < 40; ++c)
            cells.setCell(c, r, randomText(6));
    }
    const CatalogueFile::Image written = CatalogueFile::imageOf(cells);
    for (int r = 0; r < 500; ++r)
        QCOMPARE(written.rows.at(r), CommaText::write(cells.rowCells(r)));
}

void TestCatalogueFile::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray sound = soundFile();
    auto with = [&sound](int offset, qint32 value) {
        QByteArray b = sound;
        setInt(b, offset, value);
        return b;
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("three bytes") << sound.left(3);
    QTest::newRow("cut in the widths") << sound.left(4 + 4 * 20);
    QTest::newRow("cut before the row count") << sound.left(RowCountOffset);
    QTest::newRow("cut in a row text") << sound.chopped(2);
    // 2 * 8 + 4 = 20 bytes are the station row's text and length, so the file ends neatly after
    // the header row while the row count still says 2.
    QTest::newRow("last row record missing") << sound.left(sound.size() - 2 * 8 - 4);
    QTest::newRow("odd length") << sound + QByteArray(1, '\0');
    // Four zero bytes would read as a row of length 0, well formed in itself but one more than the
    // 2 rows counted.
    QTest::newRow("trailing row record") << sound + QByteArray(4, '\0');
    // With 39 the fortieth width, 64, would be taken for the row count; with 41 the row count
    // would be taken for a width.
    QTest::newRow("39 columns") << with(0, 39);
    QTest::newRow("41 columns") << with(0, 41);
    QTest::newRow("negative column count") << with(0, -1);
    QTest::newRow("huge column count") << with(0, 0x7fffffff);
    QTest::newRow("negative width") << with(4, -5);
    QTest::newRow("huge width") << with(8, 0x7fffffff);
    QTest::newRow("no rows") << with(RowCountOffset, 0);
    QTest::newRow("negative row count") << with(RowCountOffset, -1);
    QTest::newRow("huge row count") << with(RowCountOffset, 0x7fffffff);
    QTest::newRow("more rows than bytes") << with(RowCountOffset, 1000);
    QTest::newRow("negative row length") << with(RowCountOffset + 4, -2);
    // Doubled to bytes this is 0x80000000, which no longer fits a signed 32-bit int, so the size
    // must not be worked out in one.
    QTest::newRow("huge row length") << with(RowCountOffset + 4, 0x40000000);
    QTest::newRow("row length past the end") << with(RowCountOffset + 4, 1000);
}

void TestCatalogueFile::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!CatalogueFile::parse(bytes).ok());

    TestFolder folder;
    folder.write(u"Kijyun.dat"_qs, bytes);
    const QString path = folder.file(u"Kijyun.dat"_qs);
    auto grid = startUpCatalogue();
    const QString header = grid->rowText(0);

    const CatalogueFile::LoadOutcome outcome = CatalogueFile::load(path, *grid, When);
    // A file of no bytes counts as damaged too; NoFile is for a path where nothing exists.
    QCOMPARE(outcome.status, CatalogueFile::LoadStatus::Damaged);
    QVERIFY(outcome.message.contains(QDir::toNativeSeparators(path)));
    QVERIFY(outcome.message.contains(u"壊れている"_qs));
    // Start-up state kept.
    QCOMPARE(grid->columnCount(), 40);
    QCOMPARE(grid->rowCount(), 2000);
    QCOMPARE(grid->rowText(0), header);
    QCOMPARE(grid->columnWidth(2), 98);
    // The damaged bytes are kept beside it, out of the next save's way.
    QCOMPARE(outcome.keptAs, folder.file(u"Kijyun.dat.damaged-20240506-070809"_qs));
    QVERIFY(outcome.message.contains(QDir::toNativeSeparators(outcome.keptAs)));
    QCOMPARE(folder.read(u"Kijyun.dat.damaged-20240506-070809"_qs), bytes);
    QVERIFY(!QFileInfo::exists(path));
}

void TestCatalogueFile::damagedCopiesNeverOverwriteEachOther()
{
    TestFolder folder;
    const QString path = folder.file(u"Kijyun.dat"_qs);
    StringGrid grid(40, 2000, 1, 1);
    QStringList kept;
    // The three loads get the same time, so their kept names would clash; -2 and -3 tell them
    // apart. Each load moves its file away, which frees the name for the next write, and leaves
    // the grid alone, so one grid serves for all.
    for (const QByteArray &bytes : { QByteArray("first"), QByteArray("second"), QByteArray("third") }) {
        folder.write(u"Kijyun.dat"_qs, bytes);
        kept.append(QFileInfo(CatalogueFile::load(path, grid, When).keptAs).fileName());
    }
    QCOMPARE(kept,
        (QStringList { u"Kijyun.dat.damaged-20240506-070809"_qs, u"Kijyun.dat.damaged-20240506-070809-2"_qs,
            u"Kijyun.dat.damaged-20240506-070809-3"_qs }));
    QCOMPARE(folder.read(kept.at(0)), QByteArray("first"));
    QCOMPARE(folder.read(kept.at(2)), QByteArray("third"));
}

void TestCatalogueFile::missingFileLeavesGrid()
{
    TestFolder folder;
    auto grid = startUpCatalogue();
    const CatalogueFile::LoadOutcome outcome = CatalogueFile::load(folder.file(u"Kijyun.dat"_qs), *grid, When);
    QCOMPARE(outcome.status, CatalogueFile::LoadStatus::NoFile);
    QVERIFY(outcome.message.isEmpty());
    QCOMPARE(grid->rowCount(), 2000);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

void TestCatalogueFile::failedWriteThrows()
{
    TestFolder folder;
    // A file where the folder should be: no write can succeed, whoever runs the test.
    folder.write(u"notafolder"_qs, "x");
    const QString path = folder.file(u"notafolder/Kijyun.dat"_qs);
    StringGrid grid(40, 2, 1, 1);
    try {
        CatalogueFile::save(path, grid);
        QFAIL("no error");
    } catch (const Error &e) {
        QVERIFY(e.text().contains(u"保存できませんでした"_qs));
        QVERIFY(e.text().contains(QDir::toNativeSeparators(path)));
    }
    // The file standing in the way must keep its byte: a failed save may not remove or replace it
    // to make room.
    QCOMPARE(folder.read(u"notafolder"_qs), QByteArray("x"));
}

QTEST_GUILESS_MAIN(TestCatalogueFile)
#include "tst_cataloguefile.moc"
