#pragma once

#include "sources/SourceSettings.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The data source and account part of the settings dialog: the built-in sources and a
// custom template, and the account of GSI's data service. It edits copies; nothing is
// stored until save().
class DataSourcePanel : public QWidget
{
    Q_OBJECT

public:
    explicit DataSourcePanel(QWidget *parent = nullptr);

    // Fills the fields from what is stored for the program in programFolder.
    void load(const QString &programFolder);
    // Checks the fields and stores them beside the other settings. Throws Error (Japanese)
    // for an unusable custom template or a file that cannot be written; nothing is stored then.
    void save(const QString &programFolder) const;

    SourceSettings::Choice choice() const;
    SourceSettings::Account account() const;
    void setChoice(const SourceSettings::Choice &choice);
    void setAccount(const SourceSettings::Account &account);

    // The source the fields describe, with the built-in ones on host. Throws Error.
    DataSource source(const QString &host = QString()) const;

private:
    void updateFields();

    QComboBox *m_sources = nullptr;
    QLabel *m_description = nullptr;
    QLineEdit *m_template = nullptr;
    QPlainTextEdit *m_navigation = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_accountNote = nullptr;
};
