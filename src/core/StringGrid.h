#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

// A grid of text cells addressed as (column, row), as the windows' grids are, with its
// column widths and row visibility. The first fixedRows rows and fixedColumns columns are
// the grid's fixed header: a view shows them as its header sections, so the item model
// exposes only the scrolling part (model row = grid row - fixedRows, and likewise for
// columns). All logic works in grid coordinates through cell() and setCell().
class StringGrid : public QAbstractTableModel
{
    Q_OBJECT

public:
    StringGrid(int columns, int rows, int fixedColumns, int fixedRows, QObject *parent = nullptr);

    int columnCount() const { return m_columns; }
    int rowCount() const { return int(m_cells.size()); }
    int fixedColumns() const { return m_fixedColumns; }
    int fixedRows() const { return m_fixedRows; }

    // Changes the size; new cells are empty, cells outside the new size are dropped.
    void setColumnCount(int columns);
    void setRowCount(int rows);

    // An address outside the grid reads as empty and is not written.
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString &text);

    // Whole rows and columns as comma text: every cell is emptied first, item k goes into
    // cell k, an empty item is stored as a single blank, extra items are dropped.
    QString rowText(int row) const;
    void setRowText(int row, const QString &commaText);
    QString columnText(int column) const;
    void setColumnText(int column, const QString &commaText);
    QStringList rowCells(int row) const;

    // First column in the row / row in the column whose whole text equals text with letter
    // case ignored, or -1.
    int findInRow(int row, const QString &text) const;
    int findInColumn(int column, const QString &text) const;

    // Widths are kept within 0 .. MaxColumnWidth: a wider column can be neither drawn nor
    // scrolled through on Windows, and the catalogue file refuses it.
    static constexpr int MaxColumnWidth = 32767;
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    int defaultColumnWidth() const { return m_defaultColumnWidth; }
    void setDefaultColumnWidth(int width);

    bool isRowHidden(int row) const;
    void setRowHidden(int row, bool hidden);

    // Replaces size, widths and every cell at once (one reset instead of many signals).
    void assign(int columns, const QVector<int> &widths, QVector<QStringList> rows);
    void clearCells();

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent) const override;
    int columnCount(const QModelIndex &parent) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    void columnWidthChanged(int column, int width);
    void rowVisibilityChanged(int row, bool hidden);
    void layoutReset();

private:
    void emitCellChanged(int column, int row);
    void emitRowChanged(int row);

    int m_columns;
    int m_fixedColumns;
    int m_fixedRows;
    int m_defaultColumnWidth = 64;
    QVector<QStringList> m_cells; // m_cells[row][column]; every row holds m_columns cells
    QVector<int> m_widths;
    QVector<bool> m_hidden;
};
