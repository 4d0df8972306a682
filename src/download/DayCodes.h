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

// The time of day is ignored.
DayCodes dayCodesFor(const QDateTime &when);
