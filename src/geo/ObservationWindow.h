#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Which observation day and time window cover a span of observations.
//
// The data server cuts its files by GPS day, and the nine windows are slices of that day
// labelled in Japanese time by adding nine hours: window 1 "9:00:00～14:59:30" is GPS
// 00:00:00-05:59:30, window 8 "6:00:00～11:59:30" is GPS 21:00:00-02:59:30, window 0 is
// the whole GPS day. Spans are therefore compared in GPS time; Japanese time
// (GPS + 9 h - leap seconds) is used only to show the user when the rover observed.
namespace ObservationWindow {

struct Choice
{
    QDate date; // the observation day to set (a GPS day)
    int window = 0; // 0 to 8
    bool crossesDay = false;
    QDate secondDate; // the following GPS day when the span crosses into it
    QString reason; // Japanese, for the user: which window and why
};

// GPS time minus UTC in seconds at the given moment (13 s in 2005, 18 s since 2017).
int gpsMinusUtc(const QDateTime &time);

// Japanese standard time of a GPS time.
QDateTime gpsToJst(const QDateTime &gps);

// Start of window w (1 to 8) as seconds after the GPS day's start, and its length in
// seconds; window 0 starts at 0 and lasts a day. Taken from the windows' labels.
int windowStartSeconds(int window);
int windowLengthSeconds(int window);

// The smallest window of one GPS day that holds every epoch of [first, last] (GPS time);
// among equally long ones the one with the most time to spare on both sides. A span over
// two GPS days gets window 0 of the first and names both.
Choice choose(const QDateTime &firstGps, const QDateTime &lastGps);

} // namespace ObservationWindow
