#pragma once

#include <QDate>
#include <QString>

// Japan's public holidays under the national holiday law (国民の祝日に関する法律, in force
// since 20 July 1948): the national holidays with their moves over the years, the one-off
// days of the imperial events, substitute holidays (振替休日) and citizens' holidays
// (国民の休日). Equinox days of future years are the usual astronomical prediction; the
// government announces them only a year ahead.

// Name of the public holiday on date ("元日", "振替休日", "国民の休日", …), or an empty
// text when the day is none (also for an invalid date or one before the law).
QString japaneseHolidayName(QDate date);

// Whether the day is a public holiday (Sundays as such are not).
bool isJapanesePublicHoliday(QDate date);

// The spring and autumn equinox days of a year, by the astronomical formula the holiday
// calendars use; an invalid date outside the formula's range 1900 to 2150.
QDate vernalEquinoxDay(int year);
QDate autumnalEquinoxDay(int year);
