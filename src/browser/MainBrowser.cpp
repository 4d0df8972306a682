// The main window's Web tab: the embedded browser and its commands.
#include "shell/TMain.h"

void TMain::connectBrowser() {}
void TMain::startBrowser() {}
