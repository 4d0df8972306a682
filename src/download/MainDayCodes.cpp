// The main window's date panels.
#include "download/DayCodes.h"
#include "shell/Panel.h"
#include "shell/TMain.h"

void TMain::showDayCodes(const QDateTime &when)
{
    const DayCodes codes = dayCodesFor(when);
    Panel3->setText(codes.eraLabel);
    Panel2->setText(codes.dayOfYear);
}
