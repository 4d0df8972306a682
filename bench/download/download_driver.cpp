// Headless driver of the download run for the benchmark: the same DownloadRun the
// データ取得 button starts, over a selection grid of the first N stations the simulator
// knows, all marked.
//
//   download_driver --server URL --folder DIR --stations N [--window W] [--date yyyy-MM-dd]
//                   [--pause-ms MS] [--print-urls]
//
// Prints "seconds=S files=F" when the run has ended (S from the press to the summary line,
// the pause after the pre-flight request excluded) and exits 0 when every archive arrived.
// --print-urls prints the archive addresses the run would request, one a line, and exits.

#include "download/DayCodes.h"
#include "download/DownloadRun.h"
#include "core/AppConfig.h"
#include "core/Error.h"

#include "StationTable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

// Turns the command line into a list of marked stations and either prints the addresses for them
// or performs one real run. The run works through signals: log lines are counted as they arrive,
// and the finished or failed signal ends the application's event loop. The handlers are connected
// before the start so that no signal is missed. The time and file count are printed after the loop
// ends, and a run that finished is still turned into a failure if archives are lacking.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        { QStringLiteral("server"), QStringLiteral("Base URL of the GNSS data server."), QStringLiteral("URL") },
        { QStringLiteral("folder"), QStringLiteral("Save folder."), QStringLiteral("DIR") },
        { QStringLiteral("stations"), QStringLiteral("Number of marked stations."), QStringLiteral("N"),
            QStringLiteral("200") },
        { QStringLiteral("window"), QStringLiteral("Time window 0..8."), QStringLiteral("W"), QStringLiteral("0") },
        { QStringLiteral("date"), QStringLiteral("Observation date."), QStringLiteral("yyyy-MM-dd"),
            QStringLiteral("2010-08-26") },
        { QStringLiteral("pause-ms"), QStringLiteral("Pause after the pre-flight request."), QStringLiteral("MS"),
            QStringLiteral("0") },
        { QStringLiteral("print-urls"), QStringLiteral("Print the archive addresses and exit.") },
    });
    parser.process(app);

    const QUrl server(parser.value(QStringLiteral("server")));
    const QString folder = parser.value(QStringLiteral("folder"));
    const int stations = parser.value(QStringLiteral("stations")).toInt();
    const int window = parser.value(QStringLiteral("window")).toInt();
    const QDate date = QDate::fromString(parser.value(QStringLiteral("date")), Qt::ISODate);
    const int pauseMs = parser.value(QStringLiteral("pause-ms")).toInt();
    const QList<GsiSim::Station> &known = GsiSim::StationTable::instance().stations();
    // The upper limit on stations keeps known.at() below in range. Zero is allowed and then
    // expects zero files. These checks come before the --print-urls branch, so that mode needs a
    // server and folder too.
    if (!server.isValid() || folder.isEmpty() || stations < 0 || stations > known.size() || !date.isValid()) {
        std::fprintf(stderr, "download_driver: bad arguments (at most %d stations)\n", int(known.size()));
        return 2;
    }

    QList<StationRef> marked;
    // Rows count from 1 as in a grid with a header row, while the table counts from 0. The run
    // knows a station by the last four characters of its number.
    for (int row = 1; row <= stations; ++row) {
        const GsiSim::Station &s = known.at(row - 1);
        marked.append({ s.number.right(4), s.name });
    }

    if (parser.isSet(QStringLiteral("print-urls"))) {
        const QString day = dayCodesFor(date.startOfDay()).dayOfYear;
        for (const StationRef &station : std::as_const(marked)) {
            // Two addresses a station, which matches the 2 * stations files expected of a real
            // run.
            for (const QChar kind : { QLatin1Char('o'), QLatin1Char('n') }) {
                const QString name
                    = DownloadRun::archiveName(station.id, day, QString::number(window), date.year(), kind);
                std::printf("%s\n", qPrintable(DownloadRun::archiveAddress(server, date.year(), day, name).toString()));
            }
        }
        return 0;
    }

    AppConfig config = AppConfig::defaults(folder);
    config.gnssDataServer = server;
    DownloadRun run(config);
    run.setPreflightPauseMs(pauseMs);
    int lines = 0;
    // Both counters serve only the message printed when archives are missing; a line in another
    // colour than black does not by itself fail the run.
    int failedLines = 0;
    QObject::connect(&run, &DownloadRun::logLine, &app, [&](const QString &, DownloadRun::LogColour colour) {
        ++lines;
        if (colour != DownloadRun::LogColour::Black)
            ++failedLines;
    });
    // The exit code comes from this variable and not from app.exec(), because the file count can
    // still turn a finished run into a failure.
    int status = 0;
    QObject::connect(&run, &DownloadRun::finished, &app, [&] { QCoreApplication::exit(0); });
    QObject::connect(&run, &DownloadRun::failed, &app, [&](const QString &text) {
        std::fprintf(stderr, "download_driver: %s\n", qPrintable(text));
        status = 1;
        QCoreApplication::exit(1);
    });

    QElapsedTimer clock;
    clock.start();
    // An Error thrown while starting is caught here, before the event loop is entered, so main can
    // simply return.
    try {
        DataSource classic;
        classic.name = QStringLiteral("classic");
        run.start(DownloadRequest::fixed(marked, date, window, folder, classic));
    } catch (const Error &e) {
        std::fprintf(stderr, "download_driver: %s\n", qPrintable(e.text()));
        return 1;
    }
    app.exec();
    // The clock runs from before start() until the loop has ended, so the requested pause is taken
    // off: with --pause-ms 1500, 1.5 seconds are subtracted.
    const double seconds = double(clock.nsecsElapsed()) / 1e9 - pauseMs / 1000.0;
    std::printf("seconds=%.3f files=%d\n", seconds, run.fileCount());
    // Two archives are expected for each station, so 200 stations need 400 files. After a failed
    // signal the status is already 1 and this second message is skipped.
    if (status == 0 && run.fileCount() != 2 * stations) {
        std::fprintf(stderr, "download_driver: %d of %d archives arrived (%d log lines, %d not black)\n",
            run.fileCount(), 2 * stations, lines, failedLines);
        status = 1;
    }
    return status;
}
