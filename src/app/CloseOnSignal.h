#pragma once

class QWidget;

// The request to end the process that a desktop session's logout, a shutdown or Ctrl+C in
// a terminal sends (SIGTERM, SIGHUP, SIGINT) closes the window as its close button does, so
// that the settings and the catalogue are saved as at every close. Windows asks its windows
// to close by messages Qt already handles: nothing to do there.
namespace CloseOnSignal {

// Call first in main: a signal before it ends the process at once. One arriving between
// this and attach() waits for the event loop.
void install();
// The window the signals close; call once the event loop is about to run.
void attach(QWidget *window);

// Set on the window while a signal closes it: nobody is there to answer a question.
inline constexpr char RequestProperty[] = "kijunCloseRequested";

} // namespace CloseOnSignal
