#pragma once

#include "sources/HostKeyStore.h"
#include "sources/SourceSettings.h"

#include <QWidget>

class QCheckBox;
class TSetup1;
struct AppConfig;
class QComboBox;
class QSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The data source part of the settings dialog: the built-in sources and a custom template,
// the RINEX version the window files of each source are written in and whether the hourly
// files are kept, the account of GSI's data service, the trusted SFTP host keys (a key is
// forgotten here when its server has announced a new one), and how many files a run
// transfers at once, whether it fetches again what is already there, and the proxy the
// connections go through (none, the system's, or one given with its account). Small tabs
// hold them, the source with its account first, so that the panel fits the dialog on a
// 768-pixel screen.
// It edits copies; nothing is stored until save().
class DataSourcePanel : public QWidget
{
    Q_OBJECT

public:
    explicit DataSourcePanel(QWidget *parent = nullptr);

    // Adds the section データ配信元 with a panel to the 設定 dialog. The section is a file of
    // its own (DATASOURCE.ini): read afresh at every opening, so that a cancelled edit is
    // gone, and written only by OK.
    static void addSectionTo(TSetup1 *setup, const AppConfig &config);

    // What the account fields are for, naming the data service's registration.
    static const QString AccountNote;

    // Brings the account fields to the front with the keyboard in the user name: what the
    // first データ取得 without an account asks the user to fill in.
    void showAccount();

    // The trusted keys shown (the user's own store unless a test hands in another).
    void setHostKeyStore(const HostKeyStore &store);

    // Fills the fields from what is stored for the program in programFolder.
    void load(const QString &programFolder);
    // Checks the fields and stores them beside the other settings. Throws Error (Japanese)
    // for an unusable custom template or a file that cannot be written; nothing is stored then.
    void save(const QString &programFolder) const;

    SourceSettings::Choice choice() const;
    SourceSettings::Account account() const;
    void setChoice(const SourceSettings::Choice &choice);
    void setAccount(const SourceSettings::Account &account);
    SourceSettings::Transfers transfers() const;
    void setTransfers(const SourceSettings::Transfers &transfers);
    // The output format of every source edited so far (the combo shows the chosen source's).
    SourceSettings::Output output() const;
    void setOutput(const SourceSettings::Output &output);
    SourceSettings::ProxySetting proxy() const;
    void setProxy(const SourceSettings::ProxySetting &proxy);

    // The source the fields describe, with the built-in ones on host. Throws Error.
    DataSource source(const QString &host = QString()) const;

    // 接続テスト: tests the source, account and proxy as entered. Throws Error for a source
    // that cannot be tested (no SFTP source, an unusable template or proxy address).
    void testConnection();

private:
    void updateFields();
    void showFormat();
    void formatChosen();
    void showKeys();
    void forgetSelectedKey();
    void updateProxyFields();

    QTabWidget *m_tabs = nullptr;
    QComboBox *m_sources = nullptr;
    QLabel *m_description = nullptr;
    QLineEdit *m_template = nullptr;
    QPlainTextEdit *m_navigation = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_accountNote = nullptr;
    QPushButton *m_testButton = nullptr;
    QString m_programFolder;
    QListWidget *m_keys = nullptr;
    QPushButton *m_forget = nullptr;
    QSpinBox *m_parallel = nullptr;
    QCheckBox *m_refetch = nullptr;
    QComboBox *m_format = nullptr;
    QLabel *m_formatNote = nullptr;
    QCheckBox *m_keepHourly = nullptr;
    QComboBox *m_proxyMode = nullptr;
    QLineEdit *m_proxyAddress = nullptr;
    QLineEdit *m_proxyUser = nullptr;
    QLineEdit *m_proxyPassword = nullptr;
    QLabel *m_proxyNote = nullptr;
    // The stored passwords do not open on this computer: kept as stored until one is typed.
    bool m_passwordUnreadable = false;
    bool m_proxyPasswordUnreadable = false;
    QMap<QString, WindowFiles::Format> m_formats; // by source name, as edited
    HostKeyStore m_keyStore;
    QStringList m_forgotten; // host ids whose keys save() forgets
};
