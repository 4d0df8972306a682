// The main window's commands that open the two pickers.
#include "pickers/TGet_Date.h"
#include "pickers/TTime_Color.h"
#include "shell/TMain.h"

void TMain::connectPickers() {}
void TMain::BitBtn2Click() {}
void TMain::BitBtn3Click() {}
