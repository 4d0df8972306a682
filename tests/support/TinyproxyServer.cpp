/*
 * Runs a tinyproxy process for as long as the object lives. The constructor blocks while it writes
 * the configuration, starts the program and probes the port; m_port is set only once a connection
 * succeeds, so 0 means failure, with the reason in m_error. The destructor ends the process before
 * the temporary folder goes.
 */
#include "TinyproxyServer.h"

#include "FreePort.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

namespace {

constexpr int StartTimeoutMs = 10000;

QString program()
{
    // Only these two folders are searched, not PATH, which often lacks /usr/sbin for an ordinary
    // user.
    return QStandardPaths::findExecutable(
        QStringLiteral("tinyproxy"), { QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin") });
}

} // namespace

QString TinyproxyServer::skipReason()
{
#ifdef Q_OS_WIN
    return QStringLiteral("tinyproxy is a Linux program: the tests through it run on Linux only");
#endif
    if (program().isEmpty())
        return QStringLiteral("tinyproxy is not installed (package tinyproxy-bin)");
    return {};
}

TinyproxyServer::TinyproxyServer(Mode mode, const QString &user, const QString &password)
{
    m_error = skipReason();
    if (!m_error.isEmpty())
        return;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // A port may be taken between the probe and the start: a few tries.
    for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
        const quint16 port = FreePort::loopback();
        QByteArray config = "Port " + QByteArray::number(port)
            + "\n"
              "Listen 127.0.0.1\n"
              "Timeout 30\n"
              "MaxClients 20\n"
              "Allow 127.0.0.1\n"
              "LogLevel Info\n"
              "LogFile \""
            + m_dir.filePath(QStringLiteral("tinyproxy.log")).toUtf8() + "\"\n";
        if (!user.isEmpty())
            config += "BasicAuth " + user.toUtf8() + " " + password.toUtf8() + "\n";
        // Without a ConnectPort line tinyproxy tunnels to every port; with one only to those named.
        if (mode == Mode::Refuses)
            config += "ConnectPort 1\n";
        QFile file(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
            m_error = QStringLiteral("cannot write the tinyproxy configuration");
            return;
        }
        // Closing flushes what QFile still buffers, so it must come before the start, or tinyproxy
        // could read a cut configuration.
        file.close();

        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // With -d tinyproxy stays in the foreground, so m_process is the proxy itself and
        // terminate() reaches it.
        m_process.start(program(), { QStringLiteral("-d"), QStringLiteral("-c"), file.fileName() });
        if (!m_process.waitForStarted(StartTimeoutMs)) {
            m_error = QStringLiteral("tinyproxy did not start: %1").arg(m_process.errorString());
            return;
        }
        const QDeadlineTimer deadline(StartTimeoutMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            // A refused connection returns at once, so the 50 ms sleep sets the pace: at most
            // about 200 tries in the 10 s.
            if (probe.waitForConnected(200)) {
                m_port = port;
                break;
            }
            QThread::msleep(50);
        }
        if (m_port == 0) {
            m_error = QStringLiteral("tinyproxy did not listen: %1").arg(QString::fromLocal8Bit(m_process.readAll()));
            // A QProcess cannot be started again while it runs, so the old one must have ended
            // before the next attempt.
            m_process.kill();
            m_process.waitForFinished(StartTimeoutMs);
        }
    }
}

TinyproxyServer::~TinyproxyServer()
{
    // Asks first and kills only after 10 s without an exit, so that tinyproxy can close its log
    // and port itself.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(StartTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(StartTimeoutMs);
        }
    }
}

QString TinyproxyServer::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QByteArray TinyproxyServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("tinyproxy.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
