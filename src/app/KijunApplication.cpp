/*
 * Builds the main window and its three child windows over one shared run state, then hands the
 * children to the main window, whose controllers already exist once its constructor has returned.
 * A separate static step loads Qt's Japanese texts and needs the application object first.
 */
#include "KijunApplication.h"

#include "TMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>
#include "pickers/TGet_Date.h"
#include "pickers/TTime_Color.h"
#include "settings/TSetup1.h"

KijunApplication::KijunApplication(const AppConfig &config)
{
    // m_main is declared after state, so it is destroyed first and the windows can use the state
    // to their end.
    m_main = std::make_unique<TMain>(config, state);
    main = m_main.get();
    // The other windows are children of the main window and close with it.
    timeColor = new TTime_Color(main, state, main->BitBtn2);
    getDate = new TGet_Date(main, main->BitBtn3);
    setup = new TSetup1(main, state, config);
    main->attachWindows(timeColor, getDate, setup);
}

KijunApplication::~KijunApplication() = default;

bool KijunApplication::installQtTranslations()
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    const QStringList folders { QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) };
    // The program's texts are Japanese whatever the system's language: Qt's should be too.
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // The first folder that yields a translation ends the search.
    for (const QString &folder : folders) {
        auto *translator = new QTranslator(app);
        if (translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}
