// The main window's settings commands: the settings file and the settings dialog.
#include "settings/TSetup1.h"
#include "shell/TMain.h"

#include <QPushButton>

void TMain::connectSettings()
{
    connect(BitBtn4, &QPushButton::clicked, this, [this] { runCommand([this] { BitBtn4Click(); }); });
}

void TMain::LoadSettings() {}
void TMain::SaveSettings() {}

void TMain::BitBtn4Click()
{
    if (!m_setup)
        return;
    m_setup->show();
    m_setup->raise();
    m_setup->activateWindow();
}
