#include "rinex/RinexNames.h"

#include <QDate>

namespace Rinex {

QString classicName(const QString &station, const EpochTime &day, QChar session, QChar type)
{
    const QDate date(day.year, day.month, day.day);
    // The station comes from file names and headers: only letters and digits may reach the
    // file system, never a separator or a dot.
    const auto safe = [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('_'); };
    QString id = station.left(4).toLower();
    while (id.size() < 4)
        id += QLatin1Char('_');
    for (QChar &c : id)
        c = safe(c);
    session = safe(session);
    type = safe(type);
    return QStringLiteral("%1%2%3.%4%5")
        .arg(id)
        .arg(date.dayOfYear(), 3, 10, QLatin1Char('0'))
        .arg(session.toLower())
        .arg(day.year % 100, 2, 10, QLatin1Char('0'))
        .arg(type.toLower());
}

} // namespace Rinex
