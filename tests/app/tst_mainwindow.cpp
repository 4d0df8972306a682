#include "browser/BrowserView.h"
#include "geo/MapTab.h"
#include "geo/MapView.h"
#include "geo/TileStore.h"
#include "widgets/HintDisplay.h"
#include "widgets/GridView.h"
#include "widgets/LogView.h"
#include "app/KijunApplication.h"
#include "widgets/Panel.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"
#include "app/TMain.h"
#include "download/RunLogFile.h"

#include "EventWait.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolTip>

namespace {
// Nothing in these tests may reach a real server: every endpoint is a loopback port where
// nothing listens, and the browser refuses any other host.
AppConfig offlineConfig(const TestFolder &folder) { return TestConfig::loopback(folder.path()); }
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartWithoutFiles();
    void controlsAndTabs();
    void hints_data();
    void hints();
    void helpIsToday();
    void windowGrows();
    void textColumnsTakeTheRoom();
    void qtTextsAreJapanese();
    void testWindowReachesNoOutsideHost();
};

void TestMainWindow::firstStartWithoutFiles()
{
    TestFolder folder;
    KijunApplication app(offlineConfig(folder));
    TMain *w = app.main;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));

    QCOMPARE(w->windowTitle(), u"電子基準点データ取得"_qs);
    QCOMPARE(app.state.saveFolder, QString());
    QCOMPARE(app.state.timeWindowIndex, 2);
    QCOMPARE(app.state.statusWord, u"作動してない"_qs);
    QCOMPARE(app.state.pageLoadBeep, 0);
    QCOMPARE(w->Panel1->text(), QString::fromUtf16(u"12:00:00\uFF5E17:59:30"));
    QCOMPARE(w->Panel1->colour(), QColor(0, 128, 255));
    QVERIFY(app.state.columnNames);

    // Catalogue header and widths from the column table.
    StringGrid *cat = w->catalogueGrid();
    QCOMPARE(cat->columnCount(), 40);
    QCOMPARE(cat->rowCount(), 2000);
    QCOMPARE(cat->cell(20, 0), u"都道府県名"_qs);
    QCOMPARE(cat->columnWidth(0), 42);
    QCOMPARE(cat->columnWidth(2), 98);
    QCOMPARE(cat->columnWidth(14), 168);
    QCOMPARE(cat->columnWidth(30), 20);
    QCOMPARE(w->detailGrid()->cell(0, 22), u"局番"_qs);

    QCOMPARE(w->statusPanelWidth(0), w->StatusBar1->width());
    QCOMPARE(w->PageControl1->currentWidget(), w->TabSheet1);
    QCOMPARE(w->RichEdit2->textCursor().position(), 0);
    QVERIFY(!w->JvProgressBar1->isVisible());

    QVERIFY(w->close());
    QVERIFY(!app.state.columnNames);
}

void TestMainWindow::controlsAndTabs()
{
    TestFolder folder;
    KijunApplication app(offlineConfig(folder));
    TMain *w = app.main;
    const QStringList tabs { u"基本"_qs, u"Web"_qs, u"一覧"_qs, u"地図"_qs, u"配信状況"_qs, u"説明"_qs };
    QCOMPARE(w->PageControl1->count(), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(w->PageControl1->tabText(i), tabs.at(i));
    QVERIFY(w->PageControl1->widget(4)->findChild<QPushButton *>(u"lookButton"_qs));
    struct Expected
    {
        const char *name;
        QString caption;
        QRect geometry;
    };
    const Expected buttons[] = {
        { "BitBtn4", QString::fromUtf16(u"設\u3000定"), { 669, 40, 73, 33 } },
        { "BitBtn1", u"データ取得"_qs, { 757, 40, 97, 89 } },
        { "BitBtn2", u"時間選択"_qs, { 669, 120, 73, 33 } },
        { "BitBtn3", u"日時選択"_qs, { 669, 192, 73, 33 } },
        { "BitBtn6", u"基準点データ読込"_qs, {} },
        { "BitBtn11", QString::fromUtf16(u"詳\u3000細"), { 3, 398, 64, 41 } },
        { "BitBtn12", u"ログイン"_qs, { 3, 445, 65, 41 } },
        { "部分表示", u"部分表示１"_qs, {} },
        { "BitBtn9", u"部分表示２"_qs, {} },
        { "全表示", u"全表示"_qs, {} },
    };
    for (const Expected &e : buttons) {
        auto *b = w->findChild<QPushButton *>(QString::fromUtf8(e.name));
        QVERIFY2(b, e.name);
        QCOMPARE(b->text(), e.caption);
        if (!e.geometry.isNull())
            QCOMPARE(b->geometry(), e.geometry);
    }
    for (const char *name :
        { "StringGrid1", "StringGridEx1", "StringGrid2", "Edit3", "Edit7", "Edit8", "Edit9", "RichEdit1", "RichEdit2",
            "Panel1", "Panel2", "Panel3", "Panel5", "StatusBar1", "JvProgressBar1", "WebBrowser1", "PopupMenu1" })
        QVERIFY2(w->findChild<QObject *>(QString::fromUtf8(name)), name);
    // 説明 in its bracketed sections, up to date: the systems, GNSS data, today's sources and
    // the step that enters the data service's account.
    const QString help = w->RichEdit2->toPlainText();
    for (const QString &part : { u"【使用方法】"_qs, u"Windows 10 / 11、Linux"_qs, u"GNSS 観測データ"_qs,
             u"gsi-sftp-4.01"_qs, u"電子基準点データ提供サービス"_qs, u"ユーザー名"_qs })
        QVERIFY2(help.contains(part), qPrintable(part));
    QVERIFY(!help.contains(u"WindowsXP"_qs));
    QVERIFY(help.startsWith(u"電子基準点データ取得　Ver"_qs));
}

// 説明 is today's: the version the build gives, a dated history of the releases, and where
// each file is written, named by the look-ups the program writes through.
void TestMainWindow::helpIsToday()
{
    TestFolder folder;
    const AppConfig config = offlineConfig(folder);
    KijunApplication app(config);
    const QString help = app.main->RichEdit2->toPlainText();
    QVERIFY(help.startsWith(u"電子基準点データ取得　Ver%1\n"_qs.arg(QStringLiteral(KIJUN_VERSION))));
    for (const QString &stale : { u"H22"_qs, u"Ver1.0  "_qs, u"レジストリに何も書き込みません"_qs })
        QVERIFY2(!help.contains(stale), qPrintable(stale));
    const QString history = help.section(u"【更新履歴】"_qs, 1).section(u"【"_qs, 0, 0);
    for (const QString &part :
        { u"2027/01/04"_qs, u"Windows"_qs, u"2026/12/16"_qs, u"RINEX 4.01"_qs, u"SFTP"_qs, u"プロキシ"_qs })
        QVERIFY2(history.contains(part), qPrintable(part + u" in " + history));
    const QString files = help.section(u"【ファイルの保存先と削除方法】"_qs, 1);
    for (const QString &path : { folder.path(), config.choicesFile, config.hostKeyFile, RunLogFile::defaultFolder() })
        QVERIFY2(files.contains(QDir::toNativeSeparators(path)), qPrintable(path + u" in " + files));
}

void TestMainWindow::hints_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    QTest::newRow("with bar") << u"BitBtn2"_qs << u"取得する時間帯を指定します。"_qs;
    QTest::newRow("without bar") << u"BitBtn1"_qs << u"データをダウンロードして解凍します。"_qs;
    QTest::newRow("no hint anywhere") << u"RichEdit1"_qs << QString();
    QTest::newRow("child takes parent's")
        << u"qt_scrollarea_viewport"_qs
        << u"使用したい基準点の表上でダブルクリックすると基本にデータをコピーします。"_qs;
}

void TestMainWindow::hints()
{
    QFETCH(QString, control);
    QFETCH(QString, expected);
    TestFolder folder;
    KijunApplication app(offlineConfig(folder));
    QWidget *target = control == u"qt_scrollarea_viewport"_qs
        ? app.main->findChild<QWidget *>(u"StringGrid2"_qs)->findChild<QWidget *>(control)
        : app.main->findChild<QWidget *>(control);
    QVERIFY(target);
    HintDisplay display;
    QString shown = u"unchanged"_qs;
    connect(&display, &HintDisplay::hintChanged, this, [&shown](const QString &t) { shown = t; });
    display.update(app.main->BitBtn4); // start from another hint
    display.update(target);
    QCOMPARE(shown, expected);
    QCOMPARE(display.currentHint(), expected);
}

void TestMainWindow::windowGrows()
{
    TestFolder folder;
    KijunApplication app(offlineConfig(folder));
    TMain *w = app.main;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // At its default size the window is as designed.
    QCOMPARE(w->size(), QSize(880, 613));
    QCOMPARE(w->RichEdit1->geometry(), QRect(668, 272, 186, 262));
    QCOMPARE(w->BitBtn5->geometry(), QRect(765, 540, 89, 33));
    QCOMPARE(w->PageControl1->geometry(), QRect(8, 8, 646, 567));
    QCOMPARE(w->minimumSize(), QSize(880, 613));
    const QSize grid1 = w->StringGrid1->size();
    const QSize grid2 = w->StringGrid2->size();
    const QSize detail = w->StringGridEx1->size();

    // Larger, the right-hand column keeps to the top-right corner, 閉じる to the bottom-right,
    // and the tabs and the log box share the room.
    w->resize(1000, 700);
    QTRY_COMPARE(w->width(), 1000);
    QCOMPARE(w->BitBtn1->x(), 757 + 120);
    QCOMPARE(w->BitBtn5->geometry(), QRect(765 + 120, 540 + 87, 89, 33));
    QCOMPARE(w->PageControl1->size(), QSize(646 + 80, 567 + 87));
    QCOMPARE(w->RichEdit1->geometry(), QRect(668 + 80, 272, 186 + 40, 262 + 87));
    QCOMPARE(w->StatusBar1->geometry(), QRect(0, 700 - 34, 1000, 34));
    QCOMPARE(w->StringGrid1->size(), grid1 + QSize(40, 87));
    QCOMPARE(w->StringGridEx1->size(), detail + QSize(40, 87));
    QCOMPARE(w->StringGrid2->size(), grid2 + QSize(80, 87));
    QVERIFY(w->BasicSidePages->geometry().right() <= w->TabSheet1->width());

    // A long line in the log box is wrapped, never cut at the box's edge.
    w->RichEdit1->appendLine(QString(60, QChar(u'長')), Qt::black);
    QCOMPARE(w->RichEdit1->horizontalScrollBar()->maximum(), 0);

    w->resize(880, 613);
    QTRY_COMPARE(w->width(), 880);
    QCOMPARE(w->RichEdit1->geometry(), QRect(668, 272, 186, 262));
    QCOMPARE(w->StringGrid2->size(), grid2);
}

// Qt's own texts (the context menus of every box) are Japanese like the program's.
// Maximised, the columns of names and places show their whole text (the rest of the room
// stays with the grid); at the default size each keeps the grid's width, and a cell cut
// off there shows its whole text on hover.
void TestMainWindow::textColumnsTakeTheRoom()
{
    TestFolder folder;
    KijunApplication app(offlineConfig(folder));
    TMain *w = app.main;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QString code = u"EL65412600090003"_qs;
    const QString place = u"静岡県伊豆市湯ヶ島字長野 天城湯ヶ島小学校の敷地内"_qs;
    StringGrid *cat = w->catalogueGrid();
    cat->setCell(2, 1, code); // 基準点コード
    cat->setCell(8, 1, u"世界測地系 (測地成果2011)"_qs); // 測地系
    cat->setCell(19, 1, place); // 所在地
    StringGrid *sel = w->selectionGrid();
    sel->setCell(1, 1, u"天城湯ヶ島Ａ"_qs);
    StringGrid *detail = w->detailGrid();
    detail->setCell(1, 19, place);

    struct Column
    {
        GridView *view;
        int column;
        QString text;
    };
    const QList<Column> columns = { { w->StringGrid2, 2, code }, { w->StringGrid2, 8, cat->cell(8, 1) },
        { w->StringGrid2, 19, place }, { w->StringGrid1, 1, sel->cell(1, 1) }, { w->StringGridEx1, 1, place } };
    const auto fits = [](const Column &c) {
        // With the cell's margins, as the view draws it.
        return c.view->fontMetrics().horizontalAdvance(c.text) + 8 <= c.view->shownColumnWidth(c.column);
    };
    QTest::qWait(0);
    for (const Column &c : columns) {
        QCOMPARE(c.view->shownColumnWidth(c.column), c.view->grid()->columnWidth(c.column));
        QVERIFY2(!fits(c), qPrintable(c.text)); // cut off at the default size
    }

    // The cut cell tells its whole text on hover.
    w->PageControl1->setCurrentWidget(w->TabSheet3);
    const QModelIndex index = cat->index(0, 19 - cat->fixedColumns());
    w->StringGrid2->scrollTo(index);
    const QRect cell = w->StringGrid2->visualRect(index);
    QHelpEvent hover(QEvent::ToolTip, cell.center(), w->StringGrid2->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(w->StringGrid2->viewport(), &hover);
    QTRY_COMPARE(QToolTip::text(), place);
    QToolTip::hideText();

    w->resize(1920, 1050);
    QTRY_COMPARE(w->width(), 1920);
    // Each grid as its tab shows it (a hidden tab is laid out when it comes to the front).
    const auto showTabOf = [w](const Column &c) {
        w->PageControl1->setCurrentWidget(c.view == w->StringGrid2 ? w->TabSheet3 : w->TabSheet1);
    };
    for (const Column &c : columns) {
        showTabOf(c);
        QTRY_VERIFY2(fits(c), qPrintable(c.text));
    }
    // The grids' own widths, which the catalogue file keeps, are not changed.
    QCOMPARE(cat->columnWidth(19), SharedTables::headerColumnWidth(3, w->catalogueHalfEm()));

    w->resize(880, 613);
    QTRY_COMPARE(w->width(), 880);
    for (const Column &c : columns) {
        showTabOf(c);
        QTRY_COMPARE(c.view->shownColumnWidth(c.column), c.view->grid()->columnWidth(c.column));
    }
}

void TestMainWindow::qtTextsAreJapanese()
{
    QVERIFY(KijunApplication::installQtTranslations());
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    QVERIFY2(texts.join(u' ').contains(u"コピー"_qs), qPrintable(texts.join(u' ')));
}

// A window built with the tests' configuration talks to loopback only: its start-up and
// first paint send the browser nowhere else, and a page that tries is refused before any
// request leaves the machine.
void TestMainWindow::testWindowReachesNoOutsideHost()
{
    TestFolder folder;
    const AppConfig config = offlineConfig(folder);
    for (const QUrl &endpoint : { config.gnssDataServer, config.stationListServer, config.surveyService })
        QCOMPARE(endpoint.host(), u"127.0.0.1"_qs);
    QCOMPARE(config.mapTiles, QString()); // no tile server in this test: a plain map

    KijunApplication app(config);
    TMain *w = app.main;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The first paint sends the browser to the service's start page (a build without the
    // embedded browser has none, and nothing that could ask).
    if (BrowserView::hasEngine()) {
        WAIT_FOR(w->WebBrowser1->hasPage() && !w->WebBrowser1->isBusy(), 60000);
        w->PageControl1->setCurrentWidget(w->TabSheet2);
        EventWait::pump(200);
        QVERIFY2(w->WebBrowser1->refusedRequests().isEmpty(),
            qPrintable(w->WebBrowser1->refusedRequests().value(0).toString()));
    }
    // The map tab draws the stations without asking any host.
    w->PageControl1->setCurrentWidget(w->MapSheet);
    EventWait::pump(200);
    QVERIFY2(w->Map->refusedRequests().isEmpty(), qPrintable(w->Map->refusedRequests().value(0).toString()));
    QVERIFY(w->Map->view()->tiles()->inFlight().isEmpty());

    // The guard itself: addresses beyond loopback never load.
    if (BrowserView::hasEngine()) {
        const QList<QUrl> outside { QUrl(u"http://kijun-test.invalid/datums/"_qs), QUrl(u"http://192.0.2.1/"_qs) };
        for (const QUrl &url : outside) {
            w->WebBrowser1->navigate(url);
            WAIT_FOR(w->WebBrowser1->refusedRequests().contains(url), 30000);
            WAIT_FOR(!w->WebBrowser1->isBusy(), 30000);
            QVERIFY(!w->WebBrowser1->lastLoadSucceeded());
        }
        QCOMPARE(w->WebBrowser1->refusedRequests(), outside);
    }
    QVERIFY(w->close());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
