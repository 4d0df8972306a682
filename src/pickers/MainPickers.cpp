// The main window's commands that open the two pickers.
#include "pickers/TGet_Date.h"
#include "pickers/TTime_Color.h"
#include "shell/Panel.h"
#include "shell/TMain.h"

#include <QPushButton>

void TMain::connectPickers()
{
    connect(BitBtn2, &QPushButton::clicked, this, [this] { runCommand([this] { BitBtn2Click(); }); });
    connect(Panel1, &Panel::clicked, this, [this] { runCommand([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { runCommand([this] { BitBtn3Click(); }); });
    connect(Panel2, &Panel::clicked, this, [this] { runCommand([this] { BitBtn3Click(); }); });
    connect(Panel3, &Panel::clicked, this, [this] { runCommand([this] { BitBtn3Click(); }); });
}

// 時間選択: the picker is non-modal; once open it only comes to the front, so the pointer
// stays where the user left it.
void TMain::BitBtn2Click()
{
    TTime_Color *picker = timeColorWindow();
    if (!picker)
        return;
    if (picker->isVisible()) {
        if (picker->isMinimized())
            picker->showNormal();
        picker->raise();
        picker->activateWindow();
        return;
    }
    picker->show();
    picker->raise();
    picker->activateWindow();
}

// 日時選択: the date picker is modal; it updates the date panels itself on confirmation.
void TMain::BitBtn3Click()
{
    if (TGet_Date *picker = dateWindow())
        picker->exec();
}
