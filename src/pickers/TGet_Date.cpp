#include "TGet_Date.h"

#include "shell/TMain.h"

#include <QCalendarWidget>

TGet_Date::TGet_Date(TMain *main)
    : QDialog(main)
    , m_main(main)
{
    setObjectName(QStringLiteral("Get_Date"));
    setWindowTitle(QStringLiteral("日付入力"));
    resize(327, 257);
    MonthCalendarEx1 = new QCalendarWidget(this);
    MonthCalendarEx1->setObjectName(QStringLiteral("MonthCalendarEx1"));
    MonthCalendarEx1->setGeometry(16, 16, 192, 204);
    MonthCalendarEx1->setSelectedDate(QDate::currentDate());
}

QDate TGet_Date::observationDate() const
{
    return MonthCalendarEx1->selectedDate();
}
