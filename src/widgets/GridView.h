#pragma once

#include <QTableView>

class StringGrid;

// A table view over a StringGrid that shows the grid's fixed row and column as its header
// sections (so they stay put while the rest scrolls) and follows the grid's column widths
// and hidden rows. Positions are given in grid coordinates.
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

Q_SIGNALS:
    // A double-click anywhere on the grid, fixed cells included.
    void gridDoubleClicked();
    // Enter pressed while the grid has the focus (the key is passed on as usual).
    void enterPressed();
    // The current cell moved to a cell of this grid row.
    void rowSelected(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void applyLayout();

    StringGrid *m_grid;
    QWidget *m_corner = nullptr; // shows the fixed corner cell (column 0 of row 0)
};
