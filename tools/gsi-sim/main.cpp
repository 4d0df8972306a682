// gsi-sim: the outside HTTP services Kijun talks to, simulated on 127.0.0.1.

#include "Faults.h"
#include "GnssDataHandler.h"
#include "GsiSimServer.h"
#include "SourceTree.h"
#include "StationListHandler.h"
#include "StationListPage.h"
#include "StationTable.h"
#include "SurveyServiceHandler.h"
#include "TileHandler.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

using namespace GsiSim;

namespace {

// Leaves with status 2 from any depth. Because it does not return, callers may use a checked value
// straight after the call, as main() does when it dereferences the parsed fault mode.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "gsi-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// Reads a whole number and ends the program when the text is not one or lies outside the inclusive
// range. Defaults are texts too and take the same path: with no --port given, "0" is parsed and
// accepted.
int intOption(const QCommandLineParser &parser, const QString &name, int minimum, int maximum)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        fail(QStringLiteral("--%1 needs a number from %2 to %3").arg(name).arg(minimum).arg(maximum));
    return value;
}

} // namespace

// Runs in one of two modes. With --write-tree it writes files and returns before any server object
// exists; otherwise it checks the server's options, registers the handlers, opens the port and
// enters the event loop. Bad values end the program through fail() before the port is opened.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gsi-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates GSI's GNSS data server, the station-list page and the survey-results "
                       "service on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOptions({
        { QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("N"),
            QStringLiteral("0") },
        { QStringLiteral("log"), QStringLiteral("Append the request log to FILE instead of stderr."),
            QStringLiteral("FILE") },
        { QStringLiteral("missing-mode"),
            QStringLiteral("How a missing archive is answered: redirect (302 to /404.htm) or 404."),
            QStringLiteral("MODE"), QStringLiteral("redirect") },
        { QStringLiteral("missing"),
            QStringLiteral("Treat archives whose name matches PATTERN (wildcards) as missing; repeatable."),
            QStringLiteral("PATTERN") },
        { QStringLiteral("fault"),
            QStringLiteral("Misbehave on archive GETs: %1.").arg(faultModeNames().join(QStringLiteral(", "))),
            QStringLiteral("MODE"), QStringLiteral("none") },
        { QStringLiteral("fault-match"),
            QStringLiteral("Apply --fault only to archive names matching PATTERN; repeatable."),
            QStringLiteral("PATTERN") },
        { QStringLiteral("trickle-ms"), QStringLiteral("Pause between chunks for --fault trickle."),
            QStringLiteral("MS"), QStringLiteral("50") },
        { QStringLiteral("trickle-bytes"), QStringLiteral("Chunk size for --fault trickle."), QStringLiteral("BYTES"),
            QStringLiteral("1024") },
        { QStringLiteral("page-variant"),
            QStringLiteral("Station-list page variant: %1.").arg(pageVariantNames().join(QStringLiteral(", "))),
            QStringLiteral("NAME"), QStringLiteral("normal") },
        { QStringLiteral("page-stations"),
            QStringLiteral("List only the first N stations on the station-list page (-1: all)."), QStringLiteral("N"),
            QStringLiteral("-1") },
        { QStringLiteral("cache-mb"), QStringLiteral("Memory budget of the archive cache in MB."), QStringLiteral("MB"),
            QStringLiteral("512") },
    });
    parser.addOptions({
        { QStringLiteral("write-tree"),
            QStringLiteral("Write the file tree of the SFTP data sources into DIR and exit (no server)."),
            QStringLiteral("DIR") },
        { QStringLiteral("tree-source"),
            QStringLiteral("Source for --write-tree: gsi-sftp-4.01, gsi-sftp-3.02, gsi-sftp-2.11 (repeatable; "
                           "default all)."),
            QStringLiteral("NAME") },
        { QStringLiteral("tree-station"),
            QStringLiteral("Station for --write-tree: an id, all, or pref:NN (JIS prefecture code); "
                           "repeatable or comma-separated."),
            QStringLiteral("ID") },
        { QStringLiteral("tree-date"), QStringLiteral("Day for --write-tree, YYYY-MM-DD (repeatable)."),
            QStringLiteral("DATE") },
    });
    SurveyServiceOptions::addOptions(parser);
    // process() itself ends the program for --help and for unknown options, so the code below sees
    // only a command line that parsed.
    parser.process(app);

    // The server's options are not validated in this mode; of them only --missing is used.
    if (parser.isSet(QStringLiteral("write-tree"))) {
        SourceTreeOptions tree;
        tree.folder = parser.value(QStringLiteral("write-tree"));
        // Assigned only when given, so that the sources preset in SourceTreeOptions otherwise stay
        // in force.
        if (parser.isSet(QStringLiteral("tree-source")))
            tree.sources = parser.values(QStringLiteral("tree-source"));
        for (const QString &value : parser.values(QStringLiteral("tree-station"))) {
            // Repeated options and comma lists combine, and empty parts are dropped: "0001,,0002"
            // gives two ids.
            for (const QString &item : value.split(u',', Qt::SkipEmptyParts)) {
                // "all" or "pref:13" (a prefecture's JIS code) stand for many stations.
                const int prefecture = item.startsWith(u"pref:") ? item.mid(5).toInt() : 0;
                // Zero can mark "no prefecture" because the JIS codes start at 1. A plain id is
                // taken as it stands, without a lookup in the station table.
                if (item != u"all" && prefecture == 0) {
                    tree.stations << item;
                    continue;
                }
                // Here a zero can only come from "all", which therefore takes the whole table,
                // while "pref:13" takes the stations with code 13. Ids are not deduplicated:
                // "all,pref:13" lists the latter twice.
                for (const Station &station : StationTable::instance().stations()) {
                    if (prefecture == 0 || station.prefectureCode == prefecture)
                        tree.stations << station.id;
                }
            }
        }
        for (const QString &value : parser.values(QStringLiteral("tree-date"))) {
            const QDate day = QDate::fromString(value, Qt::ISODate);
            // An impossible day such as 2023-02-30 is refused as well as a wrong format.
            if (!day.isValid())
                fail(QStringLiteral("--tree-date needs YYYY-MM-DD, not %1").arg(value));
            tree.days << day;
        }
        // Tested after expansion, so a prefecture without stations, given alone, also ends here.
        if (tree.stations.isEmpty() || tree.days.isEmpty())
            fail(QStringLiteral("--write-tree needs --tree-station and --tree-date"));
        tree.missing = NamePatterns(parser.values(QStringLiteral("missing")));
        QString error;
        const int files = writeSourceTree(tree, &error);
        // A negative count signals failure, with the reason in error; zero files still counts as
        // success.
        if (files < 0)
            fail(error);
        std::printf("gsi-sim wrote %d files to %s\n", files, qPrintable(tree.folder));
        return 0;
    }

    GnssDataOptions gnss;
    const QString missingMode = parser.value(QStringLiteral("missing-mode"));
    if (missingMode != u"redirect" && missingMode != u"404")
        fail(QStringLiteral("--missing-mode must be redirect or 404"));
    gnss.missingAsRedirect = missingMode == u"redirect";
    gnss.missing = NamePatterns(parser.values(QStringLiteral("missing")));
    const std::optional<FaultMode> fault = faultModeFromName(parser.value(QStringLiteral("fault")));
    // An empty optional means the name is unknown, which keeps a typing error apart from the valid
    // default "none".
    if (!fault)
        fail(QStringLiteral("unknown --fault mode: %1").arg(parser.value(QStringLiteral("fault"))));
    gnss.fault.mode = *fault;
    gnss.fault.match = NamePatterns(parser.values(QStringLiteral("fault-match")));
    gnss.fault.trickleMs = intOption(parser, QStringLiteral("trickle-ms"), 0, 60000);
    // At least one byte, so that a chunk cannot be empty; the upper limit is 16777216.
    gnss.fault.trickleBytes = intOption(parser, QStringLiteral("trickle-bytes"), 1, 1 << 24);
    // Widened before multiplying: 2048 MB is already 2^31 bytes, too large for a 32-bit int, and
    // the largest accepted value comes to 2^40.
    gnss.cacheBytes = qint64(intOption(parser, QStringLiteral("cache-mb"), 0, 1 << 20)) * 1024 * 1024;

    const std::optional<PageVariant> variant = pageVariantFromName(parser.value(QStringLiteral("page-variant")));
    if (!variant)
        fail(QStringLiteral("unknown --page-variant: %1").arg(parser.value(QStringLiteral("page-variant"))));
    // The lower limit lets -1 through, the value that stands for all stations.
    const int pageStations = intOption(parser, QStringLiteral("page-stations"), -1, 1 << 30);
    const int port = intOption(parser, QStringLiteral("port"), 0, 65535);

    // The survey handler keeps a reference to this table, so it must live longer than the server.
    // The shared instance does; a temporary table would not.
    const StationTable &table = StationTable::instance();
    GsiSimServer server;
    server.addHandler(std::make_unique<GnssDataHandler>(gnss, table));
    server.addHandler(std::make_unique<StationListHandler>(table, *variant, pageStations));
    SurveyServiceOptions survey;
    QString surveyError;
    if (!SurveyServiceOptions::fromParser(parser, &survey, &surveyError))
        fail(surveyError);
    server.addHandler(std::make_unique<SurveyServiceHandler>(table, survey));
    server.addHandler(std::make_unique<TileHandler>());

    // The log file is opened before the port, so a bad path ends the program before it accepts a
    // connection.
    if (parser.isSet(QStringLiteral("log")) && !server.setLogFile(parser.value(QStringLiteral("log"))))
        fail(QStringLiteral("cannot open log file %1").arg(parser.value(QStringLiteral("log"))));
    // The cast loses nothing, as intOption() has limited the port to 65535.
    if (!server.listen(quint16(port)))
        fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server.errorString()));

    // Prints the port actually in use, which with --port 0 is known only after listen() has
    // succeeded.
    std::printf("gsi-sim listening on http://127.0.0.1:%u\n", unsigned(server.port()));
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for this line
    // could wait for as long as the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
