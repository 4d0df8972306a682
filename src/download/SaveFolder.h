#pragma once

#include <QString>

// The save folder every run writes into, as the user set it in 設定.
namespace SaveFolder {

// Checks the save folder and creates it when missing; returns its clean absolute path.
// Throws Error for an empty, relative or root folder, or one that cannot be created.
QString usable(const QString &saveFolder);

} // namespace SaveFolder
