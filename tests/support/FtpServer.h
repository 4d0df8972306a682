#pragma once

#include <QProcess>
#include <QString>

// Debian's vsftpd on a free loopback port for the length of one test, with its own
// configuration, a PAM service of its own and a test account with a password whose root is
// a folder of the test's (passive mode on loopback; no anonymous login, nothing writable).
// It needs root (to add the account and run vsftpd); skipReason() says why it cannot run
// otherwise. The account, the PAM service and the folders are removed afterwards, and those
// an earlier run left behind (a crashed test) when the next one starts.
class FtpServer
{
public:
    struct Options
    {
        // FTPS: TLS from the first byte (implicit), with a self-signed certificate made for
        // the test, which no client trusts.
        bool implicitTls = false;
    };

    FtpServer();
    explicit FtpServer(const Options &options);
    ~FtpServer();

    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    // Why FTP tests cannot run on this machine (not root, no vsftpd); empty when they can.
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

    // How many logins vsftpd has accepted so far.
    int acceptedLogins() const;
    // The FTP commands the server has received so far, one per entry ("NLST", "RETR …").
    QStringList commands() const;

private:
    bool setUp();
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});
    void tearDown();

    QString m_base;
    QString m_root;
    QString m_user;
    QString m_password;
    QString m_pamService;
    QString m_error;
    Options m_options;
    quint16 m_port = 0;
    QProcess m_vsftpd;
    bool m_userAdded = false;
};
