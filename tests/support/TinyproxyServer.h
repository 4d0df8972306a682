#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's real tinyproxy on a free loopback port for the length of one test, with its own
// configuration in a temporary folder: an HTTP proxy that tunnels CONNECT to any port, with
// Basic authentication when a user is given, or one that refuses every tunnel (as an
// office proxy allowing only port 443 does). skipReason() says why it cannot run.
class TinyproxyServer
{
public:
    enum class Mode {
        Tunnels, // CONNECT to any port
        Refuses, // CONNECT only to a port nobody uses: every tunnel is refused (403)
    };

    // With a user, the proxy asks for Basic authentication (407 without it).
    explicit TinyproxyServer(Mode mode = Mode::Tunnels, const QString &user = {}, const QString &password = {});
    ~TinyproxyServer();

    TinyproxyServer(const TinyproxyServer &) = delete;
    TinyproxyServer &operator=(const TinyproxyServer &) = delete;

    // Why the proxy tests cannot run here (tinyproxy missing); empty when they can.
    static QString skipReason();

    bool isReady() const { return m_port != 0; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:port", without the user.
    QString url() const;
    // What tinyproxy logged so far.
    QByteArray log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
