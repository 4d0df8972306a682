// The user's folder where the platform has no per-user application folder of its own kind:
// the data location of the XDG base directories (~/.local/share/kijun), the same for the
// window and kijun-cli whatever their application names.
#include "AppConfig.h"

#include <QStandardPaths>

QString AppConfig::userFolder()
{
    // Empty without a home: locate() then reports the folder, never one made at the root.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/kijun");
}
