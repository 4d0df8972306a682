/*
 * Watches the events of the whole application to follow the pointer and hold back tool tips. When
 * the pointer enters or leaves a widget, the hint is searched from the widget now under it up
 * through its parents, and hintChanged goes out only if the text differs. Hints and the leave to
 * show tool tips are dynamic properties of the widgets.
 */
#include "HintDisplay.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

namespace {
const char HintProperty[] = "hint";
const char ToolTipsProperty[] = "kijunToolTips";
}

HintDisplay::HintDisplay(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

void HintDisplay::setHint(QWidget *widget, const QString &hint) { widget->setProperty(HintProperty, hint); }

void HintDisplay::allowToolTips(QWidget *widget) { widget->setProperty(ToolTipsProperty, true); }

QString HintDisplay::longHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    // Only the first bar splits: "a|b|c" gives "b|c".
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString HintDisplay::hintFor(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QString hint = w->property(HintProperty).toString();
        if (!hint.isEmpty())
            return longHint(hint);
    }
    return {};
}

void HintDisplay::update(const QWidget *underPointer)
{
    const QString hint = hintFor(underPointer);
    if (hint == m_current)
        return;
    m_current = hint;
    Q_EMIT hintChanged(hint);
}

bool HintDisplay::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
        // On Leave, watched is the widget just left, so the one under the pointer is looked up.
        // Outside the application's windows there is none, and the hint becomes empty.
        if (watched->isWidgetType())
            update(QApplication::widgetAt(QCursor::pos()));
        break;
    case QEvent::ToolTip:
        // Hints go to the status bar only; whole texts of what a control shows cut off pop up.
        return !watched->property(ToolTipsProperty).toBool();
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
