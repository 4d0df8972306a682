#pragma once

#include "core/AppConfig.h"

namespace Cli {

// Where the commands find the settings: found once per run as for the window (the
// program's own folder for a copy of its own, the user's folder for an installed program),
// or KIJUN_PROGRAM_FOLDER for scripts and tests.
inline const AppConfig::Location &programLocation()
{
    static const AppConfig::Location location = AppConfig::locateForThisProgram();
    return location;
}

inline QString programFolder() { return programLocation().folder; }

} // namespace Cli
