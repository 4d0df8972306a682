// The user's folder on Windows: %APPDATA%\Kijun, the roaming application data, so that the
// settings follow the user to another computer of the same domain as every Windows program's
// do.
#include "AppConfig.h"

#include <QDir>

#include <qt_windows.h>
#include <shlobj.h>

QString AppConfig::userFolder()
{
    // %APPDATA% first, as Windows sets it for the logon from the same known folder: a script
    // (or a test) that points it elsewhere moves the folder, as XDG_DATA_HOME does on Linux.
    // The known folder itself where the variable is missing or not an absolute path.
    QString roaming = qEnvironmentVariable("APPDATA");
    if (roaming.isEmpty() || !QDir::isAbsolutePath(roaming)) {
        roaming.clear();
        PWSTR path = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path)))
            roaming = QString::fromWCharArray(path);
        CoTaskMemFree(path);
    }
    return roaming.isEmpty() ? QString() : QDir::fromNativeSeparators(roaming) + QStringLiteral("/Kijun");
}
