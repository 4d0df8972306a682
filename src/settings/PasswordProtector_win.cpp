// Windows: the Data Protection API for the current user, as the settings file has always
// stored the password there, so files written by earlier releases keep opening.
#include "PasswordProtector.h"

#include "core/Error.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>

namespace {

// Frees a buffer the API allocated, wiping it first when it held the password.
void release(DATA_BLOB &blob, bool secret)
{
    if (!blob.pbData)
        return;
    if (secret)
        SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    blob.pbData = nullptr;
    blob.cbData = 0;
}

DATA_BLOB blobOf(const QByteArray &bytes)
{
    DATA_BLOB blob;
    blob.cbData = DWORD(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.constData()));
    return blob;
}

} // namespace

QString PasswordProtector::defaultKeyFile() { return {}; }

QByteArray PasswordProtector::seal(const QByteArray &plain) const
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out {};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error(QStringLiteral("パスワードを保護できません（エラー %1）。").arg(GetLastError()));
    QByteArray sealed(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    release(out, false);
    return sealed;
}

std::optional<QByteArray> PasswordProtector::open(const QByteArray &sealed) const
{
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB out {};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray plain(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    release(out, true);
    return plain;
}
