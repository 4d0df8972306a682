#include "TTime_Color.h"

#include "shell/RunState.h"
#include "shell/TMain.h"

TTime_Color::TTime_Color(TMain *main, RunState &state)
    : QDialog(main, Qt::Window)
    , m_main(main)
    , m_state(state)
{
    setObjectName(QStringLiteral("Time_Color"));
    setWindowTitle(QStringLiteral("時間指定"));
    resize(577, 330);
}
