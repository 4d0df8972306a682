#include "KijunApplication.h"

#include "TMain.h"

#include <QPushButton>
#include "pickers/TGet_Date.h"
#include "pickers/TTime_Color.h"
#include "settings/TSetup1.h"

KijunApplication::KijunApplication(const AppConfig &config)
{
    m_main = std::make_unique<TMain>(config, state);
    main = m_main.get();
    // The other windows are children of the main window and close with it.
    timeColor = new TTime_Color(main, state, main->BitBtn2);
    getDate = new TGet_Date(main, main->BitBtn3);
    setup = new TSetup1(main, state, config);
    main->attachWindows(timeColor, getDate, setup);
}

KijunApplication::~KijunApplication() = default;
