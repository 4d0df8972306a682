/*
 * Runs the whole application on a temporary folder and checks what start-up and closing do with
 * Kijyun.dat, then the filter buttons and the double-click copy. Start-up loads the file into the
 * catalogue grid, and a close writes the grid back unless an import is running. A save that fails
 * makes the close fail too, and a file that was not loaded is kept under another name first. Error
 * messages go to a list in the test object, which is emptied before each test.
 */
#include "catalogue/CatalogueFile.h"
#include "widgets/ErrorBox.h"
#include "widgets/GridView.h"
#include "app/KijunApplication.h"
#include "core/StringGrid.h"
#include "app/TMain.h"

#include "TestConfig.h"
#include "TestFolder.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

QByteArray stationFile()
{
    StringGrid grid(40, 3, 1, 1);
    const QStringList header { u"No"_qs, u"選択"_qs, u"基準点コード"_qs };
    // The row text has to come before the single cells: it sets the whole row, and its three items
    // would leave columns 20, 22 and 23 empty again.
    grid.setRowText(0, header.join(u','));
    grid.setCell(20, 0, u"都道府県名"_qs);
    grid.setCell(22, 0, u"局番"_qs);
    grid.setCell(23, 0, u"名称"_qs);
    const QStringList prefectures { u"東京都"_qs, u"千葉県"_qs };
    const QStringList names { u"千代田"_qs, u"銚子"_qs };
    for (int r = 1; r <= 2; ++r) {
        grid.setCell(0, r, QString::number(r));
        grid.setCell(20, r, prefectures.at(r - 1));
        grid.setCell(22, r, QString::number(950200 + r));
        grid.setCell(23, r, names.at(r - 1));
    }
    // Each column gets a width of its own, 30 to 69, so a shifted column would show; the start-up
    // test looks for 30 + 39 = 69.
    for (int c = 0; c < 40; ++c)
        grid.setColumnWidth(c, 30 + c);
    return CatalogueFile::serialize(CatalogueFile::imageOf(grid));
}

} // namespace

class TestMainCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void firstCloseWritesStartUpCatalogue();
    void startUpLoadsAndCloseRewritesUnchanged();
    void damagedFileAtStartUp();
    void noWriteWhileImporting();
    void unloadedFileIsKeptBeforeSaving();
    void failedSaveAbandonsClose();
    void viewButtonsAndCopy();

private:
    QStringList m_errors;
};

void TestMainCatalogue::init()
{
    m_errors.clear();
    // The sink captures this object, so cleanup must take it away again before the object is gone.
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

void TestMainCatalogue::cleanup() { ErrorBox::setSink({}); }

void TestMainCatalogue::firstCloseWritesStartUpCatalogue()
{
    TestFolder folder;
    {
        // The inner scope destroys the application before the file is read, so the check sees what
        // is left after a complete run.
        KijunApplication app(TestConfig::loopback(folder.path()));
        QVERIFY(app.main->close());
    }
    const CatalogueFile::ParseResult file = CatalogueFile::parse(folder.read(u"Kijyun.dat"_qs));
    QVERIFY2(file.ok(), qPrintable(file.problem));
    QCOMPARE(file.image.widths.size(), 40);
    QCOMPARE(file.image.rows.size(), 2000);
    QCOMPARE(file.image.widths.at(2), 98);
    QVERIFY(file.image.rows.at(0).startsWith(u"No,選択,基準点コード,"_qs));
    QVERIFY(m_errors.isEmpty());
}

void TestMainCatalogue::startUpLoadsAndCloseRewritesUnchanged()
{
    TestFolder folder;
    folder.write(u"Kijyun.dat"_qs, stationFile());
    QByteArray afterFirstRun;
    for (int run = 0; run < 3; ++run) {
        KijunApplication app(TestConfig::loopback(folder.path()));
        StringGrid *cat = app.main->catalogueGrid();
        QCOMPARE(cat->rowCount(), 3);
        QCOMPARE(cat->columnWidth(39), 69);
        QCOMPARE(cat->cell(23, 2), u"銚子"_qs);
        QVERIFY(app.main->close());
        // The first run does change the bytes: empty cells are loaded as blanks and saved as
        // quoted blanks. After that the file is stable, so the later runs are compared with the
        // first result and not with stationFile().
        if (run == 0)
            afterFirstRun = folder.read(u"Kijyun.dat"_qs);
        else
            QCOMPARE(folder.read(u"Kijyun.dat"_qs), afterFirstRun);
    }
    QVERIFY(m_errors.isEmpty());
}

void TestMainCatalogue::damagedFileAtStartUp()
{
    TestFolder folder;
    QByteArray damaged = stationFile();
    // Three bytes are one and a half UTF-16 units, so the last row is shorter than its stored
    // length.
    damaged.chop(3);
    folder.write(u"Kijyun.dat"_qs, damaged);
    {
        KijunApplication app(TestConfig::loopback(folder.path()));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.at(0).contains(QDir::toNativeSeparators(folder.file(u"Kijyun.dat"_qs))));
        StringGrid *cat = app.main->catalogueGrid();
        QCOMPARE(cat->rowCount(), 2000);
        QCOMPARE(cat->cell(2, 0), u"基準点コード"_qs);
        // The rest of start-up still ran.
        QCOMPARE(app.state.statusWord, u"作動してない"_qs);
        QVERIFY(app.main->close());
    }
    const QStringList kept = QDir(folder.path()).entryList({ u"Kijyun.dat.damaged-*"_qs });
    QCOMPARE(kept.size(), 1);
    QCOMPARE(folder.read(kept.at(0)), damaged);
    QVERIFY(CatalogueFile::parse(folder.read(u"Kijyun.dat"_qs)).ok());
}

void TestMainCatalogue::noWriteWhileImporting()
{
    TestFolder folder;
    const QByteArray before = stationFile();
    folder.write(u"Kijyun.dat"_qs, before);
    KijunApplication app(TestConfig::loopback(folder.path()));
    // No import is started; the status word alone must stop the save. The cell changed next would
    // show up in the file if the close wrote it after all.
    app.state.statusWord = u"読込中"_qs;
    app.main->catalogueGrid()->setCell(23, 1, u"half imported"_qs);
    QVERIFY(app.main->close());
    QCOMPARE(folder.read(u"Kijyun.dat"_qs), before);
}

void TestMainCatalogue::unloadedFileIsKeptBeforeSaving()
{
    // A file this run never loaded (start-up ended early, or it could not be moved aside)
    // must not be replaced by this run's catalogue without a copy.
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    const QByteArray other = stationFile();
    // Written after start-up, so the grid still has its 2000 rows and knows nothing of this file's
    // 3. The row counts tell the two catalogues apart afterwards.
    folder.write(u"Kijyun.dat"_qs, other);
    app.main->setCatalogueFileLoaded(false);
    QVERIFY(app.main->close());
    const QStringList kept = QDir(folder.path()).entryList({ u"Kijyun.dat.previous-*"_qs });
    QCOMPARE(kept.size(), 1);
    QCOMPARE(folder.read(kept.at(0)), other);
    QCOMPARE(CatalogueFile::parse(folder.read(u"Kijyun.dat"_qs)).image.rows.size(), 2000);
}

void TestMainCatalogue::failedSaveAbandonsClose()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    // A folder where the file should be: the write fails whoever runs the test.
    QVERIFY(QDir(folder.path()).mkdir(u"Kijyun.dat"_qs));
    // With false the close would first try to keep whatever stands at this path, as in the test
    // above; true leads it to the save that has to fail.
    app.main->setCatalogueFileLoaded(true);
    QVERIFY(!app.main->close());
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.at(0).contains(u"Kijyun.dat"_qs));
    // A refused close must leave the application usable: its state is still there, and closing
    // again succeeds once the folder is gone.
    QVERIFY(app.state.columnNames);
    QVERIFY(QDir(folder.path()).rmdir(u"Kijyun.dat"_qs));
    QVERIFY(app.main->close());
}

void TestMainCatalogue::viewButtonsAndCopy()
{
    TestFolder folder;
    folder.write(u"Kijyun.dat"_qs, stationFile());
    KijunApplication app(TestConfig::loopback(folder.path()));
    TMain *w = app.main;
    StringGrid *cat = w->catalogueGrid();

    // The two buttons read different boxes, 部分表示 this one and BitBtn9 Edit8. As the words match
    // different stations, the hidden row shows which box was used.
    w->Edit7->setText(u"千葉"_qs);
    w->Edit8->setText(u"東京"_qs);
    QTest::mouseClick(w->findChild<QPushButton *>(u"部分表示"_qs), Qt::LeftButton);
    QVERIFY(cat->isRowHidden(1));
    QVERIFY(!cat->isRowHidden(2));
    QVERIFY(w->StringGrid2->isRowHidden(0)); // model row 0 is grid row 1
    QTest::mouseClick(w->findChild<QPushButton *>(u"BitBtn9"_qs), Qt::LeftButton);
    QVERIFY(!cat->isRowHidden(1));
    QVERIFY(cat->isRowHidden(2));
    QTest::mouseClick(w->findChild<QPushButton *>(u"全表示"_qs), Qt::LeftButton);
    QVERIFY(!cat->isRowHidden(2));

    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->PageControl1->setCurrentWidget(w->TabSheet3);
    // Column 5 of grid row 2, the 銚子 station. The window must be exposed and its tab current
    // first, or the view has no laid-out cell for the mouse to hit; visualRect is in viewport
    // coordinates, so the clicks go to the viewport.
    w->StringGrid2->setCurrentCell(5, 2);
    const QRect cell = w->StringGrid2->visualRect(w->StringGrid2->currentIndex());
    QTest::mouseClick(w->StringGrid2->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w->StringGrid2->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(w->selectionGrid()->cell(1, 1), u"銚子"_qs);
    QCOMPARE(cat->cell(1, 2), u"○"_qs);
    QVERIFY(m_errors.isEmpty());
    QVERIFY(w->close());
}

QTEST_MAIN(TestMainCatalogue)
#include "tst_maincatalogue.moc"
