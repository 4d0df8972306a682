#pragma once

#include <QCoreApplication>
#include <QString>

namespace Cli {

// The folder whose settings the commands use: the program's own folder, as for the window
// (kijun-cli is installed beside it), or KIJUN_PROGRAM_FOLDER for scripts and tests.
inline QString programFolder()
{
    const QString chosen = qEnvironmentVariable("KIJUN_PROGRAM_FOLDER");
    return chosen.isEmpty() ? QCoreApplication::applicationDirPath() : chosen;
}

} // namespace Cli
