#pragma once

#include "app/KijunApplication.h"
#include "app/TMain.h"
#include "core/StringGrid.h"
#include "fetch/DownloadController.h"
#include "pickers/TGet_Date.h"
#include "widgets/LogView.h"

#include "TestConfig.h"
#include "TestFolder.h"

#include <QCalendarWidget>
#include <QDir>

#include <memory>

// The program in a test folder of its own with 相馬 (0001) marked, day() picked and window 1
// (GPS hours a…f), saving into the folder's GPS: the window side of a run from the SFTP
// sources.
struct MarkedProgram
{
    TestFolder folder;
    std::unique_ptr<KijunApplication> app;

    static QDate day() { return QDate(2026, 4, 15); }

    void start(bool newInstallation = false)
    {
        AppConfig config = TestConfig::loopback(folder.path());
        config.newInstallation = newInstallation;
        app = std::make_unique<KijunApplication>(config);
        app->state.saveFolder = saveFolder();
        app->state.timeWindowIndex = 1;
        app->getDate->MonthCalendarEx1->setSelectedDate(day());
        StringGrid *grid = app->main->selectionGrid();
        grid->setCell(1, 1, QStringLiteral("相馬"));
        grid->setCell(2, 1, QStringLiteral("940001"));
        grid->setCell(3, 1, QStringLiteral("○"));
    }

    QString saveFolder() const { return folder.file(QStringLiteral("GPS")); }
    TMain *main() const { return app->main; }
    DownloadController *download() const { return main()->downloadController(); }
    QStringList saved() const { return QDir(saveFolder()).entryList(QDir::Files, QDir::Name); }
    QString log() const { return main()->RichEdit1->toPlainText(); }
};
