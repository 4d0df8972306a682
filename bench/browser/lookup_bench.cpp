// Runs the survey-results lookup over the first N stations of the simulator's station table
// through the browser controller and the real embedded browser (the widgets it drives, not
// the whole main window), against a running gsi-sim, and prints the time it took.
// --print-codes lists the stations' EL codes instead (for the reference searches of run.sh).
#include "browser/BrowserController.h"
#include "browser/BrowserView.h"
#include "browser/WbCtrl.h"
#include "settings/SettingsController.h"
#include "widgets/GridView.h"
#include "widgets/LogView.h"
#include "core/RunState.h"
#include "widgets/StatusPanels.h"
#include "core/StringGrid.h"

#include "StationTable.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Runs one timed lookup inside a real event loop and checks what it leaves in the grid. The first
// stations of the table are copied into an in-memory catalogue, the start page is opened, and once
// its frames are there the controller is started and reports back through a callback. waitUntil
// turns both asynchronous steps into blocking ones by running a nested event loop that tests a
// condition, so browser events keep flowing meanwhile. The lookup must not start before the page
// is ready. Afterwards column 3 of each row is compared with the station's name, and the exit code
// is 0 only when all match.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // A condition that already holds returns at once, without entering a loop or waiting for the
    // first poll.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(5);
    // The loop is also the receiver of the timeout, so when the condition wins and the loop is
    // destroyed, the pending shot can no longer call into it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends either way, by success or by timeout, so the condition is asked once more to
    // tell which. Conditions passed in must therefore stand being evaluated repeatedly.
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
    // Qt wants this attribute set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        { QStringLiteral("server"), QStringLiteral("gsi-sim base address."), QStringLiteral("URL") },
        { QStringLiteral("request-id"), QStringLiteral("Search request identifier."), QStringLiteral("ID"),
            QStringLiteral("1234567890123456") },
        { QStringLiteral("stations"), QStringLiteral("Stations to look up."), QStringLiteral("N"),
            QStringLiteral("200") },
        { QStringLiteral("print-codes"), QStringLiteral("Print the stations' EL codes and exit.") },
    });
    parser.process(app);

    const QList<GsiSim::Station> &all = GsiSim::StationTable::instance().stations();
    // Text that is no number converts to 0 and is raised to 1; a number beyond the table is cut to
    // its size, so at(i) below stays in range.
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
    config.loopbackOnly = true;

    RunState state;
    state.columnNames = std::make_unique<ColumnNameList>();
    // One row more than there are stations: row 0 is the header row and station i sits in row i +
    // 1.
    StringGrid catalogue(40, stations + 1, 1, 1);
    for (int i = 0; i < stations; ++i) {
        catalogue.setCell(20, i + 1, all.at(i).prefecture);
        catalogue.setCell(21, i + 1, all.at(i).elCode);
        catalogue.setCell(23, i + 1, all.at(i).name);
    }

    // The widgets the browser controller drives, laid out as on the main window's Web tab.
    QWidget window;
    window.resize(880, 613);
    auto *pages = new QTabWidget(&window);
    pages->setGeometry(8, 8, 646, 567);
    auto *webTab = new QWidget;
    pages->addTab(webTab, QStringLiteral("Web"));
    auto *browser = new BrowserView(webTab);
    browser->setGeometry(73, 3, 562, 536);
    browser->setLoopbackOnly(config.loopbackOnly);
    auto *statusBar = new QStatusBar(&window);
    statusBar->setGeometry(0, 579, 880, 34);
    StatusPanels status(statusBar, { 300, 300, 50 });
    BrowserController::Widgets widgets;
    widgets.window = &window;
    widgets.pages = pages;
    widgets.webTab = webTab;
    widgets.browser = browser;
    widgets.nameBox = new QLineEdit(webTab);
    widgets.detailButton = new QPushButton(webTab);
    widgets.loginButton = new QPushButton(webTab);
    widgets.catalogueView = new GridView(&catalogue, &window);
    widgets.catalogueView->hide();
    widgets.log = new LogView(&window);
    widgets.log->setGeometry(668, 272, 186, 262);
    widgets.progress = new QProgressBar(&window);
    widgets.status = &status;
    // Declared after the window, grid and status panels it refers to, so it is destroyed before
    // them.
    BrowserController controller(config, state, catalogue, widgets, [] { return Credentials(); });

    window.show();
    browser->navigate(controller.surveyStartPage());
    // Kept outside the condition so that a count delivered after one poll has returned is still
    // seen by the next.
    int frames = 0;
    const bool loaded = waitUntil(
        [&] {
            controller.walkFrames(false, [&frames](const WbCtrl::FrameWalk &w) { frames = int(w.frames.size()); });
            return frames == 3;
        },
        30000);
    if (!loaded)
        return fail("the service's start page did not load");

    bool finished = false;
    QString error;
    QElapsedTimer clock;
    clock.start();
    controller.startSurveyLookup([&](const QString &e) {
        error = e;
        finished = true;
    });
    // The limit grows with the work, 35 seconds a station: 200 stations may take 7,000 seconds. An
    // error also sets finished, so a failed lookup ends the wait early.
    if (!waitUntil([&] { return finished; }, stations * 35000))
        return fail("the lookup did not end");
    const qint64 ms = clock.elapsed();
    if (!error.isEmpty())
        return fail(qPrintable(error));

    int filled = 0;
    // Rows start at 1 and the table at 0, hence r - 1.
    for (int r = 1; r <= stations; ++r)
        filled += catalogue.cell(3, r) == all.at(r - 1).name ? 1 : 0;
    std::printf("stations %d\nfilled %d\nseconds %.3f\n", stations, filled, ms / 1000.0);
    return filled == stations ? 0 : 1;
}
