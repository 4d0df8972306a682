// Writes the inputs of the Compact RINEX benchmark: a station's day as gsi-sim serves it
// hourly (24 Compact RINEX files ssssdddh.yyd.gz, h = a…x) and the same day as one plain
// RINEX file ssssddd0.yyo.gz, the way a daily source would serve it.
//   crinex_bench_data --folder DIR [--station ID] [--date YYYY-MM-DD] [--hours N]
#include "HourlyRinex.h"
#include "RinexHours.h"
#include "StationTable.h"
#include "../../tests/support/GzipMember.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Builds both forms of the same simulated observations, so that reading them can be compared on
// equal content. For each hour the compact form is gzipped and written as its own file, while the
// plain form is appended to one text in memory, which is gzipped and written after the last hour.
// write reports a failure on stderr and returns false, upon which main stops with exit code 1; bad
// arguments give 2.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({ { QStringLiteral("folder"), QStringLiteral("output folder"), QStringLiteral("dir") },
        { QStringLiteral("station"), QStringLiteral("station id"), QStringLiteral("id") },
        { QStringLiteral("date"), QStringLiteral("day (YYYY-MM-DD)"), QStringLiteral("date"),
            QStringLiteral("2025-03-01") },
        { QStringLiteral("hours"), QStringLiteral("hours from 00 GPS time"), QStringLiteral("n"),
            QStringLiteral("24") } });
    parser.process(app);
    const QString folder = parser.value(QStringLiteral("folder"));
    const QString station = parser.isSet(QStringLiteral("station"))
        ? parser.value(QStringLiteral("station"))
        : GsiSim::StationTable::instance().stations().first().id;
    const QDate date = QDate::fromString(parser.value(QStringLiteral("date")), Qt::ISODate);
    // Keeps the hour letters within a to x; text that is no number converts to 0 and becomes one
    // hour.
    const int hours = qBound(1, parser.value(QStringLiteral("hours")).toInt(), 24);
    // The folder is created last in this chain, so a missing folder name or a bad date leaves the
    // disk untouched.
    if (folder.isEmpty() || !date.isValid() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "usage: crinex_bench_data --folder DIR [--station ID] [--date YYYY-MM-DD] [--hours N]\n");
        return 2;
    }
    // The day of the year is padded to three digits: 2025-03-01 is day 60, giving "060" after the
    // first four characters of the station id.
    const QString stem = station.left(4) + QStringLiteral("%1").arg(date.dayOfYear(), 3, 10, QLatin1Char('0'));
    const QString yy = QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
    QByteArray day;
    for (int h = 0; h < hours; ++h) {
        // Hour 0 gives 'a' and hour 23 gives 'x', so the first file of 2025-03-01 ends in
        // "060a.25d.gz".
        const QString name = stem + QChar(u'a' + h) + u'.' + yy + u'd' + QStringLiteral(".gz");
        if (!write(QDir(folder).filePath(name), gzipMember(simulatedHourlyCompactRinex(station, date, h))))
            return 1;
        const QByteArray plain = GsiSim::simulatedHourlyObservation(station, date, h);
        // Only the first hour keeps its header. For later ones the cut is just past the line break
        // that follows "END OF HEADER", so the day reads as one header followed by all epochs in
        // time order.
        day += h == 0 ? plain : plain.mid(plain.indexOf('\n', plain.indexOf("END OF HEADER")) + 1);
    }
    if (!write(QDir(folder).filePath(stem + u'0' + u'.' + yy + QStringLiteral("o.gz")), gzipMember(day)))
        return 1;
    std::printf("%s %d hours, plain day %lld bytes\n", qPrintable(stem), hours, static_cast<long long>(day.size()));
    return 0;
}
