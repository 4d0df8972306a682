// Makes a whole day of 30-second multi-GNSS observations (2,880 epochs, RINEX 3.04) from the
// real ACOR file's 25 epochs: its epochs repeated with their times moved on, so that the
// day has the real file's satellites, signals and field layout. TIME OF LAST OBS is set.
//
//   convert_bench_day SOURCE.rnx OUT.rnx
#include "rinex/ObsReader.h"
#include "rinex/ObservationJoiner.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace Rinex;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: convert_bench_day SOURCE.rnx OUT.rnx\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "convert_bench_day: cannot open the files\n");
        return 1;
    }
    ObsReader reader(&in, in.fileName());
    const ObsHeader header = reader.readHeader();
    QList<ObsEpoch> epochs;
    ObsEpoch e;
    while (reader.next(&e)) {
        if (!e.isEvent())
            epochs.append(e);
    }
    if (epochs.isEmpty())
        return 1;
    constexpr int Day = 2880;
    const qint64 start = epochs.first().time.ticks();
    const qint64 step = 30 * EpochTime::TicksPerSecond;
    for (const QByteArray &l : header.lines) {
        if (headerLabel(l) == "TIME OF LAST OBS")
            out.write(timeOfObsLine(EpochTime::fromTicks(start + (Day - 1) * step), "GPS", "TIME OF LAST OBS") + '\n');
        else
            out.write(l + '\n');
    }
    QByteArray text;
    for (int i = 0; i < Day; ++i) {
        const ObsEpoch &source = epochs[i % epochs.size()];
        const EpochTime t = EpochTime::fromTicks(start + i * step);
        QByteArray first = source.raw.first();
        const QByteArray date = ' ' + QByteArray::number(t.year) + ' '
            + QByteArray::number(t.month).rightJustified(2, '0') + ' '
            + QByteArray::number(t.day).rightJustified(2, '0') + ' ' + QByteArray::number(t.hour).rightJustified(2, '0')
            + ' ' + QByteArray::number(t.minute).rightJustified(2, '0') + t.secondsText(11, 7);
        first.replace(1, 28, date);
        text += first + '\n';
        for (int k = 1; k < source.raw.size(); ++k)
            text += source.raw[k] + '\n';
        if (text.size() > (1 << 20)) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text);
    return 0;
}
