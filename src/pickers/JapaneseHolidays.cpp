#include "JapaneseHolidays.h"

#include <cmath>

namespace {

const QDate LawInForce(1948, 7, 20);
// A national holiday on a Sunday makes the next day a holiday since this day.
const QDate SubstitutesFrom(1973, 4, 12);
// A day between two national holidays is a holiday since this day.
const QDate CitizensHolidaysFrom(1985, 12, 27);
// The 2005 amendment: a substitute holiday follows the whole run of holidays, and a
// citizens' holiday no longer yields to Sundays and substitutes.
const QDate AmendmentOf2007(2007, 1, 1);

// Day of the month of the n-th Monday (Happy Monday law).
int nthMonday(int year, int month, int n)
{
    const int firstDayOfWeek = QDate(year, month, 1).dayOfWeek();
    return 1 + (Qt::Monday - firstDayOfWeek + 7) % 7 + 7 * (n - 1);
}

// Days that special laws made holidays, counted as national holidays for the rules on
// substitute and citizens' holidays (2019-04-30 and 2019-05-02 follow from those rules).
struct OneOff
{
    int year;
    int month;
    int day;
    const char16_t *name;
};
constexpr OneOff OneOffs[] = {
    { 1959, 4, 10, u"結婚の儀" },
    { 1989, 2, 24, u"大喪の礼" },
    { 1990, 11, 12, u"即位礼正殿の儀" },
    { 1993, 6, 9, u"結婚の儀" },
    { 2019, 5, 1, u"天皇の即位の日" },
    { 2019, 10, 22, u"即位礼正殿の儀" },
};

QString text(const char16_t *s) { return QString::fromUtf16(s); }

// A national holiday (国民の祝日) or a one-off day; substitutes and citizens' holidays excluded.
QString nationalHolidayName(QDate date)
{
    if (!date.isValid() || date < LawInForce)
        return {};
    const int y = date.year();
    const int d = date.day();
    for (const OneOff &o : OneOffs) {
        if (o.year == y && o.month == date.month() && o.day == d)
            return text(o.name);
    }

    switch (date.month()) {
    case 1:
        if (d == 1)
            return text(u"元日");
        if (d == (y <= 1999 ? 15 : nthMonday(y, 1, 2)))
            return text(u"成人の日");
        break;
    case 2:
        if (d == 11 && y >= 1967)
            return text(u"建国記念の日");
        if (d == 23 && y >= 2020)
            return text(u"天皇誕生日");
        break;
    case 3:
        if (date == vernalEquinoxDay(y))
            return text(u"春分の日");
        break;
    case 4:
        if (d == 29)
            return text(y <= 1988 ? u"天皇誕生日" : y <= 2006 ? u"みどりの日" : u"昭和の日");
        break;
    case 5:
        if (d == 3)
            return text(u"憲法記念日");
        if (d == 4 && y >= 2007)
            return text(u"みどりの日");
        if (d == 5)
            return text(u"こどもの日");
        break;
    case 7:
        // 2020 and 2021 moved Marine Day and Sports Day next to the Olympic Games.
        if (y >= 1996) {
            const int marineDay = y <= 2002 ? 20 : y == 2020 ? 23 : y == 2021 ? 22 : nthMonday(y, 7, 3);
            if (d == marineDay)
                return text(u"海の日");
        }
        if ((y == 2020 && d == 24) || (y == 2021 && d == 23))
            return text(u"スポーツの日");
        break;
    case 8:
        if (y >= 2016 && d == (y == 2020 ? 10 : y == 2021 ? 8 : 11))
            return text(u"山の日");
        break;
    case 9:
        if (y >= 1966 && d == (y <= 2002 ? 15 : nthMonday(y, 9, 3)))
            return text(u"敬老の日");
        if (date == autumnalEquinoxDay(y))
            return text(u"秋分の日");
        break;
    case 10:
        if (y >= 1966 && y <= 1999 && d == 10)
            return text(u"体育の日");
        if (y >= 2000 && y <= 2019 && d == nthMonday(y, 10, 2))
            return text(u"体育の日");
        if (y >= 2022 && d == nthMonday(y, 10, 2))
            return text(u"スポーツの日");
        break;
    case 11:
        if (d == 3)
            return text(u"文化の日");
        if (d == 23)
            return text(u"勤労感謝の日");
        break;
    case 12:
        if (d == 23 && y >= 1989 && y <= 2018)
            return text(u"天皇誕生日");
        break;
    default:
        break;
    }
    return {};
}

bool isNationalHoliday(QDate date) { return !nationalHolidayName(date).isEmpty(); }

// Called only for days that are no national holiday themselves.
bool isSubstituteHoliday(QDate date)
{
    if (date >= AmendmentOf2007) {
        for (QDate before = date.addDays(-1); isNationalHoliday(before); before = before.addDays(-1)) {
            if (before.dayOfWeek() == Qt::Sunday)
                return true;
        }
        return false;
    }
    const QDate before = date.addDays(-1);
    return before >= SubstitutesFrom && before.dayOfWeek() == Qt::Sunday && isNationalHoliday(before);
}

// Called only for days that are no national holiday and no substitute.
bool isCitizensHoliday(QDate date)
{
    if (date < CitizensHolidaysFrom)
        return false;
    if (date < AmendmentOf2007 && date.dayOfWeek() == Qt::Sunday)
        return false;
    return isNationalHoliday(date.addDays(-1)) && isNationalHoliday(date.addDays(1));
}

// int(base + 0.242194 × (year − 1980) − int((year − leapBase) / 4)), C truncation as in
// the published formula.
int equinoxDay(int year, double base, int leapBase)
{
    const double value = base + 0.242194 * (year - 1980) - double((year - leapBase) / 4);
    return int(std::floor(value));
}

} // namespace

QDate vernalEquinoxDay(int year)
{
    if (year < 1900 || year > 2150)
        return {};
    if (year < 1980)
        return QDate(year, 3, equinoxDay(year, 20.8357, 1983));
    if (year < 2100)
        return QDate(year, 3, equinoxDay(year, 20.8431, 1980));
    return QDate(year, 3, equinoxDay(year, 21.8510, 1980));
}

QDate autumnalEquinoxDay(int year)
{
    if (year < 1900 || year > 2150)
        return {};
    if (year < 1980)
        return QDate(year, 9, equinoxDay(year, 23.2588, 1983));
    if (year < 2100)
        return QDate(year, 9, equinoxDay(year, 23.2488, 1980));
    return QDate(year, 9, equinoxDay(year, 24.2488, 1980));
}

QString japaneseHolidayName(QDate date)
{
    const QString national = nationalHolidayName(date);
    if (!national.isEmpty() || !date.isValid() || date < LawInForce)
        return national;
    if (isSubstituteHoliday(date))
        return text(u"振替休日");
    if (isCitizensHoliday(date))
        return text(u"国民の休日");
    return {};
}

bool isJapanesePublicHoliday(QDate date) { return !japaneseHolidayName(date).isEmpty(); }
