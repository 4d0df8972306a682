#pragma once

#include <QString>
#include <QTemporaryFile>

#include <memory>

namespace ReplaceFile {

// Gives a finished temporary file the name target, replacing a file of that name in one
// step, and is then done with the object. The file's handle is let go first for good:
// QTemporaryFile::close() keeps it open (to reopen the file without a race), and Windows
// renames or removes no file that is still open. On failure the temporary file is removed
// and error (when given) says why; a file already at target stays as it was.
bool fromTemporary(std::unique_ptr<QTemporaryFile> file, const QString &target, QString *error = nullptr);

} // namespace ReplaceFile
