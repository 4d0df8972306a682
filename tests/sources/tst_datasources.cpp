/*
 * Checks how a Japan-time date and a time window turn into file addresses, and which hand-written
 * templates are accepted. windowHours gives one slot per hour, with its GPS day, hour letter and
 * Japan-time hour; fileSlots yields the slots a source needs for the way it splits its files, and
 * expand fills the template from each slot. A template of the user's own goes through
 * parseNavigationTemplates and custom, which either build a source or throw an Error. The larger
 * tests are tables, where a _data slot supplies the rows for the test of the same name.
 */
#include "core/Error.h"
#include "core/SharedTables.h"
#include "sources/DataSources.h"

#include <QTest>

using DataSources::FileSlot;

class TestDataSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowHours_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("hours"); // letters in order
        QTest::addColumn<QString>("days"); // day of year of each letter, as "105 105 …" compressed to changes
        QTest::addColumn<int>("firstJstHour");

        // January to March of 2026 have 31 + 28 + 31 = 90 days, and 15 more make day 105.
        const QDate d(2026, 4, 15); // day 105
        // Letter a is the GPS hour 00, which is 9:00 in Japan, so the full GPS day starts at hour
        // 9.
        QTest::newRow("0: the whole GPS day")
            << d << 0 << QStringLiteral("abcdefghijklmnopqrstuvwx") << QStringLiteral("105") << 9;
        QTest::newRow("1: 9:00～14:59:30") << d << 1 << QStringLiteral("abcdef") << QStringLiteral("105") << 9;
        QTest::newRow("2: 12:00～17:59:30") << d << 2 << QStringLiteral("defghi") << QStringLiteral("105") << 12;
        // 21:00 in Japan is GPS hour 12, letter m. Seven letters reach s, GPS hour 18, which is
        // 3:00 in Japan on the next calendar day.
        QTest::newRow("5: seven hours") << d << 5 << QStringLiteral("mnopqrs") << QStringLiteral("105") << 21;
        // Midnight here is the one that ends the chosen date: 0:00 on 16 April in Japan is 15:00
        // GPS on 15 April, letter p, so the GPS day is still 105.
        QTest::newRow("6: after midnight, same GPS day")
            << d << 6 << QStringLiteral("pqrstu") << QStringLiteral("105") << 0;
        QTest::newRow("7: ends with the GPS day") << d << 7 << QStringLiteral("stuvwx") << QStringLiteral("105") << 3;
        // 6:00 the next morning in Japan is GPS hour 21, letter v. After x the GPS day is over,
        // and a, b and c belong to day 106.
        QTest::newRow("8: into the next GPS day")
            << d << 8 << QStringLiteral("vwxabc") << QStringLiteral("105 106") << 6;
        // The same window across the year's end: day 365 is followed by 001, not by 366. Adding
        // one to a day number would fail here; the step has to be made on the date.
        QTest::newRow("8 on New Year's Eve: next year's day 001")
            << QDate(2025, 12, 31) << 8 << QStringLiteral("vwxabc") << QStringLiteral("365 001") << 6;
    }

    void windowHours()
    {
        QFETCH(QDate, date);
        QFETCH(int, window);
        QFETCH(QString, hours);
        QFETCH(QString, days);
        QFETCH(int, firstJstHour);

        const QList<FileSlot> found = DataSources::windowHours(date, window);
        QString letters;
        QStringList dayChanges;
        for (const FileSlot &slot : found) {
            letters += slot.hour;
            // Padded to three digits, so 1 January reads 001, as in the expected column.
            const QString code = QString::number(slot.gpsDay.dayOfYear()).rightJustified(3, u'0');
            // A day is noted only where it differs from the one before: v, w, x on 105 and a, b, c
            // on 106 give "105 106" rather than six numbers.
            if (dayChanges.isEmpty() || dayChanges.last() != code)
                dayChanges << code;
        }
        QCOMPARE(letters, hours);
        QCOMPARE(dayChanges.join(u' '), days);
        // first() needs a list that is not empty. The comparison of the letters above has already
        // left the test if nothing was found.
        QCOMPARE(found.first().jstHour, firstJstHour);
        // Each hour letter is its Japan-time hour minus nine.
        for (const FileSlot &slot : found)
            QCOMPARE((slot.hour.unicode() - u'a' + 9) % 24, slot.jstHour);
    }

    // The hours follow the labels the window picker shows.
    void windowHoursMatchTheLabels()
    {
        // Ties two separate pieces of code together: the label the user picks from and the hours
        // that are fetched. If one changes without the other, this fails.
        for (int window = 0; window < SharedTables::TimeWindowCount; ++window) {
            const QString label = SharedTables::timeWindowLabel(window);
            const int start = label.section(u':', 0, 0).toInt();
            // 0xFF5E is the full-width tilde between the two times. For 9:00～14:59:30 the part
            // after it starts with 14, which is the Japan-time hour of the last file, f (5 + 9),
            // because that file runs to the end of its hour.
            const int end = label.section(QChar(0xFF5E), 1).section(u':', 0, 0).toInt();
            const QList<FileSlot> found = DataSources::windowHours(QDate(2026, 4, 15), window);
            QCOMPARE(found.first().jstHour, start);
            QCOMPARE(found.last().jstHour, end);
        }
    }

    void fileSlotsBySplit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("window");
        QTest::addColumn<QStringList>("addresses");

        const QString root = QStringLiteral("sftp://h/data/");
        // One file for each hour letter of window 1, a to f, all on day 105.
        QTest::newRow("hourly") << DataSources::Sftp401 << 1
                                << QStringList { root + QStringLiteral("GRJE_4.01/2026/105/0001105a.26d.gz"),
                                       root + QStringLiteral("GRJE_4.01/2026/105/0001105b.26d.gz"),
                                       root + QStringLiteral("GRJE_4.01/2026/105/0001105c.26d.gz"),
                                       root + QStringLiteral("GRJE_4.01/2026/105/0001105d.26d.gz"),
                                       root + QStringLiteral("GRJE_4.01/2026/105/0001105e.26d.gz"),
                                       root + QStringLiteral("GRJE_4.01/2026/105/0001105f.26d.gz") };
        // A daily file covers the whole GPS day, so a window inside one day needs a single address
        // whatever its hours are.
        QTest::newRow("daily, one day") << DataSources::Sftp302 << 4
                                        << QStringList { root + QStringLiteral("GRJE_3.02/2026/105/00011050.26o.gz") };
        // Window 8 runs from v on day 105 to c on day 106, so two daily files are needed, each
        // named once and not once per hour.
        QTest::newRow("daily, window 8 needs two days")
            << DataSources::Sftp211 << 8
            << QStringList { root + QStringLiteral("GR_2.11/2026/105/00011050.26o.gz"),
                   root + QStringLiteral("GR_2.11/2026/106/00011060.26o.gz") };
        // The digit after the day is the window: 0001, 105 and 5 give 00011055. One file holds the
        // window, so there is one slot.
        QTest::newRow("classic: window digit")
            << DataSources::Classic << 5
            << QStringList { QStringLiteral("http://h/data/GPS_products/2026/105/00011055.26o.gz") };
    }

    void fileSlotsBySplit()
    {
        QFETCH(QString, name);
        QFETCH(int, window);
        QFETCH(QStringList, addresses);
        // The second argument replaces the source's host. The result is dereferenced unchecked,
        // which holds for the built-in names in the table; an unknown name gives nothing, as
        // builtInNavigation checks.
        const DataSource source = *DataSources::builtIn(name, QStringLiteral("h"));
        QStringList got;
        // Hour and window are both passed for each slot, and the template decides which of them
        // shows up in the address.
        for (const FileSlot &slot : DataSources::fileSlots(source, QDate(2026, 4, 15), window))
            got << DataSources::expand(
                source.observationTemplate, QStringLiteral("0001"), slot.gpsDay, slot.hour, window);
        QCOMPARE(got, addresses);
    }

    void builtInNavigation()
    {
        const auto kinds = [](const QString &name) { return DataSources::builtIn(name)->navigationTemplates.keys(); };
        QCOMPARE(kinds(DataSources::Sftp401), QStringList { QStringLiteral("N") });
        QCOMPARE(kinds(DataSources::Sftp302).size(), 4);
        QCOMPARE(kinds(DataSources::Sftp211), (QStringList { QStringLiteral("g"), QStringLiteral("n") }));
        // Without a host argument the source keeps its default one, which the expanded address
        // below shows.
        const DataSource hourly = *DataSources::builtIn(DataSources::Sftp401);
        QCOMPARE(DataSources::expand(hourly.navigationTemplates.value(QStringLiteral("N")), QStringLiteral("0001"),
                     QDate(2026, 4, 15), u'x', 0),
            QStringLiteral("sftp://terras.gsi.go.jp/data/GRJE_4.01/2026/105/0001105x.26N.tar.gz"));
        QVERIFY(hourly.needsAccount);
        QVERIFY(!DataSources::builtIn(DataSources::Classic)->needsAccount);
        // An unknown name has to give an empty result, not some default source.
        QVERIFY(!DataSources::builtIn(QStringLiteral("gsi-ftp")));
    }

    void expandTokens_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expanded");
        // Traced for 1 February 2009, station Ab12, hour k, window 3: %Y is 2009, %y 09, %n 31 + 1
        // = 032, %s the station in lower case and %S in upper case, %H k, %w 3, and %% a plain
        // percent sign. The station is in mixed case so that both changes of case show.
        QTest::newRow("all tokens") << QStringLiteral("https://m/%Y/%y/%n/%s/%S/%H/%w/100%%")
                                    << QStringLiteral("https://m/2009/09/032/ab12/AB12/k/3/100%");
        QTest::newRow("no tokens") << QStringLiteral("ftp://m/x") << QStringLiteral("ftp://m/x");
    }

    void expandTokens()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expanded);
        QCOMPARE(DataSources::expand(pattern, QStringLiteral("Ab12"), QDate(2009, 2, 1), u'k', 3), expanded);
    }

    void customTemplates_data()
    {
        QTest::addColumn<QString>("observation");
        QTest::addColumn<QString>("navigation"); // "kind=template" or empty
        QTest::addColumn<int>("split"); // -1: refused
        QTest::addColumn<bool>("needsAccount");

        // %H in the name makes the split hourly.
        QTest::newRow("https hourly") << QStringLiteral("https://m/%Y/%n/%s%n%H.%yd.gz") << QString()
                                      << int(DataSource::Split::Hourly) << false;
        // A plain 0 stands where the hour would be. With neither %H nor %w the source is daily.
        // The sftp scheme is what asks for an account here, and a port in the address is accepted.
        QTest::newRow("sftp daily with nav")
            << QStringLiteral("sftp://m:2222/%Y/%n/%S%n0.%yo.gz")
            << QStringLiteral("n=sftp://m:2222/%Y/%n/%S%n0.%yn.gz") << int(DataSource::Split::Daily) << true;
        QTest::newRow("ftp window digit")
            << QStringLiteral("ftp://m/%s%n%w.%yo.gz") << QString() << int(DataSource::Split::WindowDigit) << false;
        QTest::newRow("file scheme") << QStringLiteral("file:///data/%s.gz") << QString() << -1 << false;
        QTest::newRow("no host") << QStringLiteral("https:///%s.gz") << QString() << -1 << false;
        QTest::newRow("no station: every station one file")
            << QStringLiteral("https://m/%Y/%n.gz") << QString() << -1 << false;
        // %s has to be in the file name itself: with it in the folder alone, every station's file
        // would be called data.gz.
        QTest::newRow("station only in the folder")
            << QStringLiteral("https://m/%s/data.gz") << QString() << -1 << false;
        QTest::newRow("account in the address")
            << QStringLiteral("ftp://user:secret@m/%s.gz") << QString() << -1 << false;
        QTest::newRow("unknown token") << QStringLiteral("https://m/%s%q.gz") << QString() << -1 << false;
        // %H asks for one file per hour and %w for one per window, so the split would be
        // undecided.
        QTest::newRow("hour and window") << QStringLiteral("https://m/%s%H%w.gz") << QString() << -1 << false;
        // The observation file is hourly and the navigation file daily, so one list of slots could
        // not serve both.
        QTest::newRow("navigation split differs")
            << QStringLiteral("https://m/%s%H.d.gz") << QStringLiteral("n=https://m/%s0.n.gz") << -1 << false;
        // The kind o is refused for navigation; DayFolder uses that same letter for observation
        // files.
        QTest::newRow("navigation kind o")
            << QStringLiteral("https://m/%s.d.gz") << QStringLiteral("o=https://m/%s.o.gz") << -1 << false;
        QTest::newRow("navigation without kind")
            << QStringLiteral("https://m/%s.d.gz") << QStringLiteral("https://m/%s.n.gz") << -1 << false;
    }

    void customTemplates()
    {
        QFETCH(QString, observation);
        QFETCH(QString, navigation);
        QFETCH(int, split);
        QFETCH(bool, needsAccount);
        try {
            // Both calls stand inside the try because either may be the one that refuses. An empty
            // navigation cell becomes an empty list, as a list holding one empty string would be a
            // template to parse.
            const DataSource source = DataSources::custom(observation,
                DataSources::parseNavigationTemplates(
                    navigation.isEmpty() ? QStringList() : QStringList { navigation }));
            // Reached only when nothing was thrown, so a row marked -1 fails here.
            QVERIFY2(split >= 0, "accepted a template that cannot work");
            QCOMPARE(int(source.split), split);
            QCOMPARE(source.needsAccount, needsAccount);
            QCOMPARE(source.name, DataSources::Custom);
        } catch (const Error &error) {
            // The mirror case: a good row that was refused fails, with the error's own text as the
            // reason. A row that was rightly refused must still come with a message.
            QVERIFY2(split < 0, qPrintable(error.text()));
            QVERIFY(!error.text().isEmpty());
        }
    }

    // User and password are cut from an address before it is shown; an address without them comes
    // back unchanged.
    void shownAddressHidesTheAccount()
    {
        QCOMPARE(
            DataSources::shownAddress(QStringLiteral("ftp://user:secret@m/x/a.gz")), QStringLiteral("ftp://m/x/a.gz"));
        QCOMPARE(DataSources::shownAddress(QStringLiteral("sftp://m/x/a.gz")), QStringLiteral("sftp://m/x/a.gz"));
    }
};

// No widgets are used here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestDataSources)
#include "tst_datasources.moc"
