#pragma once

#include <QHash>
#include <QTableView>

#include <functional>

class QTimer;
class StringGrid;

// A table view over a StringGrid that shows the grid's fixed row and column as its header
// sections (so they stay put while the rest scrolls) and follows the grid's column widths
// and hidden rows. Positions are given in grid coordinates. A cell whose text is cut off
// shows the whole of it on hover.
class GridView : public QTableView
{
    Q_OBJECT

public:
    GridView(StringGrid *grid, QWidget *parent = nullptr);

    StringGrid *grid() const { return m_grid; }

    // The current cell in grid coordinates; the first scrolling cell when none is set.
    int currentGridRow() const;
    int currentGridColumn() const;
    void setCurrentCell(int column, int row);

    void setDefaultRowHeight(int height);

    // Half-em width of the view's font, the unit of the catalogue's column widths.
    int halfEm() const;

    // A note drawn over the cells while isEmpty() says the grid holds nothing (how to fill it).
    void setEmptyText(const QString &text, std::function<bool()> isEmpty);
    QString emptyText() const { return m_emptyText; }
    // Whether the note is shown now.
    bool showsEmptyText() const { return !m_emptyText.isEmpty() && m_isEmpty && m_isEmpty(); }

    // Text columns (grid coordinates) that share the room the view gains beyond its size at
    // the window's default size (Anchors): each widens as far as its longest text needs, in
    // proportion to what it lacks; stretchLast gives the last of them what is left over.
    // At the default size every column keeps the grid's width.
    void setGrowingColumns(const QList<int> &columns, bool stretchLast = false);
    // The width the view shows a column at (grid coordinates).
    int shownColumnWidth(int column) const;

Q_SIGNALS:
    // A double-click anywhere on the grid, fixed cells included.
    void gridDoubleClicked();
    // Enter pressed while the grid has the focus (the key is passed on as usual).
    void enterPressed();
    // The current cell moved to a cell of this grid row.
    void rowSelected(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void applyLayout();
    void applyColumnWidth(int column);
    void shareRoom();
    int textWidth(int column) const;

    StringGrid *m_grid;
    QWidget *m_corner = nullptr; // shows the fixed corner cell (column 0 of row 0)
    QString m_emptyText;
    std::function<bool()> m_isEmpty;
    QList<int> m_growing;
    bool m_stretchLast = false;
    QHash<int, int> m_extra; // column → pixels beyond the grid's width
    mutable QHash<int, int> m_textWidths; // column → its widest text, until the cells change
    QTimer *m_shareLater = nullptr; // one share after a burst of changes (an import fills thousands of cells)
};
