/*
 * Compares dayCodesFor() with a table of dates around year ends, leap days and era changes,
 * checking the era label and the three-digit day of the year, and expects an Error for an invalid
 * date.
 */
#include "download/DayCodes.h"
#include "core/Error.h"

#include <QTest>

class TestDayCodes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codes_data();
    void codes();
    void invalidDateIsAnError();
};

void TestDayCodes::codes_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("eraLabel");
    QTest::addColumn<QString>("dayOfYear");

    auto row = [](const char *name, QDate d, QTime t, const char16_t *label, const char16_t *code) {
        QTest::newRow(name) << QDateTime(d, t) << QString::fromUtf16(label) << QString::fromUtf16(code);
    };
    const QTime midnight(0, 0);
    // The months before August add up to 212 days, plus 26 gives 238; 2010 - 1988 gives year 22.
    row("26 Aug 2010", { 2010, 8, 26 }, midnight, u"H22/08/26", u"238");
    row("1 Jan", { 2010, 1, 1 }, midnight, u"H22/01/01", u"001");
    row("31 Dec common year", { 2011, 12, 31 }, midnight, u"H23/12/31", u"365");
    row("31 Dec leap year", { 2012, 12, 31 }, midnight, u"H24/12/31", u"366");
    row("late evening keeps the day", { 2011, 12, 31 }, { 23, 59, 59, 999 }, u"H23/12/31", u"365");
    // 31 + 29 gives 60, padded to three digits; the year in the label is not padded.
    row("29 Feb", { 2024, 2, 29 }, { 18, 30 }, u"R6/02/29", u"060");
    row("1 Mar leap year", { 2024, 3, 1 }, midnight, u"R6/03/01", u"061");
    // The era changes between two days of one year: S64 becomes H1 while the day count runs on
    // from 007 to 008.
    row("last Showa day", { 1989, 1, 7 }, { 23, 0 }, u"S64/01/07", u"007");
    row("first Heisei day", { 1989, 1, 8 }, midnight, u"H1/01/08", u"008");
    row("Showa mid-era", { 1975, 6, 15 }, midnight, u"S50/06/15", u"166");
    row("last Heisei day", { 2019, 4, 30 }, { 23, 59 }, u"H31/04/30", u"120");
    row("first Reiwa day", { 2019, 5, 1 }, midnight, u"R1/05/01", u"121");
    row("Reiwa 2 new year", { 2020, 1, 1 }, midnight, u"R2/01/01", u"001");
    row("Reiwa 2 leap year end", { 2020, 12, 31 }, midnight, u"R2/12/31", u"366");
}

void TestDayCodes::codes()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, eraLabel);
    QFETCH(QString, dayOfYear);
    const DayCodes codes = dayCodesFor(when);
    QCOMPARE(codes.eraLabel, eraLabel);
    QCOMPARE(codes.dayOfYear, dayOfYear);
}

void TestDayCodes::invalidDateIsAnError()
{
    try {
        // A default QDateTime is invalid; returning normally would reach QFAIL.
        dayCodesFor(QDateTime());
        QFAIL("no error for an invalid date");
    } catch (const Error &e) {
        QVERIFY(!e.text().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestDayCodes)
#include "tst_daycodes.moc"
