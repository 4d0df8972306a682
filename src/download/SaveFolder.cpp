#include "SaveFolder.h"

#include "core/Error.h"

#include <QDir>

namespace SaveFolder {

QString usable(const QString &saveFolder)
{
    if (saveFolder.trimmed().isEmpty()) {
        throw Error(QStringLiteral("保存フォルダーが設定されていません。"
                                   "「設定」で保存フォルダーを指定して下さい。"));
    }
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(saveFolder));
    // A relative folder would depend on the working directory, and a drive or file-system
    // root is never a place for downloaded files.
    if (QDir::isRelativePath(folder) || QDir(folder).isRoot()) {
        throw Error(QStringLiteral("保存フォルダー「%1」は使用できません。"
                                   "「設定」で別のフォルダーを指定して下さい。")
                        .arg(saveFolder));
    }
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("保存フォルダー「%1」を作成できません。").arg(saveFolder));
    return folder;
}

} // namespace SaveFolder
