#pragma once

#include "core/AppConfig.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class BrowserView;
class GridView;
class LogView;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;
class StatusPanels;
class StringGrid;
class SurveyLookup;
struct Credentials;
struct RunState;
namespace WbCtrl {
struct Frame;
struct FrameWalk;
}

// The Web tab and the survey-results lookup: the embedded browser on the service's pages,
// 詳細 (search the chosen station) and ログイン, and the lookup that completes the catalogue
// rows during an import. A build without the embedded browser shows the service's address
// for the user's own browser on the tab instead, and leaves the lookup out, saying so.
class BrowserController : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *window = nullptr; // the main window: errors, first paint
        QTabWidget *pages = nullptr; // PageControl1
        QWidget *webTab = nullptr; // TabSheet2
        BrowserView *browser = nullptr; // WebBrowser1
        QLineEdit *nameBox = nullptr; // Edit9
        QPushButton *detailButton = nullptr; // 詳細
        QPushButton *loginButton = nullptr; // ログイン
        GridView *catalogueView = nullptr; // StringGrid2
        LogView *log = nullptr;
        QProgressBar *progress = nullptr;
        StatusPanels *status = nullptr;
    };

    BrowserController(const AppConfig &config, RunState &state, StringGrid &catalogue, const Widgets &widgets,
        std::function<Credentials()> credentials, QObject *parent = nullptr);
    ~BrowserController() override;

    const AppConfig &config() const { return m_config; }
    RunState &state() const { return m_state; }
    StringGrid &catalogue() const { return m_catalogue; }
    const Widgets &widgets() const { return m_w; }

    void startBrowser();
    // The survey-results service's start page: "/datums/" on the configured host.
    QUrl surveyStartPage() const;
    void TabSheet2Show();
    void BitBtn11Click();
    void BitBtn12Click();
    void WebBrowser1DocumentComplete(const QUrl &url);
    void GetFrame(int FrameNo, std::function<void(const WbCtrl::Frame *frame, const QString &error)> result);
    void walkFrames(bool withHtml, std::function<void(const WbCtrl::FrameWalk &walk)> result);
    void SearchByCode(const QString &code, std::function<void(int searchFrames, const QString &error)> done);

    // Without the embedded browser nothing is looked up: done runs at once, with no error,
    // and the user is told so and offered the service in their own browser.
    void startSurveyLookup(std::function<void(const QString &error)> done);
    void stopSurveyLookup();
    bool surveyLookupRunning() const;
    void ReadDatumView(int row, const WbCtrl::FrameWalk &walk);

    // What needs the embedded browser and was not done, told in the information box with
    // the reason, and the offer to open the service's start page in the user's own browser.
    void offerOwnBrowser(const QString &what);

    // Nothing waits for the browser once the window has closed.
    void windowClosed();

Q_SIGNALS:
    // Emitted with every page-load beep.
    void pageLoadBeeped();

private:
    AppConfig m_config;
    RunState &m_state;
    StringGrid &m_catalogue;
    Widgets m_w;
    std::function<Credentials()> m_credentials;
    SurveyLookup *m_lookup = nullptr;
    bool m_windowClosed = false;
};
