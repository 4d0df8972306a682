#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// What the network benchmark drivers measure with: medians of rounds, CPU time, and a
// plain way out when a run goes wrong. Unix only, as those drivers are.
namespace BenchMeasures {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// CPU seconds (user + system) of this process (RUSAGE_SELF, every thread) or of its
// finished children (RUSAGE_CHILDREN): steadier than the wall clock on a busy machine.
inline double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline int countFiles(const QString &folder) { return int(QDir(folder).entryList(QDir::Files).size()); }

// Ends the driver with the message, named after the program.
[[noreturn]] inline void fail(const QString &message)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
    std::exit(1);
}

} // namespace BenchMeasures
