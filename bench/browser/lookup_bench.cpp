// Runs the survey-results lookup over the first N stations of the simulator's station table
// in the real main window and its embedded browser, against a running gsi-sim, and prints
// the time it took. --print-codes lists the stations' EL codes instead (for the reference
// searches of run.sh).
#include "browser/BrowserView.h"
#include "browser/WbCtrl.h"
#include "shell/KijunApplication.h"
#include "shell/StringGrid.h"
#include "shell/TMain.h"

#include "StationTable.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

int fail(const char *message)
{
    std::fprintf(stderr, "lookup_bench: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("server"), QStringLiteral("gsi-sim base address."), QStringLiteral("URL")},
        {QStringLiteral("request-id"), QStringLiteral("Search request identifier."), QStringLiteral("ID"),
         QStringLiteral("1234567890123456")},
        {QStringLiteral("stations"), QStringLiteral("Stations to look up."), QStringLiteral("N"), QStringLiteral("200")},
        {QStringLiteral("print-codes"), QStringLiteral("Print the stations' EL codes and exit.")},
    });
    parser.process(app);

    const QList<GsiSim::Station> &all = GsiSim::StationTable::instance().stations();
    const int stations = qBound(1, parser.value(QStringLiteral("stations")).toInt(), int(all.size()));
    if (parser.isSet(QStringLiteral("print-codes"))) {
        for (int i = 0; i < stations; ++i)
            std::printf("%s\n", qPrintable(all.at(i).elCode));
        return 0;
    }

    QTemporaryDir folder;
    AppConfig config = AppConfig::defaults(folder.path());
    const QUrl server(parser.value(QStringLiteral("server")));
    config.surveyService = server;
    config.stationListServer = server;
    config.gnssDataServer = server;
    config.searchRequestId = parser.value(QStringLiteral("request-id"));
    KijunApplication kijun(config);
    TMain *main = kijun.main;

    StringGrid *catalogue = main->catalogueGrid();
    catalogue->setRowCount(stations + 1);
    for (int i = 0; i < stations; ++i) {
        catalogue->setCell(20, i + 1, all.at(i).prefecture);
        catalogue->setCell(21, i + 1, all.at(i).elCode);
        catalogue->setCell(23, i + 1, all.at(i).name);
    }
    main->show();
    main->PageControl1->setCurrentWidget(main->TabSheet2);
    int frames = 0;
    const bool loaded = waitUntil(
        [&] {
            main->walkFrames(false, [&frames](const WbCtrl::FrameWalk &w) { frames = int(w.frames.size()); });
            return frames == 3;
        },
        30000);
    if (!loaded)
        return fail("the service's start page did not load");

    bool finished = false;
    QString error;
    QElapsedTimer clock;
    clock.start();
    main->startSurveyLookup([&](const QString &e) {
        error = e;
        finished = true;
    });
    if (!waitUntil([&] { return finished; }, stations * 35000))
        return fail("the lookup did not end");
    const qint64 ms = clock.elapsed();
    if (!error.isEmpty())
        return fail(qPrintable(error));

    int filled = 0;
    for (int r = 1; r <= stations; ++r)
        filled += catalogue->cell(3, r) == all.at(r - 1).name ? 1 : 0;
    std::printf("stations %d\nfilled %d\nseconds %.3f\n", stations, filled, ms / 1000.0);
    main->close();
    return filled == stations ? 0 : 1;
}
