#include "core/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace ReplaceFile {

bool fromTemporary(std::unique_ptr<QTemporaryFile> file, const QString &target, QString *error)
{
    const QString temporary = file->fileName();
    file->setAutoRemove(false);
    // Only the destructor of QTemporaryFile closes its handle.
    file.reset();
    // std::filesystem::rename replaces an existing target (QFile::rename refuses one), on
    // Windows as well (MoveFileEx with MOVEFILE_REPLACE_EXISTING).
    std::error_code failure;
    std::filesystem::rename(QFileInfo(temporary).filesystemFilePath(), QFileInfo(target).filesystemFilePath(), failure);
    if (!failure)
        return true;
    QFile::remove(temporary);
    if (error)
        *error = QString::fromLocal8Bit(failure.message());
    return false;
}

} // namespace ReplaceFile
