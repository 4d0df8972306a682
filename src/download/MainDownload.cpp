// The main window's download commands.
#include "shell/TMain.h"

void TMain::connectDownload() {}
void TMain::BitBtn1Click() {}
