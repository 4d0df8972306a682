#pragma once

#include <QFile>
#include <QString>

// A file opened for appending that other processes may append to at the same time: every
// write lands whole at the end of the file, after what any other writer put there (two runs
// of one day writing the same run log). The file is created when missing. False when it
// cannot be opened; error then says why.
bool openForAppend(QFile &file, const QString &path, QString *error);
