/*
 * Connects the station catalogue's grid, filters and file to the window, and runs the import that
 * replaces the catalogue from a web page. CatalogueController takes the button presses, while
 * CatalogueImport carries an import through a page fetch, the replacement of the grid's rows and a
 * lookup. Both share the status word in RunState: while it says an import is under way, saving is
 * skipped, so the file keeps its last whole catalogue. The fetch and the lookup report back
 * through callbacks, so the phase and a generation counter decide whether a report still counts.
 */
#include "CatalogueController.h"

#include "CatalogueFile.h"
#include "CatalogueView.h"
#include "StationListFetch.h"
#include "StationListImport.h"
#include "core/Cp932.h"
#include "widgets/ErrorBox.h"
#include "widgets/GridView.h"
#include "widgets/LogView.h"
#include "core/RunState.h"
#include "widgets/StatusPanels.h"
#include "core/StringGrid.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QString ImportCaption = QStringLiteral("基準点データ読込");
const QString StopCaption = QStringLiteral("中止");
constexpr int ImportStatusPanelWidth = 300;

// Rows below the header with something in column.
int stationCount(const StringGrid &catalogue, int column)
{
    int count = 0;
    // A negative column gives 0, because the test on column stands in the loop condition. Cells
    // holding only blanks are not counted.
    for (int r = catalogue.fixedRows(); column >= 0 && r < catalogue.rowCount(); ++r) {
        if (!catalogue.cell(column, r).trimmed().isEmpty())
            ++count;
    }
    return count;
}

} // namespace

// Runs one import at a time as a small state machine: Idle to Fetching in start, to Lookup in
// pageFetched and back to Idle in lookupEnded, or from Fetching straight to Idle when the page is
// of no use. It is a child of the controller and is deleted with it, so the lookup's callback
// holds a QPointer instead of a bare pointer.
class CatalogueImport : public QObject
{
public:
    explicit CatalogueImport(CatalogueController *controller)
        : QObject(controller)
        , m_controller(controller)
        , m_fetch(new StationListImport::StationListFetch(this))
    {
        // Success and failure arrive through the same signal; pageFetched tells them apart by
        // result.ok().
        connect(m_fetch, &StationListImport::StationListFetch::finished, this,
            [this](const StationListImport::FetchResult &result) { pageFetched(result); });
    }

    bool running() const { return m_phase != Phase::Idle; }

    // Throws Error, before anything has changed, when no fetch can be made.
    void start();
    // The user's 中止: a fetch ends as if it had failed, quietly; a lookup ends early and
    // the final pass still runs.
    void stop();
    // The window has closed and released the column-name list: whatever runs ends without
    // touching the window again.
    void windowClosed();

private:
    // During Fetching the grid is still untouched, so a failure only has to restore the old
    // status. By Lookup the new rows are in the grid, so an ending runs the final pass instead,
    // unless the window has closed.
    enum class Phase { Idle, Fetching, Lookup };

    void pageFetched(const StationListImport::FetchResult &result);
    void lookupEnded(quint64 generation, const QString &error);
    void finalPass();
    void endUnchanged(const QString &error);
    void showRunning(bool running);
    void log(const QString &line, LogColour colour = LogColour::Black);

    CatalogueController *m_controller;
    StationListImport::StationListFetch *m_fetch;
    Phase m_phase = Phase::Idle;
    // Set once and never cleared, so start refuses to run again after the window has closed.
    bool m_closed = false;
    bool m_stopped = false; // the user's 中止
    quint64 m_generation = 0; // tells the current lookup's end from a stale one
    // The status word from before start, put back only when the import ends with the catalogue
    // unchanged.
    QString m_previousStatus;
    int m_baseColumn = 0;
    int m_nameColumn = -1;
    QVector<int> m_rememberedWidths;
};

void CatalogueImport::start()
{
    // A second start during a run would overwrite m_previousStatus with the importing status, and
    // a later failure would then restore the wrong word.
    if (running() || m_closed)
        return;
    const AppConfig &config = m_controller->config();
    if (config.stationListServerIsPlaceholder()) {
        throw Error(QStringLiteral("基準点一覧のページのサーバーが設定されていません。"
                                   "プログラムのフォルダーにある endpoints.ini の [endpoints] に "
                                   "station_list_server=http://… を書いて下さい。"));
    }
    QUrl address = config.stationListServer;
    // Replaces any path in the setting, so a setting with the path /a and one without a path lead
    // to the same page.
    address.setPath(StationListImport::pagePath());
    const QString scheme = address.scheme().toLower();
    // An empty host is tested separately because a QUrl can be valid without one.
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        throw Error(QStringLiteral("endpoints.ini の station_list_server が正しいアドレスではありません"
                                   "（%1）。")
                        .arg(config.stationListServer.toString()));
    }

    RunState &state = m_controller->state();
    const int prefectureColumn = state.columnIndex(QStringLiteral("都道府県名"));
    // Anything below 1 is refused because the base column, one to the left, must not be negative:
    // column 1 gives base 0. This is the last of the checks; from here on shared state changes.
    if (prefectureColumn < 1)
        throw Error(QStringLiteral("一覧の列名表がないため基準点データを読み込めません。"));

    // 1 to 3: the status word protects the catalogue file from a half-finished import.
    m_previousStatus = state.statusWord;
    state.statusWord = RunState::StatusImporting;
    m_controller->widgets().status->setWidth(0, ImportStatusPanelWidth);
    m_baseColumn = prefectureColumn - 1;
    m_nameColumn = state.columnIndex(QStringLiteral("名称"));
    const StringGrid &catalogue = m_controller->catalogue();
    m_rememberedWidths.resize(catalogue.columnCount());
    for (int c = 0; c < catalogue.columnCount(); ++c)
        m_rememberedWidths[c] = catalogue.columnWidth(c);

    // Set before FetchPage, so that a report arriving during that call would find Fetching and not
    // be dropped by pageFetched.
    m_phase = Phase::Fetching;
    m_stopped = false;
    showRunning(true);
    log(QStringLiteral("基準点データ読込: 基準点一覧のページ (%1) を読み込んでいます。").arg(address.toString()));
    m_fetch->FetchPage(address, config.transferStallSeconds);
}

void CatalogueImport::stop()
{
    // Set before the calls below, since a report may come back at once and the closing log line
    // reads this flag. The phase is left alone here; the report is what ends the import.
    if (running())
        m_stopped = true;
    switch (m_phase) {
    case Phase::Fetching:
        m_fetch->stop();
        break;
    case Phase::Lookup:
        m_controller->lookup().stop();
        break;
    case Phase::Idle:
        break;
    }
}

void CatalogueImport::windowClosed()
{
    // The flag goes first: if stop brings a report at once, the handlers must already see the
    // window as closed and keep off its widgets.
    m_closed = true;
    stop();
}

void CatalogueImport::pageFetched(const StationListImport::FetchResult &result)
{
    if (m_phase != Phase::Fetching)
        return;
    // The status word is left at StatusImporting, so a SaveCatalogue that finds it there skips the
    // write.
    if (m_closed) {
        m_phase = Phase::Idle;
        return;
    }
    if (!result.ok()) {
        endUnchanged(result.error);
        return;
    }

    StationListImport::PageTable table;
    {
        // One form of the page at a time: the bytes go once they are text, the text once
        // the table is cut out of it.
        QString text = Cp932::decode(m_fetch->takePage());
        table = StationListImport::readPage(QStringView(text), m_controller->widgets().catalogueView->halfEm());
    }
    // The row figure in the message is one less than MaxRows because the header takes a grid row:
    // 20000 gives 19999.
    if (table.tooLarge) {
        endUnchanged(QStringLiteral("基準点一覧のページが大きすぎます（%1 行を超えるか、%2 文字を超える欄があります）。"
                                    "一覧は読み込む前のままです。")
                         .arg(CatalogueFile::MaxRows - 1)
                         .arg(StationListImport::MaxCellLength));
        return;
    }
    // Tested before the grid is touched, so a wrong page, or a table with a header and no rows,
    // cannot replace the catalogue.
    if (!table.hasHeader || table.rows.isEmpty()) {
        endUnchanged(QStringLiteral("基準点一覧のページに「都道府県名」の見出しの付いた表が見つかりませんでした。"
                                    "ページの形式が変わったか、別のページが返されました。"
                                    "一覧は読み込む前のままです。"));
        return;
    }

    GridView *view = m_controller->widgets().catalogueView;
    // The cursor is noted before the rows are replaced and put back only if its row still exists:
    // a cursor on row 900 is not restored when the new grid has 800 rows.
    const int currentColumn = view->currentGridColumn();
    const int currentRow = view->currentGridRow();
    StringGrid &catalogue = m_controller->catalogue();
    StationListImport::applyToCatalogue(table, catalogue, m_baseColumn, m_rememberedWidths);
    if (currentRow < catalogue.rowCount())
        view->setCurrentCell(currentColumn, currentRow);

    log(QStringLiteral("基準点一覧から %1 局を読み込みました。続けて各局の基準点成果を照会します。")
            .arg(stationCount(catalogue, m_nameColumn)));
    // Phase and generation are set before the lookup starts, because it may call back from inside
    // start, and lookupEnded would otherwise ignore that call.
    m_phase = Phase::Lookup;
    // The callback carries its own copy of this number. A late report from lookup 1 that arrives
    // during lookup 2 compares 1 with 2 and is dropped.
    const quint64 generation = ++m_generation;
    const QPointer<CatalogueImport> self(this);
    try {
        m_controller->lookup().start([self, generation](const QString &error) {
            if (self)
                self->lookupEnded(generation, error);
        });
    } catch (const Error &e) {
        // If start throws before reporting an end, the lookup is ended here, or the import would
        // stay in Lookup for good. If the end was already reported, the phase has moved on and
        // only the message is left to show.
        if (m_phase == Phase::Lookup && m_generation == generation)
            lookupEnded(generation, e.text());
        else
            ErrorBox::show(m_controller->widgets().owner, e.text());
    }
}

void CatalogueImport::lookupEnded(quint64 generation, const QString &error)
{
    // Also drops a repeated report: the first one sets the phase to Idle, so the final pass runs
    // once per lookup.
    if (generation != m_generation || m_phase != Phase::Lookup)
        return;
    m_phase = Phase::Idle;
    if (m_closed)
        return;
    // Runs after a failed or stopped lookup too, since the grid already holds the new rows. The
    // message comes after it, once the window shows the import as over.
    finalPass();
    if (!error.isEmpty())
        ErrorBox::show(m_controller->widgets().owner, error);
}

void CatalogueImport::finalPass()
{
    StringGrid &catalogue = m_controller->catalogue();
    StationListImport::numberRows(catalogue);
    // The copy into the selection grid takes the name from the header's 名称 column; a page
    // that calls it otherwise still has its station names in the column the import filled.
    int nameColumn = catalogue.findInRow(0, QStringLiteral("名称"));
    if (nameColumn < 1)
        nameColumn = m_nameColumn;
    // A name column of 1 or less skips both selection steps. The number column is looked for as
    // 局番号 first, then as 局番, and without one the marks are still made but no numbers are updated.
    if (nameColumn > 1) {
        StationListImport::markSelectedStations(catalogue, nameColumn, m_controller->selection());
        int numberColumn = catalogue.findInRow(0, QStringLiteral("局番号"));
        if (numberColumn < 1)
            numberColumn = catalogue.findInRow(0, QStringLiteral("局番"));
        if (numberColumn > 1)
            StationListImport::updateSelectionNumbers(catalogue, nameColumn, numberColumn, m_controller->selection());
    }
    m_controller->widgets().progress->hide();
    m_controller->widgets().status->widenHintPanel();
    // Lifts the block in SaveCatalogue, so the new rows can reach the file even when the lookup
    // was stopped early.
    m_controller->state().statusWord = RunState::StatusImportDone;
    showRunning(false);
    const int codeColumn = m_controller->state().columnIndex(QStringLiteral("基準点コード"));
    const int stations = stationCount(catalogue, nameColumn);
    const int surveyed = codeColumn > 0 ? stationCount(catalogue, codeColumn) : 0;
    log(QStringLiteral("基準点データ読込を%1: 一覧 %2 局、うち基準点成果のある局 %3。")
            .arg(m_stopped ? QStringLiteral("中止しました") : QStringLiteral("終えました"))
            .arg(stations)
            .arg(surveyed),
        m_stopped ? LogColour::Red : LogColour::Green);
}

void CatalogueImport::log(const QString &line, LogColour colour)
{
    if (LogView *view = m_controller->widgets().log)
        view->appendLine(line, LogView::colourOf(colour));
}

void CatalogueImport::endUnchanged(const QString &error)
{
    log(m_stopped ? QStringLiteral("基準点データ読込を中止しました。一覧は読み込む前のままです。")
                  : QStringLiteral("基準点データ読込ができませんでした。一覧は読み込む前のままです。"),
        LogColour::Red);
    // Phase, status word and button are all restored before the message is shown, so a press
    // handled from then on starts a new import instead of stopping a finished one.
    m_phase = Phase::Idle;
    m_controller->state().statusWord = m_previousStatus;
    m_controller->widgets().status->widenHintPanel();
    showRunning(false);
    if (!error.isEmpty())
        ErrorBox::show(m_controller->widgets().owner, error);
}

void CatalogueImport::showRunning(bool running)
{
    m_controller->widgets().importButton->setText(running ? StopCaption : ImportCaption);
}

CatalogueController::CatalogueController(const AppConfig &config, RunState &state, StringGrid &catalogue,
    StringGrid &selection, const Widgets &widgets, const Lookup &lookup, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_state(state)
    , m_catalogue(catalogue)
    , m_selection(selection)
    , m_w(widgets)
    , m_lookup(lookup)
    , m_store(config.programFile(CatalogueStore::FileName))
{
    // Wraps a handler for connect. The handler is copied into the returned lambda because the slot
    // outlives this constructor, where a reference would dangle by the first click.
    const auto guarded = [this](auto handler) { return [this, handler] { ErrorBox::guard(m_w.owner, handler); }; };
    connect(m_w.filter1Button, &QPushButton::clicked, this, guarded([this] { 部分表示Click(m_w.filter1Button); }));
    connect(m_w.filter2Button, &QPushButton::clicked, this, guarded([this] { 部分表示Click(m_w.filter2Button); }));
    connect(m_w.showAllButton, &QPushButton::clicked, this, guarded([this] { 全表示Click(); }));
    connect(m_w.catalogueView, &GridView::gridDoubleClicked, this, guarded([this] { StringGrid2DblClick(); }));

    m_import = new CatalogueImport(this);
    // Connected without the wrapper, as BitBtn6Click guards its own call to start.
    connect(m_w.importButton, &QPushButton::clicked, this, &CatalogueController::BitBtn6Click);
}

CatalogueController::~CatalogueController() = default;

void CatalogueController::LoadCatalogue()
{
    const CatalogueFile::LoadOutcome outcome = m_store.load(m_catalogue, QDateTime::currentDateTime());
    // The catalogue starts as it was or as start-up made it; the rest of start-up goes on,
    // so the message is shown without ending it.
    if (outcome.status == CatalogueFile::LoadStatus::Damaged || outcome.status == CatalogueFile::LoadStatus::Unreadable)
        ErrorBox::show(m_w.owner, outcome.message);
}

void CatalogueController::SaveCatalogue()
{
    // A running import has half a catalogue in the grid; the file keeps the last whole one.
    if (m_state.statusWord == RunState::StatusImporting)
        return;
    m_store.save(m_catalogue, QDateTime::currentDateTime());
}

void CatalogueController::部分表示Click(QPushButton *sender)
{
    // The caption picks the box: 部分表示１, with its full-width digit, reads filter1; anything else, a
    // null sender included, reads filter2. A change to that caption has to be made in this string
    // too.
    const QString boxText
        = sender && sender->text() == QStringLiteral("部分表示１") ? m_w.filter1->text() : m_w.filter2->text();
    CatalogueView::applyFilter(
        m_catalogue, m_state.columnIndex(QStringLiteral("都道府県名")), CatalogueView::filterWords(boxText));
}

void CatalogueController::全表示Click() { CatalogueView::showAll(m_catalogue); }

void CatalogueController::StringGrid2DblClick()
{
    CatalogueView::copyToSelection(m_catalogue, m_w.catalogueView->currentGridRow(), m_selection);
}

void CatalogueController::BitBtn6Click()
{
    // running() stays true after a stop until the report comes in, so a second press in between
    // asks to stop again and does not start a new import.
    if (m_import->running()) {
        m_import->stop();
        return;
    }
    ErrorBox::guard(m_w.owner, [this] { m_import->start(); });
}

// m_import is null until the constructor body creates it, hence the test.
bool CatalogueController::catalogueImportRunning() const { return m_import && m_import->running(); }

void CatalogueController::windowClosed() { m_import->windowClosed(); }
