/*
 * Shows a StringGrid as a table whose fixed row and column are drawn by the headers. Grid
 * coordinates count the fixed cells while model indexes start at the first scrolling cell, so
 * methods add or subtract fixedRows and fixedColumns when crossing between them. The grid's
 * signals keep widths and hidden rows in step, and applyLayout takes them all over at once. Two
 * things are painted here in addition: the text of the corner cell, through an event filter, and a
 * note over an empty grid.
 */
#include "GridView.h"

#include "core/SharedTables.h"

#include "core/StringGrid.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStylePainter>

GridView::GridView(StringGrid *grid, QWidget *parent)
    : QTableView(parent)
    , m_grid(grid)
{
    setModel(grid);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    horizontalHeader()->setSectionsClickable(false);
    verticalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setVisible(grid->fixedRows() > 0);
    verticalHeader()->setVisible(grid->fixedColumns() > 0);
    setDefaultRowHeight(20);

    // The fixed column's width is the width of the vertical header. With one fixed column, grid
    // column 3 is section 2 of the horizontal header.
    connect(grid, &StringGrid::columnWidthChanged, this, [this](int column, int width) {
        if (column < m_grid->fixedColumns())
            verticalHeader()->setFixedWidth(width);
        else
            horizontalHeader()->resizeSection(column - m_grid->fixedColumns(), width);
    });
    connect(grid, &StringGrid::rowVisibilityChanged, this, [this](int row, bool hidden) {
        if (row >= m_grid->fixedRows())
            setRowHidden(row - m_grid->fixedRows(), hidden);
    });
    connect(grid, &StringGrid::layoutReset, this, &GridView::applyLayout);
    // Inserted rows are numbered without the fixed ones: with one fixed row, r = 0 asks the grid
    // about its row 1.
    connect(grid, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int r = first; r <= last; ++r)
            setRowHidden(r, m_grid->isRowHidden(r + m_grid->fixedRows()));
    });
    // The corner cell holds text too ("No"): QTableView draws it as an empty button.
    if (grid->fixedRows() > 0 && grid->fixedColumns() > 0) {
        m_corner = findChild<QAbstractButton *>();
        if (m_corner) {
            m_corner->installEventFilter(this);
            // The corner is a widget of its own, so it needs its own repaint when header texts
            // change or the model is reset.
            connect(grid, &QAbstractItemModel::headerDataChanged, m_corner, qOverload<>(&QWidget::update));
            connect(grid, &QAbstractItemModel::modelReset, m_corner, qOverload<>(&QWidget::update));
        }
    }
    connect(this, &QAbstractItemView::doubleClicked, this, &GridView::gridDoubleClicked);
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &GridView::gridDoubleClicked);
    connect(verticalHeader(), &QHeaderView::sectionDoubleClicked, this, &GridView::gridDoubleClicked);
    // The signals report later changes only; the widths and hidden rows the grid already has are
    // taken over here.
    applyLayout();
}

void GridView::applyLayout()
{
    const int fc = m_grid->fixedColumns();
    const int fr = m_grid->fixedRows();
    if (fc > 0)
        verticalHeader()->setFixedWidth(m_grid->columnWidth(0));
    for (int c = fc; c < m_grid->columnCount(); ++c)
        horizontalHeader()->resizeSection(c - fc, m_grid->columnWidth(c));
    for (int r = fr; r < m_grid->rowCount(); ++r)
        setRowHidden(r - fr, m_grid->isRowHidden(r));
}

int GridView::currentGridRow() const
{
    const QModelIndex i = currentIndex();
    // Without a current cell this gives the first scrolling row, which is also the answer when
    // that row is current.
    return (i.isValid() ? i.row() : 0) + m_grid->fixedRows();
}

int GridView::currentGridColumn() const
{
    const QModelIndex i = currentIndex();
    return (i.isValid() ? i.column() : 0) + m_grid->fixedColumns();
}

void GridView::setCurrentCell(int column, int row)
{
    // The column comes first in this call but second in index(): with one fixed row and column,
    // (3, 5) becomes index(4, 2).
    setCurrentIndex(m_grid->index(row - m_grid->fixedRows(), column - m_grid->fixedColumns()));
}

void GridView::setDefaultRowHeight(int height)
{
    // The minimum goes down with a small height but is not raised for a large one, so it doesn't
    // exceed the default size set next.
    verticalHeader()->setMinimumSectionSize(qMin(height, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(height);
}

bool GridView::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the button from painting itself over the header cell drawn here.
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QStyleOptionHeader option;
        option.initFrom(m_corner);
        option.state |= QStyle::State_Enabled; // the button is disabled, its text is not
        option.rect = m_corner->rect();
        option.position = QStyleOptionHeader::OnlyOneSection;
        option.text = m_grid->cell(0, 0);
        option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        QStylePainter painter(m_corner);
        painter.drawControl(QStyle::CE_Header, option);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Q_EMIT enterPressed();
    QTableView::keyPressEvent(event);
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // A move within a row also emits: going from column 0 to column 1 reports the same row again.
    if (current.isValid() && current != previous)
        Q_EMIT rowSelected(current.row() + m_grid->fixedRows());
    QTableView::currentChanged(current, previous);
}

int GridView::halfEm() const
{
    const QFont f = font();
    // pixelSize() is -1 for a font set in points; the height from the font metrics then stands in
    // for it.
    const int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    return SharedTables::halfEmWidth(pixels);
}

// May be called again to change the note: the unique connection keeps dataChanged from being
// connected twice. An empty text or an empty function turns the note off.
void GridView::setEmptyText(const QString &text, std::function<bool()> isEmpty)
{
    m_emptyText = text;
    m_isEmpty = std::move(isEmpty);
    // The note covers cells that do not change when the grid fills: the whole view redraws.
    connect(m_grid, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update), Qt::UniqueConnection);
    viewport()->update();
}

void GridView::paintEvent(QPaintEvent *event)
{
    // The cells are painted first, so that the note lies on top of them.
    QTableView::paintEvent(event);
    if (!showsEmptyText())
        return;
    QPainter painter(viewport());
    // A viewport of 300 x 200 leaves 280 x 166 for the text, starting at (10, 24); the box is then
    // drawn around the wrapped text, not the whole area.
    const QRect area = viewport()->rect().adjusted(10, 24, -10, -10);
    QRect text = painter.boundingRect(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
    const QRect box = text.adjusted(-8, -6, 8, 6);
    painter.setPen(QColor(160, 160, 160));
    painter.setBrush(QColor(255, 255, 240));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
}
