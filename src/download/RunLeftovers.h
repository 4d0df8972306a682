#pragma once

#include <QString>
#include <QStringList>

// What a run killed outright (SIGKILL, a crash, the power gone) left in its save folder:
// work folders and files it was still receiving, all under RunFiles' names. The next run
// into the folder removes them before it starts.
namespace RunLeftovers {

struct Swept
{
    QStringList removed; // names in the save folder
    QStringList failed; // names that could not be removed (in use, no right to)
};

// Removes from saveFolder's top level every entry under a run's own names (RunFiles::Prefix)
// but the lock. Call it only while holding the folder's RunLock: no live run then uses
// the folder, so all such entries are a dead run's. A link under such a name is removed
// as a link; nothing outside the folder is touched.
Swept sweep(const QString &saveFolder);

} // namespace RunLeftovers
