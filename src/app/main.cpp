#include "app/KijunApplication.h"
#include "app/TMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The embedded browser's engine shares its drawing context with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("電子基準点データ取得"));
    QApplication::setQuitOnLastWindowClosed(false);
    KijunApplication::installQtTranslations();

    KijunApplication kijun(AppConfig::load(QCoreApplication::applicationDirPath()));
    QObject::connect(kijun.main, &TMain::closed, &app, &QCoreApplication::quit);
    kijun.main->show();
    return app.exec();
}
