#include "BrowserView.h"

#include "NoBrowserPanel.h"

#include <QTimer>
#include <QVBoxLayout>

// The view of a build without the web engine (KIJUN_WEBENGINE=OFF): no page ever loads;
// the panel shows the address the view was sent to and opens it in the user's own browser.

struct BrowserView::Face
{
    NoBrowserPanel *panel = nullptr;
    QUrl url;
};

bool BrowserView::hasEngine() { return false; }

BrowserView::BrowserView(QWidget *parent)
    : QWidget(parent)
    , m_face(std::make_unique<Face>())
{
    m_face->panel = new NoBrowserPanel(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_face->panel);
}

BrowserView::~BrowserView() { cancelWaits(); }

bool BrowserView::hasPage() const { return false; }

QUrl BrowserView::url() const { return m_face->url; }

void BrowserView::navigate(const QUrl &url)
{
    m_face->url = url;
    m_face->panel->setAddress(url);
}

void BrowserView::run(const QString &, World, ScriptResult result)
{
    // As a view without a document: no frames, and never synchronously.
    QTimer::singleShot(0, this, [result = std::move(result)] { result(QVariant()); });
}
