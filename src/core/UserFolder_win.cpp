// The user's folder on Windows: %APPDATA%\Kijun, the roaming application data, so that the
// settings follow the user to another computer of the same domain as every Windows program's
// do.
#include "AppConfig.h"

#include <QDir>

#include <qt_windows.h>
#include <shlobj.h>

QString AppConfig::userFolder()
{
    QString roaming;
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path)))
        roaming = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    if (roaming.isEmpty())
        roaming = qEnvironmentVariable("APPDATA");
    return roaming.isEmpty() ? QString() : QDir::fromNativeSeparators(roaming) + QStringLiteral("/Kijun");
}
