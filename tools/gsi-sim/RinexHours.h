#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// The plain RINEX behind the simulated hourly files, and the cutting of a real file into
// hours as the data centre serves them.
namespace GsiSim {

// The RINEX 4.01 observation text that simulatedHourlyCompactRinex() compresses. Every
// value is a function of the absolute time, so consecutive hours join into one smooth
// series (carrier phase included) and the same arguments always give the same bytes. Empty
// for an invalid date or an hour outside 0…23.
QByteArray simulatedHourlyObservation(const QString &stationId, const QDate &date, int hour);

// Cuts a RINEX observation text (version 2, 3 or 4) into hours of its epochs' time, in
// file order. Each hour carries the original header with TIME OF FIRST OBS (and TIME OF
// LAST OBS where the header has one) set to the hour's own first and last epoch; event
// records stay with the hour they occur in. Empty for a text that is not RINEX
// observation data.
QList<QByteArray> splitIntoHours(const QByteArray &rinex);

} // namespace GsiSim
