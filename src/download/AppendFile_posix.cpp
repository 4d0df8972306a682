// O_APPEND, which QFile's Append gives on POSIX systems: the kernel puts each write at the
// end of the file as it is at that moment.
#include "download/AppendFile.h"

bool openForAppend(QFile &file, const QString &path, QString *error)
{
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    *error = file.errorString();
    return false;
}
