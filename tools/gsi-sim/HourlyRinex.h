#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

// Hour `hour` (0…23, GPS time) of station `stationId`'s day `date` as served under GRJE_4.01: the Compact
// RINEX 3.0 text of a RINEX 4.01 observation file (not gzipped), 30 s epochs, multi-GNSS.
QByteArray simulatedHourlyCompactRinex(const QString &stationId, const QDate &date, int hour);
// The RINEX 4.01 mixed navigation file (plain text, "> EPH" records) of the same hour.
QByteArray simulatedHourlyNavigation(const QString &stationId, const QDate &date, int hour);
