// Windows ends a session by asking each window to close (WM_QUERYENDSESSION, WM_CLOSE),
// which Qt turns into the window's close: nothing to install.
#include "CloseOnSignal.h"

namespace CloseOnSignal {

void install() { }
void attach(QWidget *) { }

} // namespace CloseOnSignal
