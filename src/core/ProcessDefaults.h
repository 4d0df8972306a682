#pragma once

#include <QtGlobal>

// What every program of Kijun sets for its whole process before Qt starts.
namespace ProcessDefaults {

// Windows (MinGW): the thread-local stack of QRegularExpression's JIT is freed at a thread's
// end after the memory under it is gone, and the program crashes when a thread of its own
// that matched a pattern ends (kijun-cli check did, after a failed SSH greeting). Without
// the JIT the patterns run as before, a little slower, and no such stack is made. A value
// the user set stays.
inline void apply()
{
#ifdef Q_OS_WIN
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
}

} // namespace ProcessDefaults
