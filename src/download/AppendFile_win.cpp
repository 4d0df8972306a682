// Windows appends at the end of the file at each write only for a handle that has the right
// to append and not the right to write anywhere (FILE_APPEND_DATA without FILE_WRITE_DATA).
// QFile's Append asks for GENERIC_WRITE and goes to the end once, when the file is opened:
// a second process appending meanwhile would have its lines overwritten. The handle is
// opened here and handed to QFile as a C runtime descriptor in binary mode, so QFile writes
// the bytes as they are.
#include "download/AppendFile.h"

#include <QDir>

#include <io.h>
#include <qt_windows.h>

namespace {

QString systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    return message.isEmpty() ? QStringLiteral("エラー %1").arg(code) : message;
}

} // namespace

bool openForAppend(QFile &file, const QString &path, QString *error)
{
    file.setFileName(path);
    // Readers and a later run's clean-up of old days may open, or remove, the file meanwhile.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
        FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = systemMessage(GetLastError());
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0); // binary: no _O_TEXT
    if (fd == -1) {
        CloseHandle(handle);
        *error = systemMessage(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        _close(fd);
        return false;
    }
    return true;
}
