// SFTP benchmark: one run of N stations, time window 2 (six hourly observation files and
// six navigation tars each) through SourceRun against Debian's sshd on loopback, side by
// side with curl fetching the same addresses in one process (-K config) and gzip -d
// unpacking them afterwards. Prints the medians and Kijun's time as a ratio to curl + gzip
// and to curl alone. Needs root (the sshd harness adds a test account), curl and gzip.
//
//   sftp_bench [--stations N] [--rounds R]            (defaults: 50 stations, 3 rounds)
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
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

using namespace BenchMeasures;

namespace {

const QDate Day(2026, 4, 15);
// The file slots, the expanded addresses and Kijun's request all use this window; they must agree,
// or the two sides would fetch different files.
constexpr int Window = 2;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int stationCount = 50;
    int rounds = 3;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--stations")
            stationCount = args.at(i + 1).toInt();
        else if (args.at(i) == u"--rounds")
            rounds = args.at(i + 1).toInt();
        else
            fail(QStringLiteral("unknown option %1").arg(args.at(i)));
    }
    // toInt() gives 0 for text that is not a number, so this catches such values too.
    if (stationCount < 1 || rounds < 1)
        fail(QStringLiteral("--stations and --rounds need a positive number"));

    const QString reason = SshdServer::skipReason();
    if (!reason.isEmpty())
        fail(reason);
    SshdServer sshd;
    if (!sshd.isReady())
        fail(sshd.errorString());

    // Filled in the same loop as tree.stations, so that the run asks for exactly the stations that
    // are served.
    QList<StationRef> stations;
    GsiSim::SourceTreeOptions tree;
    tree.folder = sshd.root();
    tree.sources = { DataSources::Sftp401 };
    tree.days = { Day };
    for (const GsiSim::Station &station : GsiSim::StationTable::instance().stations()) {
        if (stations.size() == stationCount)
            break;
        stations.append({ station.id, station.name });
        tree.stations << station.id;
    }
    QString error;
    if (GsiSim::writeSourceTree(tree, &error) < 0)
        fail(error);
    sshd.makeReadable();

    QTemporaryDir work;
    const HostKeyStore keys(work.filePath(QStringLiteral("keys.txt")));
    // The server's key is recorded before the first round, since the run is given this store and
    // nobody is there to confirm a key.
    HostKeyStore(keys).trust(sshd.hostId(), sshd.hostKeyFingerprint());
    const DataSource source
        = *DataSources::builtIn(DataSources::Sftp401, QStringLiteral("127.0.0.1:%1").arg(sshd.port()));

    // The same addresses for curl, in the run's order.
    QStringList addresses;
    for (const StationRef &station : std::as_const(stations)) {
        // Observation files first, then the navigation kind "N". Six slots for each of the two
        // patterns give 12 addresses a station, or 600 for 50 stations.
        for (const QString &pattern :
            { source.observationTemplate, source.navigationTemplates.value(QStringLiteral("N")) }) {
            for (const DataSources::FileSlot &slot : DataSources::fileSlots(source, Day, Window))
                addresses << DataSources::expand(pattern, station.id, slot.gpsDay, slot.hour, Window);
        }
    }
    // Holds for both sides: in this benchmark Kijun, like curl, must leave one file per address.
    const int expected = int(addresses.size());

    QList<double> kijun;
    QList<double> curlOnly;
    QList<double> curlGzip;
    QList<double> kijunCpu;
    QList<double> curlGzipCpu;
    for (int round = 0; round < rounds; ++round) {
        const QString kijunDir = work.filePath(QStringLiteral("kijun%1").arg(round));
        SourceRun run;
        run.setAccount(sshd.user(), sshd.password());
        run.setHostKeyStore(keys);
        // The run reports through signals, so a local event loop waits for it: finished ends the
        // loop, and failed ends the benchmark with the run's message.
        QEventLoop loop;
        QObject::connect(&run, &SourceRun::finished, &loop, &QEventLoop::quit);
        QObject::connect(&run, &SourceRun::failed, &loop, [](const QString &text) { fail(text); });
        QElapsedTimer timer;
        // Kijun runs inside this process, so its CPU time is the growth of the process's own
        // usage, all threads included.
        double cpu = cpuSeconds(RUSAGE_SELF);
        timer.start();
        run.start(DownloadRequest::fixed(stations, Day, Window, kijunDir, source));
        loop.exec();
        kijun << timer.nsecsElapsed() / 1e9;
        kijunCpu << cpuSeconds(RUSAGE_SELF) - cpu;
        if (countFiles(kijunDir) != expected)
            fail(QStringLiteral("Kijun left %1 of %2 files").arg(countFiles(kijunDir)).arg(expected));

        const QString curlDir = work.filePath(QStringLiteral("curl%1").arg(round));
        QDir().mkpath(curlDir);
        const QString configFile = work.filePath(QStringLiteral("curl.cfg"));
        const QStringList gzipped = writeCurlConfig(configFile, sshd, addresses, curlDir);
        // curl and gzip are child processes. Their usage is counted once they have ended and been
        // waited for, which QProcess::execute does before it returns.
        cpu = cpuSeconds(RUSAGE_CHILDREN);
        timer.restart();
        // A program that cannot be started or crashes gives a negative result, so the test against
        // 0 covers these cases as well as an error exit.
        if (QProcess::execute(QStringLiteral("curl"), { QStringLiteral("-K"), configFile }) != 0)
            fail(QStringLiteral("curl failed"));
        // The timer is not restarted after this reading, so curlGzip includes the download: 4.0 s
        // of curl and 0.5 s of gzip are stored as 4.0 and 4.5.
        curlOnly << timer.nsecsElapsed() / 1e9;
        if (QProcess::execute(QStringLiteral("gzip"), QStringList { QStringLiteral("-d") } + gzipped) != 0)
            fail(QStringLiteral("gzip -d failed"));
        curlGzip << timer.nsecsElapsed() / 1e9;
        curlGzipCpu << cpuSeconds(RUSAGE_CHILDREN) - cpu;
        if (countFiles(curlDir) != expected)
            fail(QStringLiteral("curl left %1 of %2 files").arg(countFiles(curlDir)).arg(expected));
        // Removed after both sides are measured, so the deletion costs neither of them time and
        // the disk holds one round's files at most.
        QDir(kijunDir).removeRecursively();
        QDir(curlDir).removeRecursively();
    }

    std::printf("stations %d, files %d, rounds %d\n", stationCount, expected, rounds);
    std::printf("kijun            %.3f s\n", median(kijun));
    std::printf("curl -K          %.3f s\n", median(curlOnly));
    std::printf("curl -K + gzip   %.3f s\n", median(curlGzip));
    // Each ratio divides two medians; it is not the median of the ratios of single rounds.
    std::printf("ratio to curl + gzip   %.2f (goal <= 1.1)\n", median(kijun) / median(curlGzip));
    std::printf("ratio to curl alone    %.2f\n", median(kijun) / median(curlOnly));
    std::printf("cpu: kijun %.3f s, curl + gzip %.3f s, ratio %.2f\n", median(kijunCpu), median(curlGzipCpu),
        median(kijunCpu) / median(curlGzipCpu));
    return 0;
}
