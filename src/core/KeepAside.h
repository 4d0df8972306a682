#pragma once

#include <QDateTime>
#include <QString>

// A file of the user's that the program cannot read as it should (a damaged settings file,
// catalogue or data-source file) is kept beside itself under another name, so that no later
// save can overwrite it and the user can still send or mend it.
namespace KeepAside {

// Renames the file at path to "<name>.<tag>-YYYYMMDD-HHMMSS" beside it (with "-2", "-3", …
// when that name is taken, so an earlier copy is never overwritten), falling back to a copy
// when the rename is refused. Returns the new path, or an empty text when neither worked.
QString move(const QString &path, const QString &tag, const QDateTime &when);

} // namespace KeepAside
