// The main window's catalogue import: 基準点データ読込 fetches the station-list page into the
// catalogue, lets the survey-results lookup complete the stations, then numbers the rows.
#include "catalogue/CatalogueFile.h"
#include "catalogue/StationListImport.h"
#include "shell/GridView.h"
#include "shell/RunState.h"
#include "shell/StringGrid.h"
#include "shell/TMain.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QString ImportCaption = QStringLiteral("基準点データ読込");
const QString StopCaption = QStringLiteral("中止");
constexpr int ImportStatusPanelWidth = 300;

} // namespace

// One 基準点データ読込 at a time, driven by the event loop: the fetch and the lookup never
// wait inside a call, so the window stays live while they run. The import changes the
// catalogue only once the whole page is in and has its table; a fetch that fails or is
// stopped, and a page without the table, leave it and the status word as they were.
class CatalogueImport : public QObject
{
public:
    explicit CatalogueImport(TMain *main)
        : QObject(main)
        , m_main(main)
        , m_fetch(new StationListImport::StationListFetch(this))
    {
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
    enum class Phase { Idle, Fetching, Lookup };

    void pageFetched(const StationListImport::FetchResult &result);
    void lookupEnded(quint64 generation, const QString &error);
    void finalPass();
    void endUnchanged(const QString &error);
    void showRunning(bool running);

    TMain *m_main;
    StationListImport::StationListFetch *m_fetch;
    Phase m_phase = Phase::Idle;
    bool m_closed = false;
    quint64 m_generation = 0; // tells the current lookup's end from a stale one
    QString m_previousStatus;
    int m_baseColumn = 0;
    int m_nameColumn = -1;
    QVector<int> m_rememberedWidths;
};

void CatalogueImport::start()
{
    if (running() || m_closed)
        return;
    const AppConfig &config = m_main->config();
    if (config.stationListServerIsPlaceholder()) {
        throw Error(QStringLiteral("基準点一覧のページのサーバーが設定されていません。"
                                   "プログラムのフォルダーにある endpoints.ini の [endpoints] に "
                                   "station_list_server=http://… を書いて下さい。"));
    }
    QUrl address = config.stationListServer;
    address.setPath(StationListImport::pagePath());
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        throw Error(QStringLiteral("endpoints.ini の station_list_server が正しいアドレスではありません"
                                   "（%1）。").arg(config.stationListServer.toString()));
    }

    RunState &state = m_main->state();
    const int prefectureColumn = state.columnIndex(QStringLiteral("都道府県名"));
    if (prefectureColumn < 1)
        throw Error(QStringLiteral("一覧の列名表がないため基準点データを読み込めません。"));

    // 1 to 3: the status word protects the catalogue file from a half-finished import.
    m_previousStatus = state.statusWord;
    state.statusWord = RunState::StatusImporting;
    m_main->setStatusPanelWidth(0, ImportStatusPanelWidth);
    m_baseColumn = prefectureColumn - 1;
    m_nameColumn = state.columnIndex(QStringLiteral("名称"));
    const StringGrid &catalogue = *m_main->catalogueGrid();
    m_rememberedWidths.resize(catalogue.columnCount());
    for (int c = 0; c < catalogue.columnCount(); ++c)
        m_rememberedWidths[c] = catalogue.columnWidth(c);

    m_phase = Phase::Fetching;
    showRunning(true);
    m_fetch->FetchPage(address, config.transferStallSeconds);
}

void CatalogueImport::stop()
{
    switch (m_phase) {
    case Phase::Fetching:
        m_fetch->stop();
        break;
    case Phase::Lookup:
        m_main->stopSurveyLookup();
        break;
    case Phase::Idle:
        break;
    }
}

void CatalogueImport::windowClosed()
{
    m_closed = true;
    stop();
}

void CatalogueImport::pageFetched(const StationListImport::FetchResult &result)
{
    if (m_phase != Phase::Fetching)
        return;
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
        QString text = StationListImport::decodePage(m_fetch->takePage());
        table = StationListImport::readPage(QStringView(text), m_main->catalogueHalfEm());
    }
    if (table.tooLarge) {
        endUnchanged(QStringLiteral("基準点一覧のページが大きすぎます（%1 行を超えるか、%2 文字を超える欄があります）。"
                                    "一覧は読み込む前のままです。")
                         .arg(CatalogueFile::MaxRows - 1)
                         .arg(StationListImport::MaxCellLength));
        return;
    }
    if (!table.hasHeader || table.rows.isEmpty()) {
        endUnchanged(QStringLiteral("基準点一覧のページに「都道府県名」の見出しの付いた表が見つかりませんでした。"
                                    "ページの形式が変わったか、別のページが返されました。"
                                    "一覧は読み込む前のままです。"));
        return;
    }

    GridView *view = m_main->StringGrid2;
    const int currentColumn = view->currentGridColumn();
    const int currentRow = view->currentGridRow();
    StringGrid &catalogue = *m_main->catalogueGrid();
    StationListImport::applyToCatalogue(table, catalogue, m_baseColumn, m_rememberedWidths);
    if (currentRow < catalogue.rowCount())
        view->setCurrentCell(currentColumn, currentRow);

    m_phase = Phase::Lookup;
    const quint64 generation = ++m_generation;
    const QPointer<CatalogueImport> self(this);
    try {
        m_main->startSurveyLookup([self, generation](const QString &error) {
            if (self)
                self->lookupEnded(generation, error);
        });
    } catch (const Error &e) {
        if (m_phase == Phase::Lookup && m_generation == generation)
            lookupEnded(generation, e.text());
        else
            ErrorBox::show(m_main, e.text());
    }
}

void CatalogueImport::lookupEnded(quint64 generation, const QString &error)
{
    if (generation != m_generation || m_phase != Phase::Lookup)
        return;
    m_phase = Phase::Idle;
    if (m_closed)
        return;
    finalPass();
    if (!error.isEmpty())
        ErrorBox::show(m_main, error);
}

void CatalogueImport::finalPass()
{
    StringGrid &catalogue = *m_main->catalogueGrid();
    StationListImport::numberRows(catalogue);
    // The copy into the selection grid takes the name from the header's 名称 column; a page
    // that calls it otherwise still has its station names in the column the import filled.
    int nameColumn = catalogue.findInRow(0, QStringLiteral("名称"));
    if (nameColumn < 1)
        nameColumn = m_nameColumn;
    if (nameColumn > 1)
        StationListImport::markSelectedStations(catalogue, nameColumn, *m_main->selectionGrid());
    m_main->JvProgressBar1->hide();
    m_main->widenHintPanel();
    m_main->state().statusWord = RunState::StatusImportDone;
    showRunning(false);
}

void CatalogueImport::endUnchanged(const QString &error)
{
    m_phase = Phase::Idle;
    m_main->state().statusWord = m_previousStatus;
    m_main->widenHintPanel();
    showRunning(false);
    if (!error.isEmpty())
        ErrorBox::show(m_main, error);
}

void CatalogueImport::showRunning(bool running)
{
    m_main->BitBtn6->setText(running ? StopCaption : ImportCaption);
}

void TMain::connectImport()
{
    m_catalogueImport = new CatalogueImport(this);
    connect(BitBtn6, &QPushButton::clicked, this, &TMain::BitBtn6Click);
    connect(this, &TMain::closed, m_catalogueImport, [this] { m_catalogueImport->windowClosed(); });
}

void TMain::BitBtn6Click()
{
    if (m_catalogueImport->running()) {
        m_catalogueImport->stop();
        return;
    }
    runCommand([this] { m_catalogueImport->start(); });
}

bool TMain::catalogueImportRunning() const
{
    return m_catalogueImport && m_catalogueImport->running();
}
