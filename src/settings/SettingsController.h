#pragma once

#include "SettingsStore.h"
#include "core/AppConfig.h"
#include "core/Credentials.h"

#include <QObject>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QWidget;
class StringGrid;
class TSetup1;
struct RunState;

// The settings: the settings file at start-up and close (through SettingsStore), the 設定
// button and its dialog, and the credentials, which only this controller hands out.
class SettingsController : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *owner = nullptr;
        QPushButton *settingsButton = nullptr; // 設定
        QLineEdit *filter1 = nullptr; // Edit7, kept in the file
        QLineEdit *filter2 = nullptr; // Edit8, kept in the file
    };

    SettingsController(const AppConfig &config, RunState &state, StringGrid &selection, const Widgets &widgets,
        QObject *parent = nullptr);

    // The dialog is created after the main window; until then the button does nothing and
    // the credentials are what the file held.
    void attachDialog(TSetup1 *setup);
    TSetup1 *dialog() const;

    void LoadSettings();
    void SaveSettings();
    void BitBtn4Click();

    // The dialog's boxes are the credentials for the whole run; without the dialog, what
    // the settings file held.
    Credentials credentials() const;

    // Set when a settings file existed at start but could not be read: the close then keeps
    // that file instead of replacing it with this run's empty settings.
    bool settingsFileUnread() const { return m_store.keepsUnreadFile(); }

private:
    AppConfig m_config;
    RunState &m_state;
    StringGrid &m_selection;
    Widgets m_w;
    SettingsStore m_store;
    QPointer<TSetup1> m_setup;
};
