/*
 * Runs a real vsftpd on loopback for the tests, with an account, a PAM service and a folder tree
 * made for this one instance. The constructor checks whether the machine allows it, clears what
 * dead runs left behind and calls setUp(), which writes the configuration and waits until the
 * server answers. Each resource is noted in a member, so tearDown() can undo a setup that stopped
 * halfway as well as a complete one. What clients did is read back from the server's log. On other
 * systems the methods are stubs that only report why they are skipped.
 */
#include "FtpServer.h"

#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <csignal>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX

namespace {

const QString Vsftpd = QStringLiteral("/usr/sbin/vsftpd");
const QString BaseParent = QStringLiteral("/var/lib");
const QString BasePrefix = QStringLiteral("kijun-ftpd-");
const QString UserPrefix = QStringLiteral("kjftp");
const QString PamFolder = QStringLiteral("/etc/pam.d");
const QString PamPrefix = QStringLiteral("kijun-ftp-test-");
constexpr int StartTimeoutMs = 10000;

// PAM services of earlier runs whose test process is gone (accounts and folders go as
// the other servers' do).
void removeLeftovers()
{
    ServerProcess::removeLeftovers(UserPrefix, BaseParent, BasePrefix);
    for (const QString &service : QDir(PamFolder).entryList({ PamPrefix + QStringLiteral("*") }, QDir::Files)) {
        // The service name ends in the run name, whose part before the first "n" is the process
        // number: a service ending in "4711n2" belongs to process 4711.
        if (!ServerProcess::processAlive(service.mid(PamPrefix.size()).section(u'n', 0, 0).toLongLong()))
            QFile::remove(PamFolder + u'/' + service);
    }
}

// Whether an FTP server greets on the port (over TLS: takes the connection).
bool greets(quint16 port, bool tls)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(500))
        return false;
    // With implicit TLS the server sends no greeting before the handshake, so an accepted
    // connection has to be enough.
    if (tls)
        return true;
    const QDeadlineTimer deadline(2000);
    QByteArray greeting;
    while (!deadline.hasExpired() && !greeting.contains('\n') && socket.waitForReadyRead(200))
        greeting += socket.readAll();
    // 220 is FTP's reply code for a service that is ready.
    return greeting.startsWith("220");
}

} // namespace

QString FtpServer::skipReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("the FTP tests run as root only (they add a test account and start vsftpd)");
    if (!QFileInfo(Vsftpd).isExecutable())
        return QStringLiteral("%1 is not installed (package vsftpd)").arg(Vsftpd);
    return {};
}

FtpServer::FtpServer()
    : FtpServer(Options())
{
}

FtpServer::FtpServer(const Options &options)
    : m_options(options)
{
    // When the tests cannot run here, the reason stays in m_error and nothing is created.
    m_error = skipReason();
    if (!m_error.isEmpty())
        return;
    removeLeftovers();
    if (!setUp())
        tearDown();
}

FtpServer::~FtpServer() { tearDown(); }

bool FtpServer::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    return ServerProcess::run(program, arguments, input, &m_error);
}

bool FtpServer::setUp()
{
    const QString run = ServerProcess::nextRunName();
    // replace() changes the string it is called on, so it works on a copy and run keeps its "n"
    // for the account and the PAM service. Run "4711n2" gives folder kijun-ftpd-4711-2 and account
    // kjftp4711n2.
    m_base = BaseParent + u'/' + BasePrefix + QString(run).replace(u'n', u'-');
    m_root = m_base + QStringLiteral("/root");
    const QString empty = m_base + QStringLiteral("/empty");
    // vsftpd refuses a chroot the account may write to.
    if (!ServerProcess::makeFolders({ m_base, m_root, empty }, &m_error))
        return false;

    m_user = UserPrefix + run;
    if (!ServerProcess::addAccount(m_user, &m_password, &m_error))
        return false;
    // Set only once the account exists, so tearDown() never runs userdel for an account this
    // instance did not add.
    m_userAdded = true;

    // A PAM service of the test's own: Debian's "vsftpd" one also asks for a login shell,
    // which the test account does not have.
    m_pamService = PamPrefix + run;
    {
        // The inner block closes the file, and so writes it out, before vsftpd can need it.
        QFile pam(PamFolder + u'/' + m_pamService);
        if (!pam.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write %1").arg(pam.fileName());
            return false;
        }
        pam.write("auth required pam_unix.so\naccount required pam_unix.so\nsession required pam_permit.so\n");
    }

    QString tlsLines;
    if (m_options.implicitTls) {
        const QString key = m_base + QStringLiteral("/key.pem");
        const QString certificate = m_base + QStringLiteral("/cert.pem");
        // The local string run hides the method of that name, hence this->. The certificate is
        // self-signed, and -nodes leaves the key without a passphrase, which nobody could type in
        // for the server.
        if (!this->run(QStringLiteral("openssl"),
                { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                    certificate }))
            return false;
        tlsLines = QStringLiteral("ssl_enable=YES\nimplicit_ssl=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n"
                                  "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=NO\n"
                                  "ssl_ciphers=HIGH\n")
                       .arg(certificate, key);
    }

    // Another process can take the port between the probe and vsftpd's own bind, so each attempt
    // picks a new one. A program that cannot be started at all ends the setup at once, since
    // another port would not help.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint16 port = ServerProcess::freeLoopbackPort();
        const QString config = m_base + QStringLiteral("/vsftpd.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        // background=NO keeps vsftpd a direct child, so m_vsftpd can watch and stop it. The
        // protocol log is what commands() reads. The port is filled in first as %1; the call with
        // four strings then replaces %2 to %5 in one pass, so text inside a path is not taken for
        // a placeholder.
        file.write(QStringLiteral("listen=YES\n"
                                  "listen_ipv6=NO\n"
                                  "listen_address=127.0.0.1\n"
                                  "listen_port=%1\n"
                                  "background=NO\n"
                                  "anonymous_enable=NO\n"
                                  "local_enable=YES\n"
                                  "write_enable=NO\n"
                                  "pam_service_name=%2\n"
                                  "local_root=%3\n"
                                  "chroot_local_user=YES\n"
                                  "secure_chroot_dir=%4\n"
                                  "pasv_enable=YES\n"
                                  "pasv_address=127.0.0.1\n"
                                  "userlist_enable=NO\n"
                                  "tcp_wrappers=NO\n"
                                  "seccomp_sandbox=NO\n"
                                  "isolate=NO\n"
                                  "isolate_network=NO\n"
                                  "max_clients=100\n"
                                  "max_per_ip=100\n"
                                  "log_ftp_protocol=YES\n"
                                  "xferlog_enable=YES\n"
                                  "syslog_enable=NO\n"
                                  "vsftpd_log_file=%5/vsftpd.log\n")
                       .arg(port)
                       .arg(m_pamService, m_root, empty, m_base)
                       .toUtf8());
        file.write(tlsLines.toUtf8());
        file.close();

        // Merged, so that a start-up complaint on either channel ends up in the error text.
        m_vsftpd.setProcessChannelMode(QProcess::MergedChannels);
        m_vsftpd.start(Vsftpd, { config });
        if (!m_vsftpd.waitForStarted(StartTimeoutMs)) {
            m_error = QStringLiteral("cannot start %1").arg(Vsftpd);
            return false;
        }
        const QDeadlineTimer deadline(StartTimeoutMs);
        // Stops early when vsftpd exits by itself, for example because its port is taken.
        while (!deadline.hasExpired() && m_vsftpd.state() == QProcess::Running) {
            if (greets(port, m_options.implicitTls)) {
                m_port = port;
                return true;
            }
            // Serves as the pause between two probes and returns at once if the server exits.
            m_vsftpd.waitForFinished(100);
        }
        const QByteArray output = m_vsftpd.readAll();
        m_vsftpd.kill();
        // The process has to be finished before the next attempt can start it again.
        m_vsftpd.waitForFinished(3000);
        m_error = QStringLiteral("vsftpd did not start: %1").arg(QString::fromLocal8Bit(output));
    }
    return false;
}

void FtpServer::makeReadable() const { ServerProcess::makeReadable(m_root); }

QStringList FtpServer::commands() const
{
    QFile log(m_base + QStringLiteral("/vsftpd.log"));
    QStringList found;
    if (!log.open(QIODevice::ReadOnly))
        return found;
    static const QRegularExpression command(QStringLiteral("FTP command: Client \"[^\"]*\", \"(.*)\"$"));
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QRegularExpressionMatch match = command.match(QString::fromUtf8(line));
        if (match.hasMatch())
            found << match.captured(1);
    }
    return found;
}

// Counts over the whole life of this server, since each instance logs into its own folder; a log
// that cannot be opened counts as no logins.
int FtpServer::acceptedLogins() const
{
    QFile log(m_base + QStringLiteral("/vsftpd.log"));
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("OK LOGIN:")) : 0;
}

void FtpServer::tearDown()
{
    // vsftpd serves each client in a process of its own, which outlives the listener.
    ServerProcess::killWithClients(m_vsftpd);
    // Comes after the processes are stopped, because userdel refuses an account that still has
    // processes running.
    if (m_userAdded) {
        QProcess::execute(QStringLiteral("userdel"), { m_user });
        m_userAdded = false;
    }
    if (!m_pamService.isEmpty())
        QFile::remove(PamFolder + u'/' + m_pamService);
    // The check matters: QDir with an empty path means the current directory, which would then be
    // deleted with everything in it.
    if (!m_base.isEmpty())
        QDir(m_base).removeRecursively();
    m_port = 0;
}

#else // The harness needs Linux: POSIX accounts, PAM and Debian's vsftpd.

// Gives a reason every time, so on these systems both constructors leave m_error set and start
// nothing.
QString FtpServer::skipReason() { return QStringLiteral("the FTP tests run on Linux only"); }
FtpServer::FtpServer() { m_error = skipReason(); }
FtpServer::FtpServer(const Options &) { m_error = skipReason(); }
FtpServer::~FtpServer() = default;
void FtpServer::makeReadable() const { }
int FtpServer::acceptedLogins() const { return 0; }
QStringList FtpServer::commands() const { return {}; }

#endif
