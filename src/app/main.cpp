#include "app/CloseOnSignal.h"
#include "app/KijunApplication.h"
#include "app/TMain.h"
#include "widgets/ErrorBox.h"
#include "core/ProcessDefaults.h"
#include "download/QtMessageLog.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    ProcessDefaults::apply();
    QtMessageLog::install();
    CloseOnSignal::install();
    // The embedded browser's engine shares its drawing context with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("電子基準点データ取得"));
    // The desktop entry's name: the window is grouped with its launcher.
    QGuiApplication::setDesktopFileName(QStringLiteral("kijun"));
    QApplication::setQuitOnLastWindowClosed(false);
    KijunApplication::installQtTranslations();

    const AppConfig config = AppConfig::load(AppConfig::locateForThisProgram());
    QtMessageLog::setFolder(config.runLogFolder);
    KijunApplication kijun(config);
    QObject::connect(kijun.main, &TMain::closed, &app, &QCoreApplication::quit);
    kijun.main->show();
    CloseOnSignal::attach(kijun.main);
    // Said once, over the shown window: a folder that cannot take the files now would
    // otherwise only show at the close.
    if (!config.folderProblem.isEmpty())
        QTimer::singleShot(0, kijun.main, [&] { ErrorBox::show(kijun.main, config.folderProblem); });
    return app.exec();
}
