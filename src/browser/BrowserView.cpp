#include "BrowserView.h"

#include <QDeadlineTimer>
#include <QTimer>

// The waits and the script calls; what loads the pages is in BrowserView_webengine.cpp, or
// in BrowserView_none.cpp for a build without the engine.

void BrowserView::noteRefused(const QUrl &url)
{
    m_refused.append(url);
    Q_EMIT requestRefused(url);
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
    run(script, World::Isolated, std::move(result));
}

void BrowserView::runInPage(const QString &script, ScriptResult result) { run(script, World::Page, std::move(result)); }
