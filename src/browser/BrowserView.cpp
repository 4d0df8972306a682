#include "BrowserView.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestInfo>

namespace {

const QString DocumentCompleteScriptName = QStringLiteral("kijun-document-complete");
const QString DocumentCompletePrefix = QStringLiteral("kijun-document-complete ");

// Runs in every frame's document, in our own world: the engine reports the top page's load
// only, so each document announces its own completion on the console, which the page
// object reads (and which the page's scripts cannot reach from their world).
QString documentCompleteScript()
{
    QFile file(QStringLiteral(":/kijun/browser/document-complete.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lets a request through only when its host is this machine; data:, about: and the
// engine's own schemes carry no host and stay local anyway.
class LoopbackOnly : public QWebEngineUrlRequestInterceptor
{
public:
    LoopbackOnly(BrowserView *view, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_view(view)
    {
    }

    static bool isLoopback(const QUrl &url)
    {
        const QString host = url.host().toLower();
        if (host.isEmpty())
            return url.scheme() != u"http" && url.scheme() != u"https";
        QHostAddress address;
        if (address.setAddress(host))
            return address.isLoopback();
        return host == u"localhost";
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (isLoopback(url))
            return;
        info.block(true);
        if (m_view)
            QMetaObject::invokeMethod(
                m_view, [view = m_view, url] { view->noteRefused(url); }, Qt::QueuedConnection);
    }

private:
    QPointer<BrowserView> m_view;
};

} // namespace

class BrowserPage : public QWebEnginePage
{
public:
    BrowserPage(BrowserView *view)
        : QWebEnginePage(view)
        , m_view(view)
    {
        QWebEngineScript script;
        script.setName(DocumentCompleteScriptName);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(documentCompleteScript());
        scripts().insert(script);
    }

protected:
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber, const QString &sourceId) override
    {
        if (sourceId == u"userscript:" + DocumentCompleteScriptName && message.startsWith(DocumentCompletePrefix)) {
            Q_EMIT m_view->documentComplete(QUrl(message.mid(DocumentCompletePrefix.size())));
            return;
        }
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
    }

private:
    BrowserView *m_view;
};

BrowserView::BrowserView(QWidget *parent)
    : QWebEngineView(parent)
{
}

BrowserView::~BrowserView() { cancelWaits(); }

BrowserPage *BrowserView::ensurePage()
{
    if (m_page)
        return m_page;
    m_page = new BrowserPage(this);
    if (m_loopbackOnly)
        m_page->setUrlRequestInterceptor(new LoopbackOnly(this, m_page));
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_loading = true; });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loading = false;
        m_loadSucceeded = ok;
        finishWaits(true);
    });
    setPage(m_page);
    return m_page;
}

void BrowserView::noteRefused(const QUrl &url)
{
    m_refused.append(url);
    Q_EMIT requestRefused(url);
}

void BrowserView::navigate(const QUrl &url)
{
    // Busy from the request on, not only once the engine reports the start.
    m_loading = true;
    ensurePage()->load(url);
}

void BrowserView::whenReady(int timeoutMs, std::function<void(bool)> ready)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    m_waits.push_back({ std::move(ready), timer });
    const auto it = std::prev(m_waits.end());
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    connect(timer, &QTimer::timeout, this, [this, it, timer, deadline] {
        // A load that started after the wait was asked for is waited for as well.
        if (m_loading && !deadline.hasExpired()) {
            timer->start(int(qMax<qint64>(deadline.remainingTime(), 1)));
            return;
        }
        std::function<void(bool)> ready = std::move(it->ready);
        dropWait(it);
        ready(!m_loading);
    });
    timer->start(m_loading ? int(qMax<qint64>(deadline.remainingTime(), 0)) : 0);
}

void BrowserView::finishWaits(bool complete)
{
    std::list<Wait> waits;
    waits.swap(m_waits);
    for (Wait &w : waits)
        delete w.timer;
    for (Wait &w : waits)
        w.ready(complete);
}

void BrowserView::dropWait(std::list<Wait>::iterator it)
{
    it->timer->deleteLater();
    m_waits.erase(it);
}

void BrowserView::cancelWaits()
{
    for (Wait &w : m_waits)
        delete w.timer;
    m_waits.clear();
}

void BrowserView::runIsolated(const QString &script, ScriptResult result)
{
    run(script, QWebEngineScript::ApplicationWorld, std::move(result));
}

void BrowserView::runInPage(const QString &script, ScriptResult result)
{
    run(script, QWebEngineScript::MainWorld, std::move(result));
}

void BrowserView::run(const QString &script, quint32 world, ScriptResult result)
{
    const QPointer<BrowserView> guard(this);
    if (!m_page) {
        // No document yet: answer as a page without frames would, but never synchronously.
        QTimer::singleShot(0, this, [result = std::move(result)] { result(QVariant()); });
        return;
    }
    m_page->runJavaScript(script, world, [guard, result = std::move(result)](const QVariant &value) {
        if (guard)
            result(value);
    });
}
