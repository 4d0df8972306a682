#pragma once

#include <QDateTime>
#include <QString>

// The two texts of an observation day: the era date label shown on the main window
// (e.g. "R8/12/16") and the three-digit day of the year used in archive paths ("350").
struct DayCodes
{
    QString eraLabel;
    QString dayOfYear;
};

// Era date label and day-of-year code of the day of `when`; the time of day is ignored.
// The era follows the calendar: "R" from 1 May 2019, "H" from 8 January 1989, "S" before.
// Throws Error for an invalid date, so that no archive path is built from it.
DayCodes dayCodesFor(const QDateTime &when);
