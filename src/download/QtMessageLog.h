#pragma once

// Qt's own messages (a qWarning from inside Qt, such as "QFile::at: …") are no text for the
// user: kijun and kijun-cli send them to the day's run log file (RunLogFile), after
// "Qt:", and never to the console or the window. A fatal message still ends the program as
// Qt's own handler does.
//
// Threads: the handler may be called on any thread; each message opens the log file for
// itself, appends its line and closes it again. folderMutex guards the folder set by
// setFolder(); it is the only lock here.
namespace QtMessageLog {

// Installs the handler for the whole process (once, at the start of main()).
void install();
// The run log folder in use once the program's folder is known (empty: the user's,
// RunLogFile::defaultFolder); messages before it go to the user's.
void setFolder(const QString &folder);

} // namespace QtMessageLog
