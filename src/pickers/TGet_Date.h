#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;
class TMain;

// The date picker "日付入力". Its calendar holds the observation date; nothing else keeps
// a copy of it.
class TGet_Date : public QDialog
{
    Q_OBJECT

public:
    explicit TGet_Date(TMain *main);

    // The observation date: the day the calendar shows.
    QDate observationDate() const;

    QCalendarWidget *MonthCalendarEx1 = nullptr;

private:
    TMain *m_main;
};
