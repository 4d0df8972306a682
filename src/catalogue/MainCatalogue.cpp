// The main window's catalogue commands: the catalogue file, the view and the import.
#include "shell/TMain.h"

void TMain::connectCatalogue() {}
void TMain::LoadCatalogue() {}
void TMain::SaveCatalogue() {}
