#pragma once

#include "sources/HostKeyStore.h"
#include "sources/ServerCheck.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QDateEdit;
class QLabel;
class QPushButton;
class QTreeWidget;

// 接続テスト: the connection test of the settings as they stand in the dialog (before OK),
// one row per stage with its result, and for a stage that fails what to do. A host key not
// trusted yet is asked about as a run asks; a key trusted here is kept at once.
class ConnectionTestDialog : public QDialog
{
    Q_OBJECT

public:
    // forgotten: the servers whose keys the settings dialog is about to forget (their keys
    // count as unknown here).
    ConnectionTestDialog(const ServerAccess &access, const DataSource &source, const HostKeyStore &keys,
        const QStringList &forgotten = {}, QWidget *parent = nullptr);

    // Starts the test for the date in the date field.
    void start();
    ServerCheck *check() const { return m_check; }

Q_SIGNALS:
    // A key was trusted during the test (the settings dialog shows it in its list and no
    // longer forgets the server's key on OK).
    void keyTrusted(const QString &hostId);

private:
    void showStage(const ServerCheck::StageReport &report);
    void askHostKey(const QString &hostId, const QString &fingerprint);
    void showEnd(ServerCheck::Fault fault);

    ServerAccess m_access;
    DataSource m_source;
    HostKeyStore m_keys;
    QStringList m_forgotten;
    ServerCheck *m_check = nullptr;
    QDateEdit *m_date = nullptr;
    QPushButton *m_start = nullptr;
    QTreeWidget *m_stages = nullptr;
    QLabel *m_advice = nullptr;
    QLabel *m_summary = nullptr;
};
