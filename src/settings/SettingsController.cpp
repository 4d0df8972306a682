/*
 * Carries settings between the store, the run state, the filter boxes and the selection grid.
 * Loading fills the run state; saving takes the credentials from the dialog once one is attached,
 * and otherwise from the run state.
 */
#include "SettingsController.h"

#include "SettingsFile.h"
#include "TSetup1.h"
#include "widgets/ErrorBox.h"
#include "core/RunState.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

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

void SettingsController::attachDialog(TSetup1 *setup) { m_setup = setup; }

TSetup1 *SettingsController::dialog() const { return m_setup; }

void SettingsController::LoadSettings()
{
    // Cleared first, so a load that yields no values leaves no earlier credentials behind.
    m_state.serviceUserId.clear();
    m_state.servicePassword.clear();
    const std::optional<StoredSettings> values = m_store.load(m_selection);
    // Start-up goes on with the settings of a new installation.
    if (!m_store.damageNotice().isEmpty())
        ErrorBox::show(m_w.owner, m_store.damageNotice());
    // The save folder and both filter boxes then keep what they held.
    if (!values)
        return;
    m_state.serviceUserId = values->userId;
    m_state.servicePassword = values->password;
    // An empty folder falls back to GPS under the program folder: C:/App gives C:\App\GPS on
    // Windows.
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
    // show() alone does not bring forward a dialog that is already open behind another window.
    m_setup->show();
    m_setup->raise();
    m_setup->activateWindow();
}

Credentials SettingsController::credentials() const
{
    // The QPointer turns null when the dialog is destroyed, so the loaded values apply again from
    // then on.
    if (m_setup)
        return { m_setup->Edit2->text(), m_setup->MaskEdit1->text() };
    return { m_state.serviceUserId, m_state.servicePassword };
}
