/*
 * Drives the real main window with simulated clicks and keys, and checks what reaches the
 * selection grid, the catalogue and the detail pane. init() builds a new application over a
 * temporary folder for each test and puts the same three stations into the selection and the
 * catalogue, so a test starts from known rows. Error box texts are collected in m_errors through a
 * sink that stays installed for the whole run, and cleanup() fails the test that caused one. Tests
 * read and write cells through the StringGrid objects, by column and then row with headers
 * counted, and send events to the GridView that shows them.
 */
#include "widgets/ErrorBox.h"
#include "widgets/GridView.h"
#include "app/KijunApplication.h"
#include "core/StringGrid.h"
#include "app/TMain.h"

#include "TestConfig.h"
#include "TestFolder.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

// The selection grid and the detail pane as the user drives them in the main window.
class TestMainSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void layout();
    void doubleClickAndEnterToggle();
    void rightClickKeepsRowForDelete();
    void currentRowShowsDetail();
    void detailCellsAreEditable();
    void stationsByNumber_data();
    void stationsByNumber();
    void pasteOnTheGridAddsStations();
    void emptyGridSaysHowStationsGetIn();
    void screenshots(); // KIJUN_UI_SCREENSHOTS=folder (under Xvfb): stations added by number

private:
    // Takes grid coordinates, which count the fixed rows and columns, while the view's model
    // starts after them. In the detail pane, with one fixed column and no fixed row, cell (1, 20)
    // is model row 20, column 0.
    QRect cellRect(GridView *view, int column, int row) const
    {
        return view->visualRect(
            view->grid()->index(row - view->grid()->fixedRows(), column - view->grid()->fixedColumns()));
    }

    // Declared before m_app so that destruction, which runs in reverse order, ends the application
    // while its folder still exists; cleanup() resets them in the same order.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<KijunApplication> m_app;
    // Borrowed from m_app, so it is valid only from init() until cleanup() resets the application.
    TMain *w = nullptr;
    QStringList m_errors;
};

void TestMainSelection::initTestCase()
{
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

void TestMainSelection::init()
{
    // The sink outlives a single test, so texts left by an earlier one would otherwise count
    // against this one.
    m_errors.clear();
    m_folder = std::make_unique<TestFolder>();
    m_app = std::make_unique<KijunApplication>(TestConfig::loopback(m_folder->path()));
    w = m_app->main;
    StringGrid *cat = w->catalogueGrid();
    // Column 1 means different things in the two grids: the station name in the selection, the
    // copy mark in the catalogue, which has its names in column 23. Station r sits in row r of
    // both, so 局2 has 県2 in catalogue cell (20, 2).
    for (int r = 1; r <= 3; ++r) {
        const QString name = u"局%1"_qs.arg(r);
        w->selectionGrid()->setCell(1, r, name);
        cat->setCell(0, r, QString::number(r));
        cat->setCell(1, r, u"○"_qs);
        cat->setCell(23, r, name);
        cat->setCell(20, r, u"県%1"_qs.arg(r));
    }
    w->show();
    // Click positions come from the laid-out view, so no test may begin before the window is on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

void TestMainSelection::cleanup()
{
    QVERIFY(m_errors.isEmpty());
    m_app.reset();
    m_folder.reset();
}

void TestMainSelection::cleanupTestCase() { ErrorBox::setSink({}); }

void TestMainSelection::layout()
{
    QCOMPARE(w->StringGrid1->verticalHeader()->defaultSectionSize(), 20);
    QCOMPARE(w->StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(w->detailGrid()->columnWidth(0), 160);
    QCOMPARE(w->detailGrid()->columnWidth(1), 160);
    QCOMPARE(w->StringGrid1->horizontalHeader()->sectionSize(6), 120); // grid column 7
    const QList<QAction *> items = w->PopupMenu1->actions();
    QCOMPARE(items.size(), 1);
    // The other tests find the delete action by this object name, not by its text.
    QCOMPARE(items.at(0)->objectName(), u"e1"_qs);
    QCOMPARE(items.at(0)->text(), u"一行削除"_qs);
}

// Row 2 starts without a mark, because init() fills only its name. The mark then goes on with the
// double-click, off with Return and on again with Enter.
void TestMainSelection::doubleClickAndEnterToggle()
{
    GridView *grid = w->StringGrid1;
    StringGrid *sel = w->selectionGrid();
    grid->setFocus();
    grid->setCurrentCell(3, 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect(grid, 3, 2).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellRect(grid, 3, 2).center());
    QCOMPARE(sel->cell(3, 2), u"○"_qs);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(sel->cell(3, 2), QString());
    // Qt reports the keypad's Enter separately from Return, so each key needs its own check.
    QTest::keyClick(grid, Qt::Key_Enter);
    QCOMPARE(sel->cell(3, 2), u"○"_qs);
    // Outside the mark column a toggle only sets the mark.
    grid->setCurrentCell(5, 2);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(sel->cell(3, 2), u"○"_qs);
    QVERIFY(!grid->viewport()->findChild<QLineEdit *>()); // no in-place editor

    // An empty row holds no station to fetch: neither a double-click on its 番号 cell nor
    // Enter marks it.
    grid->setCurrentCell(2, 6);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellRect(grid, 2, 6).center());
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(sel->cell(3, 6), QString());
}

void TestMainSelection::rightClickKeepsRowForDelete()
{
    GridView *grid = w->StringGrid1;
    grid->setCurrentCell(1, 2);
    // The click lands on row 3 while row 2 is current. The menu's delete acts on the current row,
    // so a right-click that moved it would remove 局3 instead of 局2.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cellRect(grid, 4, 3).center());
    QCOMPARE(grid->currentGridRow(), 2);

    w->PopupMenu1->findChild<QAction *>(u"e1"_qs)->trigger();
    StringGrid *sel = w->selectionGrid();
    // 局3 moves up into row 2, but the number in column 0 belongs to the position and stays 2. The
    // vacated row 3 gets single blanks, not empty strings.
    QCOMPARE(sel->cell(1, 2), u"局3"_qs);
    QCOMPARE(sel->cell(0, 2), u"2"_qs);
    QCOMPARE(sel->cell(1, 3), u" "_qs);
    // Deleting 局2 also takes the copy mark off its catalogue row; 局3 keeps its own.
    QCOMPARE(w->catalogueGrid()->cell(1, 2), QString());
    QCOMPARE(w->catalogueGrid()->cell(1, 3), u"○"_qs);
}

void TestMainSelection::currentRowShowsDetail()
{
    StringGrid *detail = w->detailGrid();
    // A hidden catalogue row must still be found, since hiding only affects what the catalogue
    // displays.
    w->catalogueGrid()->setRowHidden(3, true);
    w->StringGrid1->setCurrentCell(2, 3);
    QCOMPARE(w->Edit3->text(), u"局3"_qs);
    // The pane shows a catalogue row turned on its side: catalogue column 20 of row 3 becomes row
    // 20 in the pane's value column.
    QCOMPARE(detail->cell(1, 20), u"県3"_qs);
    QCOMPARE(detail->cell(0, 20), u"都道府県名"_qs);

    // The shown station is not looked up again, also when its name was typed by hand.
    w->Edit3->setText(u"局2"_qs);
    // Row 2 holds 局2, the same name as in Edit3, so no lookup follows and the pane keeps 県3 from
    // before.
    w->StringGrid1->setCurrentCell(1, 2);
    QCOMPARE(detail->cell(1, 20), u"県3"_qs);
}

void TestMainSelection::detailCellsAreEditable()
{
    GridView *view = w->StringGridEx1;
    w->StringGrid1->setCurrentCell(1, 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellRect(view, 1, 20).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cellRect(view, 1, 20).center());
    auto *editor = view->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), u"県1"_qs);
    QVERIFY(!editor->testAttribute(Qt::WA_InputMethodEnabled));
    editor->selectAll();
    QTest::keyClicks(editor, u"memo"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(w->detailGrid()->cell(1, 20), u"memo"_qs);
    // Item views delete a closed editor later, from the event loop, so its absence has to be
    // polled for.
    QTRY_VERIFY(!view->viewport()->findChild<QLineEdit *>());
    // The pane holds a copy: editing it must not write back into the catalogue row it came from.
    QCOMPARE(w->catalogueGrid()->cell(20, 1), u"県1"_qs); // read by nothing else

    // Typing starts an editor with the typed text; Escape leaves the cell as it was.
    view->setCurrentIndex(view->model()->index(21, 0));
    QTest::keyClick(view, Qt::Key_Z);
    editor = view->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), u"z"_qs);
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!view->viewport()->findChild<QLineEdit *>());
    // The catalogue has nothing in column 21 for this station, and the pane shows an empty value
    // as a single blank.
    QCOMPARE(w->detailGrid()->cell(1, 21), u" "_qs);
}

// A number typed into the field above the grid adds its station marked ○: by its
// 4-character id or the catalogue's 6-digit number, several at once, never twice, and a
// number that is no station is said plainly and stays in the field.
void TestMainSelection::stationsByNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QStringList>("rows"); // "name|number|mark" of rows 4… afterwards
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("left"); // what stays in the field
    QTest::newRow("4-digit id, Enter") << u"0223"_qs << false << QStringList { u"秩父|0223|○"_qs }
                                       << u"秩父 (0223) を追加しました。"_qs << QString();
    QTest::newRow("6-digit number, 追加") << u"950223"_qs << true << QStringList { u"秩父|950223|○"_qs }
                                          << u"秩父 (950223) を追加しました。"_qs << QString();
    // 0004 matches the last four digits of 940004, which the test adds to the catalogue only, so
    // the new row takes the six-digit form.
    QTest::newRow("catalogue's station keeps the catalogue's number")
        << u"0004"_qs << false << QStringList { u"局4|940004|○"_qs } << u"局4 (940004)"_qs << QString();
    // Five entries give three stations: the second 0223 and 950223 both mean the first one, which
    // keeps the number as it was first typed.
    QTest::newRow("a list, separators mixed, duplicates once")
        << u"0223, 3067\n0759　0223;950223"_qs << true
        << QStringList { u"秩父|0223|○"_qs, u"横須賀|3067|○"_qs, u"三浦２|0759|○"_qs } << u"3 局を追加しました。"_qs
        << QString();
    // "||" stands for an untouched row 4: no name, no number, no mark.
    QTest::newRow("already in the grid is marked, not added")
        << u"940002"_qs << false << QStringList { u"||"_qs } << u"局2 (940002) はすでにあります"_qs << QString();
    QTest::newRow("a malformed number alone: the short note, the advice in its hint")
        << u"12x"_qs << false << QStringList { u"||"_qs } << u"「12x」は番号ではありません (4 桁か 6 桁)。"_qs
        << u"12x"_qs;
    // Only 0223 leaves the field. The two rejected entries stay in typed order, joined by a comma
    // and a blank.
    QTest::newRow("unknown and malformed are said and stay")
        << u"9999 0223 12x"_qs << false << QStringList { u"秩父|0223|○"_qs }
        << u"番号 9999 の電子基準点はありません。"_qs << u"9999, 12x"_qs;
}

void TestMainSelection::stationsByNumber()
{
    QFETCH(QString, typed);
    QFETCH(bool, byButton);
    QFETCH(QStringList, rows);
    QFETCH(QString, note);
    QFETCH(QString, left);
    StringGrid *sel = w->selectionGrid();
    StringGrid *cat = w->catalogueGrid();
    // Station r gets number 94000r. Row 4 exists in the catalogue alone, for the 0004 case, while
    // 局2 also gets its number in the selection, for the case of a station already there.
    for (int r = 1; r <= 4; ++r)
        cat->setCell(22, r, u"94000%1"_qs.arg(r)); // 局番
    cat->setCell(23, 4, u"局4"_qs);
    sel->setCell(2, 2, u"940002"_qs);

    w->StationNumberEdit->setText(typed); // typed or pasted: a paste keeps its line breaks
    if (byButton)
        QTest::mouseClick(w->AddStationButton, Qt::LeftButton);
    else
        QTest::keyClick(w->StationNumberEdit, Qt::Key_Return);

    // init() fills rows 1 to 3, so the first added station lands in row 4.
    for (int i = 0; i < rows.size(); ++i) {
        const QString row = sel->cell(1, 4 + i) + u'|' + sel->cell(2, 4 + i) + u'|' + sel->cell(3, 4 + i);
        QCOMPARE(row, rows.at(i));
    }
    QCOMPARE(sel->cell(1, 4 + rows.size()).trimmed(), QString()); // nothing more
    QVERIFY2(w->StationNumberNote->text().contains(note), qPrintable(w->StationNumberNote->text()));
    QCOMPARE(w->StationNumberEdit->text(), left);
    QVERIFY(w->StationNumberNote->toolTip().contains(rows.first().section(u'|', 0, 0)));
    // The note is never cut off: what it shows fits its line, and a longer note ends in "…"
    // with the whole of it in the hint.
    QLabel *shown = w->StationNumberNote;
    QVERIFY2(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->contentsRect().width(),
        qPrintable(shown->text()));
    if (!shown->text().contains(note))
        QVERIFY2(shown->text().endsWith(u'…'), qPrintable(shown->text()));
    if (typed.contains(u"12x"_qs))
        QVERIFY2(shown->toolTip().contains(u"950223 のような 6 桁で入力して下さい"_qs), qPrintable(shown->toolTip()));
    // Typing the number of a station already in the grid marks its existing row.
    if (typed == u"940002"_qs)
        QCOMPARE(sel->cell(3, 2), u"○"_qs);
}

void TestMainSelection::pasteOnTheGridAddsStations()
{
    // Windows line ends and a closing line break, as copied from a text file or a spreadsheet
    // column, must not yield an extra entry.
    QGuiApplication::clipboard()->setText(u"0223\r\n3067\r\n"_qs);
    w->StringGrid1->setFocus();
    QTest::keyClick(w->StringGrid1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w->selectionGrid()->cell(1, 4), u"秩父"_qs);
    QCOMPARE(w->selectionGrid()->cell(1, 5), u"横須賀"_qs);
    QCOMPARE(w->selectionGrid()->cell(3, 5), u"○"_qs);
    // The current row follows to the last station added.
    QCOMPARE(w->StringGrid1->currentGridRow(), 5);
}

void TestMainSelection::emptyGridSaysHowStationsGetIn()
{
    QVERIFY(!w->StringGrid1->showsEmptyText()); // three stations
    // Deletes from the bottom, because each delete moves the rows below up. Going 1, 2, 3 would
    // remove 局1, then 局3, then a blank row, and leave 局2 behind.
    for (int r = 3; r >= 1; --r) {
        w->StringGrid1->setCurrentCell(1, r);
        w->PopupMenu1->findChild<QAction *>(u"e1"_qs)->trigger();
    }
    // Deleted rows hold blanks, which must still count as an empty grid.
    QVERIFY(w->StringGrid1->showsEmptyText());
    for (const QString &way : { u"番号"_qs, u"近くの基準点"_qs, u"一覧"_qs })
        QVERIFY2(w->StringGrid1->emptyText().contains(way), qPrintable(way));
}

void TestMainSelection::screenshots()
{
    const QString folder = qEnvironmentVariable("KIJUN_UI_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("KIJUN_UI_SCREENSHOTS not set");
    for (int r = 3; r >= 1; --r) {
        w->StringGrid1->setCurrentCell(1, r);
        w->PopupMenu1->findChild<QAction *>(u"e1"_qs)->trigger();
    }
    // The window as a new user has it: no test catalogue in the detail pane.
    for (int r = 1; r <= 3; ++r)
        w->catalogueGrid()->setRowText(r, QString());
    w->detailGrid()->setColumnText(1, QString());
    w->Edit3->clear();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Gives pending layout and painting time to finish before the window is grabbed.
    QTest::qWait(300);
    QVERIFY(w->grab().save(folder + u"/empty-grid.png"_qs));
    w->StationNumberEdit->setFocus();
    // 9999 is no station, so the picture also shows how a rejected number is reported.
    QTest::keyClicks(w->StationNumberEdit, u"0223, 0228 0297 950594 9999"_qs);
    QTest::keyClick(w->StationNumberEdit, Qt::Key_Return);
    QTest::qWait(300);
    QVERIFY(w->grab().save(folder + u"/stations-by-number.png"_qs));
}

// Widgets and the clipboard need a GUI application object, which the guiless variant of this macro
// does not create.
QTEST_MAIN(TestMainSelection)
#include "tst_mainselection.moc"
