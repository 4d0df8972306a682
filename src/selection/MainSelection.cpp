// The main window's selection-grid commands.
#include "selection/GridEditing.h"
#include "selection/SelectionRules.h"
#include "shell/GridView.h"
#include "shell/StringGrid.h"
#include "shell/TMain.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>

void TMain::connectSelection()
{
    // The grid is changed only by commands, never typed into; a right-click leaves the
    // current row alone so that "一行削除" deletes the row the user had chosen.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setDefaultRowHeight(20);
    new RightClickKeepsCell(StringGrid1);
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(pos));
    });

    QAction *e1 = PopupMenu1->addAction(QStringLiteral("一行削除"));
    e1->setObjectName(QStringLiteral("e1"));
    connect(e1, &QAction::triggered, this, [this] { runCommand([this] { e1Click(); }); });

    connect(StringGrid1, &GridView::gridDoubleClicked, this, [this] { runCommand([this] { ToggleMark(); }); });
    connect(StringGrid1, &GridView::enterPressed, this, [this] { runCommand([this] { ToggleMark(); }); });
    connect(StringGrid1, &GridView::rowSelected, this, [this](int row) { runCommand([this, row] { ShowDetail(row); }); });

    // Detail pane: two 160-pixel columns, the labels on money green, the values editable.
    m_detail->setColumnWidth(0, 160);
    m_detail->setColumnWidth(1, 160);
    StringGridEx1->setDefaultRowHeight(20);
    StringGridEx1->verticalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(192, 220, 192); }"));
    new GridCellEditing(StringGridEx1);
}

void TMain::setupSelectionGrid()
{
    SelectionRules::setupGrid(*m_selection);
}

void TMain::ShowDetail(int row)
{
    if (const auto shown = SelectionRules::showDetail(*m_selection, row, Edit3->text(), *m_catalogue, *m_detail))
        Edit3->setText(*shown);
}

void TMain::ToggleMark()
{
    SelectionRules::toggleMark(*m_selection, StringGrid1->currentGridColumn(), StringGrid1->currentGridRow());
}

void TMain::e1Click()
{
    SelectionRules::deleteRow(*m_selection, StringGrid1->currentGridRow(), *m_catalogue);
}
