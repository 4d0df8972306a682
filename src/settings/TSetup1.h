#pragma once

#include <QDialog>

class QLineEdit;
class TMain;
struct AppConfig;
struct RunState;

// The settings dialog "設定": save folder and the survey-results service's credentials.
// The credential boxes are the values themselves for the whole run.
class TSetup1 : public QDialog
{
    Q_OBJECT

public:
    TSetup1(TMain *main, RunState &state, const AppConfig &config);

    QLineEdit *Edit1 = nullptr;     // save folder
    QLineEdit *Edit2 = nullptr;     // service user id
    QLineEdit *MaskEdit1 = nullptr; // service password

private:
    void FormCreate();

    TMain *m_main;
    RunState &m_state;
};
