#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// What the harnesses of real servers on loopback share (SshdServer, FtpServer). Their
// accounts and folders carry the test process's id, so that what a killed test left is
// found and removed by the next one. Linux only, as the harnesses are.
namespace ServerProcess {

bool processAlive(qint64 pid);
// The processes pid started (and theirs): a server's per-client processes.
QList<qint64> descendantsOf(qint64 pid);
// Kills a server started by the test and the processes it started for its clients, which
// outlive it otherwise.
void killWithClients(QProcess &server);
quint16 freeLoopbackPort();
// Removes the accounts "<userPrefix><pid>n<k>" and the folders "<folderParent>/<folderPrefix><pid>-…"
// of test processes that are gone.
void removeLeftovers(const QString &userPrefix, const QString &folderParent, const QString &folderPrefix);
// A name for one harness's run, "<pid>n<k>": accounts and folders are named after it.
QString nextRunName();
// Creates the folders (parents too), each readable by every account and writable by its
// owner only, as servers want the path to a chroot.
bool makeFolders(const QStringList &folders, QString *error);
// Adds a login account without a home or shell and gives it a random password; false,
// with error set and nothing left behind, when that fails.
bool addAccount(const QString &user, QString *password, QString *error);
// Runs program with input on its standard input. False, with error set, when it cannot
// start or fails; its standard output goes to output when given.
bool run(const QString &program, const QStringList &arguments, const QByteArray &input, QString *error,
    QByteArray *output = nullptr);
// Makes everything under root readable by any account (folders 0755, files 0644).
void makeReadable(const QString &root);

} // namespace ServerProcess
