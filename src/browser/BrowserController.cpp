#include "BrowserController.h"

#include "BrowserView.h"
#include "DatumView.h"
#include "NoBrowserPanel.h"
#include "SurveyLookup.h"
#include "WbCtrl.h"
#include "core/Credentials.h"
#include "widgets/ErrorBox.h"
#include "widgets/GridView.h"
#include "core/RunState.h"
#include "widgets/StatusPanels.h"
#include "core/StringGrid.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// Size of the page control as the window was designed; the browser keeps its distance to
// all four sides of its tab.
constexpr QSize DesignedPageControl(646, 567);

// Runs an action once, at the first paint of the watched widget.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *watched, std::function<void()> action)
        : QObject(watched)
        , m_action(std::move(action))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_action) {
            // The timer belongs to the watched widget and takes the action with it, so the action
            // still runs after this filter is deleted.
            watched->removeEventFilter(this);
            // After this paint has reached the screen, not inside it.
            QTimer::singleShot(0, watched, std::exchange(m_action, nullptr));
            // Deferred, because the object is still inside its own eventFilter.
            deleteLater();
        }
        // The event goes on to the widget, which still has to paint itself.
        return false;
    }

private:
    std::function<void()> m_action;
};

// Follows the page control's size with the browser's.
class BrowserAnchor : public QObject
{
public:
    // The browser's size now is its size in the designed page control.
    BrowserAnchor(QWidget *pageControl, QWidget *browser)
        : QObject(pageControl)
        , m_browser(browser)
        , m_designed(browser->size())
    {
        pageControl->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_browser) {
            const QSize grown = static_cast<QWidget *>(watched)->size() - DesignedPageControl;
            m_browser->resize((m_designed + grown).expandedTo(QSize(0, 0)));
        }
        return false;
    }

private:
    QPointer<QWidget> m_browser;
    QSize m_designed;
};

} // namespace

// The configuration is copied, but state and catalogue are kept as references and must outlive the
// controller. The credentials function is stored and called only at login.
BrowserController::BrowserController(const AppConfig &config, RunState &state, StringGrid &catalogue,
    const Widgets &widgets, std::function<Credentials()> credentials, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_state(state)
    , m_catalogue(catalogue)
    , m_w(widgets)
    , m_credentials(std::move(credentials))
{
    new BrowserAnchor(m_w.pages, m_w.browser);
    connect(m_w.pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_w.pages->widget(index) == m_w.webTab)
            ErrorBox::guard(m_w.window, [this] { TabSheet2Show(); });
    });
    connect(m_w.detailButton, &QPushButton::clicked, this,
        [this] { ErrorBox::guard(m_w.window, [this] { BitBtn11Click(); }); });
    connect(m_w.loginButton, &QPushButton::clicked, this,
        [this] { ErrorBox::guard(m_w.window, [this] { BitBtn12Click(); }); });
    connect(m_w.browser, &BrowserView::documentComplete, this, &BrowserController::WebBrowser1DocumentComplete);
}

// A lookup still running ends while everything its caller's final pass touches exists.
BrowserController::~BrowserController() { stopSurveyLookup(); }

void BrowserController::windowClosed()
{
    m_windowClosed = true;
    stopSurveyLookup();
    m_w.browser->cancelWaits();
}

QUrl BrowserController::surveyStartPage() const
{
    // The leading slash replaces a configured path instead of extending it: /a/b becomes /datums/.
    return m_config.surveyService.resolved(QUrl(QStringLiteral("/datums/")));
}

void BrowserController::startBrowser()
{
    if (!BrowserView::hasEngine()) {
        // Nothing to start: the Web tab shows the address at once.
        m_w.browser->navigate(surveyStartPage());
        return;
    }
    // Creating the browser engine takes a noticeable moment: it starts once the window has
    // been painted, and the page then loads in the background.
    new FirstPaint(m_w.window, [this] {
        if (!m_w.browser->hasPage())
            m_w.browser->navigate(surveyStartPage());
    });
}

void BrowserController::TabSheet2Show()
{
    if (!BrowserView::hasEngine())
        return; // no name box: nothing to search the service with
    const int column = m_catalogue.findInRow(0, QStringLiteral("名称"));
    if (column < 0)
        throw Error(QStringLiteral("一覧の見出し行に「名称」の列がありません。"));
    m_w.nameBox->setText(m_catalogue.cell(column, m_w.catalogueView->currentGridRow()));
}

void BrowserController::BitBtn11Click()
{
    const int nameColumn = m_catalogue.findInRow(0, QStringLiteral("名称"));
    if (nameColumn < 0)
        throw Error(QStringLiteral("一覧の見出し行に「名称」の列がありません。"));
    const QString name = m_w.nameBox->text();
    // The row is looked up from the box's text, so a typed name works as well as the one filled in
    // from the grid.
    const int row = m_catalogue.findInColumn(nameColumn, name);
    if (row < 0)
        throw Error(QStringLiteral("一覧に名称が「%1」の基準点がありません。").arg(name));
    const int codeColumn = m_catalogue.findInRow(0, QStringLiteral("コード"));
    if (codeColumn < 0)
        throw Error(QStringLiteral("一覧の見出し行に「コード」の列がありません。"));
    SearchByCode(m_catalogue.cell(codeColumn, row), [this](int, const QString &error) {
        if (!error.isEmpty())
            ErrorBox::show(m_w.window, error);
    });
}

void BrowserController::BitBtn12Click()
{
    // The boxes of the settings dialog are the credentials, as they stand at this moment.
    const Credentials now = m_credentials ? m_credentials() : Credentials();
    // Copied now because the walk answers later; settings edited meanwhile do not change this
    // login.
    const QString user = now.userId;
    const QString password = now.password;
    // Frame addresses are enough to find the login frames, so no HTML is requested.
    walkFrames(false, [this, user, password](const WbCtrl::FrameWalk &walk) {
        QList<int> loginFrames;
        for (const WbCtrl::Frame &f : walk.frames) {
            if (f.url.contains(WbCtrl::LoginFrame))
                loginFrames.append(f.index);
        }
        const QPointer<BrowserController> guard(this);
        // Frames are submitted one after another: next runs only when a submit reports no error,
        // and the first failure is shown and ends the sequence. The controller may be gone by the
        // time a step answers, hence the repeated guard checks.
        WbCtrl::eachFrameInTurn(
            loginFrames,
            [guard, user, password](int frame, std::function<void()> next) {
                if (!guard)
                    return;
                WbCtrl::FillAndSubmit(guard->m_w.browser, frame, user, password, QStringLiteral("pLogin()"),
                    [guard, next](const QString &error) {
                        if (!guard)
                            return;
                        if (error.isEmpty())
                            next();
                        else
                            ErrorBox::show(guard->m_w.window, error);
                    });
            },
            [guard, error = walk.error] {
                if (guard && !error.isEmpty())
                    ErrorBox::show(guard->m_w.window, error);
            });
    });
}

void BrowserController::WebBrowser1DocumentComplete(const QUrl &)
{
    // Frames announce their own completion too, so one page can beep several times.
    if (m_state.pageLoadBeep != 1)
        return;
    QApplication::beep();
    Q_EMIT pageLoadBeeped();
}

void BrowserController::GetFrame(int FrameNo, std::function<void(const WbCtrl::Frame *, const QString &)> result)
{
    // With three frames, 0 to 2 return a frame and an empty error, even if the walk reported one;
    // 3 or -1 returns nullptr with the walk's error. The pointer leads into the walk, so use it
    // only during the callback.
    walkFrames(false, [FrameNo, result = std::move(result)](const WbCtrl::FrameWalk &walk) {
        if (FrameNo >= 0 && FrameNo < walk.frames.size())
            result(&walk.frames.at(FrameNo), QString());
        else
            result(nullptr, walk.error);
    });
}

void BrowserController::walkFrames(bool withHtml, std::function<void(const WbCtrl::FrameWalk &)> result)
{
    WbCtrl::walkFrames(m_w.browser, m_config.pageWaitSeconds, withHtml, std::move(result));
}

void BrowserController::SearchByCode(const QString &code, std::function<void(int, const QString &)> done)
{
    QString error;
    const QString script = WbCtrl::searchScript(m_config.searchRequestId, &error);
    // An empty script means failure. The answer is still deferred, so done never runs before this
    // call returns.
    if (script.isEmpty()) {
        QTimer::singleShot(0, this, [done = std::move(done), error] { done(0, error); });
        return;
    }
    WbCtrl::SearchByCode(m_w.browser, m_config.pageWaitSeconds, code, script, std::move(done));
}

void BrowserController::startSurveyLookup(std::function<void(const QString &error)> done)
{
    if (!BrowserView::hasEngine()) {
        // The import ends with what the station list gave (its final pass runs), and the
        // user learns why the survey results were not looked up.
        QTimer::singleShot(0, this, [this, done = std::move(done)] {
            done(QString());
            if (!m_windowClosed)
                offerOwnBrowser(
                    QStringLiteral("基準点データの読込は終わりましたが、基準点成果等閲覧サービスでの"
                                   "各基準点の成果（緯度・経度・標高など）の照会は行っていません。"
                                   "照会には組み込みの Web ブラウザーが必要ですが、この Kijun にはありません。"));
        });
        return;
    }
    if (!m_lookup)
        m_lookup = new SurveyLookup(this);
    m_lookup->start(std::move(done));
}

void BrowserController::stopSurveyLookup()
{
    if (m_lookup)
        m_lookup->stop();
}

void BrowserController::offerOwnBrowser(const QString &what)
{
    const QUrl address = surveyStartPage();
    const QString text = what + OwnBrowser::reason()
        + QStringLiteral("\n\n基準点成果等閲覧サービスをお使いのブラウザーで開きますか？\n%1").arg(address.toString());
    if (ErrorBox::offer(m_w.window, text, QStringLiteral("ブラウザーで開く")))
        OwnBrowser::open(m_w.window, address);
}

bool BrowserController::surveyLookupRunning() const { return m_lookup && m_lookup->isRunning(); }

// Needs a walk taken with HTML, since the result frames' bodies are parsed. Several result frames
// all go into the same row, in walk order; with none, the row stays as it was.
void BrowserController::ReadDatumView(int row, const WbCtrl::FrameWalk &walk)
{
    const int halfEm = m_w.catalogueView->halfEm();
    for (const WbCtrl::Frame &f : walk.frames) {
        if (f.url.contains(WbCtrl::ResultFrame))
            DatumView::readInto(f.bodyHtml, row, m_catalogue, m_state, halfEm);
    }
}
