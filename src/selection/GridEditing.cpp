/*
 * Adds cell editing to a grid view whose model offers no editable items, and stops right clicks
 * from moving the current cell. editorEvent recognises the double click or key that starts an
 * edit, and open shows a persistent editor, which setEditorData fills. Text goes straight to the
 * StringGrid in setModelData, and the closeEditor signal leads to finish, which removes the
 * editor. m_typed carries the starting key into the new editor, and m_editing remembers which cell
 * is open.
 */
#include "GridEditing.h"

#include "widgets/GridView.h"
#include "core/StringGrid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

RightClickKeepsCell::RightClickKeepsCell(GridView *view)
    : QObject(view)
{
    // Mouse events of an item view arrive at its viewport, so a filter on the view itself would
    // miss them.
    view->viewport()->installEventFilter(this);
}

bool RightClickKeepsCell::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The context menu event is sent on its own, so the menu still opens.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

GridCellEditing::GridCellEditing(GridView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
    // The grid's model has no editable items, so the view never opens editors by itself:
    // the editor is a persistent one that is opened here and closed when editing ends.
    // Connected before the view's own slot, which would otherwise move the focus away from
    // the still-watched editor and so commit an edit the user cancelled with Escape.
    connect(this, &QAbstractItemDelegate::closeEditor, this, &GridCellEditing::finish);
    view->setItemDelegate(this);
}

QWidget *GridCellEditing::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setAttribute(Qt::WA_InputMethodEnabled, false);
    return editor;
}

void GridCellEditing::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line)
        return;
    const StringGrid *grid = m_view->grid();
    // Model indexes leave out the fixed rows and columns while the grid counts them: with one
    // fixed column, model column 0 is grid column 1. setModelData adds the same offsets.
    line->setText(m_typed.isEmpty() ? grid->cell(index.column() + grid->fixedColumns(), index.row() + grid->fixedRows())
                                    : m_typed);
}

void GridCellEditing::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        StringGrid *grid = m_view->grid();
        grid->setCell(index.column() + grid->fixedColumns(), index.row() + grid->fixedRows(), line->text());
    }
}

bool GridCellEditing::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event && index.isValid()) {
        if (event->type() == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            open(index, QString());
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Shift is not in the list, so capital letters still start an edit.
            const bool modified = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (key->key() == Qt::Key_F2 && !modified) {
                open(index, QString());
                return true;
            }
            const QString text = key->text();
            // Control characters, space and Delete (0x7F) do not start an edit and go to the base
            // class.
            if (!modified && !text.isEmpty() && text.at(0).unicode() > 0x20 && text.at(0) != QChar(0x7F)) {
                open(index, text);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void GridCellEditing::open(const QModelIndex &index, const QString &typed)
{
    if (m_view->isPersistentEditorOpen(index))
        return;
    // openPersistentEditor calls setEditorData before it returns, so the typed text must be set
    // first. It is cleared afterwards so that a later refill shows the cell's own text.
    m_typed = typed;
    m_view->openPersistentEditor(index);
    m_typed.clear();
    m_editing = index;
    if (QWidget *editor = m_view->indexWidget(index)) {
        editor->setFocus();
        // Puts the caret behind the typed character with nothing selected; otherwise the next key
        // could replace it.
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && !typed.isEmpty())
            line->end(false);
    }
}

void GridCellEditing::finish(QWidget *editor)
{
    // Ignores signals for an editor that is not the open one, including a repeated signal after
    // the edit has ended.
    if (!editor || !m_editing.isValid() || m_view->indexWidget(m_editing) != editor)
        return;
    // Must come before the focus moves, because the delegate's filter commits the text when the
    // editor loses focus.
    editor->removeEventFilter(this);
    // Focus returns to the view if the editor still holds it; if the user has gone to another
    // widget, it stays there.
    if (editor->hasFocus())
        m_view->setFocus();
    m_view->closePersistentEditor(m_editing);
    m_editing = QPersistentModelIndex();
}
