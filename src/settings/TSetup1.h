#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
struct AppConfig;
struct RunState;

// The settings dialog "設定": save folder and the survey-results service's credentials.
// The save folder lives in the run state and is copied back only on "OK"; the credential
// boxes are the values themselves for the whole run (the settings writer and the login
// read them directly), filled once from what the settings file left in the run state.
class TSetup1 : public QDialog
{
    Q_OBJECT

public:
    // owner: the main window, which it belongs to and centres on.
    TSetup1(QWidget *owner, RunState &state, const AppConfig &config);

    // Adds a further section below the save folder and the sections before it (a group box
    // of another part of the program); the survey-results login moves below it and the
    // dialog grows to hold it. load runs whenever the dialog is opened, so that
    // the section starts from what is stored; store runs on OK, section after section, before
    // the save folder is taken: an Error it throws is shown and keeps the dialog open, and
    // the store must then have kept nothing of its section.
    void addSection(QWidget *section, std::function<void()> load = {}, std::function<void()> store = {});

    // The folder browser: returns the chosen folder, or an empty text when cancelled.
    // Replaceable so that tests never open a real dialog.
    std::function<QString(QWidget *owner, const QString &initialFolder)> chooseFolder;
    // Opens an address with the system's default handler (the default browser).
    std::function<void(const QUrl &)> openUrl;

    // The top page of the survey-results service, on the configured host.
    QUrl linkTarget() const { return m_linkTarget; }

    void Button1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void LinkLabel1LinkClick();

    QFrame *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr; // save folder
    QPushButton *Button1 = nullptr; // フォルダ選択
    QFrame *Panel1 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr; // service user id
    QLabel *Label3 = nullptr;
    QLineEdit *MaskEdit1 = nullptr; // service password
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *LinkLabel1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // キャンセル

protected:
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    // OK stored every section and took the save folder.
    void saved();

private:
    void buildLayout();
    void FormCreate();
    void FormShow();
    void centreOnMainWindow();

    QWidget *m_owner;
    RunState &m_state;
    QUrl m_linkTarget;
    QString m_initialFolder;
    QList<std::function<void()>> m_loads;
    QList<std::function<void()>> m_stores;
};
