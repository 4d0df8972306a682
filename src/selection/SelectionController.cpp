/*
 * Connects the selection grid, its pop-up menu and the detail pane to the rules in SelectionRules.
 * The constructor does all the wiring; afterwards a grid signal or the menu action runs one of the
 * short methods below inside ErrorBox::guard. Those methods add only the current cell or the shown
 * name and leave the changes to the rules. The grids are held by reference, so they have to
 * outlive this object.
 */
#include "SelectionController.h"

#include "GridEditing.h"
#include "SelectionRules.h"
#include "widgets/ErrorBox.h"
#include "widgets/GridView.h"
#include "core/StringGrid.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>

SelectionController::SelectionController(
    const Widgets &widgets, StringGrid &selection, StringGrid &detail, StringGrid &catalogue, QObject *parent)
    : QObject(parent)
    , m_w(widgets)
    , m_selection(selection)
    , m_detail(detail)
    , m_catalogue(catalogue)
{
    GridView *grid = m_w.grid;
    // The grid is changed only by commands, never typed into; a right-click leaves the
    // current row alone so that "一行削除" deletes the row the user had chosen.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setDefaultRowHeight(20);
    new RightClickKeepsCell(grid);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, as the view is a scroll area, so the viewport
    // does the mapping; mapping from the grid itself would shift the menu by the size of the
    // headers.
    connect(grid, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_w.menu->popup(m_w.grid->viewport()->mapToGlobal(pos)); });

    QAction *e1 = m_w.menu->addAction(QStringLiteral("一行削除"));
    e1->setObjectName(QStringLiteral("e1"));
    connect(e1, &QAction::triggered, this, [this] { ErrorBox::guard(m_w.owner, [this] { e1Click(); }); });

    connect(grid, &GridView::gridDoubleClicked, this, [this] { ErrorBox::guard(m_w.owner, [this] { ToggleMark(); }); });
    connect(grid, &GridView::enterPressed, this, [this] { ErrorBox::guard(m_w.owner, [this] { ToggleMark(); }); });
    connect(grid, &GridView::rowSelected, this,
        [this](int row) { ErrorBox::guard(m_w.owner, [this, row] { ShowDetail(row); }); });

    // Detail pane: two 160-pixel columns, the labels on money green, the values editable.
    m_detail.setColumnWidth(0, 160);
    m_detail.setColumnWidth(1, 160);
    m_w.detailView->setDefaultRowHeight(20);
    m_w.detailView->verticalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(192, 220, 192); }"));
    new GridCellEditing(m_w.detailView);
}

void SelectionController::setupSelectionGrid() { SelectionRules::setupGrid(m_selection); }

void SelectionController::ShowDetail(int row)
{
    // The name box doubles as the memory of what the pane shows: its text goes in for the
    // comparison and is replaced only when a name comes back, so box and pane change together.
    if (const auto shown = SelectionRules::showDetail(m_selection, row, m_w.shownName->text(), m_catalogue, m_detail))
        m_w.shownName->setText(*shown);
}

void SelectionController::ToggleMark()
{
    SelectionRules::toggleMark(m_selection, m_w.grid->currentGridColumn(), m_w.grid->currentGridRow());
}

void SelectionController::e1Click() { SelectionRules::deleteRow(m_selection, m_w.grid->currentGridRow(), m_catalogue); }
