#pragma once

#include <QString>

// The save folder every run writes into, as the user set it in 設定.
namespace SaveFolder {

// Checks the save folder and creates it when missing; returns its clean absolute path.
// Throws Error for an empty, relative or root folder, or one that cannot be created.
QString usable(const QString &saveFolder);

// Below this much room a disk counts as full: no file of a run is written into less.
inline constexpr qint64 FullBelow = 64LL * 1024 * 1024;

// Why a file could not be written into folder, for the log: the disk the folder lies on and
// the room left there, said to be full when it has less than FullBelow. detail is the
// system's reason (dropped when it says nothing, as "Unknown error").
QString writeFailure(const QString &folder, const QString &detail);
// The same text from the disk's name and room (a negative room: the disk is not known).
QString writeFailureText(const QString &disk, qint64 freeBytes, const QString &detail);
// "512 バイト", "3.4 MB", "120 GB".
QString shownSize(qint64 bytes);

} // namespace SaveFolder
