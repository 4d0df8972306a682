// A day folder's listing read against a source's file names: which stations and hours it
// holds, and which sources can be listed at all.
#include "sources/DataSources.h"
#include "sources/DayFolder.h"

#include <QTest>

// Hands made-up file names to a DayFolder, built from a source and a date, and checks what it can
// then tell about stations, kinds, hours and sizes. A name counts only if it fits the source's own
// naming for that day; everything else is passed over without an error. The parsing slots use one
// hourly and one daily built-in source, while the address slot uses custom templates and needs no
// listing. No server takes part.
class TestDayFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void address_data();
    void address();
    void hourlyNames();
    void dailyNames();
    void sizes();
};

void TestDayFolder::address_data()
{
    QTest::addColumn<QString>("observation");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("listable");

    // The address is the template up to its last slash with the date filled in: 16 December 2026
    // is day 334 + 16 = 350.
    QTest::newRow("GSI 4.01") << "sftp://terras.gsi.go.jp/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz"
                              << "sftp://terras.gsi.go.jp/data/GRJE_4.01/2026/350/" << true;
    QTest::newRow("ftp, two-digit year") << "ftp://mirror/gnss/%y/%n/%s%n0.%yo.gz"
                                         << "ftp://mirror/gnss/26/350/" << true;
    // With %s in the folder part there is no single folder for the day, so the address is empty.
    QTest::newRow("a folder per station") << "sftp://mirror/%Y/%s/%s%n%H.%yd.gz"
                                          << "" << false;
    // The address is still built here, so a filled address does not mean the source can be listed;
    // only canList() tells that.
    QTest::newRow("https serves no listing") << "https://mirror/%Y/%n/%s%n%H.%yd.gz"
                                             << "https://mirror/2026/350/" << false;
}

void TestDayFolder::address()
{
    QFETCH(QString, observation);
    QFETCH(QString, folder);
    QFETCH(bool, listable);
    const DataSource source = DataSources::custom(observation, {});
    QCOMPARE(DayFolder::address(source, QDate(2026, 12, 16)), folder);
    QCOMPARE(DayFolder::canList(source), listable);
}

void TestDayFolder::hourlyNames()
{
    const DataSource source = *DataSources::builtIn(DataSources::Sftp401);
    DayFolder folder(source, QDate(2026, 12, 16)); // day 350
    folder.addAll({
        QStringLiteral("0001350a.26d.gz"), QStringLiteral("0001350b.26d.gz"), QStringLiteral("0001350a.26N.tar.gz"),
        QStringLiteral("0350350x.26d.gz"), // a station whose id is the day number
        QStringLiteral("0001349a.26d.gz"), // another day
        QStringLiteral("0001350a.26d.gz.part"), QStringLiteral("README"),
        QStringLiteral("0002350y.26d.gz"), // no such hour
        QStringLiteral("0003350a.26N.tar.gz"), // navigation only
    });
    // A station appears once however many hours it has, and only if it has observations, so 0003
    // is left out.
    QCOMPARE(folder.stations(), QStringList({ QStringLiteral("0001"), QStringLiteral("0350") }));
    // Observations are asked for as "o" although these files end in d.gz.
    QVERIFY(folder.has(QStringLiteral("0001"), QStringLiteral("o"), u'a'));
    QVERIFY(folder.has(QStringLiteral("0001"), QStringLiteral("o"), u'b'));
    QVERIFY(!folder.has(QStringLiteral("0001"), QStringLiteral("o"), u'c'));
    QVERIFY(folder.has(QStringLiteral("0001"), QStringLiteral("N"), u'a'));
    QVERIFY(!folder.has(QStringLiteral("0001"), QStringLiteral("N"), u'b'));
    QVERIFY(folder.has(QStringLiteral("0350"), QStringLiteral("o"), u'x'));
    // Observations are 0001 a, 0001 b and 0350 x. The file count adds the navigation files of 0001
    // and 0003, which makes 5.
    QCOMPARE(folder.observationCount(), 3);
    QCOMPARE(folder.fileCount(), 5);
}

void TestDayFolder::dailyNames()
{
    const DataSource source = *DataSources::builtIn(DataSources::Sftp211);
    DayFolder folder(source, QDate(2020, 2, 1)); // day 032
    // The first two names have the hour letter o after the day, the last two the digit 0 of a
    // daily file: 9300, 032, 0. Only the daily ones fit this source, so "n" is not found below.
    folder.addAll({ QStringLiteral("9300032o.20o.gz"), QStringLiteral("9300032o.20n.gz"),
        QStringLiteral("93000320.20o.gz"), QStringLiteral("93000320.20g.gz") });
    QCOMPARE(folder.stations(), QStringList { QStringLiteral("9300") });
    QVERIFY(folder.has(QStringLiteral("9300"), QStringLiteral("o")));
    QVERIFY(folder.has(QStringLiteral("9300"), QStringLiteral("g")));
    QVERIFY(!folder.has(QStringLiteral("9300"), QStringLiteral("n")));
}

// The sizes a listing tells, kept per file: by hour, by kind, for a daily file; none for a
// file listed without one or not listed.
void TestDayFolder::sizes()
{
    DayFolder hourly(*DataSources::builtIn(DataSources::Sftp401), QDate(2026, 12, 16));
    hourly.add(QStringLiteral("0001350a.26d.gz"), 812345);
    // An empty file has the known size 0, which must stay distinct from -1 for a size not told.
    hourly.add(QStringLiteral("0001350x.26d.gz"), 0);
    hourly.add(QStringLiteral("0001350a.26N.tar.gz"), 20480);
    hourly.add(QStringLiteral("0001350b.26d.gz"));
    hourly.add(QStringLiteral("0001350a.26d.gz"), 5); // listed twice: the first one counts
    QCOMPARE(hourly.size(QStringLiteral("0001"), QStringLiteral("o"), u'a'), qint64(812345));
    QCOMPARE(hourly.size(QStringLiteral("0001"), QStringLiteral("o"), u'x'), qint64(0));
    QCOMPARE(hourly.size(QStringLiteral("0001"), QStringLiteral("N"), u'a'), qint64(20480));
    QCOMPARE(hourly.size(QStringLiteral("0001"), QStringLiteral("o"), u'b'), qint64(-1));
    QCOMPARE(hourly.size(QStringLiteral("0001"), QStringLiteral("o"), u'c'), qint64(-1));
    QCOMPARE(hourly.size(QStringLiteral("0002"), QStringLiteral("o"), u'a'), qint64(-1));
    // An hourly source has no file without an hour, so leaving the hour out finds nothing.
    QCOMPARE(hourly.size(QStringLiteral("0001"), QStringLiteral("o")), qint64(-1));
    // Five calls but four files: the repeated name is not counted again.
    QCOMPARE(hourly.fileCount(), 4);

    DayFolder daily(*DataSources::builtIn(DataSources::Sftp211), QDate(2020, 2, 1));
    // Beyond a signed 32-bit number (2147483647) but within an unsigned one (4294967295), so it
    // must come back unchanged.
    daily.add(QStringLiteral("93000320.20o.gz"), 3500000000);
    daily.add(QStringLiteral("93000320.20n.gz"), qint64(5) << 32); // too large to keep: not told
    QCOMPARE(daily.size(QStringLiteral("9300"), QStringLiteral("o")), qint64(3500000000));
    QCOMPARE(daily.size(QStringLiteral("9300"), QStringLiteral("o"), u'a'), qint64(-1));
    // Only the size is dropped; the file itself still counts as present.
    QVERIFY(daily.has(QStringLiteral("9300"), QStringLiteral("n")));
    QCOMPARE(daily.size(QStringLiteral("9300"), QStringLiteral("n")), qint64(-1));
}

// Only names and dates are handled, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestDayFolder)
#include "tst_dayfolder.moc"
