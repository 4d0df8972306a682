#include "BrowserView.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

// The embedded browser on Qt WebEngine (KIJUN_WEBENGINE=ON).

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

} // namespace

struct BrowserView::Face
{
    QWebEngineView *view = nullptr;
    BrowserPage *page = nullptr;
};

bool BrowserView::hasEngine() { return true; }

BrowserView::BrowserView(QWidget *parent)
    : QWidget(parent)
    , m_face(std::make_unique<Face>())
{
    m_face->view = new QWebEngineView(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_face->view);
    setFocusProxy(m_face->view);
}

BrowserView::~BrowserView() { cancelWaits(); }

bool BrowserView::hasPage() const { return m_face->page != nullptr; }

QUrl BrowserView::url() const { return m_face->page ? m_face->page->url() : QUrl(); }

void BrowserView::navigate(const QUrl &url)
{
    // Busy from the request on, not only once the engine reports the start.
    m_loading = true;
    if (!m_face->page) {
        auto *page = new BrowserPage(this);
        if (m_loopbackOnly)
            page->setUrlRequestInterceptor(new LoopbackOnly(this, page));
        connect(page, &QWebEnginePage::loadStarted, this, [this] { m_loading = true; });
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            m_loading = false;
            m_loadSucceeded = ok;
            finishWaits(true);
        });
        m_face->view->setPage(page);
        m_face->page = page;
    }
    m_face->page->load(url);
}

void BrowserView::run(const QString &script, World world, ScriptResult result)
{
    const QPointer<BrowserView> guard(this);
    if (!m_face->page) {
        // No document yet: answer as a page without frames would, but never synchronously.
        QTimer::singleShot(0, this, [result = std::move(result)] { result(QVariant()); });
        return;
    }
    const quint32 id = world == World::Isolated ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld;
    m_face->page->runJavaScript(script, id, [guard, result = std::move(result)](const QVariant &value) {
        if (guard)
            result(value);
    });
}
