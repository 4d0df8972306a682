#include "LogView.h"

#include "core/ShownText.h"

#include <QTextCursor>
#include <QTextDocument>

LogView::LogView(QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    // Long lines (a day's notes, an error) are read whole, wrapped at the box's edge, at
    // any width of the box.
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QColor LogView::colourOf(LogColour colour)
{
    switch (colour) {
    case LogColour::Red:
        return QColor(255, 0, 0);
    case LogColour::Green:
        return QColor(0, 128, 0);
    case LogColour::Black:
        break;
    }
    return QColor(0, 0, 0);
}

void LogView::appendLine(const QString &text, const QColor &colour)
{
    removeActivity();
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.insertText(ShownText::line(text), format);
    // The whole new line in view: lines wrap at the box's edge, so its end is below its start.
    setTextCursor(cursor);
    ensureCursorVisible();
    showActivity();
}

void LogView::prependLine(const QString &text, const QColor &colour)
{
    QTextDocument *doc = document();
    const bool empty = doc->isEmpty();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.insertText(ShownText::line(text), format);
    if (!empty)
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

void LogView::setActivity(const QString &text)
{
    removeActivity();
    m_activity = text;
    showActivity();
}

void LogView::clear()
{
    QTextEdit::clear();
    m_activity.clear();
    m_activityShown = false;
}

void LogView::removeActivity()
{
    if (!m_activityShown)
        return;
    m_activityShown = false;
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The line break before it, unless it was the only line.
    if (doc->blockCount() > 1)
        cursor.deletePreviousChar();
}

void LogView::showActivity()
{
    if (m_activity.isEmpty() || m_activityShown)
        return;
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextCharFormat format;
    format.setForeground(QColor(128, 128, 128));
    cursor.insertText(m_activity, format);
    m_activityShown = true;
    setTextCursor(cursor);
    ensureCursorVisible();
}
