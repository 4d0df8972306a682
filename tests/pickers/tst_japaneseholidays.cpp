/*
 * Checks Japanese holiday lookups against dates and counts from published calendars. A function
 * ending in _data fills a table, and Qt Test then runs its namesake once per row, fetching the
 * columns by name. One test asks about single dates, one about the computed equinoxes, and one
 * walks whole years to count the holidays. The dates sit on both sides of a change in the rules,
 * so a limit that is off by a year or a day fails a named row. The tests share no state.
 */
#include "pickers/JapaneseHolidays.h"

#include <QTest>

class TestJapaneseHolidays : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishedCalendar_data();
    void publishedCalendar();
    void equinoxes_data();
    void equinoxes();
    void wholeYearCount_data();
    void wholeYearCount();
};

// Days as the Cabinet Office's and the almanacs' calendars list them; an empty name is a
// working day (or a plain weekend day).
void TestJapaneseHolidays::publishedCalendar_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");

    auto row
        = [](const char *tag, QDate d, const char16_t *name) { QTest::newRow(tag) << d << QString::fromUtf16(name); };
    // Before and right after the law came into force (20 July 1948).
    row("1948 new year, before the law", { 1948, 1, 1 }, u"");
    // 1948 is split: 3 May gives no holiday but 23 September does, so a rule that compares only
    // the year fails one of these rows.
    row("1948 constitution day, before the law", { 1948, 5, 3 }, u"");
    row("1948 autumn equinox", { 1948, 9, 23 }, u"秋分の日");
    row("1948 culture day", { 1948, 11, 3 }, u"文化の日");
    row("1949 new year", { 1949, 1, 1 }, u"元日");
    // Fixed days and their moves.
    row("coming of age, fixed", { 1999, 1, 15 }, u"成人の日");
    // 1 January 2000 was a Saturday, so the Mondays fall on 3 and 10 January and the second one is
    // the 10th.
    row("coming of age, Happy Monday", { 2000, 1, 10 }, u"成人の日");
    row("15 Jan 2000 no longer", { 2000, 1, 15 }, u"");
    row("foundation day before 1967", { 1966, 2, 11 }, u"");
    row("foundation day", { 1967, 2, 11 }, u"建国記念の日");
    // 29 April keeps its date but changes its name: one name in 1988, another from 1989, a third
    // from 2007. The rule must pick the name by year.
    row("emperor's birthday, Showa", { 1988, 4, 29 }, u"天皇誕生日");
    row("greenery day on 29 Apr", { 1989, 4, 29 }, u"みどりの日");
    row("Showa day", { 2007, 4, 29 }, u"昭和の日");
    row("greenery day on 4 May", { 2007, 5, 4 }, u"みどりの日");
    row("emperor's birthday, Heisei", { 1989, 12, 23 }, u"天皇誕生日");
    row("no emperor's birthday in 2019", { 2019, 12, 23 }, u"");
    row("emperor's birthday, Reiwa", { 2020, 2, 23 }, u"天皇誕生日");
    row("marine day before 1996", { 1995, 7, 20 }, u"");
    row("marine day, fixed", { 2002, 7, 20 }, u"海の日");
    row("marine day, Happy Monday", { 2003, 7, 21 }, u"海の日");
    row("respect for the aged, fixed", { 2002, 9, 15 }, u"敬老の日");
    row("respect for the aged, Happy Monday", { 2003, 9, 15 }, u"敬老の日");
    row("health and sports day, fixed", { 1966, 10, 10 }, u"体育の日");
    row("health and sports day, Happy Monday", { 2019, 10, 14 }, u"体育の日");
    row("sports day", { 2022, 10, 10 }, u"スポーツの日");
    row("mountain day before 2016", { 2015, 8, 11 }, u"");
    row("mountain day", { 2016, 8, 11 }, u"山の日");
    row("labour thanksgiving", { 2023, 11, 23 }, u"勤労感謝の日");
    // Olympic years 2020 and 2021: moved days, and the usual days left working days.
    row("2020 marine day", { 2020, 7, 23 }, u"海の日");
    row("2020 sports day", { 2020, 7, 24 }, u"スポーツの日");
    row("2020 mountain day", { 2020, 8, 10 }, u"山の日");
    // 20 July 2020 is the third Monday, where the ordinary rule would put the day, so the
    // exception has to replace that rule and not add to it.
    row("2020 third Monday of July", { 2020, 7, 20 }, u"");
    row("2020 11 Aug", { 2020, 8, 11 }, u"");
    row("2020 second Monday of October", { 2020, 10, 12 }, u"");
    row("2021 marine day", { 2021, 7, 22 }, u"海の日");
    row("2021 sports day", { 2021, 7, 23 }, u"スポーツの日");
    row("2021 mountain day on a Sunday", { 2021, 8, 8 }, u"山の日");
    row("2021 its substitute", { 2021, 8, 9 }, u"振替休日");
    row("2021 third Monday of July", { 2021, 7, 19 }, u"");
    row("2021 second Monday of October", { 2021, 10, 11 }, u"");
    // Imperial events and the days of the 2019 accession.
    row("1959 crown prince's wedding", { 1959, 4, 10 }, u"結婚の儀");
    row("1989 state funeral", { 1989, 2, 24 }, u"大喪の礼");
    row("1990 enthronement ceremony", { 1990, 11, 12 }, u"即位礼正殿の儀");
    row("1993 crown prince's wedding", { 1993, 6, 9 }, u"結婚の儀");
    // 30 April lies between 29 April and the one-off holiday of 1 May, so the rule for days in
    // between has to see one-off holidays as neighbours too.
    row("2019 between Showa day and accession", { 2019, 4, 30 }, u"国民の休日");
    row("2019 accession day", { 2019, 5, 1 }, u"天皇の即位の日");
    row("2019 between accession and constitution day", { 2019, 5, 2 }, u"国民の休日");
    row("2019 enthronement ceremony", { 2019, 10, 22 }, u"即位礼正殿の儀");
    // Substitute holidays: from 12 April 1973, the day after; since 2007, the first
    // day after the run of holidays.
    row("Sunday holiday before substitutes existed", { 1973, 2, 12 }, u"");
    row("first substitute holiday", { 1973, 4, 30 }, u"振替休日");
    row("substitute after Sunday 3 May, old rule", { 1998, 5, 4 }, u"振替休日");
    // 4 May 2008 was a Sunday and Monday the 5th is a holiday itself, so the substitute moves on
    // to Tuesday the 6th.
    row("substitute after Sunday 4 May, new rule", { 2008, 5, 6 }, u"振替休日");
    row("substitute after Sunday 3 May, new rule", { 2020, 5, 6 }, u"振替休日");
    row("substitute in 2020 February", { 2020, 2, 24 }, u"振替休日");
    row("substitute for the last Heisei birthday", { 2018, 12, 24 }, u"振替休日");
    row("substitute for new year", { 2023, 1, 2 }, u"振替休日");
    row("substitute for the autumn equinox", { 2024, 9, 23 }, u"振替休日");
    row("Monday after a Saturday new year", { 2022, 1, 3 }, u"");
    // Citizens' holidays: from 27 December 1985, a day between two national holidays.
    row("4 May 1986, a Sunday", { 1986, 5, 4 }, u"");
    // 3 May 1987 was a Sunday, so Monday the 4th is both a substitute and a day between two
    // holidays. The substitute's name wins.
    row("4 May 1987, a substitute first", { 1987, 5, 4 }, u"振替休日");
    row("4 May 1988", { 1988, 5, 4 }, u"国民の休日");
    row("4 May 2006", { 2006, 5, 4 }, u"国民の休日");
    // The third Monday was 21 September and the equinox the 23rd, which leaves the 22nd enclosed.
    row("silver week 2009", { 2009, 9, 22 }, u"国民の休日");
    row("silver week 2015", { 2015, 9, 22 }, u"国民の休日");
    row("silver week 2026", { 2026, 9, 22 }, u"国民の休日");
    // Ordinary days.
    row("2 January", { 2024, 1, 2 }, u"");
    row("New Year's Eve", { 2024, 12, 31 }, u"");
    row("invalid date", QDate(), u"");
}

void TestJapaneseHolidays::publishedCalendar()
{
    QFETCH(QDate, date);
    QFETCH(QString, name);
    QCOMPARE(japaneseHolidayName(date), name);
    // Both functions must agree on each row, including the invalid date, which is no holiday.
    QCOMPARE(isJapanesePublicHoliday(date), !name.isEmpty());
}

void TestJapaneseHolidays::equinoxes_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("spring");
    QTest::addColumn<int>("autumn");
    // The rows cover 20 and 21 March and 22, 23 and 24 September.
    QTest::newRow("1949") << 1949 << 21 << 23;
    QTest::newRow("1960") << 1960 << 20 << 23;
    QTest::newRow("1979") << 1979 << 21 << 24;
    QTest::newRow("2012") << 2012 << 20 << 22;
    QTest::newRow("2019") << 2019 << 21 << 23;
    QTest::newRow("2023") << 2023 << 21 << 23;
    QTest::newRow("2024") << 2024 << 20 << 22;
    QTest::newRow("2025") << 2025 << 20 << 23;
}

void TestJapaneseHolidays::equinoxes()
{
    QFETCH(int, year);
    QFETCH(int, spring);
    QFETCH(int, autumn);
    QCOMPARE(vernalEquinoxDay(year), QDate(year, 3, spring));
    QCOMPARE(autumnalEquinoxDay(year), QDate(year, 9, autumn));
    // The name lookup works only for years in which the law already applies on these dates, so
    // rows must start at 1949.
    QCOMPARE(japaneseHolidayName(QDate(year, 3, spring)), u"春分の日"_qs);
    QCOMPARE(japaneseHolidayName(QDate(year, 9, autumn)), u"秋分の日"_qs);
}

// The number of public holidays in whole years, as the published calendars count them:
// a slip in any rule shows as a wrong count.
void TestJapaneseHolidays::wholeYearCount_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("count");
    QTest::newRow("2019") << 2019 << 22;
    // Sixteen regular days plus the substitutes on 24 February and 6 May make 18.
    QTest::newRow("2020") << 2020 << 18;
    QTest::newRow("2021") << 2021 << 17;
    QTest::newRow("2024") << 2024 << 21;
}

void TestJapaneseHolidays::wholeYearCount()
{
    QFETCH(int, year);
    QFETCH(int, count);
    int holidays = 0;
    // The loop stops when addDays reaches the next 1 January, so leap years need no special case.
    for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1))
        holidays += isJapanesePublicHoliday(d) ? 1 : 0;
    QCOMPARE(holidays, count);
}

QTEST_GUILESS_MAIN(TestJapaneseHolidays)
#include "tst_japaneseholidays.moc"
