#pragma once

#include "core/AppConfig.h"
#include "core/RunState.h"

#include <memory>

class TGet_Date;
class TMain;
class TSetup1;
class TTime_Color;

// Owns the run state and the four windows, created in the order start-up relies on: the
// main window first (its creation reads the settings file), then the time window picker,
// the date picker and the settings dialog (which takes the credentials the file held).
class KijunApplication
{
public:
    explicit KijunApplication(const AppConfig &config);
    ~KijunApplication();

    // Qt's own Japanese texts (context menus, standard buttons and dialogs): from the
    // translations folder beside the program (a Windows installation) or Qt's own. Returns
    // whether they were found.
    static bool installQtTranslations();

    RunState state;
    TMain *main = nullptr;
    TTime_Color *timeColor = nullptr;
    TGet_Date *getDate = nullptr;
    TSetup1 *setup = nullptr;

private:
    std::unique_ptr<TMain> m_main;
};
