#pragma once

#include <QString>
#include <QStringView>

// Text that came from outside the program (a server's file and listing names, a server's or
// proxy's error string, a field of a downloaded file) as the log box, the run log file and
// kijun-cli's output show it. A control character there must never act: a line feed would
// open a log line of its own with a genuine date, time and process number, an escape
// sequence would drive the terminal. Such characters are shown as visible escapes instead
// (ESC as \x1b, LF as \n, NUL as \x00, U+2028 as \u2028); every other character, Japanese
// included, stays as it is.
namespace ShownText {

// Outside text to be placed into one of the program's messages: every control character
// is escaped, line breaks and tabs too, and a backslash is doubled, so that the escapes
// cannot be told apart from text that merely looks like them.
QString outside(QStringView text);

// A message as a sink writes it: the program's own line ends (LF, CR LF) and tabs stay, every other
// control character is escaped as outside() escapes it. Backslashes stay as they are (a
// Windows path). The last guard of the log box, the run log file and the console, for
// outside text no message escaped on its way in.
QString line(QStringView text);

// Whether the character is escaped by outside().
bool isControl(char32_t c);

} // namespace ShownText
