#pragma once

#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QString>

// Debian's real OpenSSH sshd on a free loopback port for the length of one test, with its
// own configuration and host key, serving an SFTP-only account with a password and a chroot
// folder. It needs root (to add the account and run sshd); skipReason() says why it cannot
// run otherwise. The account and folders are removed afterwards, and those an earlier run
// left behind (a crashed test) when the next one starts.
class SshdServer
{
public:
    struct Options
    {
        // Host-key types for ssh-keygen -t, one key each; the first one's fingerprint is
        // hostKeyFingerprint().
        QStringList hostKeys { QStringLiteral("ed25519") };
        // sshd_config lines put before the harness's own (sshd takes a keyword's first value).
        QStringList config;
    };

    SshdServer();
    explicit SshdServer(const Options &options);
    ~SshdServer();

    SshdServer(const SshdServer &) = delete;
    SshdServer &operator=(const SshdServer &) = delete;

    // Why sshd tests cannot run on this machine (not root, no sshd); empty when they can.
    static QString skipReason();

    bool isReady() const { return m_port != 0; }
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The account's root: files placed here are served from "/". Call makeReadable() after.
    QString root() const { return m_root; }
    // Makes everything under root() readable by the account (directories 0755, files 0644).
    void makeReadable() const;
    // The SHA256 fingerprint of the server's host key, as ssh-keygen -l shows it.
    QString hostKeyFingerprint() const { return m_fingerprint; }
    // The fingerprint of the key of that ssh-keygen type ("ecdsa", "ed25519", "rsa").
    QString hostKeyFingerprint(const QString &type) const { return m_fingerprints.value(type); }
    // "127.0.0.1:port", as the trusted-key store names the server.
    QString hostId() const;

    // Kills the per-connection sshd processes (the listener stays): every open SFTP
    // session breaks off at once, as a dropped line would. Returns how many were killed.
    int cutConnections();

    // Stops (or lets go on) the per-connection sshd processes: the connections stay open
    // and silent, as a server that hangs. Returns how many were signalled.
    int pauseConnections(bool pause);

    // Bytes the per-connection sshd processes have read so far (files served and more): how
    // far a transfer has come, seen from the server.
    qint64 bytesRead() const;

    // How many password logins sshd has accepted so far (one per SFTP connection).
    int acceptedLogins();

private:
    bool setUp();
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});
    void tearDown();

    QString m_base;
    QString m_root;
    QString m_user;
    QString m_password;
    QString m_fingerprint;
    QHash<QString, QString> m_fingerprints;
    Options m_options;
    quint16 m_port = 0;
    QString m_error;
    QProcess m_sshd;
    bool m_userAdded = false;
    QByteArray m_log;
};
