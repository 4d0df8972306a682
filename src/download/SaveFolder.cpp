#include "SaveFolder.h"

#include "core/Error.h"

#include <QDir>
#include <QStorageInfo>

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

QString shownSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 バイト").arg(bytes);
    static const char *const units[] = { "KB", "MB", "GB", "TB", "PB" };
    double size = double(bytes) / 1024;
    int unit = 0;
    while (size >= 1024 && unit < 4) {
        size /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(size, 0, 'f', size < 10 ? 1 : 0).arg(QLatin1String(units[unit]));
}

QString writeFailureText(const QString &disk, qint64 freeBytes, const QString &detail)
{
    // Qt's text for a failure without a reason from the system tells the user nothing.
    const bool saysSomething = !detail.trimmed().isEmpty() && detail != u"Unknown error";
    QString text = QStringLiteral("保存フォルダーに書き込めません");
    if (freeBytes >= 0 && freeBytes < FullBelow) {
        return text
            + QStringLiteral(": ディスク %1 がいっぱいです (空き %2)。ファイルを消して空きを作るか、"
                             "「設定」で別のディスクの保存フォルダーを選んで下さい")
                  .arg(disk, shownSize(freeBytes));
    }
    if (saysSomething)
        text += QStringLiteral(" (%1)").arg(detail);
    if (freeBytes >= 0)
        text += QStringLiteral("。ディスク %1 の空きは %2 です").arg(disk, shownSize(freeBytes));
    return text;
}

QString writeFailure(const QString &folder, const QString &detail)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return writeFailureText({}, -1, detail);
    // The drive or mount point, and the name the user knows it by (a volume label on
    // Windows, the device elsewhere).
    const QString root = QDir::toNativeSeparators(storage.rootPath());
    QString name = storage.displayName();
    if (name == storage.rootPath() || name.isEmpty())
        name = QString::fromLocal8Bit(storage.device());
    const QString disk = name.isEmpty() || name == root ? root : QStringLiteral("%1 (%2)").arg(root, name);
    return writeFailureText(disk, storage.bytesAvailable(), detail);
}

} // namespace SaveFolder
