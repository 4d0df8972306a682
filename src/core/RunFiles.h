#pragma once

#include <QDir>
#include <QString>

#include <algorithm>

// The names a run gives to what it makes for its own use in a save folder: its lock, its
// work folders and the files it is still receiving. All begin with Prefix, which no file of
// a user's or of the data sources does, so that what a killed run left can be told apart
// and removed by the next run into the folder, and nothing else.
namespace RunFiles {

inline const QString Prefix = QStringLiteral(".kijun-");

// The lock a run holds on its save folder for as long as it runs.
inline QString lockFileName() { return QStringLiteral(".kijun-run.lock"); }

// Template (QTemporaryDir) of a work folder in the save folder.
inline QString workFolderTemplate(const QDir &saveFolder)
{
    return saveFolder.filePath(QStringLiteral(".kijun-window-XXXXXX"));
}

// Template (QTemporaryFile) of the file a transfer writes until it is whole and renamed
// to target, in target's folder.
inline QString partialFileTemplate(const QString &target)
{
    const qsizetype slash = std::max(target.lastIndexOf(QLatin1Char('/')), target.lastIndexOf(QLatin1Char('\\')));
    return target.left(slash + 1) + QStringLiteral(".kijun-part-") + target.mid(slash + 1) + QStringLiteral("-XXXXXX");
}

} // namespace RunFiles
