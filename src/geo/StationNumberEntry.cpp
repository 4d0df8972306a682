/*
 * Turns typed or pasted station numbers into rows of the selection grid through
 * StationNumbers::add, and shows the outcome. Enter, the button and a paste on the grid all end in
 * addNumbers, which stores the full summary in m_note before showNote cuts it to the label's
 * width. The constructor dereferences all four widget pointers, so they must exist before it runs.
 */
#include "StationNumberEntry.h"

#include "geo/StationNumbers.h"
#include "widgets/GridView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

StationNumberEntry::StationNumberEntry(
    const Widgets &widgets, StringGrid &selection, StringGrid *catalogue, QObject *parent)
    : QObject(parent)
    , m_w(widgets)
    , m_selection(selection)
    , m_catalogue(catalogue)
{
    const auto fromField = [this] { addNumbers(m_w.edit->text()); };
    connect(m_w.edit, &QLineEdit::returnPressed, this, fromField);
    connect(m_w.button, &QPushButton::clicked, this, fromField);
    m_w.grid->installEventFilter(this);
    m_w.note->installEventFilter(this);
}

// The note is one line above the grid: what does not fit ends in "…", and its hint holds
// the whole text.
void StationNumberEntry::showNote()
{
    // Cutting starts from m_note, not from the label's own text, so a label that grows wider gets
    // back what an earlier cut removed.
    const int room = m_w.note->contentsRect().width();
    m_w.note->setText(m_w.note->fontMetrics().elidedText(m_note, Qt::ElideRight, qMax(room, 0)));
}

void StationNumberEntry::addNumbers(const QString &text)
{
    const StationNumbers::Added added = StationNumbers::add(text, m_catalogue, m_selection);
    const bool troubled = !added.unknown.isEmpty() || !added.malformed.isEmpty();
    m_note = StationNumbers::summary(added);
    showNote();
    m_w.note->setToolTip(StationNumbers::summary(added, true));
    m_w.note->setStyleSheet(
        troubled ? QStringLiteral("color: rgb(200, 0, 0);") : QStringLiteral("color: rgb(0, 128, 0);"));
    // Refused numbers replace the field's text, unknown ones first; when none was refused the
    // joined text is empty and the field is cleared.
    m_w.edit->setText((added.unknown + added.malformed).join(QStringLiteral(", ")));
    if (added.lastRow >= 0)
        m_w.grid->setCurrentCell(1, added.lastRow);
}

bool StationNumberEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_w.note && event->type() == QEvent::Resize)
        showNote();
    if (watched == m_w.grid && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
        addNumbers(QGuiApplication::clipboard()->text());
        // Returning true ends the key press here, so the grid does not handle the paste as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
