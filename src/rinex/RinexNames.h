#pragma once

#include <QString>

#include "rinex/RinexTime.h"

namespace Rinex {

// The classic short file name `ssssdddf.yyt`: four characters of the station (lower case),
// day of year, session character (a window letter or digit, '0' for a whole day), two-digit
// year and the type letter ('o' observation, 'n' GPS, 'g' GLONASS, 'l' Galileo, 'q' QZSS,
// 'h' SBAS, 'p' mixed navigation). Characters other than ASCII letters and digits become '_'.
QString classicName(const QString &station, const EpochTime &day, QChar session, QChar type);

} // namespace Rinex
