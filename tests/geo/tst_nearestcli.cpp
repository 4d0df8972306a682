// kijun-cli nearest, run as the user runs it.
#include "CliRun.h"
#include "catalogue/CatalogueFile.h"
#include "geo/NearestStations.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"

#include "TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// programFolder: where kijun-cli looks for the catalogue; empty: a folder without one.
CliRun runCli(const QStringList &args, const QString &programFolder = QString())
{
    // Declared before the run and destroyed on return, so the folder exists for as long as the
    // program may look into it.
    TestFolder empty;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set on every run, over any value inherited from the system environment, so a
    // catalogue set up on the developer's machine cannot change the stations listed.
    env.insert(u"KIJUN_PROGRAM_FOLDER"_s, programFolder.isEmpty() ? empty.path() : programFolder);
    return CliRun::run(QStringLiteral(KIJUN_CLI_PATH), QStringList { u"nearest"_s } + args, env, 60000);
}

QString rover(const QString &name) { return QStringLiteral(KIJUN_REAL_FIXTURES "/") + name; }

// The station lines of the output: id, name, km, azimuth, direction.
QList<QStringList> rows(const QString &out)
{
    QList<QStringList> result;
    // Skipping empty parts drops the piece after the last line end. The split at tabs below keeps
    // empty fields, so a blank column does not shift the indexes that the tests use.
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u'#'))
            result.append(line.split(u'\t'));
    }
    return result;
}

} // namespace

class TestNearestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roverListsItselfFirst();
    void sameListAsTheLogic();
    void refusals_data();
    void refusals();
    void catalogueBesideTheProgram_data();
    void catalogueBesideTheProgram();
};

// The site comes from the rover file alone, with no --count, so this also covers the default
// length of the list and the day and window read from the file.
void TestNearestCli::roverListsItselfFirst()
{
    const CliRun r = runCli({ u"--rover"_s, rover(u"07590920.05o"_s) });
    QCOMPARE(r.code, 0);
    const QList<QStringList> list = rows(r.out);
    QCOMPARE(list.size(), NearestStations::DefaultCount);
    QCOMPARE(list.at(0).value(0), u"0759"_s);
    QCOMPARE(list.at(0).value(1), u"三浦２"_s);
    // The column is in kilometres, so the site must lie within 50 m of the station's position in
    // the table; an exact zero is not required.
    QVERIFY(list.at(0).value(2).toDouble() < 0.05);
    QVERIFY(r.out.contains(u"# 日付 2005/04/02 時間帯 1"_s));
    // Into a pipe: UTF-8 with LF line ends, the same bytes on every platform.
    QVERIFY(!r.out.contains(u'\r'));
}

void TestNearestCli::sameListAsTheLogic()
{
    // The published plane point (zone IX) and its latitude/longitude give one list.
    const CliRun plane = runCli({ u"--plane"_s, u"9,-33369.3352,-6837.3391"_s, u"--count"_s, u"6"_s });
    const CliRun point = runCli({ u"--point"_s, u"35.699202942274219,139.75777911599519"_s, u"--count"_s, u"6"_s });
    QCOMPARE(plane.code, 0);
    QCOMPARE(point.code, 0);
    const QList<QStringList> a = rows(plane.out);
    QCOMPARE(a.size(), 6);
    // Whole rows are compared as text, so the plane point must convert closely enough that even
    // the printed distance and azimuth agree.
    QCOMPARE(rows(point.out), a);

    // The built-in stations are the right reference here because both runs above were given a
    // folder without a catalogue.
    const QVector<NearestStations::Neighbour> logic = NearestStations::nearest(
        StationPositions::builtIn().stations(), { 35.699202942274219, 139.75777911599519 }, 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(a.at(i).value(0), logic.at(i).station.id);
        // Compared in the printed form, three decimals: 1.23456 km would have to appear as 1.235.
        QCOMPARE(a.at(i).value(2), QString::number(logic.at(i).kilometres, 'f', 3));
        QCOMPARE(a.at(i).value(4), NearestStations::directionName(logic.at(i).azimuth));
    }
}

// Exit code 2 goes with a message on the error stream, while help is a success on standard output.
// A part left as QString() puts no condition on that stream, since every string contains the empty
// one.
void TestNearestCli::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outPart");
    QTest::addColumn<QString>("errPart");
    QTest::newRow("help") << QStringList { u"--help"_s } << 0 << u"使い方: kijun-cli nearest"_s << QString();
    QTest::newRow("no site") << QStringList {} << 2 << QString() << u"どれか一つ"_s;
    // Either site would do alone; giving both is what is refused, with the same message as giving
    // none.
    QTest::newRow("two sites") << QStringList { u"--point"_s, u"35,139"_s, u"--plane"_s, u"9,0,0"_s } << 2 << QString()
                               << u"どれか一つ"_s;
    QTest::newRow("unknown option") << QStringList { u"--near"_s, u"35,139"_s } << 2 << QString()
                                    << u"不明なオプション"_s;
    QTest::newRow("missing value") << QStringList { u"--rover"_s } << 2 << QString() << u"値を指定"_s;
    // The point is a valid one, so the refusal can only come from the count of 0.
    QTest::newRow("bad count") << QStringList { u"--point"_s, u"35,139"_s, u"--count"_s, u"0"_s } << 2 << QString()
                               << u"--count"_s;
    QTest::newRow("outside Japan") << QStringList { u"--point"_s, u"51.5,-0.12"_s } << 2 << QString() << u"範囲外"_s;
    QTest::newRow("navigation file") << QStringList { u"--rover"_s, rover(u"07590920.05n"_s) } << 2 << QString()
                                     << u"観測ファイルではありません"_s;
    // Refused for where it lies, with the same message as the point outside Japan, not for the
    // kind of file as in the row above.
    QTest::newRow("European rover") << QStringList { u"--rover"_s, rover(u"crinex/pdel0010.21o"_s) } << 2 << QString()
                                    << u"範囲外"_s;
}

void TestNearestCli::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, outPart);
    QFETCH(QString, errPart);
    const CliRun r = runCli(args);
    QCOMPARE(r.code, exitCode);
    QVERIFY2(r.out.contains(outPart), qPrintable(r.out));
    QVERIFY2(r.err.contains(errPart), qPrintable(r.err));
    QVERIFY(!r.out.contains(u'\r') && !r.err.contains(u'\r'));
    // A refused run leaves no station lines on standard output, so a script reading the pipe
    // cannot take part of a list for a result.
    if (exitCode != 0)
        QVERIFY(rows(r.out).isEmpty());
}

// A catalogue file as the window saves it: the header row and one station the built-in
// table lacks, placed by its survey results right at the site.
QByteArray catalogueWithNewStation()
{
    // Columns are found by their titles, so the file stays right if the order of the catalogue's
    // columns changes.
    const QStringList names = SharedTables::catalogueColumnNames();
    StringGrid grid(CatalogueFile::ColumnCount, 2, 1, 1);
    for (int c = 0; c < names.size(); ++c)
        grid.setCell(c, 0, names.at(c));
    // The catalogue's number is longer than the id in the list: 029999 here is expected as 9999 in
    // the output.
    grid.setCell(int(names.indexOf(u"局番"_s)), 1, u"029999"_s);
    grid.setCell(int(names.indexOf(u"名称"_s)), 1, u"新設局"_s);
    // 35°30′ is 35.5 and 139°30′ is 139.5, exactly the --point of the test below, so this station
    // is at distance zero and must come first.
    grid.setCell(int(names.indexOf(u"緯度"_s)), 1, u"35°30′00″"_s);
    grid.setCell(int(names.indexOf(u"経度"_s)), 1, u"139°30′00″"_s);
    return CatalogueFile::serialize(CatalogueFile::imageOf(grid));
}

void TestNearestCli::catalogueBesideTheProgram_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("firstId");
    QTest::addColumn<QString>("errPart");
    QTest::newRow("its stations count") << catalogueWithNewStation() << u"9999"_s << QString();
    // Cut to its first 100 bytes the file cannot be used; the run still succeeds with the built-in
    // stations, of which 3028 is the nearest, and says so on the error stream.
    QTest::newRow("damaged: built-in only") << catalogueWithNewStation().left(100) << u"3028"_s << u"使えない"_s;
}

void TestNearestCli::catalogueBesideTheProgram()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, firstId);
    QFETCH(QString, errPart);
    TestFolder folder;
    folder.write(u"Kijyun.dat"_s, file);
    const CliRun r = runCli({ u"--point"_s, u"35.5,139.5"_s }, folder.path());
    QCOMPARE(r.code, 0);
    QCOMPARE(rows(r.out).value(0).value(0), firstId);
    // With no message expected the error stream must be completely empty, which is stricter than
    // the check in refusals.
    QVERIFY2(errPart.isEmpty() ? r.err.isEmpty() : r.err.contains(errPart), qPrintable(r.err));
    // Read only: the file is as it was, nothing moved aside or written beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList { u"Kijyun.dat"_s });
    QFile kept(folder.path() + u"/Kijyun.dat"_s);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), file);
}

// No QApplication is needed: kijun-cli runs as a process of its own, and the test only handles
// files and text.
QTEST_GUILESS_MAIN(TestNearestCli)
#include "tst_nearestcli.moc"
