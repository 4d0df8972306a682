#pragma once

#include <QDialog>

class QPushButton;
class SourceRun;

// The question the first connection to an SFTP server asks: whether to trust the server's
// host key, shown by its SHA256 fingerprint. Refusing is the default.
class HostKeyDialog : public QDialog
{
    Q_OBJECT

public:
    HostKeyDialog(const QString &host, const QString &fingerprint, QWidget *parent = nullptr);

    // Asks (window-modal, without blocking) whenever run meets an unknown key and hands the
    // answer back to it.
    static void attach(SourceRun *run, QWidget *parent);

    QPushButton *trustButton() const { return m_trust; }
    QPushButton *refuseButton() const { return m_refuse; }

private:
    QPushButton *m_trust = nullptr;
    QPushButton *m_refuse = nullptr;
};
