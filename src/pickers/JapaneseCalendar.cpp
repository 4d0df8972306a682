#include "JapaneseCalendar.h"

#include "JapaneseHolidays.h"
#include "PickerLook.h"

#include "core/JapanTime.h"

#include <QHeaderView>
#include <QLayout>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>

namespace {

constexpr int TitleHeight = 28;

// Title bar as a gradient between the two blues, the month and year in white bold.
const char TitleStyle[]
    = "#qt_calendar_navigationbar {"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(119, 119, 255), stop:1 rgb(17, 51, 136)); }"
      "#qt_calendar_navigationbar QToolButton {"
      " color: white; font-weight: bold; font-size: 15px; background: transparent; border: none; }"
      "#qt_calendar_navigationbar QToolButton:hover { border: 1px solid white; }"
      "#qt_calendar_navigationbar QSpinBox { font-weight: bold; font-size: 15px; }";

} // namespace

JapaneseCalendar::JapaneseCalendar(QWidget *parent)
    : QCalendarWidget(parent)
{
    setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    setFirstDayOfWeek(Qt::Sunday);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(false);
    setFont(PickerLook::windowFont(18));
    // The style sheet goes on the title bar alone: on the calendar it would override the
    // palette that colours the days.
    if (QWidget *title = findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
        title->setStyleSheet(QString::fromLatin1(TitleStyle));
        title->setFixedHeight(TitleHeight);
    }

    // Cells of 26 × 22 pixels: the headers' font-based minimum would push the week out of
    // the calendar's 192 pixels.
    if (auto *days = findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"))) {
        days->horizontalHeader()->setMinimumSectionSize(0);
        days->verticalHeader()->setMinimumSectionSize(0);
    }

    QPalette p = palette();
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::Highlight, SelectedColour);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    // The calendar draws the neighbouring months' days in the disabled text colour.
    p.setColor(QPalette::Disabled, QPalette::Text, OtherMonthColour);
    setPalette(p);

    QTextCharFormat dayNames;
    dayNames.setFont(PickerLook::windowFont(15));
    dayNames.setFontWeight(QFont::Bold);
    dayNames.setForeground(DayNameColour);
    setHeaderTextFormat(dayNames);
    // Sunday colouring comes first; Saturday is an ordinary working day here.
    QTextCharFormat sunday;
    sunday.setForeground(HolidayColour);
    setWeekdayTextFormat(Qt::Sunday, sunday);
    setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());

    m_today = new QToolButton(this);
    m_today->setObjectName(QStringLiteral("todayButton"));
    m_today->setAutoRaise(true);
    m_today->setFocusPolicy(Qt::NoFocus);
    m_today->setFont(PickerLook::windowFont(15));
    layout()->addWidget(m_today);
    connect(m_today, &QToolButton::clicked, this, [this] { setSelectedDate(QDate::currentDate()); });
    updateToday();

    connect(this, &QCalendarWidget::currentPageChanged, this, &JapaneseCalendar::markHolidays);
    markHolidays(yearShown(), monthShown());
}

void JapaneseCalendar::showEvent(QShowEvent *event)
{
    // The program may stay open past midnight.
    updateToday();
    markHolidays(yearShown(), monthShown());
    QCalendarWidget::showEvent(event);
}

void JapaneseCalendar::updateToday()
{
    m_today->setText(QStringLiteral("今日： ") + QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
}

void JapaneseCalendar::markHolidays(int year, int month)
{
    // Six weeks are shown; two weeks either side of the month cover every shown cell.
    const QDate first(year, month, 1);
    const QDate from = first.addDays(-14);
    const QDate to = first.addMonths(1).addDays(14);
    setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat holiday;
    holiday.setForeground(HolidayColour);
    // Days after today in Japan have no data yet: grey, whatever their colour would be.
    QTextCharFormat future;
    future.setForeground(FutureColour);
    const QDate today = JapanTime::today();
    for (QDate d = from; d < to; d = d.addDays(1)) {
        if (d > today)
            setDateTextFormat(d, future);
        else if (d.dayOfWeek() != Qt::Sunday && isJapanesePublicHoliday(d))
            setDateTextFormat(d, holiday);
    }
}
