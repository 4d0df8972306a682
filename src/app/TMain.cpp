#include "TMain.h"

#include "widgets/Anchors.h"
#include "widgets/GridView.h"
#include "HelpText.h"
#include "widgets/HintDisplay.h"
#include "widgets/LogView.h"
#include "widgets/Panel.h"
#include "core/RunState.h"
#include "core/SharedTables.h"
#include "widgets/StatusPanels.h"
#include "core/StringGrid.h"
#include "browser/BrowserController.h"
#include "browser/BrowserView.h"
#include "catalogue/CatalogueController.h"
#include "CloseOnSignal.h"
#include "fetch/DownloadController.h"
#include "fetch/FetchJob.h"
#include "geo/MapTab.h"
#include "geo/NearestPanel.h"
#include "geo/StationNumberEntry.h"
#include "pickers/PickerController.h"
#include "selection/SelectionController.h"
#include "selection/SelectionRules.h"
#include "settings/SettingsController.h"
#include "settings/TSetup1.h"
#include "sources/HoldingsView.h"
#include "sources/DataSourcePanel.h"
#include "sources/DataSources.h"
#include "sources/HostKeyDialog.h"
#include "sources/SourceSettings.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The geometries below are laid out for this size. It is also the minimum size, so the growth
// resizeEvent works out does not go below zero.
constexpr int ClientWidth = 880;
constexpr int ClientHeight = 613;
// At the default height the bar begins at 613 - 34 = 579, just below the tabs, which end at 8 +
// 567 = 575.
constexpr int StatusBarHeight = 34;

// Of the width the window gains beyond its default, the log box takes this share (it grows
// to the left) and the tabs the rest: long log lines and wide grids both get room.
constexpr double LogShare = 1.0 / 3;
// The two shares must add up to 1: the log box moves right by exactly what the tabs gain and
// widens by the rest, so its right edge follows the window's.
constexpr double TabShare = 1.0 - LogShare;

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, QRect geometry)
{
    auto *b = new QPushButton(caption, parent);
    // UTF-8, because some object names are Japanese, such as 部分表示 and 全表示.
    b->setObjectName(QString::fromUtf8(name));
    b->setGeometry(geometry);
    return b;
}

} // namespace

TMain::TMain(const AppConfig &config, RunState &state, QWidget *parent)
    : QWidget(parent)
    , m_config(config)
    , m_state(state)
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("電子基準点データ取得"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    m_selection = new StringGrid(SelectionRules::ColumnCount, SelectionRules::RowCount, 1, 1, this);
    m_detail = new StringGrid(2, 40, 1, 0, this);
    m_catalogue = new StringGrid(40, 2000, 1, 1, this);
    // This width lasts only until setupColumnTables gives the named columns one that fits their
    // header.
    m_catalogue->setDefaultColumnWidth(20);

    // The views built here take the grid models, and the controllers take the finished widgets by
    // pointer, so neither step can move up. FormCreate calls through the controllers and therefore
    // comes last.
    buildLayout();
    buildControllers();

    runCommand([this] { FormCreate(); });
}

TMain::~TMain()
{
    // A lookup still running ends while everything its caller's final pass touches exists.
    stopSurveyLookup();
}

void TMain::attachWindows(TTime_Color *timeColor, TGet_Date *getDate, TSetup1 *setup)
{
    m_pickers->attach(timeColor, getDate);
    m_settings->attachDialog(setup);
    DataSourcePanel::addSectionTo(setup, m_config);
    if (setup)
        connect(setup, &TSetup1::saved, this, &TMain::settingsSaved);
}

// The red start notes stay in the log as they were written; once 設定's OK has settled
// what one of them asked for, a line says so.
void TMain::settingsSaved()
{
    if (m_askedForSaveFolder && !m_state.saveFolder.trimmed().isEmpty()) {
        m_askedForSaveFolder = false;
        RichEdit1->appendLine(QStringLiteral("保存フォルダーを「%1」にしました。").arg(m_state.saveFolder),
            LogView::colourOf(LogColour::Green));
    }
    if (m_askedForAccount && SourceSettings::hasAccount(m_config.programFolder)) {
        m_askedForAccount = false;
        try {
            const QString source = DataSources::shownName(SourceSettings::chosenSource(m_config.programFolder).name);
            RichEdit1->appendLine(QStringLiteral("データ配信元「%1」のアカウントを保存しました (ユーザー名 %2)。")
                                      .arg(source, SourceSettings::loadAccount(m_config.programFolder).user),
                LogView::colourOf(LogColour::Green));
        } catch (const Error &) {
            // An unusable source choice is said at the next データ取得.
        }
    }
}

// Each controller gets the widgets it drives and the logic objects it uses; the window
// keeps nothing of their work.
void TMain::buildControllers()
{
    m_selectionController = new SelectionController(
        { this, StringGrid1, StringGridEx1, Edit3, PopupMenu1 }, *m_selection, *m_detail, *m_catalogue, this);
    m_settings = new SettingsController(m_config, m_state, *m_selection, { this, BitBtn4, Edit7, Edit8 }, this);
    m_browser = new BrowserController(
        m_config, m_state, *m_catalogue,
        { this, PageControl1, TabSheet2, WebBrowser1, Edit9, BitBtn11, BitBtn12, StringGrid2, RichEdit1, JvProgressBar1,
            m_statusPanels },
        [settings = m_settings] { return settings->credentials(); }, this);
    connect(m_browser, &BrowserController::pageLoadBeeped, this, &TMain::pageLoadBeeped);
    CatalogueController::Lookup lookup;
    lookup.start = [browser = m_browser](
                       std::function<void(const QString &)> done) { browser->startSurveyLookup(std::move(done)); };
    lookup.stop = [browser = m_browser] { browser->stopSurveyLookup(); };
    m_catalogueController = new CatalogueController(m_config, m_state, *m_catalogue, *m_selection,
        { this, StringGrid2, BitBtn6, Edit7, PartialButton1, Edit8, BitBtn9, ShowAllButton, JvProgressBar1,
            m_statusPanels, RichEdit1 },
        lookup, this);
    m_pickers = new PickerController({ this, BitBtn2, BitBtn3, Panel1, Panel2, Panel3 }, m_state, this);
    m_download = new DownloadController(
        m_config, m_state, m_selection, [pickers = m_pickers] { return pickers->observationDate(); },
        { this, BitBtn1, RichEdit1, JvProgressBar1, OpenLogButton }, this);
    m_download->setLastDateProvider([pickers = m_pickers] { return pickers->lastDate(); });
    // The run takes the data source and its settings afresh at each press; an unusable
    // choice in DATASOURCE.ini is an error box at the press.
    HostKeyDialog::attach(m_download->job()->sourceRun(), this);
    m_download->setAccountCheck([this, folder = m_config.programFolder] {
        const DataSource source = SourceSettings::chosenSource(folder);
        if (!source.needsAccount)
            return QString();
        const bool unreadable
            = SourceSettings::hasAccount(folder) && SourceSettings::loadAccount(folder).passwordUnreadable;
        if (SourceSettings::hasAccount(folder) && !unreadable)
            return QString();
        // 設定 opened on the data service's account.
        m_settings->BitBtn4Click();
        if (TSetup1 *setup = m_settings->dialog(); setup && setup->isVisible()) {
            if (auto *panel = setup->findChild<DataSourcePanel *>())
                panel->showAccount();
        }
        if (unreadable)
            return SourceSettings::unreadablePasswordText(SourceSettings::Speaker::Window);
        return QStringLiteral("データ配信元「%1」から取得するには、国土地理院の「電子基準点データ提供サービス」の"
                              "アカウントが必要です。開いた「設定」でユーザー名とパスワードを入力し、OK を押してから"
                              "もう一度「データ取得」を押して下さい。")
            .arg(DataSources::shownName(source.name));
    });

    // Nothing runs on once the window has closed: the files are written and the column-name
    // list released by then, and the application is about to end.
    connect(this, &TMain::closed, m_catalogueController, &CatalogueController::windowClosed);
    connect(this, &TMain::closed, m_download, &DownloadController::stopAll);
    connect(this, &TMain::closed, m_browser, &BrowserController::windowClosed);
    connectNearestAndMap();
    new StationNumberEntry(
        { StationNumberEdit, AddStationButton, StationNumberNote, StringGrid1 }, *m_selection, m_catalogue, this);
}

void TMain::buildLayout()
{
    // The window is still hidden, so Qt holds the resize event back until the first show.
    // resizeEvent uses StatusBar1, which does not exist yet at this point.
    resize(ClientWidth, ClientHeight);
    setMinimumSize(ClientWidth, ClientHeight);
    // Without a screen the position is left to the system. For an available area of 1920 by 1040
    // at the origin the centre is (959, 519) and the window's own is (439, 306), which places it
    // at (520, 213).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, 646, 567);
    // The four numbers are the shares of the window's growth that go to x, y, width and height.
    // With a window 150 wider and 60 taller, the tabs stay in place and become 100 wider and 60
    // taller.
    Anchors::set(PageControl1, { 0, 0, TabShare, 1 });
    // The sheets are created without a parent because addTab moves each one into the tab widget,
    // which then owns it. The build steps further down fill them.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl1->addTab(TabSheet1, QStringLiteral("基本"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Web"));
    PageControl1->addTab(TabSheet3, QStringLiteral("一覧"));
    MapSheet = new QWidget;
    MapSheet->setObjectName(QStringLiteral("MapSheet"));
    PageControl1->addTab(MapSheet, QStringLiteral("地図"));
    HoldingsSheet = new QWidget;
    HoldingsSheet->setObjectName(QStringLiteral("HoldingsSheet"));
    PageControl1->addTab(HoldingsSheet, QStringLiteral("配信状況"));
    PageControl1->addTab(TabSheet4, QStringLiteral("説明"));

    buildSideColumn();
    buildStatusBar();
    buildBasicTab();
    buildWebTab();
    buildCatalogueTab();
    buildHelpTab();
    // The map has to exist before the holdings tab is built, since that step connects its view to
    // Map.
    buildMapTab();
    buildHoldingsTab();

    // Made after the status bar, because the hint text goes into the first of its panels.
    m_hints = new HintDisplay(this);
    connect(m_hints, &HintDisplay::hintChanged, this, [this](const QString &text) { setStatusPanelText(0, text); });
}

void TMain::buildSideColumn()
{
    BitBtn4 = makeButton(this, "BitBtn4", QStringLiteral("設　定"), { 669, 40, 73, 33 });
    HintDisplay::setHint(BitBtn4, QStringLiteral("|データをダウンロードするフォルダー、パスワードを設定します。"));
    BitBtn1 = makeButton(this, "BitBtn1", QStringLiteral("データ取得"), { 757, 40, 97, 89 });
    HintDisplay::setHint(BitBtn1, QStringLiteral("データをダウンロードして解凍します。"));
    BitBtn2 = makeButton(this, "BitBtn2", QStringLiteral("時間選択"), { 669, 120, 73, 33 });
    HintDisplay::setHint(BitBtn2, QStringLiteral("|取得する時間帯を指定します。"));
    BitBtn3 = makeButton(this, "BitBtn3", QStringLiteral("日時選択"), { 669, 192, 73, 33 });
    HintDisplay::setHint(BitBtn3, QStringLiteral("データを取得する日付を指定します。"));
    BitBtn5 = makeButton(this, "BitBtn5", QStringLiteral("閉じる(&C)"), { 765, 540, 89, 33 });
    HintDisplay::setHint(BitBtn5, QStringLiteral("|終了します。"));
    QFont bold = BitBtn5->font();
    bold.setBold(true);
    BitBtn5->setFont(bold);
    connect(BitBtn5, &QPushButton::clicked, this, &QWidget::close);

    Panel1 = new Panel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(669, 160, 177, 25);
    Panel2 = new Panel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(669, 232, 49, 25);
    Panel2->setText(QStringLiteral("No"));
    Panel2->setColour(QColor(192, 220, 192)); // money green
    Panel3 = new Panel(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(733, 232, 113, 25);
    Panel3->setText(QStringLiteral("年月日"));
    Panel3->setColour(QColor(192, 220, 192));
    // A range's whole span, with its number of days, pops up over the two date panels.
    HintDisplay::allowToolTips(Panel2);
    HintDisplay::allowToolTips(Panel3);

    RichEdit1 = new LogView(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setGeometry(668, 272, 186, 262);
    OpenLogButton = makeButton(this, "OpenLogButton", QStringLiteral("ログを開く"), { 668, 540, 89, 33 });
    HintDisplay::setHint(OpenLogButton, QStringLiteral("今日の取得の記録 (ログファイル) を開きます。"));

    // The right-hand column keeps its distance to the window's top-right corner; 閉じる
    // stays in the bottom-right corner and the log box grows in both directions.
    for (QWidget *w : { static_cast<QWidget *>(BitBtn4), static_cast<QWidget *>(BitBtn1),
             static_cast<QWidget *>(BitBtn2), static_cast<QWidget *>(BitBtn3), static_cast<QWidget *>(Panel1),
             static_cast<QWidget *>(Panel2), static_cast<QWidget *>(Panel3) })
        Anchors::set(w, { 1, 0, 0, 0 });
    Anchors::set(BitBtn5, { 1, 1, 0, 0 });
    Anchors::set(RichEdit1, { TabShare, 0, LogShare, 1 });
    // ログを開く stays below the log box's left edge.
    Anchors::set(OpenLogButton, { TabShare, 1, 0, 0 });
}

void TMain::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, ClientHeight - StatusBarHeight, ClientWidth, StatusBarHeight);
    m_statusPanels = new StatusPanels(StatusBar1, { 300, 300, 50 });

    // A child of the window and not of the status bar, created after it and so stacked on top. Its
    // 581 to 612 lies within the bar's 579 to 613, and the y share of 1 keeps it there as the
    // window gets taller.
    JvProgressBar1 = new QProgressBar(this);
    JvProgressBar1->setObjectName(QStringLiteral("JvProgressBar1"));
    JvProgressBar1->setGeometry(352, 581, 150, 31);
    JvProgressBar1->setTextVisible(false);
    QPalette teal = JvProgressBar1->palette();
    teal.setColor(QPalette::Highlight, QColor(0, 128, 128));
    JvProgressBar1->setPalette(teal);
    JvProgressBar1->hide();
    Anchors::set(JvProgressBar1, { 0, 1, 0, 0 });
}

void TMain::buildBasicTab()
{
    // Stations by number: the field and its note above the grid.
    StationNumberEdit = new QLineEdit(TabSheet1);
    StationNumberEdit->setObjectName(QStringLiteral("StationNumberEdit"));
    StationNumberEdit->setGeometry(3, 3, 236, 25);
    StationNumberEdit->setPlaceholderText(QStringLiteral("番号で追加 (0223、950223 …)"));
    HintDisplay::setHint(StationNumberEdit,
        QStringLiteral("|電子基準点の番号 (4 桁の 0223 か 6 桁の 950223) を入れて Enter。"
                       "カンマ・空白・改行で区切って、いくつでも貼り付けられます。"));
    AddStationButton = makeButton(TabSheet1, "AddStationButton", QStringLiteral("追加"), { 243, 3, 60, 25 });
    HintDisplay::setHint(AddStationButton, QStringLiteral("|入れた番号の電子基準点を基本に追加し、○を付けます。"));
    StationNumberNote = new QLabel(TabSheet1);
    StationNumberNote->setObjectName(QStringLiteral("StationNumberNote"));
    StationNumberNote->setGeometry(4, 30, 299, 17);
    Anchors::set(StationNumberNote, { 0, 0, TabShare / 2, 0 });
    HintDisplay::allowToolTips(StationNumberNote); // the whole note, with the stations' names

    StringGrid1 = new GridView(m_selection, TabSheet1);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setGeometry(3, 49, 300, 484);
    Anchors::set(StringGrid1, { 0, 0, TabShare / 2, 1 });
    StringGrid1->setEmptyText(QStringLiteral("電子基準点を入れるには:\n"
                                             "・上の欄に番号 (0223 や 950223) を入れて Enter\n"
                                             "・右の「近くの基準点」で現場の近くの局を探す\n"
                                             "・「一覧」タブの表でダブルクリック\n"
                                             "○の付いた局のデータを取得します。"),
        [grid = m_selection] {
            for (int r = grid->fixedRows(); r < grid->rowCount(); ++r) {
                if (SelectionRules::holdsStation(*grid, r))
                    return false;
            }
            return true;
        });
    HintDisplay::setHint(StringGrid1,
        QStringLiteral("選択列でダブルクリックして「○」の表示にした基準点をダウンロードします。"
                       "最初に一覧の表から使用するデータをコピーして下さい。\r"));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

    // The right half shows either the station's details or the nearest-station search:
    // both need the full height, and the window keeps its size.
    BasicSidePages = new QTabWidget(TabSheet1);
    BasicSidePages->setObjectName(QStringLiteral("BasicSidePages"));
    BasicSidePages->setGeometry(308, 1, 330, 536);
    Anchors::set(BasicSidePages, { TabShare / 2, 0, TabShare / 2, 1 });
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("DetailPage"));
    BasicSidePages->addTab(details, QStringLiteral("詳細"));
    Edit3 = new QLineEdit(details);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setGeometry(2, 2, 320, 23);
    Anchors::set(Edit3, { 0, 0, TabShare / 2, 0 });
    StringGridEx1 = new GridView(m_detail, details);
    StringGridEx1->setObjectName(QStringLiteral("StringGridEx1"));
    StringGridEx1->setGeometry(2, 29, 320, 473);
    Anchors::set(StringGridEx1, { 0, 0, TabShare / 2, 1 });
    buildNearestPanel();
}

void TMain::buildNearestPanel()
{
    // The day and window of a rover file go through the pickers' controller, as a pick by
    // hand does; the controller exists only later, hence the late look-up.
    Nearest = new NearestPanel(m_selection, m_catalogue, [this](const QDate &date, int window) {
        if (m_pickers)
            m_pickers->chooseDateAndWindow(date, window);
    });
    Nearest->setFlat(true);
    Nearest->setTitle(QString());
    BasicSidePages->addTab(Nearest, QStringLiteral("近くの基準点"));
    HintDisplay::setHint(Nearest,
        QStringLiteral("|近くの基準点を探します。観測ファイルはウィンドウのどこへドロップしても読み込みます。"));
}

void TMain::buildMapTab()
{
    Map = new MapTab(m_selection, m_catalogue, m_config.mapTiles);
    Map->setLoopbackOnly(m_config.loopbackOnly);
    Map->setTileCache(m_config.tileCacheFolder.isEmpty() ? TileCache::defaultFolder() : m_config.tileCacheFolder);
    // The tiles go through the proxy of 設定 as the data does; the map cannot read the
    // data source's settings itself (src/layers.txt), so the window hands it the look-up.
    const QString folder = m_config.programFolder;
    Map->setProxyFor([folder](const QUrl &url) {
        return SourceSettings::proxyFor(SourceSettings::loadProxy(folder), url.scheme(), url.host());
    });
    auto *layout = new QVBoxLayout(MapSheet);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(Map);
}

void TMain::buildHoldingsTab()
{
    HoldingsView::Inputs inputs;
    inputs.date = [this] { return m_pickers->observationDate(); };
    inputs.lastDate = [this] { return m_pickers->lastDate(); };
    inputs.window = [this] { return m_state.timeWindowIndex; };
    inputs.markedStations = [this] {
        QList<StationRef> stations;
        const auto next = SelectionRules::markedStations(m_selection);
        while (const std::optional<StationRef> station = next())
            stations << *station;
        return stations;
    };
    Holdings = new HoldingsView(m_config, inputs);
    auto *layout = new QVBoxLayout(HoldingsSheet);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(Holdings);
    // The 地図 tab draws the stations without data on the day looked at hollow.
    connect(Holdings, &HoldingsView::stationsWithData, Map,
        [this](const QStringList &ids) { Map->setStationsWithData(ids); });
}

void TMain::connectNearestAndMap()
{
    connect(Nearest, &NearestPanel::siteChanged, Map, &MapTab::setSite);
    // The window itself takes the drops. Qt passes a drag over a child that does not accept drops
    // up to the parent, which is why a file can land almost anywhere.
    setAcceptDrops(true);
}

// Brings the search panel to the front before the file is read, so the result or a message appears
// with the panel in view. The return value is the panel's own.
bool TMain::openRoverFile(const QString &path)
{
    BasicSidePages->setCurrentWidget(Nearest);
    PageControl1->setCurrentWidget(TabSheet1);
    return Nearest->openRoverFile(path);
}

void TMain::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers a drop only if the drag was accepted on entering. A drag that carries no rover
    // file is left unaccepted and shows as refused.
    if (!NearestPanel::roverPathFrom(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMain::dropEvent(QDropEvent *event)
{
    // The path is taken out of the event now because the event and its data do not outlive this
    // call, while the file is read later from the event loop. The queued call keeps its own copy
    // of the path.
    const QString path = NearestPanel::roverPathFrom(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Read once the drop has returned: a message box inside it would hold the drag.
    QMetaObject::invokeMethod(
        this, [this, path] { openRoverFile(path); }, Qt::QueuedConnection);
}

void TMain::buildWebTab()
{
    WebBrowser1 = new BrowserView(TabSheet2);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setLoopbackOnly(m_config.loopbackOnly);
    // Without the engine the panel that stands in for the page takes the whole tab.
    WebBrowser1->setGeometry(BrowserView::hasEngine() ? QRect(73, 3, 562, 536) : QRect(3, 3, 632, 536));
    Anchors::set(WebBrowser1, { 0, 0, TabShare, 1 });
    Edit9 = new QLineEdit(TabSheet2);
    Edit9->setObjectName(QStringLiteral("Edit9"));
    Edit9->setGeometry(3, 360, 62, 26);
    QFont f = Edit9->font();
    f.setPixelSize(15);
    Edit9->setFont(f);
    BitBtn11 = makeButton(TabSheet2, "BitBtn11", QStringLiteral("詳　細"), { 3, 398, 64, 41 });
    HintDisplay::setHint(BitBtn11, QStringLiteral("|一覧で詳細表示したい基準点をクリック後このボタンを押して下さい。"));
    BitBtn12 = makeButton(TabSheet2, "BitBtn12", QStringLiteral("ログイン"), { 3, 445, 65, 41 });
    HintDisplay::setHint(BitBtn12, QStringLiteral("|設定でパスワードを設定して置くとログイン出来るようになります。"));
    if (!BrowserView::hasEngine()) {
        // The name box and its buttons work in the embedded page: without one, they go.
        Edit9->hide();
        BitBtn11->hide();
        BitBtn12->hide();
    }
}

void TMain::buildCatalogueTab()
{
    StringGrid2 = new GridView(m_catalogue, TabSheet3);
    StringGrid2->setObjectName(QStringLiteral("StringGrid2"));
    StringGrid2->setGeometry(3, 3, 520, 533);
    Anchors::set(StringGrid2, { 0, 0, TabShare, 1 });
    HintDisplay::setHint(
        StringGrid2, QStringLiteral("使用したい基準点の表上でダブルクリックすると基本にデータをコピーします。"));

    BitBtn6 = makeButton(TabSheet3, "BitBtn6", QStringLiteral("基準点データ読込"), { 530, 3, 105, 33 });
    // The grid widens by the same share as the button moves, so the space between 3 + 520 = 523
    // and 530 stays as it is.
    Anchors::set(BitBtn6, { TabShare, 0, 0, 0 });
    HintDisplay::setHint(
        BitBtn6, QStringLiteral("|基準点のデータをインターネット上のデータで更新します、動作中は終了しないで下さい。"));

    auto *frame = new QFrame(TabSheet3);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel5 = frame;
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setGeometry(530, 48, 105, 250);
    Anchors::set(Panel5, { TabShare, 0, 0, 0 });
    auto *label = new QLabel(QStringLiteral("表示選択"), Panel5);
    label->setGeometry(8, 6, 90, 20);
    Edit7 = new QLineEdit(Panel5);
    Edit7->setObjectName(QStringLiteral("Edit7"));
    Edit7->setGeometry(8, 30, 89, 23);
    PartialButton1 = makeButton(Panel5, "部分表示", QStringLiteral("部分表示１"), { 8, 58, 89, 33 });
    HintDisplay::setHint(PartialButton1,
        QStringLiteral("上記欄に　東京、千葉　の様に入力すると都道府県で一致する基準点が表示されます。"));
    Edit8 = new QLineEdit(Panel5);
    Edit8->setObjectName(QStringLiteral("Edit8"));
    Edit8->setGeometry(8, 104, 89, 23);
    BitBtn9 = makeButton(Panel5, "BitBtn9", QStringLiteral("部分表示２"), { 8, 132, 89, 33 });
    HintDisplay::setHint(BitBtn9,
        QStringLiteral("上記欄に　東京、千葉　の様に入力すると都道府県で一致する基準点が表示されます。"
                       "複数の指定ができますカンマで区切って指定して下さい。\r"));
    ShowAllButton = makeButton(Panel5, "全表示", QStringLiteral("全表示"), { 8, 190, 89, 33 });
    HintDisplay::setHint(ShowAllButton, QStringLiteral("全国全ての基準点が表示されます。"));
}

void TMain::buildHelpTab()
{
    RichEdit2 = new QTextEdit(TabSheet4);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    RichEdit2->setGeometry(26, 12, 609, 521);
    Anchors::set(RichEdit2, { 0, 0, TabShare, 1 });
    RichEdit2->setReadOnly(true);
    RichEdit2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(15);
    RichEdit2->setFont(f);
    RichEdit2->setPlainText(HelpText::text(m_config));
}

void TMain::FormCreate()
{
    // 1. The hint display is connected in buildLayout(), before any step can fail.
    // 2. Help text at its top.
    RichEdit2->verticalScrollBar()->setValue(0);
    QTextCursor top = RichEdit2->textCursor();
    top.setPosition(0);
    RichEdit2->setTextCursor(top);
    // 3. The survey-results service's start page loads in the background.
    startBrowser();
    // 4. and 5.
    setupSelectionGrid();
    setupColumnTables();
    // 6.
    LoadSettings();
    // 7. Today's day codes; the date picker starts on today by itself.
    showDayCodes(QDateTime::currentDateTime());
    // 8.
    m_state.timeWindowIndex = RunState::DefaultTimeWindow;
    m_state.timeWindowColour = SharedTables::timeWindow(RunState::DefaultTimeWindow).windowsColour;
    m_pickers->showTimeWindow();
    // The window and the days picked last, where the user had them. An installed program's
    // earlier versions kept them apart from its other files: moved beside them once.
    if (m_config.folderKind == AppConfig::FolderKind::User)
        PickerController::moveOldChoices(PickerController::oldChoicesFile(), m_config.choicesFile);
    m_pickers->restoreChoices(m_config.choicesFile);
    // 9.
    m_state.pageLoadBeep = 0;
    // 10.
    LoadCatalogue();
    // 11.
    widenHintPanel();
    // 12.
    m_state.statusWord = RunState::StatusIdle;
    // What is still to be set before a data fetch can work, and where.
    m_askedForSaveFolder = m_state.saveFolder.trimmed().isEmpty();
    m_askedForAccount = !SourceSettings::hasAccount(m_config.programFolder);
    for (const QString &note :
        SourceSettings::startNotes(m_config.programFolder, m_config.newInstallation, m_state.saveFolder))
        RichEdit1->appendLine(note, LogView::colourOf(LogColour::Red));
}

void TMain::setupColumnTables()
{
    m_state.columnNames = std::make_unique<ColumnNameList>();
    const int h = catalogueHalfEm();
    const QStringList &names = SharedTables::catalogueColumnNames();
    for (int i = 0; i < names.size(); ++i) {
        m_detail->setCell(0, i, names.at(i));
        m_catalogue->setCell(i, 0, names.at(i));
        m_catalogue->setColumnWidth(i, SharedTables::headerColumnWidth(int(names.at(i).size()), h));
    }
    // A larger window gives its room to the columns of names and places, the ones that are
    // cut off at the default size.
    QList<int> textColumns;
    for (const char16_t *name : { u"基準点コード", u"点名", u"地形図", u"測地系", u"所在地", u"名称", u"市町村",
             u"地理院掲載施設名", u"確認施設名", u"備考" }) {
        if (const int c = int(names.indexOf(QString::fromUtf16(name))); c >= 0)
            textColumns << c;
    }
    StringGrid2->setGrowingColumns(textColumns);
    StringGrid1->setGrowingColumns({ SelectionRules::NameColumn });
    StringGridEx1->setGrowingColumns({ 1 }, true);
}

int TMain::catalogueHalfEm() const { return StringGrid2->halfEm(); }

void TMain::FormShow()
{
    PageControl1->setCurrentWidget(TabSheet1);
    // Row 0 is the fixed header of the selection grid, so 1 is the first row that can hold a
    // station.
    ShowDetail(1);
    StringGrid1->setFocus();
}

bool TMain::FormClose()
{
    // The three saves count as one command with one result, and a failure makes the whole close
    // fail.
    const bool written = runCommand([this] {
        SaveSettings();
        SaveCatalogue();
        m_pickers->saveChoices(m_config.choicesFile);
    });
    // After a failed save the window stays open and in use, so the column names are kept. They are
    // released only when the window is really going to close.
    if (!written)
        return false;
    m_state.columnNames.reset();
    return true;
}

void TMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the window is shown again, but the opening tab, row and
    // focus are to be set only once. The flag is raised before FormShow runs, so a further show
    // event during it does not start it again.
    if (m_shown)
        return;
    m_shown = true;
    runCommand([this] { FormShow(); });
}

void TMain::closeEvent(QCloseEvent *event)
{
    // A second close request after a successful one is accepted straight away. Without this the
    // files would be saved again after the column names were released, and closed() would be
    // emitted twice.
    if (m_closed) {
        event->accept();
        return;
    }
    // A close the session asks for (CloseOnSignal: a logout, a shutdown) asks nobody.
    if (!m_download->confirmClose(!property(CloseOnSignal::RequestProperty).toBool()) || !FormClose()) {
        // The confirmation is evaluated first, so a refusal writes no file. An unset property
        // converts to false, so an ordinary close passes true to confirmClose and a signal's close
        // passes false. m_closed is still false here, and the next attempt goes through all the
        // steps again.
        event->ignore();
        return;
    }
    // Raised before closed() is emitted, so a slot that closes the window again meets the early
    // return above.
    m_closed = true;
    event->accept();
    Q_EMIT closed();
}

// The growth is measured from the default size, not from the previous one, so rounding does not
// add up over many resizes, and going back to 880 by 613 gives a growth of 0.
void TMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At the default size every control is where it was designed; larger, each takes its
    // share of the growth (the minimum size keeps the window from getting smaller).
    Anchors::apply(this, { width() - ClientWidth, height() - ClientHeight });
    // The status bar takes no shares: it spans the whole width at the bottom. At 1000 by 700 it is
    // placed at y = 666 and is 1000 wide.
    StatusBar1->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
}

void TMain::setStatusPanelWidth(int panel, int width) { m_statusPanels->setWidth(panel, width); }
int TMain::statusPanelWidth(int panel) const { return m_statusPanels->width(panel); }
void TMain::setStatusPanelText(int panel, const QString &text) { m_statusPanels->setText(panel, text); }
void TMain::widenHintPanel() { m_statusPanels->widenHintPanel(); }

// --- the handlers, each in its controller
void TMain::setupSelectionGrid() { m_selectionController->setupSelectionGrid(); }
// The calls below go to their controller unchecked, stopSurveyLookup excepted, so they are valid
// only after buildControllers. FormCreate is the first to use them.
void TMain::ShowDetail(int row) { m_selectionController->ShowDetail(row); }

void TMain::LoadSettings() { m_settings->LoadSettings(); }
void TMain::SaveSettings() { m_settings->SaveSettings(); }

void TMain::LoadCatalogue() { m_catalogueController->LoadCatalogue(); }
void TMain::SaveCatalogue() { m_catalogueController->SaveCatalogue(); }
void TMain::setCatalogueFileLoaded(bool loaded) { m_catalogueController->store().setFileLoaded(loaded); }
bool TMain::catalogueImportRunning() const { return m_catalogueController->catalogueImportRunning(); }

void TMain::showDayCodes(const QDateTime &when) { m_pickers->showDayCodes(when); }
DownloadRun *TMain::downloadRun() const { return m_download->classicRun(); }

void TMain::startBrowser() { m_browser->startBrowser(); }
// The answer arrives through the callback and not as a return value. The callback is moved on,
// here and in the calls that follow, so it is not copied on the way.
void TMain::GetFrame(int FrameNo, std::function<void(const WbCtrl::Frame *, const QString &)> result)
{
    m_browser->GetFrame(FrameNo, std::move(result));
}
void TMain::walkFrames(bool withHtml, std::function<void(const WbCtrl::FrameWalk &)> result)
{
    m_browser->walkFrames(withHtml, std::move(result));
}
void TMain::SearchByCode(const QString &code, std::function<void(int, const QString &)> done)
{
    m_browser->SearchByCode(code, std::move(done));
}
void TMain::startSurveyLookup(std::function<void(const QString &)> done)
{
    m_browser->startSurveyLookup(std::move(done));
}
// The destructor calls this too, so it allows for there being no browser controller.
void TMain::stopSurveyLookup()
{
    if (m_browser)
        m_browser->stopSurveyLookup();
}
bool TMain::surveyLookupRunning() const { return m_browser->surveyLookupRunning(); }
