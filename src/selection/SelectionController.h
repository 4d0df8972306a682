#pragma once

#include <QObject>

class GridView;
class QLineEdit;
class QMenu;
class QWidget;
class StringGrid;

// The selection grid of the 基本 tab: marks for the download, the one-row delete from its
// pop-up menu, and the detail pane that shows the current row's station from the catalogue.
class SelectionController : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *owner = nullptr; // where errors are shown
        GridView *grid = nullptr; // StringGrid1
        GridView *detailView = nullptr; // StringGridEx1
        QLineEdit *shownName = nullptr; // Edit3, the station the detail pane shows
        QMenu *menu = nullptr; // PopupMenu1
    };

    SelectionController(const Widgets &widgets, StringGrid &selection, StringGrid &detail, StringGrid &catalogue,
        QObject *parent = nullptr);

    void setupSelectionGrid();
    void ShowDetail(int row);
    void ToggleMark();
    void e1Click();

private:
    Widgets m_w;
    StringGrid &m_selection;
    StringGrid &m_detail;
    StringGrid &m_catalogue;
};
