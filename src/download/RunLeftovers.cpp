#include "download/RunLeftovers.h"

#include "core/RunFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RunLeftovers {

Swept sweep(const QString &saveFolder)
{
    Swept swept;
    const QDir folder(saveFolder);
    const QFileInfoList entries = folder.entryInfoList(
        { RunFiles::Prefix + u'*' }, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // The lock, and the file QLockFile makes while taking over a dead holder's lock.
        if (name.startsWith(RunFiles::lockFileName()) || !name.startsWith(RunFiles::Prefix))
            continue;
        bool removed = false;
        if (entry.isDir() && !entry.isSymLink())
            removed = QDir(entry.filePath()).removeRecursively();
        else
            removed = QFile::remove(entry.filePath());
        if (removed)
            swept.removed << name;
        else
            swept.failed << name;
    }
    return swept;
}

} // namespace RunLeftovers
