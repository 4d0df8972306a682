#pragma once

#include <QDateTime>

// GSI's days are Japan's: the date there now, whatever the computer's own zone (Japan keeps
// no summer time).
namespace JapanTime {

inline QDate today() { return QDateTime::currentDateTimeUtc().addSecs(9 * 3600).date(); }

} // namespace JapanTime
