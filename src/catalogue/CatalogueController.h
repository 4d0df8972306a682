#pragma once

#include "CatalogueStore.h"
#include "core/AppConfig.h"

#include <QObject>

#include <functional>

class CatalogueImport;
class GridView;
class LogView;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class StatusPanels;
class StringGrid;
struct RunState;

// The 一覧 tab: the catalogue file at start-up and close (through CatalogueStore), the
// filters and the copy into the selection grid, and 基準点データ読込, the import from the
// station-list page followed by the survey-results lookup.
class CatalogueController : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *owner = nullptr;
        GridView *catalogueView = nullptr; // StringGrid2
        QPushButton *importButton = nullptr; // 基準点データ読込 / 中止
        QLineEdit *filter1 = nullptr; // Edit7
        QPushButton *filter1Button = nullptr; // 部分表示１
        QLineEdit *filter2 = nullptr; // Edit8
        QPushButton *filter2Button = nullptr; // 部分表示２
        QPushButton *showAllButton = nullptr; // 全表示
        QProgressBar *progress = nullptr;
        StatusPanels *status = nullptr;
        LogView *log = nullptr; // the import's start, count and end; none in some tests
    };

    // The import's second phase, run by the browser: start calls done exactly once.
    struct Lookup
    {
        std::function<void(std::function<void(const QString &error)> done)> start;
        std::function<void()> stop;
    };

    CatalogueController(const AppConfig &config, RunState &state, StringGrid &catalogue, StringGrid &selection,
        const Widgets &widgets, const Lookup &lookup, QObject *parent = nullptr);
    ~CatalogueController() override;

    const AppConfig &config() const { return m_config; }
    RunState &state() const { return m_state; }
    StringGrid &catalogue() const { return m_catalogue; }
    StringGrid &selection() const { return m_selection; }
    const Widgets &widgets() const { return m_w; }
    const Lookup &lookup() const { return m_lookup; }

    void LoadCatalogue();
    void SaveCatalogue();
    void 部分表示Click(QPushButton *sender);
    void 全表示Click();
    void StringGrid2DblClick();

    // 基準点データ読込; while the import runs, a press stops it.
    void BitBtn6Click();
    bool catalogueImportRunning() const;

    CatalogueStore &store() { return m_store; }

    // The window has closed: a running import ends without touching it again.
    void windowClosed();

private:
    AppConfig m_config;
    RunState &m_state;
    StringGrid &m_catalogue;
    StringGrid &m_selection;
    Widgets m_w;
    Lookup m_lookup;
    CatalogueStore m_store;
    CatalogueImport *m_import = nullptr;
};
