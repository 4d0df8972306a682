// The plan of a run from a data source, worked out without any server: which files, from
// where, under which names, and what the save folder already holds whole.
#include "sources/SourcePlan.h"

#include "core/Error.h"

#include "TestFolder.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QDate Day(2026, 4, 15); // day 105

DataSource builtIn(const QString &name) { return *DataSources::builtIn(name, u"127.0.0.1:2222"_s); }

QByteArray realFile()
{
    QFile file(QStringLiteral(KIJUN_REAL_FIXTURES "/07590920.05o"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSourcePlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void files_data();
    void files();
    void groupsInOrder();
    void unusableStationIsNotPlanned();
    void unknownTokenIsRefused();
    void wholeWindowIsKept_data();
    void wholeWindowIsKept();
    void hoursNotYetPublished_data();
    void hoursNotYetPublished();
};

void TestSourcePlan::files_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("names"); // the remote names of the group's files
    QTest::addColumn<QString>("firstLabel");
    QTest::addColumn<QString>("stored"); // where the first file goes
    QTest::addColumn<bool>("gunzip");
    QTest::addColumn<QDate>("crossesInto");

    QTest::newRow("hourly window 0: the whole GPS day") << DataSources::Sftp401 << 0 << u"o"_s << [] {
        QStringList names;
        for (char16_t h = u'a'; h <= u'x'; ++h)
            names << u"0001105%1.26d.gz"_s.arg(QChar(h));
        return names;
    }() << u"9時"_s << u"0001105a.26d"_s << true << QDate();
    QTest::newRow("hourly window 8 reaches into the next GPS day")
        << DataSources::Sftp401 << 8 << u"N"_s
        << QStringList { u"0001105v.26N.tar.gz"_s, u"0001105w.26N.tar.gz"_s, u"0001105x.26N.tar.gz"_s,
               u"0001106a.26N.tar.gz"_s, u"0001106b.26N.tar.gz"_s, u"0001106c.26N.tar.gz"_s }
        << u"6時"_s << u"0001105v.26N.tar.gz"_s << false << Day.addDays(1);
    QTest::newRow("daily window 2: one file")
        << DataSources::Sftp211 << 2 << u"g"_s << QStringList { u"00011050.26g.gz"_s } << u"2026/04/15"_s
        << u"00011050.26g"_s << true << QDate();
    QTest::newRow("daily window 8: two days")
        << DataSources::Sftp211 << 8 << u"o"_s << QStringList { u"00011050.26o.gz"_s, u"00011060.26o.gz"_s }
        << u"2026/04/15"_s << u"00011050.26o"_s << true << Day.addDays(1);
    QTest::newRow("classic: the window digit")
        << DataSources::Classic << 3 << u"n"_s << QStringList { u"00011053.26n.gz"_s } << u"2026/04/15"_s
        << u"00011053.26n"_s << true << QDate();
}

void TestSourcePlan::files()
{
    QFETCH(QString, source);
    QFETCH(int, window);
    QFETCH(QString, kind);
    QFETCH(QStringList, names);
    SourcePlan plan(builtIn(source), { Day }, window);
    plan.setStations({ { u"0001"_s, u"相馬"_s } });
    int group = -1;
    for (int g = 0; g < plan.groupCount(); ++g) {
        if (plan.kind(g) == kind)
            group = g;
    }
    QVERIFY(group >= 0);
    QStringList remote;
    for (int file = 0; file < plan.fileCount(group); ++file) {
        const QString address = plan.address(group, file);
        QVERIFY2(address.startsWith(
                     source == DataSources::Classic ? u"http://127.0.0.1:2222/"_s : u"sftp://127.0.0.1:2222/data/"_s),
            qPrintable(address));
        remote << DataSources::remoteFileName(address);
    }
    QCOMPARE(remote, names);
    QTEST(plan.label(group, 0), "firstLabel");
    const SourcePlan::Target target = SourcePlan::target(plan.address(group, 0));
    QTEST(target.fileName, "stored");
    QTEST(target.gunzip, "gunzip");
    QTEST(plan.crossesInto(Day), "crossesInto");
}

// Days, then stations, then kinds: observation first, GPS navigation next, the others after.
void TestSourcePlan::groupsInOrder()
{
    SourcePlan plan(builtIn(DataSources::Sftp211), { Day, Day.addDays(1) }, 0);
    plan.setStations({ { u"0001"_s, u"相馬"_s }, { u"0002"_s, u"東京"_s } });
    QCOMPARE(plan.groupCount(), 2 * 2 * 3);
    QStringList order;
    for (int g = 0; g < plan.groupCount(); ++g) {
        order << u"%1 %2 %3%4"_s.arg(plan.date(g).day())
                     .arg(plan.station(g).id, plan.kind(g), plan.startsDay(g) ? u" ■"_s : QString());
    }
    QCOMPARE(order,
        (QStringList { u"15 0001 o ■"_s, u"15 0001 n"_s, u"15 0001 g"_s, u"15 0002 o"_s, u"15 0002 n"_s, u"15 0002 g"_s,
            u"16 0001 o ■"_s, u"16 0001 n"_s, u"16 0001 g"_s, u"16 0002 o"_s, u"16 0002 n"_s, u"16 0002 g"_s }));
    QCOMPARE(plan.plannedFiles(), 12);
    QCOMPARE(plan.windowFiles(1, WindowFiles::Format::AsDelivered), QStringList { u"00011050.26n"_s });
}

void TestSourcePlan::unusableStationIsNotPlanned()
{
    SourcePlan plan(builtIn(DataSources::Sftp401), { Day }, 2);
    plan.setStations({ { u"../x"_s, u"../x"_s }, { u"0002"_s, u"東京"_s } });
    QVERIFY(!plan.usable(0));
    QVERIFY(plan.usable(2));
    QCOMPARE(plan.plannedFiles(), 2 * 6);
}

void TestSourcePlan::unknownTokenIsRefused()
{
    DataSource source = builtIn(DataSources::Sftp211);
    source.navigationTemplates.insert(u"q"_s, u"sftp://127.0.0.1/%s%n0.%yq.%Z.gz"_s);
    QVERIFY_THROWS_EXCEPTION(Error, SourcePlan(source, { Day }, 0));
}

// A real observation file (half an hour of a day) in the save folder: whole for the daily
// source; the hourly source's window 0 is fetched again, as the file covers only part of
// its hours; any window is fetched again when the file is cut inside its header. (A window
// kept because it covers its hours: tst_sourcerun and tst_clifetch, on a rerun.)
void TestSourcePlan::wholeWindowIsKept_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("content"); // "file", "header cut"
    QTest::addColumn<bool>("whole");
    QTest::newRow("daily") << DataSources::Sftp211 << u"file"_s << true;
    QTest::newRow("daily, cut in the header") << DataSources::Sftp211 << u"header cut"_s << false;
    QTest::newRow("hourly, half an hour of the window") << DataSources::Sftp401 << u"file"_s << false;
}

void TestSourcePlan::wholeWindowIsKept()
{
    QFETCH(QString, source);
    QFETCH(QString, content);
    const QByteArray day = realFile();
    QVERIFY(!day.isEmpty());
    QByteArray text = day;
    if (content == u"header cut")
        text = day.left(day.indexOf("END OF HEADER") - 100);

    TestFolder save;
    SourcePlan plan(builtIn(source), { QDate(2005, 4, 2) }, 0);
    plan.setStations({ { u"0759"_s, u"0759"_s } });
    QVERIFY(!plan.isWhole(0, save.path(), WindowFiles::Format::AsDelivered)); // nothing there yet
    QCOMPARE(plan.windowFiles(0, WindowFiles::Format::AsDelivered), QStringList { u"07590920.05o"_s });
    save.write(u"07590920.05o"_s, text);
    QTEST(plan.isWhole(0, save.path(), WindowFiles::Format::AsDelivered), "whole");
}

// A run for today says which of its hours are not out yet: a file is published once its
// hour (or its GPS day) is over.
void TestSourcePlan::hoursNotYetPublished_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("window");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QStringList>("lines");
    const QString laterHours = u"1 時間ごとのファイルは、その時間が終わってから公開されます。"_s;
    // 2026/04/15 18:30 Japan time: hours 9時…17時 are out.
    const QDateTime evening(Day, QTime(9, 30), Qt::UTC);
    QTest::newRow("window 2 (12–18時) all out") << DataSources::Sftp401 << 2 << evening.addSecs(3600) << QStringList();
    QTest::newRow("window 2, 17時 not over")
        << DataSources::Sftp401 << 2 << evening.addSecs(-3600)
        << QStringList { u"2026/04/15 17時 (日本時間) からの 1 時間分はまだ公開されていないため、取得できません。"_s
               + laterHours };
    QTest::newRow("window 0, the whole evening and night")
        << DataSources::Sftp401 << 0 << evening
        << QStringList { u"2026/04/15 18時 (日本時間) からの 15 時間分はまだ公開されていないため、取得できません。"_s
               + laterHours };
    QTest::newRow("a day long past") << DataSources::Sftp401 << 0 << evening.addDays(3) << QStringList();
    QTest::newRow("daily file of a day not over")
        << DataSources::Sftp211 << 2 << evening
        << QStringList {
               u"2026/04/15 (GPS 時刻) のファイルは、その日が終わってから公開されるため、まだありません。"_s
           };
}

void TestSourcePlan::hoursNotYetPublished()
{
    QFETCH(QString, source);
    QFETCH(int, window);
    QFETCH(QDateTime, now);
    QFETCH(QStringList, lines);
    const SourcePlan plan(builtIn(source), { Day }, window);
    QCOMPARE(plan.notYetPublished(now), lines);
}

QTEST_GUILESS_MAIN(TestSourcePlan)
#include "tst_sourceplan.moc"
