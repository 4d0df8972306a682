/*
 * Runs a console program to its end or to a time limit, blocking the caller, and gathers exit
 * code, output and elapsed time into one value.
 */
#include "CliRun.h"

#include <QElapsedTimer>
#include <QProcess>

CliRun CliRun::run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
    int timeoutMs, const QString &workingDirectory)
{
    QProcess process;
    process.setProcessEnvironment(environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    CliRun result;
    const bool ended = process.waitForFinished(timeoutMs);
    result.ms = clock.elapsed();
    // A program that could not be started also lands here, and code stays -1.
    if (!ended) {
        process.kill();
        // Waits for the kill to take effect, so the process is gone before its output is read and
        // the QProcess is destroyed.
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.code = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
