#include "SettingsStore.h"

#include "PasswordProtector.h"
#include "SettingsFile.h"
#include "core/CommaText.h"
#include "core/Error.h"
#include "core/KeepAside.h"
#include "core/StringGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString nativePath(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

SettingsStore::SettingsStore(const QString &path)
    : m_path(path)
{
}

std::optional<StoredSettings> SettingsStore::load(StringGrid &selection, const QDateTime &when)
{
    m_keepUnread = false;
    m_damageNotice.clear();
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    QFile file(m_path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(qMin(file.size(), SettingsFile::MaxFileBytes));
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        m_keepUnread = true;
        throw Error(QStringLiteral("設定ファイル「%1」を開けません。\n%2\n"
                                   "設定は読み込まれず、終了時にもこのファイルは上書きされません。")
                        .arg(nativePath(m_path), file.errorString()));
    }
    file.close();

    const SettingsFile::Contents contents = SettingsFile::parse(bytes);
    if (!contents.problem.isEmpty()) {
        // Taken in part, a damaged file would give stations and a folder nobody chose; kept
        // aside, it is there to be mended, and the next save cannot overwrite it.
        const QString keptAs = KeepAside::move(m_path, QStringLiteral("damaged"), when);
        m_damageNotice = QStringLiteral("設定ファイル「%1」は壊れているため読み込めませんでした（%2）。\n")
                             .arg(nativePath(m_path), contents.problem);
        if (keptAs.isEmpty()) {
            m_keepUnread = true;
            m_damageNotice += QStringLiteral("壊れたファイルを別名で残すことができませんでした。"
                                             "フォルダーの書き込み権限を確認してください。"
                                             "このファイルは別名で残せるまで上書きしません。");
        } else {
            m_damageNotice += QStringLiteral("壊れたファイルは「%1」として残しました。設定は初期状態で始まります。")
                                  .arg(nativePath(keptAs));
        }
        return std::nullopt;
    }
    const SettingsFile::GridPlan plan = SettingsFile::planGrid(selection.rowCount(), contents);
    selection.setRowCount(plan.rowCount);
    for (const auto &[row, text] : plan.rows)
        selection.setRowText(row, text);

    const QStringList &strings = contents.strings;
    StoredSettings values;
    values.userId = strings.at(SettingsFile::UserId);
    values.password = PasswordProtector().unprotect(strings.at(SettingsFile::Password));
    values.saveFolder = strings.at(SettingsFile::SaveFolder);
    values.filter1 = strings.at(SettingsFile::Filter1);
    values.filter2 = strings.at(SettingsFile::Filter2);
    return values;
}

void SettingsStore::save(const StringGrid &selection, const StoredSettings &values)
{
    // The start-up message told the user this file is kept; replacing it with the empty
    // settings of this run would lose the stations and credentials it holds.
    if (m_keepUnread)
        return;

    int rowCount = selection.rowCount();
    QMap<int, QStringList> inUse;
    for (int r = 1; r < rowCount; ++r) {
        if (!selection.cell(1, r).isEmpty())
            inUse.insert(r, selection.rowCells(r));
    }
    SettingsFile::moveOffRowListEnd(rowCount, inUse);

    SettingsFile::Contents contents;
    contents.rowCount = rowCount;
    for (auto it = inUse.cbegin(); it != inUse.cend(); ++it)
        contents.rows.insert(it.key(), CommaText::write(it.value()));
    contents.strings[SettingsFile::UserId] = values.userId;
    try {
        contents.strings[SettingsFile::Password] = PasswordProtector().protect(values.password);
    } catch (const Error &e) {
        throw Error(QStringLiteral("設定ファイルを保存できません。\n%1\n"
                                   "設定画面のパスワードを空にすると、パスワード以外の設定は保存できます。")
                        .arg(e.text()));
    }
    contents.strings[SettingsFile::SaveFolder] = values.saveFolder;
    contents.strings[SettingsFile::Filter1] = values.filter1;
    contents.strings[SettingsFile::Filter2] = values.filter2;
    writeAtomically(m_path, SettingsFile::serialize(contents));
}

void SettingsStore::writeAtomically(const QString &path, const QByteArray &bytes)
{
    // Written beside the old file and swapped in at the end, so a failed write leaves the
    // previous settings as they were.
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only when commit() flushes it (a full disk)
    // is not noticed by QSaveFile, which would then put the cut-off file in place.
    const bool written
        = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("設定ファイル「%1」を保存できません。\n%2\n"
                                   "プログラムのフォルダに書き込めるか確認して下さい。")
                        .arg(nativePath(path), reason));
    }
}
