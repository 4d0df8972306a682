/*
 * Checks the program's fixed tables (column names, time windows, header widths) against literal
 * values, and how AppConfig::load lays an endpoints.ini over its defaults. The tests share no
 * state: those on endpoints.ini each make a TestFolder, write the file and load it again after
 * each change. Where a test has a slot of the same name ending in _data, Qt Test calls that first
 * and then runs the test once for each of its rows.
 */
#include "core/AppConfig.h"
#include "core/SharedTables.h"

#include "TestFolder.h"

#include <QTest>

class TestSharedTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameLookup_data();
    void nameLookup();
    void columnTableTexts();
    void timeWindows();
    void headerWidths_data();
    void headerWidths();
    void endpointsIniOverridesDefaults();
    void retrySeconds_data();
    void retrySeconds();
};

// The lookup ignores case but wants the whole name, and gives -1 for a name it does not hold: 局番
// is found, the longer 局番号 is not. Full-width and half-width characters are different names.
void TestSharedTables::nameLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("No") << u"No"_qs << 0;
    QTest::newRow("no") << u"no"_qs << 0;
    QTest::newRow("NO") << u"NO"_qs << 0;
    QTest::newRow("局番") << u"局番"_qs << 22;
    QTest::newRow("局番号 absent") << u"局番号"_qs << -1;
    QTest::newRow("都道府県名") << u"都道府県名"_qs << 20;
    QTest::newRow("full-width X") << u"平面直角座標系（Ｘ）"_qs << 15;
    QTest::newRow("half-width parentheses differ") << u"平面直角座標系(X)"_qs << -1;
    QTest::newRow("備考 last") << u"備考"_qs << 28;
}

void TestSharedTables::nameLookup()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QCOMPARE(ColumnNameList().indexOf(name), index);
}

void TestSharedTables::columnTableTexts()
{
    const QStringList &names = SharedTables::catalogueColumnNames();
    QCOMPARE(names.size(), 29);
    // The escapes spell out the full-width brackets and letter, which are hard to tell from the
    // half-width ones in an editor.
    QCOMPARE(names.at(14), QString::fromUtf16(u"平面直角座標系\uFF08番号\uFF09"));
    QCOMPARE(names.at(16), QString::fromUtf16(u"平面直角座標系\uFF08\uFF39\uFF09"));
    // Compares each pair once. As the lookup ignores case, two names differing only in case could
    // not be told apart by it.
    for (int i = 0; i < names.size(); ++i)
        for (int j = i + 1; j < names.size(); ++j)
            QVERIFY(names.at(i).compare(names.at(j), Qt::CaseInsensitive) != 0);
}

void TestSharedTables::timeWindows()
{
    QCOMPARE(SharedTables::timeWindowLabel(2), QString::fromUtf16(u"12:00:00\uFF5E17:59:30"));
    QCOMPARE(SharedTables::timeWindowLabel(0), QString::fromUtf16(u"9:00:00\uFF5E8:59:30"));
    QCOMPARE(SharedTables::timeWindow(2).rgb(), (SharedTables::Rgb { 0, 128, 255 }));
    QCOMPARE(SharedTables::timeWindow(1).rgb(), (SharedTables::Rgb { 255, 128, 192 }));
    QCOMPARE(SharedTables::timeWindow(8).rgb(), (SharedTables::Rgb { 255, 128, 64 }));
    // Turning the stored colour into RGB and back must give the stored value again, so the two
    // conversions have to be changed together.
    for (int i = 0; i < SharedTables::TimeWindowCount; ++i) {
        const auto &w = SharedTables::timeWindow(i);
        QCOMPARE(SharedTables::toWindowsColour(w.rgb()), w.windowsColour);
    }
}

// The widths fit two half-ems of 7 for each character plus two more: 2 characters give 4 * 7 + 14
// = 42, 6 give 98 and 11 give 168.
void TestSharedTables::headerWidths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::newRow("No") << u"No"_qs << 42;
    QTest::newRow("基準点コード") << u"基準点コード"_qs << 98;
    QTest::newRow("平面直角座標系（番号）") << u"平面直角座標系（番号）"_qs << 168;
}

void TestSharedTables::headerWidths()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    // Half of 13 is 6.5, so this pins the rounding up.
    QCOMPARE(SharedTables::halfEmWidth(13), 7);
    // The width goes by the number of characters alone; Latin letters count as much as kanji.
    QCOMPARE(SharedTables::headerColumnWidth(int(name.size()), 7), width);
}

void TestSharedTables::endpointsIniOverridesDefaults()
{
    TestFolder folder;
    // Loaded while the folder has no endpoints.ini, and kept to compare with the keys that the
    // file below does not name.
    AppConfig defaults = AppConfig::load(folder.path());
    QCOMPARE(defaults.gnssDataServer, QUrl(u"http://terras.gsi.go.jp"_qs));
    QVERIFY(defaults.stationListServerIsPlaceholder());
    QVERIFY(defaults.searchRequestIdIsPlaceholder());
    QCOMPARE(defaults.mapTiles, u"https://cyberjapandata.gsi.go.jp/xyz/std/{z}/{x}/{y}.png"_qs);

    folder.write(u"endpoints.ini"_qs,
        "[endpoints]\ngnss_data_server=http://127.0.0.1:8080\nsearch_request_id=1234567890123456\n"
        "transfer_stall_seconds=5\n");
    const AppConfig c = AppConfig::load(folder.path());
    QCOMPARE(c.gnssDataServer, QUrl(u"http://127.0.0.1:8080"_qs));
    QCOMPARE(c.searchRequestId, u"1234567890123456"_qs);
    QCOMPARE(c.transferStallSeconds, 5);
    QCOMPARE(c.surveyService, defaults.surveyService);
    QCOMPARE(c.mapTiles, defaults.mapTiles); // not named: the default

    // Named: that address; named empty: no tiles at all, not the default.
    folder.write(u"endpoints.ini"_qs, "[endpoints]\nmap_tiles=http://127.0.0.1:8080/xyz/pale/{z}/{x}/{y}.png\n");
    QCOMPARE(AppConfig::load(folder.path()).mapTiles, u"http://127.0.0.1:8080/xyz/pale/{z}/{x}/{y}.png"_qs);
    folder.write(u"endpoints.ini"_qs, "[endpoints]\nmap_tiles=\n");
    QCOMPARE(AppConfig::load(folder.path()).mapTiles, QString());
}

// "line" is put below the [endpoints] heading as it stands. An absent key and a key with no value
// are different cases: the first gives the default pauses, the second an empty list.
void TestSharedTables::retrySeconds_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<int>>("pauses");
    const QList<int> defaults { 2, 10, 30 };
    QTest::newRow("not named") << QByteArray() << defaults;
    // Blanks around the commas are allowed.
    QTest::newRow("three") << QByteArray("transfer_retry_seconds=1, 5 ,60\n") << QList<int> { 1, 5, 60 };
    QTest::newRow("one") << QByteArray("transfer_retry_seconds=7\n") << QList<int> { 7 };
    QTest::newRow("empty: no retries") << QByteArray("transfer_retry_seconds=\n") << QList<int>();
    // One bad entry rejects the whole list: the valid 2 is not kept, and the defaults apply.
    QTest::newRow("not a number") << QByteArray("transfer_retry_seconds=2,x\n") << defaults;
    QTest::newRow("negative") << QByteArray("transfer_retry_seconds=-2\n") << defaults;
    // 3601 is one second more than an hour; like a negative pause it brings back the defaults and
    // is not cut down to the limit.
    QTest::newRow("over an hour") << QByteArray("transfer_retry_seconds=3601\n") << defaults;
}

void TestSharedTables::retrySeconds()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<int>, pauses);
    TestFolder folder;
    folder.write(u"endpoints.ini"_qs, "[endpoints]\n" + line);
    QCOMPARE(AppConfig::load(folder.path()).transferRetrySeconds, pauses);
}

QTEST_GUILESS_MAIN(TestSharedTables)
#include "tst_sharedtables.moc"
