#pragma once

#include "settings/PasswordProtector.h"

#include <QTemporaryDir>

// A password slot as another user or computer sealed it, which opens nowhere here: sealed
// under a key of its own, or on Windows (whose seal belongs to the user, not to a key file)
// sealed for this user and altered in its last byte, which no seal opens either. Either way
// it is Base64 text of a sealed length, as every stored slot is.
inline QString foreignSlot(const QString &password)
{
#ifdef Q_OS_WIN
    QByteArray sealed = QByteArray::fromBase64(PasswordProtector().protect(password).toLatin1());
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
    return QString::fromLatin1(sealed.toBase64());
#else
    const QTemporaryDir elsewhere;
    return PasswordProtector(elsewhere.filePath(QStringLiteral("kijun/password.key"))).protect(password);
#endif
}
