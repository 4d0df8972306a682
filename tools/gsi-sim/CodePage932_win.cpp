/*
 * Converts text both ways through the Windows API, asking first for the output size and then
 * filling a buffer of exactly that size. Explicit lengths are passed, so no terminator is written.
 */
#include "CodePage932.h"

#include <qt_windows.h>

namespace GsiSim::CodePage932 {

QByteArray encode(const QString &text)
{
    // Empty text returns early because the API treats a zero length as an error.
    if (text.isEmpty())
        return {};
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    const int size = WideCharToMultiByte(932, 0, units, int(text.size()), nullptr, 0, nullptr, nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(932, 0, units, int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

QString decode(QByteArrayView bytes, bool *valid)
{
    if (valid)
        *valid = true;
    if (bytes.isEmpty())
        return {};
    // The strict flag makes malformed bytes yield size 0; both passes must use the same flags or
    // the sizes could differ.
    DWORD flags = MB_ERR_INVALID_CHARS;
    int size = MultiByteToWideChar(932, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    if (size == 0) {
        // Not text of the code page: decoded as Windows reads it anyway, and said so.
        if (valid)
            *valid = false;
        flags = 0;
        size = MultiByteToWideChar(932, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    }
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(932, flags, bytes.data(), int(bytes.size()), reinterpret_cast<wchar_t *>(text.data()), size);
    return text;
}

} // namespace GsiSim::CodePage932
