// The main window's settings commands: the settings file and the settings dialog.
#include "settings/PasswordProtector.h"
#include "settings/SettingsFile.h"
#include "settings/TSetup1.h"
#include "shell/CommaText.h"
#include "shell/Error.h"
#include "shell/RunState.h"
#include "shell/StringGrid.h"
#include "shell/TMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>

namespace {

QString nativePath(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

void TMain::connectSettings()
{
    connect(BitBtn4, &QPushButton::clicked, this, [this] { runCommand([this] { BitBtn4Click(); }); });
}

void TMain::LoadSettings()
{
    m_state.serviceUserId.clear();
    m_state.servicePassword.clear();
    settingsFileUnread = false;

    const QString path = m_config.programFile(SettingsFile::FileName);
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(qMin(file.size(), SettingsFile::MaxFileBytes));
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        settingsFileUnread = true;
        throw Error(QStringLiteral("設定ファイル「%1」を開けません。\n%2\n"
                                   "設定は読み込まれず、終了時にもこのファイルは上書きされません。")
                        .arg(nativePath(path), file.errorString()));
    }
    file.close();

    const SettingsFile::Contents contents = SettingsFile::parse(bytes);
    const SettingsFile::GridPlan plan = SettingsFile::planGrid(m_selection->rowCount(), contents);
    m_selection->setRowCount(plan.rowCount);
    for (const auto &[row, text] : plan.rows)
        m_selection->setRowText(row, text);

    const QStringList &strings = contents.strings;
    m_state.serviceUserId = strings.at(SettingsFile::UserId);
    m_state.servicePassword = PasswordProtector().unprotect(strings.at(SettingsFile::Password));
    const QString &folder = strings.at(SettingsFile::SaveFolder);
    m_state.saveFolder
        = folder.isEmpty() ? nativePath(QDir::cleanPath(m_config.programFolder + QStringLiteral("/GPS"))) : folder;
    Edit7->setText(strings.at(SettingsFile::Filter1));
    Edit8->setText(strings.at(SettingsFile::Filter2));
}

void TMain::SaveSettings()
{
    // The start-up message told the user this file is kept; replacing it with the empty
    // settings of this run would lose the stations and credentials it holds.
    if (settingsFileUnread)
        return;

    int rowCount = m_selection->rowCount();
    QMap<int, QStringList> inUse;
    for (int r = 1; r < rowCount; ++r) {
        if (!m_selection->cell(1, r).isEmpty())
            inUse.insert(r, m_selection->rowCells(r));
    }
    SettingsFile::moveOffRowListEnd(rowCount, inUse);

    SettingsFile::Contents contents;
    contents.rowCount = rowCount;
    for (auto it = inUse.cbegin(); it != inUse.cend(); ++it)
        contents.rows.insert(it.key(), CommaText::write(it.value()));
    // The dialog's boxes are the credentials; a window built without the dialog keeps
    // what the file held.
    const QString userId = m_setup ? m_setup->Edit2->text() : m_state.serviceUserId;
    const QString password = m_setup ? m_setup->MaskEdit1->text() : m_state.servicePassword;
    contents.strings[SettingsFile::UserId] = userId;
    try {
        contents.strings[SettingsFile::Password] = PasswordProtector().protect(password);
    } catch (const Error &e) {
        throw Error(QStringLiteral("設定ファイルを保存できません。\n%1\n"
                                   "設定画面のパスワードを空にすると、パスワード以外の設定は保存できます。")
                        .arg(e.text()));
    }
    contents.strings[SettingsFile::SaveFolder] = m_state.saveFolder;
    contents.strings[SettingsFile::Filter1] = Edit7->text();
    contents.strings[SettingsFile::Filter2] = Edit8->text();
    const QByteArray bytes = SettingsFile::serialize(contents);

    // Written beside the old file and swapped in at the end, so a failed write leaves the
    // previous settings as they were.
    const QString path = m_config.programFile(SettingsFile::FileName);
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only when commit() flushes it (a full disk)
    // is not noticed by QSaveFile, which would then put the cut-off file in place.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("設定ファイル「%1」を保存できません。\n%2\n"
                                   "プログラムのフォルダに書き込めるか確認して下さい。")
                        .arg(nativePath(path), reason));
    }
}

void TMain::BitBtn4Click()
{
    if (!m_setup)
        return;
    m_setup->show();
    m_setup->raise();
    m_setup->activateWindow();
}
