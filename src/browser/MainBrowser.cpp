// The main window's Web tab: the embedded browser and its commands.
#include "shell/TMain.h"

#include "BrowserView.h"
#include "WbCtrl.h"
#include "settings/TSetup1.h"
#include "shell/Error.h"
#include "shell/GridView.h"
#include "shell/RunState.h"
#include "shell/StringGrid.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// Size of the page control and of the browser as the window was designed; the browser keeps
// its distance to all four sides of its tab.
constexpr QSize DesignedPageControl(646, 567);
constexpr QSize DesignedBrowser(562, 536);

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
        // Clearing m_action keeps a second paint from running the action again. The timer is bound
        // to the watched widget, so the action is dropped when that widget goes first; deleteLater
        // is used because the filter is still executing.
        if (event->type() == QEvent::Paint && m_action) {
            watched->removeEventFilter(this);
            // After this paint has reached the screen, not inside it.
            QTimer::singleShot(0, watched, std::exchange(m_action, nullptr));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

// Follows the page control's size with the browser's.
class BrowserAnchor : public QObject
{
public:
    BrowserAnchor(QWidget *pageControl, QWidget *browser)
        : QObject(pageControl)
        , m_browser(browser)
    {
        pageControl->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_browser) {
            // Example: a page control of 800 x 600 is 154 x 33 larger than designed, so the
            // browser becomes 716 x 569. Below a width of 84 the sum would be negative, and
            // expandedTo holds it at 0.
            const QSize grown = static_cast<QWidget *>(watched)->size() - DesignedPageControl;
            m_browser->resize((DesignedBrowser + grown).expandedTo(QSize(0, 0)));
        }
        return false;
    }

private:
    QPointer<QWidget> m_browser;
};

} // namespace

void TMain::connectBrowser()
{
    new BrowserAnchor(PageControl1, WebBrowser1);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == TabSheet2)
            runCommand([this] { TabSheet2Show(); });
    });
    connect(BitBtn11, &QPushButton::clicked, this, [this] { runCommand([this] { BitBtn11Click(); }); });
    connect(BitBtn12, &QPushButton::clicked, this, [this] { runCommand([this] { BitBtn12Click(); }); });
    connect(WebBrowser1, &BrowserView::documentComplete, this, &TMain::WebBrowser1DocumentComplete);
    // Nothing waits for the browser once the window has closed.
    connect(this, &TMain::closed, this, [this] {
        // Stopping the lookup still calls its done, whereas cancelWaits drops waiting callbacks
        // without a call, so both are needed.
        stopSurveyLookup();
        WebBrowser1->cancelWaits();
    });
}

QUrl TMain::surveyStartPage() const
{
    // The leading slash replaces the whole path of the configured address; scheme, host and port
    // stay.
    return m_config.surveyService.resolved(QUrl(QStringLiteral("/datums/")));
}

void TMain::startBrowser()
{
    // Creating the browser engine takes a noticeable moment: it starts once the window has
    // been painted, and the page then loads in the background.
    new FirstPaint(this, [this] {
        // The lookup may have navigated already, and its page must not be replaced.
        if (!WebBrowser1->hasPage())
            WebBrowser1->navigate(surveyStartPage());
    });
}

void TMain::TabSheet2Show()
{
    const int column = m_catalogue->findInRow(0, QStringLiteral("名称"));
    if (column < 0)
        throw Error(QStringLiteral("一覧の見出し行に「名称」の列がありません。"));
    Edit9->setText(m_catalogue->cell(column, StringGrid2->currentGridRow()));
}

// Goes from the name in Edit9 to its row, from there to the code in the same row, and searches for
// that code. A heading or name that is not found throws before anything is sent to the browser.
void TMain::BitBtn11Click()
{
    const int nameColumn = m_catalogue->findInRow(0, QStringLiteral("名称"));
    if (nameColumn < 0)
        throw Error(QStringLiteral("一覧の見出し行に「名称」の列がありません。"));
    const QString name = Edit9->text();
    const int row = m_catalogue->findInColumn(nameColumn, name);
    if (row < 0)
        throw Error(QStringLiteral("一覧に名称が「%1」の基準点がありません。").arg(name));
    const int codeColumn = m_catalogue->findInRow(0, QStringLiteral("コード"));
    if (codeColumn < 0)
        throw Error(QStringLiteral("一覧の見出し行に「コード」の列がありません。"));
    // The frame count is not used here: with no search frame and no error the command ends without
    // a message, while SurveyLookup reports a count of 0 itself.
    SearchByCode(m_catalogue->cell(codeColumn, row), [this](int, const QString &error) {
        if (!error.isEmpty())
            ErrorBox::show(this, error);
    });
}

void TMain::BitBtn12Click()
{
    // The boxes of the settings dialog are the credentials, as they stand at this moment.
    const QString user = m_setup ? m_setup->Edit2->text() : QString();
    // Both texts are copied now because the walk may wait for the page, and the boxes could change
    // in the meantime. Without a dialog both are empty.
    const QString password = m_setup ? m_setup->MaskEdit1->text() : QString();
    walkFrames(false, [this, user, password](const WbCtrl::FrameWalk &walk) {
        QList<int> loginFrames;
        for (const WbCtrl::Frame &f : walk.frames) {
            // Login frames listed before the walk hit an error are still handled; the walk's error
            // is shown after the last of them.
            if (f.url.contains(WbCtrl::LoginFrame))
                loginFrames.append(f.index);
        }
        const QPointer<TMain> guard(this);
        WbCtrl::eachFrameInTurn(
            loginFrames,
            [guard, user, password](int frame, std::function<void()> next) {
                if (!guard)
                    return;
                WbCtrl::FillAndSubmit(guard->WebBrowser1, frame, user, password, QStringLiteral("pLogin()"),
                                      [guard, next](const QString &error) {
                                          if (!guard)
                                              return;
                                          // On an error next is not called, which ends the chain:
                                          // later frames are left alone and the walk's own error
                                          // does not open a second box.
                                          if (error.isEmpty())
                                              next();
                                          else
                                              ErrorBox::show(guard, error);
                                      });
            },
            [guard, error = walk.error] {
                if (guard && !error.isEmpty())
                    ErrorBox::show(guard, error);
            });
    });
}

void TMain::WebBrowser1DocumentComplete(const QUrl &)
{
    // SurveyLookup::beginWait sets pageLoadBeep to 1; with other values a completed document
    // passes silently.
    if (m_state.pageLoadBeep != 1)
        return;
    QApplication::beep();
    Q_EMIT pageLoadBeeped();
}

void TMain::GetFrame(int FrameNo, std::function<void(const WbCtrl::Frame *, const QString &)> result)
{
    walkFrames(false, [FrameNo, result = std::move(result)](const WbCtrl::FrameWalk &walk) {
        // The pointer refers into the walk, so the receiver must not keep it after the call. If
        // the walk stopped at frame 2, FrameNo 1 still gets its frame with no error, while FrameNo
        // 2 gets null and the walk's error.
        if (FrameNo >= 0 && FrameNo < walk.frames.size())
            result(&walk.frames.at(FrameNo), QString());
        else
            result(nullptr, walk.error);
    });
}

void TMain::walkFrames(bool withHtml, std::function<void(const WbCtrl::FrameWalk &)> result)
{
    WbCtrl::walkFrames(WebBrowser1, m_config.pageWaitSeconds, withHtml, std::move(result));
}

void TMain::SearchByCode(const QString &code, std::function<void(int, const QString &)> done)
{
    QString error;
    const QString script = WbCtrl::searchScript(m_config.searchRequestId, &error);
    if (script.isEmpty()) {
        // The error is delivered through the event loop, so done does not run before this function
        // returns.
        QTimer::singleShot(0, this, [done = std::move(done), error] { done(0, error); });
        return;
    }
    WbCtrl::SearchByCode(WebBrowser1, m_config.pageWaitSeconds, code, script, std::move(done));
}
