// The typed download API without a server: where an archive lies, the log as a function of
// the results, and the marked rows read only when the run asks for the next station.
#include "download/RunReport.h"
#include "download/DownloadRun.h"
#include "selection/SelectionRules.h"
#include "core/StringGrid.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ArchiveResult::Outcome)
Q_DECLARE_METATYPE(LogColour)

class TestDownloadRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void archiveAddress();
    void logLines_data();
    void logLines();
    void closingLines();
    void sourceClosingLines_data();
    void sourceClosingLines();
    void dayWithFilesAlreadyThere_data();
    void dayWithFilesAlreadyThere();
    void markedStationsAreReadWhenAsked();
};

void TestDownloadRequest::archiveAddress()
{
    const QString name = DownloadRun::archiveName(u"0001"_s, u"238"_s, u"2"_s, 2010, u'o');
    QCOMPARE(name, u"00012382.10o.gz"_s);
    // Path, query and fragment of the configured server give way to the archive's path.
    const QUrl url = DownloadRun::archiveAddress(QUrl(u"http://127.0.0.1:8080/top?x=1#f"_s), 2010, u"238"_s, name);
    QCOMPARE(url.toString(), u"http://127.0.0.1:8080/data/GPS_products/2010/238/00012382.10o.gz"_s);
    QCOMPARE(DownloadRun::archiveAddress(QUrl(u"http://h"_s), 812, u"001"_s, name).path(),
        u"/data/GPS_products/0812/001/00012382.10o.gz"_s);
}

void TestDownloadRequest::logLines_data()
{
    QTest::addColumn<ArchiveResult::Outcome>("outcome");
    QTest::addColumn<QString>("line");
    QTest::addColumn<LogColour>("colour");
    using O = ArchiveResult::Outcome;
    QTest::newRow("received") << O::Received << u"相馬 観測データ [成功]"_s << LogColour::Black;
    // Not on the server: no failure of the run, in the colour of a partial result.
    QTest::newRow("missing") << O::Missing << u"相馬 観測データ [なし] (サーバーにありません)"_s << LogColour::Black;
    QTest::newRow("failed") << O::Failed << u"相馬 観測データ [失敗]"_s << LogColour::Red;
    QTest::newRow("stalled") << O::Stalled << u"相馬 観測データ [失敗]"_s << LogColour::Red;
    QTest::newRow("empty") << O::Empty << u"相馬 観測データ [失敗]"_s << LogColour::Red;
}

void TestDownloadRequest::logLines()
{
    QFETCH(ArchiveResult::Outcome, outcome);
    ArchiveResult result;
    result.station = { u"0001"_s, u"相馬"_s };
    result.kind = u"o"_s;
    result.outcome = outcome;
    const RunReport::Line line = RunReport::archiveLine(result);
    QTEST(line.text, "line");
    QTEST(line.colour, "colour");
}

void TestDownloadRequest::closingLines()
{
    QCOMPARE(RunReport::classicClosing(3),
        (QList<RunReport::Line> { { u"3個のファイルを処理しました"_s, LogColour::Black } }));
    const QList<RunReport::Line> advice = RunReport::classicClosing(0);
    QCOMPARE(advice.size(), 4);
    for (const RunReport::Line &line : advice)
        QCOMPARE(line.colour, LogColour::Green);
    QCOMPARE(advice.first().text, u"インターネット上に指定"_s);
    QCOMPARE(advice.last().text, u"を０に指定して下さい。"_s);
}

// The closing lines of a run from a data source tell what arrived and what did not: one
// "day" per entry here, each a station and kind of four hourly files given as
// received / not on the server / failed.
void TestDownloadRequest::sourceClosingLines_data()
{
    QTest::addColumn<QList<QList<int>>>("days"); // per day: received, missing, failed, kept
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<LogColour>("colour"); // of the last line
    QTest::newRow("all arrived") << QList<QList<int>> { { 4, 0, 0, 0 } }
                                 << QStringList { u"4 個のファイルを取得しました。"_s } << LogColour::Green;
    QTest::newRow("all arrived, some already there")
        << QList<QList<int>> { { 4, 0, 0, 0 }, { 0, 0, 0, 4 } }
        << QStringList { u"4 個のファイルを取得しました。保存フォルダーにあった 4 個は取得していません。"_s }
        << LogColour::Green;
    QTest::newRow("a day not on the server")
        << QList<QList<int>> { { 4, 0, 0, 0 }, { 0, 4, 0, 0 }, { 4, 0, 0, 0 } }
        << QStringList { u"　2026/04/14: 4/4 個"_s, u"　2026/04/15: 0/4 個 (サーバーになかったもの 4 個)"_s,
               u"　2026/04/16: 4/4 個"_s,
               u"8 個のファイルを取得し、4 個は取得できませんでした (サーバーになかったもの 4 個)。"_s }
        << LogColour::Black;
    QTest::newRow("missing and failed in one day")
        << QList<QList<int>> { { 2, 1, 1, 0 } }
        << QStringList { u"2 個のファイルを取得し、2 個は取得できませんでした (サーバーになかったもの 1 個、失敗 1 個)。"_s }
        << LogColour::Black;
    QTest::newRow("nothing arrived")
        << QList<QList<int>> { { 0, 4, 0, 0 } }
        << QStringList { u"ファイルを一つも取得できませんでした (サーバーになかったもの 4 個)。"
                         u"日付、時間帯、観測点とデータ配信元を確かめて下さい。"_s }
        << LogColour::Red;
}

void TestDownloadRequest::sourceClosingLines()
{
    QFETCH(QList<QList<int>>, days);
    QFETCH(QStringList, lines);
    QFETCH(LogColour, colour);
    RunReport report(RunReport::Style::Sources);
    QDate day(2026, 4, 14);
    for (const QList<int> &counts : days) {
        report.setDay(day);
        day = day.addDays(1);
        if (counts.at(3) > 0) {
            report.kept({ u"0001"_s, u"相馬"_s }, u"o"_s, { u"00011051.26o"_s }, counts.at(3));
            continue;
        }
        RunReport::KindEntry entry;
        entry.station = { u"0001"_s, u"相馬"_s };
        entry.kind = u"o"_s;
        const QList<ArchiveResult::Outcome> outcomes { ArchiveResult::Outcome::Received,
            ArchiveResult::Outcome::Missing, ArchiveResult::Outcome::Failed };
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < counts.at(k); ++i)
                entry.files.append({ u"%1時"_s.arg(entry.files.size()), outcomes.at(k), u"失敗"_s });
        }
        report.kind(entry);
    }
    const RunReport::Lines closing = report.closing();
    QStringList texts;
    for (const RunReport::Line &line : closing)
        texts << line.text;
    QCOMPARE(texts, lines);
    QCOMPARE(closing.last().colour, colour);
}

void TestDownloadRequest::dayWithFilesAlreadyThere_data()
{
    QTest::addColumn<bool>("nextDayArrives");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<LogColour>>("colours");
    QTest::newRow("the next day arrives")
        << true
        << QStringList { u"　2026/04/14: 0/12 個 (保存フォルダーにあった 48 個は取得せず、サーバーになかったもの 12 個)"_s,
               u"　2026/04/15: 12/12 個"_s,
               u"12 個のファイルを取得し、12 個は取得できませんでした (サーバーになかったもの 12 個)。"
               u"保存フォルダーにあった 48 個は取得していません。"_s }
        << QList<LogColour> { LogColour::Black, LogColour::Black, LogColour::Black };
    QTest::newRow("one day, nothing new")
        << false
        << QStringList { u"新たに取得したファイルはありません (サーバーになかったもの 12 個)。"
                         u"保存フォルダーにあった 48 個は取得していません。"_s }
        << QList<LogColour> { LogColour::Black };
}

// A day whose observation files were whole in the folder and whose navigation files are not
// on the server: counted as both, and not red, since nothing failed.
void TestDownloadRequest::dayWithFilesAlreadyThere()
{
    QFETCH(bool, nextDayArrives);
    RunReport report(RunReport::Style::Sources);
    const StationRef station { u"0001"_s, u"相馬"_s };
    const auto entry = [&station](ArchiveResult::Outcome outcome) {
        RunReport::KindEntry kind;
        kind.station = station;
        kind.kind = u"N"_s;
        for (int hour = 0; hour < 12; ++hour)
            kind.files.append({ u"%1時"_s.arg(hour), outcome, {} });
        return kind;
    };
    report.setDay(QDate(2026, 4, 14));
    QCOMPARE(report.kept(station, u"o"_s, { u"00011040.26o"_s }, 48).colour, LogColour::Black);
    const RunReport::Lines none = report.kind(entry(ArchiveResult::Outcome::Missing));
    QCOMPARE(none.first().text, u"相馬 航法データ (全衛星) [なし] 0/12 (サーバーにありません)"_s);
    QCOMPARE(none.first().colour, LogColour::Black);
    if (nextDayArrives) {
        report.setDay(QDate(2026, 4, 15));
        report.kind(entry(ArchiveResult::Outcome::Received));
    }
    QStringList texts;
    QList<LogColour> colours;
    for (const RunReport::Line &line : report.closing()) {
        texts << line.text;
        colours << line.colour;
    }
    QTEST(texts, "lines");
    QTEST(colours, "colours");
}

// A mark set or cleared while the run goes on counts from the next station on; the grid
// going away ends the stations.
void TestDownloadRequest::markedStationsAreReadWhenAsked()
{
    auto *grid = new StringGrid(14, 6, 1, 1);
    for (int row = 1; row <= 4; ++row) {
        grid->setCell(1, row, u"局%1"_s.arg(row));
        grid->setCell(2, row, u"94%1"_s.arg(row, 4, 10, QLatin1Char('0')));
    }
    grid->setCell(3, 1, u"○"_s);
    grid->setCell(3, 2, u"○"_s);
    grid->setCell(3, 4, u"x"_s); // only the exact mark counts
    const auto next = SelectionRules::markedStations(grid);

    const auto first = next();
    QVERIFY(first);
    QCOMPARE(first->id, u"0001"_s);
    QCOMPARE(first->name, u"局1"_s);
    grid->setCell(3, 2, QString()); // cleared before the run reaches it
    grid->setCell(3, 3, u"○"_s); // set before the run reaches it
    grid->setCell(3, 1, QString()); // already fetched: no effect
    const auto second = next();
    QVERIFY(second);
    QCOMPARE(second->name, u"局3"_s);
    grid->setCell(3, 4, u"○"_s);
    delete grid;
    QVERIFY(!next());
}

QTEST_GUILESS_MAIN(TestDownloadRequest)
#include "tst_downloadrequest.moc"
