#pragma once

#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>

class QTimer;

// WebBrowser1: the embedded browser on the Web tab. It tells when the top document has
// finished loading (the ready state), reports every completed document, the top page's and
// each frame's, and runs scripts in the top page for the frame routines of WbCtrl. Its page
// (and with it the browser engine) is created on the first navigation, so that building the
// window costs nothing.
//
// A build without the web engine (KIJUN_WEBENGINE=OFF) has the same view without a page:
// it shows the address it was last sent to, with a button that opens it in the user's own
// browser (NoBrowserPanel); it never loads, has no frames, and its scripts answer as a page
// without frames would. BrowserView_webengine.cpp and BrowserView_none.cpp are the two.
class BrowserView : public QWidget
{
    Q_OBJECT

public:
    using ScriptResult = std::function<void(const QVariant &result)>;

    // Whether this build has the embedded browser.
    static bool hasEngine();

    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    void navigate(const QUrl &url);
    // The top document's address; without the engine, the address last navigated to.
    QUrl url() const;

    // Refuses every request (page, frame, script, image, …) to a host beyond loopback;
    // set before the first navigation. Tests run the window this way, so that nothing
    // they do can reach a real server.
    void setLoopbackOnly(bool on) { m_loopbackOnly = on; }
    // Addresses refused so far under setLoopbackOnly.
    const QList<QUrl> &refusedRequests() const { return m_refused; }
    // The interceptor's report of a refused request.
    void noteRefused(const QUrl &url);

    // Whether a page exists at all (nothing has been navigated to before the first navigate;
    // never without the engine).
    bool hasPage() const;
    // The top document is still loading.
    bool isBusy() const { return m_loading; }
    // Whether the last load of the top document succeeded (false for an error page).
    bool lastLoadSucceeded() const { return m_loadSucceeded; }

    // Calls ready(true) once the top document is complete (queued, at once when it already
    // is), or ready(false) when it is not complete within timeoutMs. Waits are dropped
    // without a call by cancelWaits(), when the window closes.
    void whenReady(int timeoutMs, std::function<void(bool complete)> ready);
    void cancelWaits();

    // Runs script in the top page, in a world of its own that the page's scripts cannot see
    // or change; reading and filling the frames runs there. The result arrives later; it
    // is an invalid QVariant when the page went away first. Never called after the view died.
    void runIsolated(const QString &script, ScriptResult result);
    // Runs script in the top page's own world, where the page's functions live.
    void runInPage(const QString &script, ScriptResult result);

Q_SIGNALS:
    // A request beyond loopback was refused (setLoopbackOnly).
    void requestRefused(const QUrl &url);
    // A document finished loading: the top page or any frame (as MSHTML's DocumentComplete).
    void documentComplete(const QUrl &url);

private:
    struct Wait
    {
        std::function<void(bool)> ready;
        QTimer *timer = nullptr;
    };
    // What the view holds: the engine's view and its page, or the panel that stands in for
    // them. Each build's file defines it.
    struct Face;
    enum class World { Isolated, Page };

    void run(const QString &script, World world, ScriptResult result);
    void finishWaits(bool complete);
    void dropWait(std::list<Wait>::iterator it);

    std::unique_ptr<Face> m_face;
    bool m_loading = false;
    bool m_loadSucceeded = false;
    bool m_loopbackOnly = false;
    QList<QUrl> m_refused;
    std::list<Wait> m_waits;
};
