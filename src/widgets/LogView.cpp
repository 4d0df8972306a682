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
