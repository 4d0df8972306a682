// The whole fetch: `kijun-cli fetch` of an hourly SFTP source (gsi-sftp-4.01, window 0: 24
// Compact RINEX observation files and 24 navigation archives per station, decoded, joined
// and merged into ssssdddw.yyo and ssssdddw.yyp) against Debian's sshd on loopback, side by
// side with `curl --parallel --parallel-max N -K` + `gzip -d` of the same files. Kijun,
// curl and gzip run pinned to the same cores (taskset) under GNU time, which gives their
// CPU time (user and system) and peak memory; sshd is left unpinned, as the server is not
// what is measured.
// Prints, per number of stations and of transfers, the medians of the rounds.
//
//   fetch_bench [--stations 50,200] [--parallel 1,4] [--rounds 3] [--cores 0,1]
#include "BenchMeasures.h"
#include "CurlConfig.h"
#include "SourceTree.h"
#include "SshdServer.h"
#include "StationTable.h"

#include "sources/DataSources.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace BenchMeasures;

namespace {

// The one day the served tree is written for and both programs fetch; the addresses, the --date
// argument and the printed heading all take it from here.
const QDate Day(2026, 4, 15);

// Figures of one program in one round. runTimed adds to them, so several processes run one after
// another, such as curl and then its gzip batches, can share one Measure.
struct Measure
{
    double wall = 0;
    double cpu = 0; // user and system
    double system = 0; // of cpu, the kernel's: writing files, the sockets, the page cache
    // The largest peak of the processes timed, not their sum, because they never run at the same
    // time.
    double peakMiB = 0;
};

// Reads a comma-separated list of positive whole numbers. Empty parts are skipped, so "50,,200"
// gives 50 and 200, and an empty text gives an empty list, which main refuses. Zero, a negative
// number or a word ends the benchmark.
QList<int> numbers(const QString &text)
{
    QList<int> values;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        values << part.toInt(&ok);
        if (!ok || values.last() < 1)
            fail(QStringLiteral("not a list of numbers: %1").arg(text));
    }
    return values;
}

// Runs program pinned to cores under GNU time; adds its wall time, CPU time and peak memory
// to measure. stdout goes nowhere, stderr to errFile.
void runTimed(const QString &cores, const QString &program, const QStringList &args, const QString &timeFile,
    const QString &errFile, const QProcessEnvironment &env, Measure *measure)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errFile);
    // Started before the process, so the wall time includes the small cost of launching taskset
    // and time, for Kijun and curl alike.
    QElapsedTimer timer;
    timer.start();
    // taskset sets the cores and then becomes time, whose child inherits them. The format asks for
    // user seconds, system seconds and peak resident KiB, and -o keeps these figures out of the
    // program's own stderr.
    process.start(QStringLiteral("taskset"),
        QStringList { QStringLiteral("-c"), cores, QStringLiteral("/usr/bin/time"), QStringLiteral("-f"),
            QStringLiteral("%U %S %M"), QStringLiteral("-o"), timeFile, program }
            + args);
    // Waits without a time limit, as a large fetch can take minutes. GNU time passes on the exit
    // code of the program it ran, so a failure of the program itself shows up here too.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QFile err(errFile);
        err.open(QIODevice::ReadOnly);
        fail(QStringLiteral("%1 failed (exit %2): %3")
                 .arg(program)
                 .arg(process.exitCode())
                 .arg(QString::fromUtf8(err.readAll().right(2000))));
    }
    // Read before the figures are parsed, so that this work is not counted.
    measure->wall += timer.nsecsElapsed() / 1e9;
    QFile times(timeFile);
    if (!times.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no figures from /usr/bin/time"));
    // simplified() drops the closing newline. For example "1.50 0.25 40960" gives 1.75 s of CPU,
    // 0.25 s of it system, and a peak of 40960 / 1024 = 40 MiB.
    const QList<QByteArray> fields = times.readAll().simplified().split(' ');
    if (fields.size() < 3)
        fail(QStringLiteral("unexpected figures from /usr/bin/time"));
    measure->cpu += fields.at(0).toDouble() + fields.at(1).toDouble();
    measure->system += fields.at(1).toDouble();
    measure->peakMiB = std::max(measure->peakMiB, fields.at(2).toDouble() / 1024);
}

// Takes the median of a single field, chosen by member pointer. Each field is sorted by itself, so
// the wall and CPU times in one printed row may come from different rounds.
double medianOf(const QList<Measure> &measures, double Measure::*field)
{
    QList<double> values;
    for (const Measure &m : measures)
        values << m.*field;
    return median(values);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QList<int> stationCounts { 50, 200 };
    QList<int> transfers { 1, 4 };
    int rounds = 3;
    QString cores = QStringLiteral("0,1");
    const QStringList args = app.arguments();
    // Options come in name and value pairs, hence the step of two.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--stations")
            stationCounts = numbers(args.at(i + 1));
        else if (args.at(i) == u"--parallel")
            transfers = numbers(args.at(i + 1));
        else if (args.at(i) == u"--rounds")
            rounds = args.at(i + 1).toInt();
        else if (args.at(i) == u"--cores")
            cores = args.at(i + 1);
        else
            fail(QStringLiteral("unknown option %1").arg(args.at(i)));
    }
    // A --rounds value that is not a number becomes 0 in toInt() and is refused here as well.
    if (stationCounts.isEmpty() || transfers.isEmpty() || rounds < 1)
        fail(QStringLiteral("at least one number of stations, of transfers and one round"));

    const QString reason = SshdServer::skipReason();
    if (!reason.isEmpty())
        fail(reason);
    SshdServer sshd;
    if (!sshd.isReady())
        fail(sshd.errorString());
    const DataSource source = *DataSources::builtIn(DataSources::Sftp401, sshd.hostId());

    // The tree is written once, for the largest count; smaller counts use the first stations of
    // the same list, so the rows of the table share their files.
    const int most = *std::max_element(stationCounts.cbegin(), stationCounts.cend());
    QStringList ids;
    for (const GsiSim::Station &station : GsiSim::StationTable::instance().stations()) {
        if (ids.size() < most)
            ids << station.id;
    }
    // Without this check a row could be labelled with more stations than were really fetched.
    if (ids.size() < most)
        fail(QStringLiteral("the simulator knows only %1 stations").arg(ids.size()));
    GsiSim::SourceTreeOptions tree;
    tree.folder = sshd.root();
    tree.sources = { source.name };
    tree.stations = ids;
    tree.days = { Day };
    QString error;
    if (GsiSim::writeSourceTree(tree, &error) < 0)
        fail(error);
    sshd.makeReadable();

    // Each station's addresses in the run's order: observation hours, then navigation hours.
    const auto addressesOf = [&source](const QString &id) {
        // Every observation hour comes before the first navigation hour. With 24 slots and two
        // patterns a station has 48 addresses, so 50 stations make 2,400.
        QStringList addresses;
        QStringList patterns { source.observationTemplate };
        for (const QString &pattern : source.navigationTemplates)
            patterns << pattern;
        for (const QString &pattern : std::as_const(patterns)) {
            for (const DataSources::FileSlot &slot : DataSources::fileSlots(source, Day, 0))
                addresses << DataSources::expand(pattern, id, slot.gpsDay, slot.hour, 0);
        }
        return addresses;
    };

    QTemporaryDir work;
    const QString program = work.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    {
        // The inner scope closes the file, and so flushes it, before Kijun is started and needs
        // it.
        QFile endpoints(program + QStringLiteral("/endpoints.ini"));
        if (!endpoints.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write endpoints.ini"));
        endpoints.write(QStringLiteral("[data_source]\nhost=%1\n").arg(sshd.hostId()).toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings go to the temporary folder, which keeps the user's own configuration out of the
    // measurement.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), program);
    // The password travels in the environment; the command line carries just the variable's name,
    // after --password-env.
    env.insert(QStringLiteral("KIJUN_BENCH_PASSWORD"), sshd.password());
    const QString timeFile = work.filePath(QStringLiteral("time.txt"));
    const QString errFile = work.filePath(QStringLiteral("stderr.txt"));

    std::printf("whole fetch, %s window 0, %s, pinned to cores %s, median of %d rounds\n", qPrintable(source.name),
        qPrintable(Day.toString(Qt::ISODate)), qPrintable(cores), rounds);
    std::printf("%8s %5s %6s | %8s %8s %8s %8s %8s | %8s %8s %8s | %6s\n", "stations", "N", "files", "kijun s", "cpu s",
        "sys s", "peak MiB", "files/s", "curl+gz", "cpu s", "sys s", "ratio");
    // Flushed here and after each row, so that progress shows at once even when the output goes to
    // a pipe or file.
    std::fflush(stdout);
    for (const int count : std::as_const(stationCounts)) {
        const QStringList stations = ids.mid(0, count);
        QStringList addresses;
        for (const QString &id : stations)
            addresses << addressesOf(id);
        const int files = int(addresses.size());
        for (const int parallel : std::as_const(transfers)) {
            QList<Measure> kijun;
            QList<Measure> curl;
            for (int round = 0; round < rounds; ++round) {
                // Every round uses this same folder name and removes it at the end, so that the
                // next count sees only files of its own round.
                const QString kijunDir = work.filePath(QStringLiteral("kijun"));
                QDir().mkpath(kijunDir);
                Measure k;
                runTimed(cores, QStringLiteral(KIJUN_CLI_PATH),
                    { QStringLiteral("fetch"), QStringLiteral("--source"), source.name, QStringLiteral("--stations"),
                        stations.join(u','), QStringLiteral("--date"), Day.toString(Qt::ISODate),
                        QStringLiteral("--window"), QStringLiteral("0"), QStringLiteral("--out"), kijunDir,
                        QStringLiteral("--user"), sshd.user(), QStringLiteral("--password-env"),
                        QStringLiteral("KIJUN_BENCH_PASSWORD"), QStringLiteral("--trust-host-key"),
                        sshd.hostKeyFingerprint(), QStringLiteral("--parallel"), QString::number(parallel) },
                    timeFile, errFile, env, &k);
                kijun << k;
                // A window file per station and kind: ssssdddw.yyo and ssssdddw.yyp.
                if (countFiles(kijunDir) != 2 * count)
                    fail(QStringLiteral("Kijun left %1 files, not %2").arg(countFiles(kijunDir)).arg(2 * count));
                QDir(kijunDir).removeRecursively();

                const QString curlDir = work.filePath(QStringLiteral("curl"));
                QDir().mkpath(curlDir);
                const QString configFile = work.filePath(QStringLiteral("curl.cfg"));
                // Returns the downloaded files that still need unpacking, which gzip gets below.
                // Writing the config is outside the timed part.
                const QStringList gzipped = writeCurlConfig(configFile, sshd, addresses, curlDir);
                Measure c;
                // curl gets the same number of transfers, cores and environment as Kijun.
                runTimed(cores, QStringLiteral("curl"),
                    { QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QString::number(parallel),
                        QStringLiteral("-K"), configFile },
                    timeFile, errFile, env, &c);
                // Batches of 500 keep the command line to a bounded length: 1,200 files make runs
                // of 500, 500 and 200. The runs follow one another and add their times to c, on
                // top of curl's.
                for (qsizetype i = 0; i < gzipped.size(); i += 500)
                    runTimed(cores, QStringLiteral("gzip"), QStringList { QStringLiteral("-d") } + gzipped.mid(i, 500),
                        timeFile, errFile, env, &c);
                curl << c;
                // One file per address is expected here, since gzip -d replaces each archive by
                // its unpacked file, whereas Kijun joins the hours into window files.
                if (countFiles(curlDir) != files)
                    fail(QStringLiteral("curl left %1 of %2 files").arg(countFiles(curlDir)).arg(files));
                QDir(curlDir).removeRecursively();
            }
            const double wall = medianOf(kijun, &Measure::wall);
            const double curlWall = medianOf(curl, &Measure::wall);
            // The peak is the highest of all rounds rather than a median, so that one round with
            // high memory use is not hidden.
            double peak = 0;
            for (const Measure &m : std::as_const(kijun))
                peak = std::max(peak, m.peakMiB);
            // The ratio is Kijun's wall time over that of curl and gzip together: 12 s against 10
            // s prints 1.20, and below 1 Kijun is faster.
            std::printf("%8d %5d %6d | %8.2f %8.2f %8.2f %8.1f %8.0f | %8.2f %8.2f %8.2f | %6.2f\n", count, parallel,
                files, wall, medianOf(kijun, &Measure::cpu), medianOf(kijun, &Measure::system), peak, files / wall,
                curlWall, medianOf(curl, &Measure::cpu), medianOf(curl, &Measure::system), wall / curlWall);
            std::fflush(stdout);
        }
    }
    // The goal is only printed for the reader; the exit code stays 0 whatever the ratios are.
    std::printf("goal on two cores: ratio at most 1.2 at 4 transfers, 1.5 at 1; peak at most 64 MiB, flat from 50 "
                "to 200 stations\n");
    return 0;
}
