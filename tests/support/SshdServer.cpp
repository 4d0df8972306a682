/*
 * Runs a private sshd that offers one temporary account password logins to SFTP, confined to a
 * folder. The constructor first checks that this is possible and clears old leftovers, then
 * setUp() makes the folders, account, host keys and configuration and starts the server; if a step
 * fails, tearDown() removes what was made and the error text stays. A port other than 0 means the
 * server is listening. The methods that cut, pause or measure connections work on the processes
 * sshd has started, found afresh at each call. On other systems the methods do nothing and the
 * error gives the reason.
 */
#include "SshdServer.h"

#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX

namespace {

const QString Sshd = QStringLiteral("/usr/sbin/sshd");
// sshd checks every component of a chroot path: root-owned and writable by root only,
// which rules out /tmp and /var/tmp.
const QString BaseParent = QStringLiteral("/var/lib");
// Ends in a dash because the pid follows directly, where removeLeftovers() looks for it.
const QString BasePrefix = QStringLiteral("kijun-sshd-");
const QString UserPrefix = QStringLiteral("kjsftp");
constexpr int StartTimeoutMs = 10000;

} // namespace

QString SshdServer::skipReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("the sshd tests run as root only (they add a test account and start sshd)");
    if (!QFileInfo(Sshd).isExecutable())
        return QStringLiteral("%1 is not installed (package openssh-server)").arg(Sshd);
    return {};
}

SshdServer::SshdServer()
    : SshdServer(Options())
{
}

SshdServer::SshdServer(const Options &options)
    : m_options(options)
{
    m_error = skipReason();
    if (!m_error.isEmpty())
        return;
    ServerProcess::removeLeftovers(UserPrefix, BaseParent, BasePrefix);
    if (!setUp())
        tearDown();
}

SshdServer::~SshdServer() { tearDown(); }

QString SshdServer::hostId() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

// On success m_error holds the program's output, not an error: setUp() takes the fingerprint from
// it and clears it after the last key.
bool SshdServer::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QByteArray output;
    if (!ServerProcess::run(program, arguments, input, &m_error, &output))
        return false;
    m_error = QString::fromLocal8Bit(output);
    return true;
}

bool SshdServer::setUp()
{
    const QString run = ServerProcess::nextRunName();
    // The run "123n4" becomes the folder "kijun-sshd-123-4", as removeLeftovers() reads a folder's
    // pid up to the next dash.
    m_base = BaseParent + u'/' + BasePrefix + QString(run).replace(u'n', u'-');
    m_root = m_base + QStringLiteral("/root");
    const QString etc = m_base + QStringLiteral("/etc");
    if (!ServerProcess::makeFolders({ m_base, m_root, etc }, &m_error))
        return false;
    // Debian's sshd uses this folder for privilege separation and does not start without it;
    // normally the system service creates it.
    if (!QDir().mkpath(QStringLiteral("/run/sshd"))) {
        m_error = QStringLiteral("cannot create /run/sshd");
        return false;
    }

    m_user = UserPrefix + run;
    if (!ServerProcess::addAccount(m_user, &m_password, &m_error))
        return false;
    // Set only once the account exists, so tearDown() never deletes one that this object did not
    // add.
    m_userAdded = true;

    QString hostKeyLines;
    for (const QString &type : std::as_const(m_options.hostKeys)) {
        const QString hostKey = etc + QStringLiteral("/host_") + type;
        // The empty passphrase after -N keeps ssh-keygen from asking for one, and lets sshd load
        // the key unattended.
        if (!this->run(QStringLiteral("ssh-keygen"),
                { QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                    QStringLiteral("-C"), QStringLiteral("kijun-test"), QStringLiteral("-f"), hostKey }))
            return false;
        if (!this->run(QStringLiteral("ssh-keygen"),
                { QStringLiteral("-l"), QStringLiteral("-f"), hostKey + QStringLiteral(".pub") }))
            return false;
        // ssh-keygen -l prints the key length, the fingerprint and the comment, as in "256
        // SHA256:… kijun-test (ED25519)", so field 1 is the fingerprint.
        m_fingerprints.insert(type, m_error.section(u' ', 1, 1));
        // The first type in the options supplies the single fingerprint.
        if (m_fingerprint.isEmpty())
            m_fingerprint = m_fingerprints.value(type);
        hostKeyLines += QStringLiteral("HostKey %1\n").arg(hostKey);
    }
    m_error.clear();

    // The port is chosen free just before sshd binds it; another process taking it in
    // between is rare, and a second attempt covers it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint16 port = ServerProcess::freeLoopbackPort();
        const QString config = etc + QStringLiteral("/sshd_config");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        // The test's own lines come first because sshd keeps the first value it reads for most
        // keywords, so they win over the defaults below.
        file.write(m_options.config.join(u'\n').toUtf8() + '\n');
        file.write(hostKeyLines.toUtf8());
        // internal-sftp runs inside sshd, so the chroot needs no programs or libraries, and the
        // account's nologin shell is not used. LogLevel INFO is needed for both messages this
        // class searches for, "Server listening on" and "Accepted password for".
        file.write(QStringLiteral("ListenAddress 127.0.0.1:%1\n"
                                  "PidFile none\n"
                                  "UsePAM no\n"
                                  "PasswordAuthentication yes\n"
                                  "KbdInteractiveAuthentication no\n"
                                  "PubkeyAuthentication no\n"
                                  "PermitRootLogin no\n"
                                  "AllowUsers %2\n"
                                  "ChrootDirectory %3\n"
                                  "ForceCommand internal-sftp\n"
                                  "Subsystem sftp internal-sftp\n"
                                  "AllowTcpForwarding no\n"
                                  "X11Forwarding no\n"
                                  "MaxStartups 100\n"
                                  "MaxSessions 100\n"
                                  "LogLevel INFO\n")
                       .arg(port)
                       .arg(m_user, m_root)
                       .toUtf8());
        file.close();

        // With -D sshd stays in the foreground, so the pid QProcess knows is the one whose
        // descendants are the sessions. With -e it logs to standard error, which merging makes
        // readable through readAll().
        m_sshd.setProcessChannelMode(QProcess::MergedChannels);
        m_sshd.start(Sshd, { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config });
        if (!m_sshd.waitForStarted(StartTimeoutMs)) {
            m_error = QStringLiteral("cannot start %1").arg(Sshd);
            return false;
        }
        QByteArray output;
        const QDeadlineTimer deadline(StartTimeoutMs);
        // Also ends when sshd exits early, as it does when it cannot bind the port, so the next
        // attempt starts without waiting for the deadline.
        while (!deadline.hasExpired() && m_sshd.state() == QProcess::Running) {
            m_sshd.waitForReadyRead(100);
            output += m_sshd.readAll();
            if (output.contains("Server listening on")) {
                m_port = port;
                return true;
            }
        }
        // The same QProcess is started again on the next attempt, which works only once it is no
        // longer running.
        m_sshd.kill();
        m_sshd.waitForFinished(3000);
        m_error = QStringLiteral("sshd did not start: %1").arg(QString::fromLocal8Bit(output));
    }
    return false;
}

void SshdServer::makeReadable() const { ServerProcess::makeReadable(m_root); }

// The listening process is spared, so clients can connect again at once. The result counts
// processes, and sshd may use more than one for a connection.
int SshdServer::cutConnections()
{
    if (m_sshd.state() != QProcess::Running)
        return 0;
    const QList<qint64> sessions = ServerProcess::descendantsOf(m_sshd.processId());
    for (const qint64 pid : sessions)
        ::kill(pid_t(pid), SIGKILL);
    return int(sessions.size());
}

// Stopped sessions keep their connections open but answer nothing, so a client sees a stall and
// not a disconnect. They stay stopped until a call with false.
int SshdServer::pauseConnections(bool pause)
{
    if (m_sshd.state() != QProcess::Running)
        return 0;
    const QList<qint64> sessions = ServerProcess::descendantsOf(m_sshd.processId());
    for (const qint64 pid : sessions)
        ::kill(pid_t(pid), pause ? SIGSTOP : SIGCONT);
    return int(sessions.size());
}

// Adds up the sessions running now; one that has ended no longer counts, so the total can fall
// between calls.
qint64 SshdServer::bytesRead() const
{
    if (m_sshd.state() != QProcess::Running)
        return 0;
    qint64 total = 0;
    for (const qint64 pid : ServerProcess::descendantsOf(m_sshd.processId())) {
        QFile io(QStringLiteral("/proc/%1/io").arg(pid));
        if (!io.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : io.readAll().split('\n')) {
            // rchar counts the bytes returned by all read calls, those from sockets and from
            // cached files included, so it is more than the size of the files served.
            if (line.startsWith("rchar: "))
                total += line.mid(7).toLongLong();
        }
    }
    return total;
}

int SshdServer::acceptedLogins()
{
    // readAll() takes the output out of the process, so it is collected in m_log and the count
    // covers the whole run.
    m_log += m_sshd.readAll();
    return int(m_log.count("Accepted password for "));
}

// The processes go first, since userdel refuses an account that still has some running. It may run
// twice, after a failed setUp() and again in the destructor: the second time finds no server, no
// account flag and no folder left.
void SshdServer::tearDown()
{
    ServerProcess::killWithClients(m_sshd);
    if (m_userAdded) {
        QProcess::execute(QStringLiteral("userdel"), { m_user });
        m_userAdded = false;
    }
    if (!m_base.isEmpty())
        QDir(m_base).removeRecursively();
    m_port = 0;
}

#else // The harness needs Linux: /proc, POSIX accounts and Debian's sshd.

QString SshdServer::skipReason() { return QStringLiteral("the sshd tests run on Linux only"); }
SshdServer::SshdServer() { m_error = skipReason(); }
SshdServer::SshdServer(const Options &) { m_error = skipReason(); }
SshdServer::~SshdServer() = default;
QString SshdServer::hostId() const { return {}; }
void SshdServer::makeReadable() const { }
int SshdServer::cutConnections() { return 0; }
int SshdServer::pauseConnections(bool) { return 0; }
qint64 SshdServer::bytesRead() const { return 0; }
int SshdServer::acceptedLogins() { return 0; }

#endif
