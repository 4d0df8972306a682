#include "SettingsController.h"

#include "SettingsFile.h"
#include "TSetup1.h"
#include "widgets/ErrorBox.h"
#include "core/RunState.h"
#include "sources/DataSourcePanel.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceSettings.h"
#include "core/Error.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SettingsController::SettingsController(
    const AppConfig &config, RunState &state, StringGrid &selection, const Widgets &widgets, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_state(state)
    , m_selection(selection)
    , m_w(widgets)
    , m_store(config.programFile(SettingsFile::FileName))
{
    connect(m_w.settingsButton, &QPushButton::clicked, this,
        [this] { ErrorBox::guard(m_w.owner, [this] { BitBtn4Click(); }); });
}

void SettingsController::attachDialog(TSetup1 *setup)
{
    m_setup = setup;
    if (!setup)
        return;
    // The data source part is a file of its own (DATASOURCE.ini): read afresh at every
    // opening, so that a cancelled edit is gone, and written only by OK.
    auto *section = new QGroupBox(QStringLiteral("データ配信元 (データ取得に使う国土地理院のデータ提供サービス)"));
    section->setObjectName(QStringLiteral("DataSourceSection"));
    // The size of the dialog's small notes: the section must fit below the panels on a
    // 768-pixel screen.
    QFont font = setup->font();
    font.setPixelSize(13);
    section->setFont(font);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(6, 4, 6, 6);
    auto *panel = new DataSourcePanel(section);
    layout->addWidget(panel);
    m_sourcePanel = panel;
    const QString folder = m_config.programFolder;
    const HostKeyStore keys(m_config.hostKeyFile);
    setup->addSection(
        section,
        [panel, folder, keys] {
            panel->setHostKeyStore(keys);
            panel->load(folder);
        },
        [panel, folder] { panel->save(folder); });
}

TSetup1 *SettingsController::dialog() const { return m_setup; }

void SettingsController::LoadSettings()
{
    m_state.serviceUserId.clear();
    m_state.servicePassword.clear();
    const std::optional<StoredSettings> values = m_store.load(m_selection);
    if (!values)
        return;
    m_state.serviceUserId = values->userId;
    m_state.servicePassword = values->password;
    m_state.saveFolder = values->saveFolder.isEmpty()
        ? QDir::toNativeSeparators(QDir::cleanPath(m_config.programFolder + QStringLiteral("/GPS")))
        : values->saveFolder;
    m_w.filter1->setText(values->filter1);
    m_w.filter2->setText(values->filter2);
}

void SettingsController::SaveSettings()
{
    const Credentials now = credentials();
    StoredSettings values;
    values.userId = now.userId;
    values.password = now.password;
    values.saveFolder = m_state.saveFolder;
    values.filter1 = m_w.filter1->text();
    values.filter2 = m_w.filter2->text();
    m_store.save(m_selection, values);
}

void SettingsController::BitBtn4Click()
{
    if (!m_setup)
        return;
    m_setup->show();
    m_setup->raise();
    m_setup->activateWindow();
}

QStringList SettingsController::startNotes() const
{
    QStringList notes;
    if (m_state.saveFolder.trimmed().isEmpty())
        notes << QStringLiteral(
            "保存フォルダーが決まっていません。「設定」の「ファイル保存フォルダ名」で選んで下さい。");
    try {
        // A new installation starts on the source GSI serves today; an earlier release's
        // folder keeps classic and is told here.
        const QString earlier = SourceSettings::settleStartingSource(m_config.programFolder, m_config.newInstallation);
        if (!earlier.isEmpty())
            notes << earlier;
        const DataSource source = SourceSettings::chosenSource(m_config.programFolder);
        if (source.needsAccount && !SourceSettings::hasAccount(m_config.programFolder))
            notes << QStringLiteral("データ配信元「%1」のアカウントがまだありません。「設定」の「データ配信元」で、"
                                    "電子基準点データ提供サービスのユーザー名とパスワードを入力して下さい。")
                         .arg(source.name);
    } catch (const Error &error) {
        notes << error.text() + QStringLiteral(" 「設定」の「データ配信元」で選び直して下さい。");
    }
    return notes;
}

void SettingsController::showAccount()
{
    if (!m_setup || !m_sourcePanel)
        return;
    BitBtn4Click();
    m_sourcePanel->showAccount();
}

Credentials SettingsController::credentials() const
{
    if (m_setup)
        return { m_setup->Edit2->text(), m_setup->MaskEdit1->text() };
    return { m_state.serviceUserId, m_state.servicePassword };
}
