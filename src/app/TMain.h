#pragma once

#include "core/AppConfig.h"

#include <QDateTime>

#include <functional>
#include <QWidget>

class BrowserController;
class BrowserView;
class CatalogueController;
class DownloadController;
class DownloadRun;
class GridView;
class HintDisplay;
class LogView;
class MapTab;
class HoldingsView;
class NearestPanel;
class Panel;
class PickerController;
class QLabel;
class QMenu;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class SelectionController;
class SettingsController;
class StatusPanels;
class StringGrid;
class TGet_Date;
class TSetup1;
class TTime_Color;
namespace WbCtrl {
struct Frame;
struct FrameWalk;
}
struct RunState;

// The main window "電子基準点データ取得". It builds the controls and one controller per
// subsystem (selection, settings, catalogue and import, download, pickers, browser and
// lookup), runs start-up and shutdown in their order, and hands every command to the
// controller that owns it: each controller connects the buttons it drives to its handlers
// (BitBtn1Click, BitBtn4Click, …). What the window keeps delegates in one line.
class TMain : public QWidget
{
    Q_OBJECT

public:
    TMain(const AppConfig &config, RunState &state, QWidget *parent = nullptr);
    ~TMain() override;

    // The other three windows, created after this one; start-up does not need them.
    void attachWindows(TTime_Color *timeColor, TGet_Date *getDate, TSetup1 *setup);

    const AppConfig &config() const { return m_config; }
    RunState &state() { return m_state; }

    StringGrid *selectionGrid() const { return m_selection; }
    StringGrid *detailGrid() const { return m_detail; }
    StringGrid *catalogueGrid() const { return m_catalogue; }

    // Status-bar panel 0: its width, and its text (the hint display writes it).
    void setStatusPanelWidth(int panel, int width);
    int statusPanelWidth(int panel) const;
    void setStatusPanelText(int panel, const QString &text);
    // Widens panel 0 to the whole bar so that hints can use it.
    void widenHintPanel();
    // Half-em width of the catalogue grid's font, the unit of its column widths.
    int catalogueHalfEm() const;

    // Runs a command as a handler: an error it raises is shown in the standard error box.
    template <typename F> bool runCommand(F &&command);

    // Controls, named as the window's components are.
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QWidget *TabSheet4 = nullptr;
    QWidget *MapSheet = nullptr; // 地図
    QWidget *HoldingsSheet = nullptr; // 配信状況
    QPushButton *BitBtn1 = nullptr; // データ取得
    QPushButton *BitBtn2 = nullptr; // 時間選択
    QPushButton *BitBtn3 = nullptr; // 日時選択
    QPushButton *BitBtn4 = nullptr; // 設定
    QPushButton *BitBtn5 = nullptr; // 閉じる
    Panel *Panel1 = nullptr; // time window
    Panel *Panel2 = nullptr; // day-of-year code
    Panel *Panel3 = nullptr; // era date label
    LogView *RichEdit1 = nullptr; // log box
    QPushButton *OpenLogButton = nullptr; // ログを開く: the run log on disk
    QTextEdit *RichEdit2 = nullptr; // help text
    QStatusBar *StatusBar1 = nullptr;
    QProgressBar *JvProgressBar1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    // 基本
    QLineEdit *StationNumberEdit = nullptr; // stations by number
    QPushButton *AddStationButton = nullptr; // 追加
    QLabel *StationNumberNote = nullptr; // what the last entry did
    GridView *StringGrid1 = nullptr;
    GridView *StringGridEx1 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QTabWidget *BasicSidePages = nullptr; // 詳細 | 近くの基準点
    NearestPanel *Nearest = nullptr;
    // 地図
    MapTab *Map = nullptr;
    HoldingsView *Holdings = nullptr;
    // Web
    BrowserView *WebBrowser1 = nullptr;
    QLineEdit *Edit9 = nullptr;
    QPushButton *BitBtn11 = nullptr; // 詳細
    QPushButton *BitBtn12 = nullptr; // ログイン
    // 一覧
    GridView *StringGrid2 = nullptr;
    QPushButton *BitBtn6 = nullptr; // 基準点データ読込
    QWidget *Panel5 = nullptr;
    QLineEdit *Edit7 = nullptr;
    QPushButton *PartialButton1 = nullptr; // objectName 部分表示
    QLineEdit *Edit8 = nullptr;
    QPushButton *BitBtn9 = nullptr; // 部分表示２
    QPushButton *ShowAllButton = nullptr; // objectName 全表示

    // --- shell
    void FormCreate();
    void FormShow();
    // Returns false when a write failed: the close is then abandoned.
    bool FormClose();
    void setupColumnTables();

    // --- selection grid
    void setupSelectionGrid();
    void ShowDetail(int row);

    // --- settings
    void LoadSettings();
    void SaveSettings();

    // --- catalogue
    void LoadCatalogue();
    void SaveCatalogue();
    // False while Kijyun.dat may hold a catalogue this run has not loaded: the next save
    // keeps that file under another name before replacing it.
    void setCatalogueFileLoaded(bool loaded);

    // --- catalogue import
    // Whether 基準点データ読込 (the station-list page into the catalogue, then the
    // survey-results lookup, then the final pass) is still going on.
    bool catalogueImportRunning() const;

    // --- download
    void showDayCodes(const QDateTime &when);
    // The classic run behind データ取得; it lives as long as the window.
    DownloadRun *downloadRun() const;
    DownloadController *downloadController() const { return m_download; }

    // --- survey-service browser and lookup
    void startBrowser();
    // Frame FrameNo of the top document once the page is complete: result gets the frame,
    // nullptr past the last one, or an error text.
    void GetFrame(int FrameNo, std::function<void(const WbCtrl::Frame *frame, const QString &error)> result);
    // The frame walk over the top document once it is complete (at most pageWaitSeconds).
    void walkFrames(bool withHtml, std::function<void(const WbCtrl::FrameWalk &walk)> result);
    // Puts code into the service's search frames and starts its search; done gets the number
    // of search frames met, or an error text (a missing request identifier among them).
    void SearchByCode(const QString &code, std::function<void(int searchFrames, const QString &error)> done);
    // Starts the lookup over the catalogue rows and returns at once; done runs exactly once
    // when the lookup has ended, however it ended, with the error text (empty when none).
    void startSurveyLookup(std::function<void(const QString &error)> done);
    // Ends a running lookup early (the user's stop); done still runs.
    void stopSurveyLookup();
    bool surveyLookupRunning() const;

    // --- nearest stations and map
    // A rover's observation file, dropped anywhere on the window or chosen: its nearest
    // stations are listed in the 近くの基準点 panel, which comes to the front.
    bool openRoverFile(const QString &path);

    // The controllers, for the parts of the program that add to the window.
    SettingsController *settingsController() const { return m_settings; }
    BrowserController *browserController() const { return m_browser; }
    CatalogueController *catalogueController() const { return m_catalogueController; }

Q_SIGNALS:
    // Emitted when the window has closed for good (its files are written).
    void closed();
    // Emitted with every page-load beep.
    void pageLoadBeeped();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildLayout();
    void buildSideColumn();
    void buildStatusBar();
    void buildBasicTab();
    void buildWebTab();
    void buildCatalogueTab();
    void buildHelpTab();
    void buildNearestPanel();
    void buildMapTab();
    void buildHoldingsTab();
    void buildControllers();
    void connectNearestAndMap();
    void settingsSaved();

    const AppConfig m_config;
    RunState &m_state;
    StringGrid *m_selection = nullptr;
    StringGrid *m_detail = nullptr;
    StringGrid *m_catalogue = nullptr;
    HintDisplay *m_hints = nullptr;
    StatusPanels *m_statusPanels = nullptr;
    SelectionController *m_selectionController = nullptr;
    SettingsController *m_settings = nullptr;
    CatalogueController *m_catalogueController = nullptr;
    DownloadController *m_download = nullptr;
    PickerController *m_pickers = nullptr;
    BrowserController *m_browser = nullptr;
    // A start note asked for these, and 設定 has not yet settled them.
    bool m_askedForSaveFolder = false;
    bool m_askedForAccount = false;
    bool m_shown = false;
    bool m_closed = false;
};

#include "widgets/ErrorBox.h"

template <typename F> bool TMain::runCommand(F &&command) { return ErrorBox::guard(this, std::forward<F>(command)); }
