// The step after the transfers alone (WindowAssembler::assemble on one thread), for the
// files a whole fetch of an hourly source stores: per station the 24 decoded-on-arrival
// observation hours (Compact RINEX) joined into ssssdddw.yyo and the 24 navigation archives
// merged into ssssdddw.yyp. Prints the medians of the rounds of CPU and wall time per kind,
// so that each change to the assembly can be measured without the network's noise.
//
//   assemble_bench [--stations 12] [--rounds 5] [--keep DIR]
//
// --keep copies the window files of the last round into DIR, so that two builds' output can
// be compared byte for byte.
#include "SourceTree.h"
#include "StationTable.h"

#include "rinex/GzipReader.h"
#include "sources/DataSources.h"
#include "sources/SourcePlan.h"
#include "sources/WindowAssembler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const QDate Day(2026, 4, 15);

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "assemble_bench: %s\n", qPrintable(message));
    std::exit(1);
}

// Copies (and gunzips, as the run does on the way) a served file into the save folder.
QString store(const QString &served, const QString &address, const QString &save)
{
    const SourcePlan::Target target = SourcePlan::target(address);
    const QString stored = QDir(save).filePath(target.fileName);
    QFile in(served);
    QFile out(stored);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot copy %1").arg(served));
    if (target.gunzip) {
        Rinex::GzipReader gzip(&in);
        out.write(gzip.readAll());
    } else {
        out.write(in.readAll());
    }
    return stored;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int count = 12;
    int rounds = 5;
    QString keep;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--stations")
            count = args.at(i + 1).toInt();
        else if (args.at(i) == u"--rounds")
            rounds = args.at(i + 1).toInt();
        else if (args.at(i) == u"--keep")
            keep = args.at(i + 1);
        else
            fail(QStringLiteral("unknown option %1").arg(args.at(i)));
    }
    if (count < 1 || rounds < 1)
        fail(QStringLiteral("at least one station and one round"));

    const DataSource source = *DataSources::builtIn(DataSources::Sftp401, QStringLiteral("127.0.0.1:22"));
    QStringList ids;
    for (const GsiSim::Station &station : GsiSim::StationTable::instance().stations()) {
        if (ids.size() < count)
            ids << station.id;
    }
    QTemporaryDir work;
    GsiSim::SourceTreeOptions tree;
    tree.folder = work.filePath(QStringLiteral("served"));
    tree.sources = { source.name };
    tree.stations = ids;
    tree.days = { Day };
    QString error;
    if (GsiSim::writeSourceTree(tree, &error) < 0)
        fail(error);

    const QString save = work.filePath(QStringLiteral("save"));
    QDir().mkpath(save);
    QList<SourceRun::KindFiles> groups;
    for (const QString &id : std::as_const(ids)) {
        QStringList patterns { source.observationTemplate };
        QStringList kinds { QStringLiteral("o") };
        for (auto it = source.navigationTemplates.cbegin(); it != source.navigationTemplates.cend(); ++it) {
            patterns << it.value();
            kinds << it.key();
        }
        for (qsizetype k = 0; k < patterns.size(); ++k) {
            SourceRun::KindFiles files { { id, id }, kinds.at(k), DataSource::Split::Hourly, {}, Day, 0 };
            for (const DataSources::FileSlot &slot : DataSources::fileSlots(source, Day, 0)) {
                const QString address = DataSources::expand(patterns.at(k), id, slot.gpsDay, slot.hour, 0);
                files.files << store(tree.folder + QUrl(address).path(), address, save);
            }
            groups << files;
        }
    }

    // The hourly files are kept, so that every round assembles the same files.
    const WindowAssembler::Options options { WindowFiles::Format::AsDelivered, true };
    QMap<QString, QList<double>> cpu;
    QMap<QString, QList<double>> wall;
    for (int round = 0; round < rounds; ++round) {
        QMap<QString, double> cpuRound;
        QMap<QString, double> wallRound;
        for (const SourceRun::KindFiles &files : std::as_const(groups)) {
            const double before = cpuSeconds();
            QElapsedTimer timer;
            timer.start();
            const SourceRun::KindOutcome outcome = WindowAssembler::assemble(files, options);
            wallRound[files.kind] += timer.nsecsElapsed() / 1e9;
            cpuRound[files.kind] += cpuSeconds() - before;
            if (!outcome.error.isEmpty())
                fail(outcome.error);
        }
        for (auto it = cpuRound.cbegin(); it != cpuRound.cend(); ++it) {
            cpu[it.key()] << it.value();
            wall[it.key()] << wallRound.value(it.key());
        }
    }
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        const QDir saved(save);
        for (const QString &name : saved.entryList({ QStringLiteral("*.??o"), QStringLiteral("*.??p") }, QDir::Files)) {
            QFile::remove(QDir(keep).filePath(name));
            if (!QFile::copy(saved.filePath(name), QDir(keep).filePath(name)))
                fail(QStringLiteral("cannot copy %1 into %2").arg(name, keep));
        }
    }
    std::printf("assembly of %d stations x 24 hours, one thread, median of %d rounds\n", count, rounds);
    double cpuAll = 0;
    double wallAll = 0;
    for (auto it = cpu.cbegin(); it != cpu.cend(); ++it) {
        std::printf("  %-2s  cpu %7.3f s  wall %7.3f s\n", qPrintable(it.key()), median(it.value()),
            median(wall.value(it.key())));
        cpuAll += median(it.value());
        wallAll += median(wall.value(it.key()));
    }
    std::printf("  all cpu %7.3f s  wall %7.3f s\n", cpuAll, wallAll);
    return 0;
}
