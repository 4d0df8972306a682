/*
 * Shows a StringGrid in a QTableView, with the grid's fixed cells drawn by the headers and the
 * corner button. Grid coordinates count the fixed rows and columns while the model's indexes leave
 * them out, so the methods add or subtract the fixed counts wherever the two meet. A column is
 * shown at the grid's width plus its entry in m_extra, which shareRoom works out from the room
 * gained and the text widths cached in m_textWidths. Changes in the grid arrive as signals: widths
 * and hidden rows are applied at once, the sharing of room after a zero timer.
 */
#include "GridView.h"

#include "Anchors.h"
#include "HintDisplay.h"
#include "core/SharedTables.h"

#include "core/StringGrid.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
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
    // Lets a column be as narrow as the grid says; resizeSection would otherwise hold it at the
    // style's minimum.
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setVisible(grid->fixedRows() > 0);
    verticalHeader()->setVisible(grid->fixedColumns() > 0);
    setDefaultRowHeight(20);

    // The new width shows at once with the old extra. What the column lacks has changed too, so
    // the room is shared again, but the cached text widths still hold. The timer exists only once
    // setGrowingColumns has run.
    connect(grid, &StringGrid::columnWidthChanged, this, [this](int column, int) {
        applyColumnWidth(column);
        if (m_shareLater)
            m_shareLater->start();
    });
    connect(grid, &StringGrid::rowVisibilityChanged, this, [this](int row, bool hidden) {
        if (row >= m_grid->fixedRows())
            setRowHidden(row - m_grid->fixedRows(), hidden);
    });
    connect(grid, &StringGrid::layoutReset, this, &GridView::applyLayout);
    // The view does not know which of the new rows the grid holds as hidden, so each is asked for.
    // first and last are model rows, hence the added fixed rows.
    connect(grid, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int r = first; r <= last; ++r)
            setRowHidden(r, m_grid->isRowHidden(r + m_grid->fixedRows()));
    });
    // The corner cell holds text too ("No"): QTableView draws it as an empty button.
    if (grid->fixedRows() > 0 && grid->fixedColumns() > 0) {
        // QTableView has no accessor for its corner button, so it is found by type. eventFilter
        // then paints it, and the two connections redraw it when its text may have changed.
        m_corner = findChild<QAbstractButton *>();
        if (m_corner) {
            m_corner->installEventFilter(this);
            connect(grid, &QAbstractItemModel::headerDataChanged, m_corner, qOverload<>(&QWidget::update));
            connect(grid, &QAbstractItemModel::modelReset, m_corner, qOverload<>(&QWidget::update));
        }
    }
    HintDisplay::allowToolTips(viewport()); // a cell cut off shows its whole text
    connect(this, &QAbstractItemView::doubleClicked, this, &GridView::gridDoubleClicked);
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &GridView::gridDoubleClicked);
    connect(verticalHeader(), &QHeaderView::sectionDoubleClicked, this, &GridView::gridDoubleClicked);
    applyLayout();
}

void GridView::applyLayout()
{
    const int fr = m_grid->fixedRows();
    for (int c = 0; c < m_grid->columnCount(); ++c)
        applyColumnWidth(c);
    for (int r = fr; r < m_grid->rowCount(); ++r)
        setRowHidden(r - fr, m_grid->isRowHidden(r));
    shareRoom();
}

int GridView::shownColumnWidth(int column) const { return m_grid->columnWidth(column) + m_extra.value(column); }

// With one fixed column, grid column 0 sets the width of the vertical header and grid column 3 is
// section 2 of the horizontal one. A column past the end is ignored.
void GridView::applyColumnWidth(int column)
{
    const int fc = m_grid->fixedColumns();
    if (column < fc)
        verticalHeader()->setFixedWidth(shownColumnWidth(column));
    else if (column < m_grid->columnCount())
        horizontalHeader()->resizeSection(column - fc, shownColumnWidth(column));
}

void GridView::setGrowingColumns(const QList<int> &columns, bool stretchLast)
{
    m_growing = columns;
    m_stretchLast = stretchLast;
    // The timer and its connections are made on the first call only; later calls just replace the
    // columns, so no signal is connected twice.
    if (!m_shareLater) {
        // New text may need more room: shared again once the changes have settled.
        m_shareLater = new QTimer(this);
        m_shareLater->setSingleShot(true);
        m_shareLater->setInterval(0);
        connect(m_shareLater, &QTimer::timeout, this, &GridView::shareRoom);
        // The widths are dropped at once, so a resize that comes before the timer measures the new
        // texts. Starting a running timer restarts it, which turns a burst of changes into one
        // share.
        const auto later = [this] {
            m_textWidths.clear();
            m_shareLater->start();
        };
        connect(m_grid, &QAbstractItemModel::dataChanged, this, later);
        connect(m_grid, &QAbstractItemModel::modelReset, this, later);
        connect(m_grid, &StringGrid::rowVisibilityChanged, this, later);
        connect(m_grid, &QAbstractItemModel::rowsInserted, this, later);
        connect(m_grid, &QAbstractItemModel::rowsRemoved, this, later);
    }
    shareRoom();
}

// The widest text of a column among its shown rows, with the cell's margins.
int GridView::textWidth(int column) const
{
    if (const auto known = m_textWidths.constFind(column); known != m_textWidths.cend())
        return *known;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int r = m_grid->fixedRows(); r < m_grid->rowCount(); ++r) {
        // Hidden rows do not count, which is why a change of row visibility also clears the cache.
        if (!m_grid->isRowHidden(r))
            widest = qMax(widest, metrics.horizontalAdvance(m_grid->cell(column, r)));
    }
    // A margin of the style's focus frame plus 1 on both sides, and 4 to spare: with a frame
    // margin of 2, a text of 100 pixels needs 110. A column without text needs 0 and so lacks
    // nothing.
    const int width
        = widest == 0 ? 0 : widest + 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    m_textWidths.insert(column, width);
    return width;
}

void GridView::shareRoom()
{
    if (m_growing.isEmpty())
        return;
    const QRect design = Anchors::designGeometry(this);
    // Without a default rectangle from Anchors, or at a width below it, there is no room to share
    // and the columns fall back to the grid's widths.
    const int room = design.isValid() ? qMax(0, width() - design.width()) : 0;
    QHash<int, int> lacking;
    int allLacking = 0;
    for (int c : std::as_const(m_growing)) {
        const int lack = qMax(0, textWidth(c) - m_grid->columnWidth(c));
        lacking.insert(c, lack);
        allLacking += lack;
    }
    QHash<int, int> extra;
    int given = 0;
    for (int c : std::as_const(m_growing)) {
        // Enough room gives each column all it lacks; otherwise the room is split in proportion.
        // With 90 pixels of room, columns lacking 100 and 50 get 60 and 30. The product is taken
        // in 64 bits so that it cannot overflow.
        const int part
            = allLacking <= room ? lacking.value(c) : int(qint64(room) * lacking.value(c) / qMax(allLacking, 1));
        extra.insert(c, part);
        given += part;
    }
    // With 200 pixels of room the same columns get 100 and 50, and the last takes the other 50 as
    // well. Pixels lost to rounding down also end up here.
    if (m_stretchLast && given < room)
        extra[m_growing.last()] += room - given;
    if (extra == m_extra)
        return;
    // Must be stored before the loop, since applyColumnWidth reads the extra through
    // shownColumnWidth.
    m_extra = extra;
    for (int c : std::as_const(m_growing))
        applyColumnWidth(c);
}

void GridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    shareRoom();
}

// A cell whose text does not fit shows the whole of it on hover.
bool GridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid() ? index.data().toString() : QString();
        const int column = index.column() + m_grid->fixedColumns();
        // The 6 pixels stand for the cell's margins: a text of 95 in a column of 100 counts as cut
        // off. An invalid index gives an empty text, so its column is never used.
        if (!text.isEmpty() && QFontMetrics(font()).horizontalAdvance(text) + 6 > shownColumnWidth(column)) {
            QToolTip::showText(help->globalPos(), text, viewport());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QTableView::viewportEvent(event);
}

int GridView::currentGridRow() const
{
    const QModelIndex i = currentIndex();
    return (i.isValid() ? i.row() : 0) + m_grid->fixedRows();
}

int GridView::currentGridColumn() const
{
    const QModelIndex i = currentIndex();
    return (i.isValid() ? i.column() : 0) + m_grid->fixedColumns();
}

void GridView::setCurrentCell(int column, int row)
{
    // With one fixed row and column, grid column 2 of row 5 is model row 4, column 1.
    setCurrentIndex(m_grid->index(row - m_grid->fixedRows(), column - m_grid->fixedColumns()));
}

void GridView::setDefaultRowHeight(int height)
{
    // Lowers the header's minimum to a smaller height but never raises it, so a later, smaller
    // height is still possible.
    verticalHeader()->setMinimumSectionSize(qMin(height, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(height);
}

bool GridView::eventFilter(QObject *watched, QEvent *event)
{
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
        // Keeps the button from painting its own empty face over the text.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    // Return is the main key and Enter the one on the number pad. The signal goes out before the
    // view handles the key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Q_EMIT enterPressed();
    QTableView::keyPressEvent(event);
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Moving sideways within a row also emits, with the same row again; losing the current cell
    // emits nothing.
    if (current.isValid() && current != previous)
        Q_EMIT rowSelected(current.row() + m_grid->fixedRows());
    QTableView::currentChanged(current, previous);
}

int GridView::halfEm() const
{
    const QFont f = font();
    // pixelSize is -1 for a font set in points, and the font's height in pixels is used instead.
    const int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    return SharedTables::halfEmWidth(pixels);
}

void GridView::setEmptyText(const QString &text, std::function<bool()> isEmpty)
{
    m_emptyText = text;
    // Called at every paint through showsEmptyText, so it should be quick, and whatever it refers
    // to must live as long as the view.
    m_isEmpty = std::move(isEmpty);
    // The note covers cells that do not change when the grid fills: the whole view redraws.
    connect(m_grid, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update), Qt::UniqueConnection);
    viewport()->update();
}

void GridView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (!showsEmptyText())
        return;
    QPainter painter(viewport());
    const QRect area = viewport()->rect().adjusted(10, 24, -10, -10);
    // Measures the wrapped text first so that the box fits it: the text starts at (10, 24) and the
    // box around it at (2, 18).
    QRect text = painter.boundingRect(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
    const QRect box = text.adjusted(-8, -6, 8, 6);
    painter.setPen(QColor(160, 160, 160));
    painter.setBrush(QColor(255, 255, 240));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
}
