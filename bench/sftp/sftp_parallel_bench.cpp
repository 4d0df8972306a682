// Parallel SFTP transfers: many files through SourceRun with 1, 2 and 4 transfers at once
// against Debian's sshd on loopback, side by side with `curl --parallel --parallel-max N`
// fetching the same addresses (and gzip -d unpacking what Kijun unpacks on the way).
// Two loads: a daily source (200 stations x 3 days of gsi-sftp-2.11: o, n, g) and an
// hourly one (50 stations x 1 day of gsi-sftp-4.01, window 0: 24 observation files and 24
// navigation tars each). Prints wall-clock medians, ratios to curl, and Kijun's peak
// memory with a quarter of the stations and with all of them (it should not grow with the
// number of files). Needs root (the sshd harness adds a test account), curl and gzip.
//
//   sftp_parallel_bench [--daily-stations N] [--hourly-stations N] [--rounds R] [--load daily|hourly]
#include "BenchMeasures.h"
#include "CurlConfig.h"
#include "SourceTree.h"
#include "SshdServer.h"
#include "StationTable.h"

#include "sources/DataSources.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace BenchMeasures;

namespace {

// First day of both loads. The trees written for sshd, the addresses given to curl and the request
// in runKijun() all start from it, so the three sides agree on the files.
const QDate Day(2026, 4, 15);

// Peak resident memory (VmHWM) in MiB since the last reset.
double peakMiB()
{
    // Under /proc the figure comes as a line such as "VmHWM:  123456 kB": the label's six
    // characters are cut off, the first word is taken, and 123456 / 1024 gives 120.6 MiB. Without
    // the file or the line the answer is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

void resetPeak()
{
    // Writing 5 makes Linux set the peak back to what is resident now, not to zero, so memory the
    // process still holds counts in the next measurement. The text reaches the kernel when the
    // QFile closes at the end of this function, before the caller goes on.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Load
{
    QString name;
    DataSource source;
    QList<StationRef> stations;
    // Last day of the range; an invalid date means Day alone.
    QDate last;
    int window = 0;
    // Filled in main() after the tree is written. It is both curl's work list and, by its size,
    // the number of files each side must leave.
    QStringList addresses; // in the run's order
};

// Kijun's run; returns seconds, and the peak memory through peak.
double runKijun(const SshdServer &sshd, const HostKeyStore &keys, const Load &load, const QList<StationRef> &stations,
    int parallel, const QString &folder, double *peak)
{
    // A new SourceRun for each measurement, set up in full before start(). The event loop carries
    // the transfers until finished() ends it.
    SourceRun run;
    run.setAccount(sshd.user(), sshd.password());
    run.setHostKeyStore(keys);
    run.setParallel(parallel);
    QEventLoop loop;
    QObject::connect(&run, &SourceRun::finished, &loop, &QEventLoop::quit);
    // fail() exits the process, so this path needs no quit().
    QObject::connect(&run, &SourceRun::failed, &loop, [](const QString &text) { fail(text); });
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    run.start(DownloadRequest::fixed(stations, Day, load.window, folder, load.source, load.last));
    loop.exec();
    // Read before peakMiB(), so that parsing /proc is not part of the time.
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (peak)
        *peak = peakMiB();
    // A run can finish with some files failed; its time would then stand for less work than
    // curl's, so the benchmark stops instead.
    if (run.failedFileCount() > 0)
        fail(QStringLiteral("%1: %2 files failed").arg(load.name).arg(run.failedFileCount()));
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int dailyCount = 200;
    int hourlyCount = 50;
    int rounds = 3;
    QString only; // "daily" or "hourly": that load alone
    const QStringList args = app.arguments();
    // Options come as name and value, hence the step of two. A value that is no number becomes 0
    // in toInt() and is refused by the check below.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--daily-stations")
            dailyCount = args.at(i + 1).toInt();
        else if (args.at(i) == u"--hourly-stations")
            hourlyCount = args.at(i + 1).toInt();
        else if (args.at(i) == u"--rounds")
            rounds = args.at(i + 1).toInt();
        else if (args.at(i) == u"--load")
            only = args.at(i + 1);
        else
            fail(QStringLiteral("unknown option %1").arg(args.at(i)));
    }
    // Four is the least that leaves a station for the quarter run at the end: 4 / 4 is 1, but 3 /
    // 4 is 0.
    if (dailyCount < 4 || hourlyCount < 4 || rounds < 1)
        fail(QStringLiteral("at least 4 stations and one round"));

    const QString reason = SshdServer::skipReason();
    if (!reason.isEmpty())
        fail(reason);
    SshdServer sshd;
    if (!sshd.isReady())
        fail(sshd.errorString());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(sshd.port());

    // Three days, Day to Day + 2. The hourly load below has an invalid last date and so covers one
    // day.
    Load daily { QStringLiteral("daily 2.11"), *DataSources::builtIn(DataSources::Sftp211, host), {}, Day.addDays(2), 0,
        {} };
    Load hourly { QStringLiteral("hourly 4.01"), *DataSources::builtIn(DataSources::Sftp401, host), {}, QDate(), 0,
        {} };
    // Both loads take their stations from the head of the same table. If the table is shorter than
    // the count asked for, the load is smaller, and the printout shows the real size.
    for (const GsiSim::Station &station : GsiSim::StationTable::instance().stations()) {
        if (daily.stations.size() < dailyCount)
            daily.stations.append({ station.id, station.name });
        if (hourly.stations.size() < hourlyCount)
            hourly.stations.append({ station.id, station.name });
    }
    // Pointers, so that the addresses added below land in daily and hourly themselves.
    QList<Load *> loads;
    for (Load *load : { &daily, &hourly }) {
        if (only.isEmpty() || load->name.startsWith(only))
            loads << load;
    }
    if (loads.isEmpty())
        fail(QStringLiteral("--load takes daily or hourly"));
    for (Load *load : std::as_const(loads)) {
        GsiSim::SourceTreeOptions tree;
        tree.folder = sshd.root();
        tree.sources = { load->source.name };
        for (const StationRef &station : std::as_const(load->stations))
            tree.stations << station.id;
        const QDate last = load->last.isValid() ? load->last : Day;
        for (QDate d = Day; d <= last; d = d.addDays(1))
            tree.days << d;
        QString error;
        if (GsiSim::writeSourceTree(tree, &error) < 0)
            fail(error);
        QMap<QString, QString> templates = load->source.navigationTemplates;
        for (const QDate &d : std::as_const(tree.days)) {
            for (const StationRef &station : std::as_const(load->stations)) {
                // For each day and station the observation file comes first, then the navigation
                // files in the order of the map's keys, each pattern expanded once per file slot.
                // With the three daily files named at the top, 200 stations over 3 days make 1800
                // addresses.
                QStringList patterns { load->source.observationTemplate };
                for (auto it = templates.cbegin(); it != templates.cend(); ++it)
                    patterns << it.value();
                for (const QString &pattern : std::as_const(patterns)) {
                    for (const DataSources::FileSlot &slot : DataSources::fileSlots(load->source, d, load->window))
                        load->addresses << DataSources::expand(pattern, station.id, slot.gpsDay, slot.hour, 0);
                }
            }
        }
    }
    // Once, after the trees of all chosen loads are in place under the server's root.
    sshd.makeReadable();

    QTemporaryDir work;
    const HostKeyStore keys(work.filePath(QStringLiteral("keys.txt")));
    // keys is const, so trust() goes through a temporary copy. It comes before the first run,
    // which is handed keys.
    HostKeyStore(keys).trust(sshd.hostId(), sshd.hostKeyFingerprint());

    for (const Load *load : std::as_const(loads)) {
        const int expected = int(load->addresses.size());
        std::printf("%s: %lld stations, %d files, %d rounds\n", qPrintable(load->name), qint64(load->stations.size()),
            expected, rounds);
        for (const int parallel : { 1, 2, 4 }) {
            QList<double> kijun;
            QList<double> curlOnly;
            QList<double> curlGzip;
            QList<double> kijunCpu;
            QList<double> curlCpu;
            QList<double> curlGzipCpu;
            // Overwritten by each round, so the line printed below shows the last round's peak,
            // while the times are medians.
            double peak = 0;
            for (int round = 0; round < rounds; ++round) {
                const QString kijunDir = work.filePath(QStringLiteral("kijun"));
                const double cpuBefore = cpuSeconds(RUSAGE_SELF);
                kijun << runKijun(sshd, keys, *load, load->stations, parallel, kijunDir, &peak);
                kijunCpu << cpuSeconds(RUSAGE_SELF) - cpuBefore;
                // Counted before the folder is removed. Removing it each round keeps leftovers
                // from making up for missing files in the next.
                if (countFiles(kijunDir) != expected)
                    fail(QStringLiteral("Kijun left %1 of %2 files").arg(countFiles(kijunDir)).arg(expected));
                QDir(kijunDir).removeRecursively();

                const QString curlDir = work.filePath(QStringLiteral("curl"));
                QDir().mkpath(curlDir);
                const QString configFile = work.filePath(QStringLiteral("curl.cfg"));
                const QStringList gzipped = writeCurlConfig(configFile, sshd, load->addresses, curlDir);
                QElapsedTimer timer;
                // Linux adds a child's CPU time here only once it has ended and been waited for,
                // which QProcess::execute() does before it returns.
                const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
                timer.start();
                if (QProcess::execute(QStringLiteral("curl"),
                        { QStringLiteral("-s"), QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                            QString::number(parallel), QStringLiteral("-K"), configFile })
                    != 0)
                    fail(QStringLiteral("curl failed"));
                // The timer runs on through gzip: 2.0 s of curl and 0.5 s of unpacking are
                // recorded as 2.0 and 2.5. The CPU figures share one starting point in the same
                // way.
                curlOnly << timer.nsecsElapsed() / 1e9;
                curlCpu << cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
                // At most 500 names per call keeps the command line bounded; 1200 files go as 500,
                // 500 and 200. With nothing to unpack, gzip is not started.
                for (qsizetype i = 0; i < gzipped.size(); i += 500) {
                    if (QProcess::execute(
                            QStringLiteral("gzip"), QStringList { QStringLiteral("-d") } + gzipped.mid(i, 500))
                        != 0)
                        fail(QStringLiteral("gzip -d failed"));
                }
                curlGzip << timer.nsecsElapsed() / 1e9;
                curlGzipCpu << cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
                // gzip -d replaces each file with its unpacked one, so the count is still one file
                // per address.
                if (countFiles(curlDir) != expected)
                    fail(QStringLiteral("curl left %1 of %2 files").arg(countFiles(curlDir)).arg(expected));
                QDir(curlDir).removeRecursively();
            }
            // The ratios divide one median by another; below 1 means Kijun took less time.
            std::printf("  N=%d  kijun %.3f s  curl %.3f s  curl+gzip %.3f s  ratio to curl %.2f  to curl+gzip %.2f"
                        "  kijun peak %.1f MiB\n",
                parallel, median(kijun), median(curlOnly), median(curlGzip), median(kijun) / median(curlOnly),
                median(kijun) / median(curlGzip), peak);
            // CPU time in this process (every thread) and in curl and gzip; not sshd's.
            std::printf("        cpu: kijun %.3f s  curl %.3f s  curl+gzip %.3f s\n", median(kijunCpu), median(curlCpu),
                median(curlGzipCpu));
            std::fflush(stdout);
        }
        // Memory against the number of files: a quarter of the stations, then all.
        double quarterPeak = 0;
        double fullPeak = 0;
        const QString dir = work.filePath(QStringLiteral("peak"));
        // The smaller run goes first, because resetPeak() cannot go below what is still resident
        // and memory kept from the full run would count here. Of 200 stations it takes the first
        // 50.
        runKijun(sshd, keys, *load, load->stations.mid(0, load->stations.size() / 4), 2, dir, &quarterPeak);
        QDir(dir).removeRecursively();
        runKijun(sshd, keys, *load, load->stations, 2, dir, &fullPeak);
        QDir(dir).removeRecursively();
        std::printf("  peak memory (N=2): %lld stations %.1f MiB, %lld stations %.1f MiB\n",
            qint64(load->stations.size() / 4), quarterPeak, qint64(load->stations.size()), fullPeak);
        std::fflush(stdout);
    }
    return 0;
}
