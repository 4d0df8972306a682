#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// How one run of a console program (kijun-cli, as a rule) ended and what it wrote.
struct CliRun
{
    int code = -1; // its exit code; -1: it crashed, or it was killed at the time limit
    QString out;
    QString err;
    qint64 ms = 0; // from its start to its end

    // Runs program with arguments in environment (the system's when empty) and waits up to
    // timeoutMs for its end: a run without an end shows as code -1, never as a hung test.
    static CliRun run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {},
        int timeoutMs = 120000, const QString &workingDirectory = {});
};
