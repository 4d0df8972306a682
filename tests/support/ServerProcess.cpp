/*
 * Manages the processes, accounts and folders that a test needs to run a real server. The names
 * tie these together: nextRunName() puts the test's pid into them, and removeLeftovers() reads it
 * back and deletes what belongs to a pid that no longer exists. Parent pids from /proc lead from a
 * server to the processes it started, which is how killWithClients() finds them. System commands
 * with input go through run(), which hands their error text to the caller.
 */
#include "ServerProcess.h"

#ifdef Q_OS_LINUX

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int RunTimeoutMs = 10000;

// Parent pid of a process, from /proc; -1 when it is gone.
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid …": comm may hold spaces, so read after the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // For "12 (a b) S 7 …" the fields start at "S", so index 1 is the parent, 7.
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

} // namespace

namespace ServerProcess {

// Signal 0 delivers nothing and only checks that the pid exists; EPERM means it does, under
// another account. Zero and negative pids would address process groups, so they count as not
// alive.
bool processAlive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// Searches level by level: each process found becomes a parent to look for in turn. The list of
// /proc entries is taken once, so a process started after that is not found.
QList<qint64> descendantsOf(qint64 pid)
{
    QList<qint64> found;
    QList<qint64> parents { pid };
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const QString &entry : entries) {
            bool ok = false;
            const qint64 child = entry.toLongLong(&ok);
            if (ok && child != pid && parentOf(child) == parent && !found.contains(child)) {
                found << child;
                parents << child;
            }
        }
    }
    return found;
}

void killWithClients(QProcess &server)
{
    if (server.state() == QProcess::NotRunning)
        return;
    // The clients are listed while the server still lives: once it dies they get another parent
    // and can no longer be traced to it.
    const QList<qint64> clients = descendantsOf(server.processId());
    server.kill();
    for (const qint64 pid : clients)
        ::kill(pid_t(pid), SIGKILL);
    server.waitForFinished(3000);
}

quint16 freeLoopbackPort()
{
    // The probe closes on return, which frees the port for the server but also for any other
    // process, so the caller should bind it soon. 0 means that no port could be had.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

void removeLeftovers(const QString &userPrefix, const QString &folderParent, const QString &folderPrefix)
{
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (passwd.open(QIODevice::ReadOnly)) {
        // With the prefix "kjsftp", the account "kjsftp123n4" yields the pid 123; names of any
        // other form are left alone.
        const QRegularExpression name(QStringLiteral("^") + userPrefix + QStringLiteral("(\\d+)n\\d+$"));
        for (const QByteArray &line : passwd.readAll().split('\n')) {
            const QString user = QString::fromUtf8(line.left(line.indexOf(':')));
            const QRegularExpressionMatch match = name.match(user);
            if (match.hasMatch() && !processAlive(match.captured(1).toLongLong()))
                QProcess::execute(QStringLiteral("userdel"), { user });
        }
    }
    const QStringList folders = QDir(folderParent).entryList({ folderPrefix + QStringLiteral("*") }, QDir::Dirs);
    for (const QString &folder : folders) {
        // "123-4" after the prefix yields 123. A name with no number there yields 0, which counts
        // as gone, so the prefix must be one that only the tests use.
        if (!processAlive(folder.mid(folderPrefix.size()).section(u'-', 0, 0).toLongLong()))
            QDir(folderParent + u'/' + folder).removeRecursively();
    }
}

bool run(
    const QString &program, const QStringList &arguments, const QByteArray &input, QString *error, QByteArray *output)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(RunTimeoutMs)) {
        *error = QStringLiteral("cannot start %1").arg(program);
        return false;
    }
    process.write(input);
    // Closing the channel marks the end of input, which a program such as chpasswd waits for
    // before it finishes.
    process.closeWriteChannel();
    process.waitForFinished(RunTimeoutMs);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3")
                     .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

QString nextRunName()
{
    // Tells apart several harnesses in one process: pid 123 gives "123n1", then "123n2".
    static std::atomic<int> counter { 0 };
    return QStringLiteral("%1n%2").arg(::getpid()).arg(++counter);
}

bool makeFolders(const QStringList &folders, QString *error)
{
    for (const QString &folder : folders) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create %1").arg(folder);
            return false;
        }
        // Set explicitly, because the mode mkpath() gives depends on the umask.
        QFile::setPermissions(folder,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    return true;
}

bool addAccount(const QString &user, QString *password, QString *error)
{
    *password = QStringLiteral("Pw-%1-%2")
                    .arg(QRandomGenerator::global()->generate64(), 0, 36)
                    .arg(QRandomGenerator::global()->generate(), 0, 36);
    if (!run(QStringLiteral("useradd"),
            { QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-d"), QStringLiteral("/"),
                QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), user },
            {}, error))
        return false;
    // The password goes in on standard input, which keeps it out of the process list. If this step
    // fails the new account is deleted here, so the caller has nothing to undo.
    if (!run(QStringLiteral("chpasswd"), {}, (user + u':' + *password + u'\n').toUtf8(), error)) {
        QProcess::execute(QStringLiteral("userdel"), { user });
        return false;
    }
    return true;
}

// The iterator does not return root itself, whose mode stays as makeFolders() set it.
void makeReadable(const QString &root)
{
    const auto dirMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const auto fileMode
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile::setPermissions(path, it.fileInfo().isDir() ? dirMode : fileMode);
    }
}

} // namespace ServerProcess

#endif
