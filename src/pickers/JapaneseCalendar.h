#pragma once

#include <QCalendarWidget>
#include <QColor>

class QToolButton;

// A one-month calendar laid out as Japanese calendars are: weeks from Sunday, Japanese day
// names, Sundays and public holidays in red, the chosen day on green, the neighbouring
// months' days in silver, days after today (Japan) in grey, a blue title bar, and a footer "今日： …" that shows today
// and goes back to it when clicked.
class JapaneseCalendar : public QCalendarWidget
{
    Q_OBJECT

public:
    static inline const QColor HolidayColour { 255, 0, 0 }; // red
    static inline const QColor SelectedColour { 0, 128, 0 }; // green
    static inline const QColor OtherMonthColour { 192, 192, 192 }; // silver
    static inline const QColor DayNameColour { 0, 0, 128 }; // navy
    static inline const QColor FutureColour { 170, 170, 170 }; // grey: days after today, no data yet

    explicit JapaneseCalendar(QWidget *parent = nullptr);

    QToolButton *todayButton() const { return m_today; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void markHolidays(int year, int month);
    void updateToday();

    QToolButton *m_today = nullptr;
};
