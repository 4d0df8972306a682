/*
 * Stores a text grid as a list of rows and presents its scrolling part as a Qt table model.
 * Callers read and write in grid coordinates; a change is stored first, then translated by
 * emitCellChanged() or emitRowChanged() into model or header signals, and the view reads back
 * through data() and headerData(), which add the fixed offsets again. Cells, widths and hidden
 * flags must keep matching sizes, so each resizing method adjusts those its dimension affects
 * before the model is announced as ready.
 */
#include "StringGrid.h"

#include "CommaText.h"

StringGrid::StringGrid(int columns, int rows, int fixedColumns, int fixedRows, QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(qMax(columns, 0))
    , m_fixedColumns(fixedColumns)
    , m_fixedRows(fixedRows)
{
    m_cells.resize(qMax(rows, 0));
    for (QStringList &row : m_cells)
        row.resize(m_columns);
    m_widths.fill(m_defaultColumnWidth, m_columns);
    m_hidden.fill(false, m_cells.size());
}

void StringGrid::setColumnCount(int columns)
{
    columns = qMax(columns, 0);
    if (columns == m_columns)
        return;
    // A full reset covers the resizing of every row at once; layoutReset() follows it, when widths
    // and column count already agree.
    beginResetModel();
    for (QStringList &row : m_cells)
        row.resize(columns);
    m_widths.resize(columns);
    // m_columns still holds the old count here, so only added columns get the default width; when
    // shrinking, the loop does not run.
    for (int c = m_columns; c < columns; ++c)
        m_widths[c] = m_defaultColumnWidth;
    m_columns = columns;
    endResetModel();
    Q_EMIT layoutReset();
}

void StringGrid::setRowCount(int rows)
{
    rows = qMax(rows, 0);
    const int old = rowCount();
    if (rows == old)
        return;
    // Qt must hear of model rows only, without the fixed ones. With one fixed row, growing from 1
    // to 4 grid rows inserts model rows 0 to 2; growing from 0 to 1 inserts none.
    const int oldModelRows = qMax(old - m_fixedRows, 0);
    const int newModelRows = qMax(rows - m_fixedRows, 0);
    const bool modelChanges = oldModelRows != newModelRows;
    // The begin call has to come before m_cells changes and its end call after, since rowCount()
    // is computed from m_cells.
    if (modelChanges && newModelRows > oldModelRows)
        beginInsertRows({}, oldModelRows, newModelRows - 1);
    else if (modelChanges)
        beginRemoveRows({}, newModelRows, oldModelRows - 1);
    m_cells.resize(rows);
    for (int r = old; r < rows; ++r)
        m_cells[r].resize(m_columns);
    m_hidden.resize(rows);
    if (modelChanges && newModelRows > oldModelRows)
        endInsertRows();
    else if (modelChanges)
        endRemoveRows();
    // Header texts live in the fixed rows, so gaining or losing one of these changes the header
    // even when no model row does.
    if (old < m_fixedRows || rows < m_fixedRows)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(m_columns - 1, 0));
}

QString StringGrid::cell(int column, int row) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return {};
    return m_cells.at(row).at(column);
}

void StringGrid::setCell(int column, int row, const QString &text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return;
    QString &target = m_cells[row][column];
    // Unchanged text sends no signal, which spares the views needless repaints.
    if (target == text)
        return;
    target = text;
    emitCellChanged(column, row);
}

QString StringGrid::rowText(int row) const { return CommaText::write(rowCells(row)); }

QStringList StringGrid::rowCells(int row) const
{
    // A row outside the grid still yields m_columns empty cells, so callers can index the result
    // by column.
    if (row < 0 || row >= rowCount())
        return QStringList(m_columns);
    return m_cells.at(row);
}

void StringGrid::setRowText(int row, const QString &commaText)
{
    if (row < 0 || row >= rowCount())
        return;
    // Writes straight into the stored row and then announces it once, instead of one signal per
    // cell.
    CommaText::placeInto(commaText, m_cells[row]);
    emitRowChanged(row);
}

QString StringGrid::columnText(int column) const
{
    QStringList items;
    items.reserve(rowCount());
    for (int r = 0; r < rowCount(); ++r)
        items.append(cell(column, r));
    return CommaText::write(items);
}

void StringGrid::setColumnText(int column, const QString &commaText)
{
    if (column < 0 || column >= m_columns)
        return;
    // A column is not contiguous in storage, so the items are laid out in a temporary list and
    // copied through setCell(), which signals only the cells that differ.
    QStringList cells(rowCount());
    CommaText::placeInto(commaText, cells);
    for (int r = 0; r < rowCount(); ++r)
        setCell(column, r, cells.at(r));
}

int StringGrid::findInRow(int row, const QString &text) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    // Fixed columns are searched too, and the result is a grid column, not a model column.
    const QStringList &cells = m_cells.at(row);
    for (int c = 0; c < m_columns; ++c) {
        if (CommaText::sameText(cells.at(c), text))
            return c;
    }
    return -1;
}

int StringGrid::findInColumn(int column, const QString &text) const
{
    if (column < 0 || column >= m_columns)
        return -1;
    for (int r = 0; r < rowCount(); ++r) {
        if (CommaText::sameText(m_cells.at(r).at(column), text))
            return r;
    }
    return -1;
}

int StringGrid::columnWidth(int column) const { return column >= 0 && column < m_columns ? m_widths.at(column) : 0; }

void StringGrid::setColumnWidth(int column, int width)
{
    // Clamping comes before the comparison, so asking for 40000 on a column already at 32767
    // counts as no change.
    width = qBound(0, width, MaxColumnWidth);
    if (column < 0 || column >= m_columns || m_widths.at(column) == width)
        return;
    m_widths[column] = width;
    Q_EMIT columnWidthChanged(column, width);
}

void StringGrid::setDefaultColumnWidth(int width)
{
    width = qBound(0, width, MaxColumnWidth);
    m_defaultColumnWidth = width;
    // Existing columns take the new default as well, losing widths set one by one.
    for (int c = 0; c < m_columns; ++c)
        setColumnWidth(c, width);
}

bool StringGrid::isRowHidden(int row) const { return row >= 0 && row < m_hidden.size() && m_hidden.at(row); }

void StringGrid::setRowHidden(int row, bool hidden)
{
    if (row < 0 || row >= m_hidden.size() || m_hidden.at(row) == hidden)
        return;
    m_hidden[row] = hidden;
    Q_EMIT rowVisibilityChanged(row, hidden);
}

void StringGrid::assign(int columns, const QVector<int> &widths, QVector<QStringList> rows)
{
    beginResetModel();
    m_columns = qMax(columns, 0);
    m_cells = std::move(rows);
    // Rows may arrive with any length; padding or cutting them here keeps the rule that each holds
    // m_columns cells, on which cell() relies.
    for (QStringList &row : m_cells)
        row.resize(m_columns);
    m_widths = widths;
    // Columns without a supplied width get 0, not the default width.
    m_widths.resize(m_columns);
    for (int &width : m_widths)
        width = qBound(0, width, MaxColumnWidth);
    // Hidden flags belong to the replaced rows, so the new ones all start visible.
    m_hidden.fill(false, m_cells.size());
    endResetModel();
    Q_EMIT layoutReset();
}

void StringGrid::clearCells()
{
    beginResetModel();
    // Fixed rows and columns are emptied too; size, widths and hidden flags stay.
    for (QStringList &row : m_cells) {
        for (QString &c : row)
            c.clear();
    }
    endResetModel();
}

int StringGrid::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent reports 0.
    return parent.isValid() ? 0 : qMax(rowCount() - m_fixedRows, 0);
}

int StringGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : qMax(m_columns - m_fixedColumns, 0);
}

QVariant StringGrid::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // With one fixed row and one fixed column, model index (0, 0) reads grid cell (1, 1).
    return cell(index.column() + m_fixedColumns, index.row() + m_fixedRows);
}

QVariant StringGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Only grid row 0 and grid column 0 supply header texts, even when more are fixed.
    if (orientation == Qt::Horizontal)
        return m_fixedRows > 0 ? cell(section + m_fixedColumns, 0) : QVariant();
    return m_fixedColumns > 0 ? cell(0, section + m_fixedRows) : QVariant();
}

void StringGrid::emitCellChanged(int column, int row)
{
    // A corner cell, fixed in both directions, belongs to no header section and sends nothing.
    if (row < m_fixedRows) {
        if (column >= m_fixedColumns)
            Q_EMIT headerDataChanged(Qt::Horizontal, column - m_fixedColumns, column - m_fixedColumns);
        return;
    }
    if (column < m_fixedColumns) {
        Q_EMIT headerDataChanged(Qt::Vertical, row - m_fixedRows, row - m_fixedRows);
        return;
    }
    const QModelIndex i = index(row - m_fixedRows, column - m_fixedColumns);
    Q_EMIT dataChanged(i, i, { Qt::DisplayRole });
}

void StringGrid::emitRowChanged(int row)
{
    if (row < m_fixedRows) {
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(m_columns - m_fixedColumns - 1, 0));
        return;
    }
    const int r = row - m_fixedRows;
    if (m_fixedColumns > 0)
        Q_EMIT headerDataChanged(Qt::Vertical, r, r);
    // Without scrolling columns there is no valid index to build, so only the vertical header is
    // told.
    if (m_columns > m_fixedColumns)
        Q_EMIT dataChanged(index(r, 0), index(r, m_columns - m_fixedColumns - 1), { Qt::DisplayRole });
}
