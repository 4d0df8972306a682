#include "DayCodes.h"

#include "core/Error.h"

namespace {

struct Era
{
    QDate firstDay;
    char16_t letter;
};

// Newest first. Dates before Heisei all count as Shōwa: the GNSS archives start decades
// after Shōwa did, so older eras never reach the label.
constexpr int EraCount = 3;
const Era &era(int i)
{
    static const Era eras[EraCount] = {
        { QDate(2019, 5, 1), u'R' }, { QDate(1989, 1, 8), u'H' },
        { QDate(1926, 1, 1), u'S' }, // first year of the Shōwa count (1926 − 1925 = 1)
    };
    return eras[i];
}

} // namespace

DayCodes dayCodesFor(const QDateTime &when)
{
    const QDate d = when.date();
    if (!d.isValid())
        throw Error(QStringLiteral("観測日の日付が正しくありません。"));

    int i = 0;
    while (i < EraCount - 1 && d < era(i).firstDay)
        ++i;
    // The era year counts from 1 in the calendar year the era began.
    const int eraYear = d.year() - era(i).firstDay.year() + 1;

    DayCodes codes;
    codes.eraLabel = QChar(era(i).letter) + QString::number(eraYear) + d.toString(QStringLiteral("/MM/dd"));
    codes.dayOfYear = QStringLiteral("%1").arg(d.dayOfYear(), 3, 10, QLatin1Char('0'));
    return codes;
}
