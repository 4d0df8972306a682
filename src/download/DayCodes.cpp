#include "DayCodes.h"

DayCodes dayCodesFor(const QDateTime &when)
{
    const QDate d = when.date();
    DayCodes codes;
    codes.eraLabel = QLatin1Char('H') + QString::number(d.year() - 1988) + d.toString(QStringLiteral("/MM/dd"));
    codes.dayOfYear = QStringLiteral("%1").arg(d.dayOfYear(), 3, 10, QLatin1Char('0'));
    return codes;
}
