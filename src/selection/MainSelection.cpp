// The main window's selection-grid commands.
#include "shell/TMain.h"

void TMain::connectSelection() {}
void TMain::setupSelectionGrid() {}
void TMain::ShowDetail(int) {}
void TMain::ToggleMark() {}
void TMain::e1Click() {}
