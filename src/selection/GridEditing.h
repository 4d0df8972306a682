#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class GridView;

// Keeps a grid's current cell where it is when the right mouse button is pressed, so that
// the context menu acts on the row the user had chosen, not on the row under the pointer.
class RightClickKeepsCell : public QObject
{
    Q_OBJECT

public:
    // Installs itself on the view's viewport; the view owns it.
    explicit RightClickKeepsCell(GridView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// In-place editing of the scrolling columns of a grid whose model offers no editing of its
// own: a double-click, F2 or a typed character opens a line editor on the cell, and the
// text is written back into the grid's cell when the editor commits. The input method is
// off in the editor, as the detail pane asks for plain text.
class GridCellEditing : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Becomes the view's item delegate; the view owns it.
    explicit GridCellEditing(GridView *view);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    void open(const QModelIndex &index, const QString &typed);
    void finish(QWidget *editor);

    GridView *m_view;
    QPersistentModelIndex m_editing;
    QString m_typed; // the character that opened the editor, replacing the cell's text
};
