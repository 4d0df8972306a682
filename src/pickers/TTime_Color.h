#pragma once

#include <QDialog>

class TMain;
struct RunState;

// The time window picker "時間指定": the user picks one of the nine observation windows.
class TTime_Color : public QDialog
{
    Q_OBJECT

public:
    TTime_Color(TMain *main, RunState &state);

private:
    TMain *m_main;
    RunState &m_state;
};
