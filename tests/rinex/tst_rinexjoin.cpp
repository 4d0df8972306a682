/*
 * Splits real RINEX files at record boundaries, joins the pieces again and compares the result
 * with the source, for observation data (ObservationJoiner), navigation data (NavigationMerger)
 * and the join command (Cli::join). The helpers cut text by simple line patterns, so the expected
 * values do not depend on the readers under test. Observation tests demand the same body lines in
 * the same order, while the navigation test compares records as a set and then checks that times
 * do not decrease. Each test writes its inputs to its own temporary folder and closes or rewinds
 * the output before reading it back.
 */
#include "RinexTestData.h"
#include "TestFolder.h"

#include "cli/Commands.h"
#include "rinex/NavReader.h"
#include "rinex/ObsReader.h"
#include "rinex/NavigationMerger.h"
#include "rinex/ObservationJoiner.h"
#include "core/Error.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Rinex;
using namespace RinexTestData;

namespace {

// Splits the data section into records by the record starts alone (not by our reader): RINEX 3
// epochs start with '>', RINEX 2 epochs with a date line or an event line.
QList<QByteArrayList> records(const QByteArrayList &body, bool rinex3)
{
    // The first alternative is a dated epoch line with flag 0 to 6. The second is an event line
    // whose date is blank: 28 spaces, then flag 2 to 5. The exact blanks and seven decimals keep
    // rows of observation values from matching.
    static const QRegularExpression epoch2(
        QStringLiteral("^ \\d\\d [ \\d]\\d [ \\d]\\d [ \\d]\\d [ \\d]\\d [ \\d]\\d\\.\\d{7}  [0-6]|^ {28}[2-5]"));
    QList<QByteArrayList> out;
    for (const QByteArray &l : body) {
        const bool start = rinex3 ? l.startsWith('>') : epoch2.match(QString::fromLatin1(l)).hasMatch();
        // A line ahead of the first record start still opens a record, so no body line is dropped
        // and last() is never called on an empty list.
        if (start || out.isEmpty())
            out.append(QByteArrayList());
        out.last().append(l);
    }
    return out;
}

// Builds a complete file from the header and the half-open record range from..to. Neighbouring
// parts therefore share no record when one's end is the next one's start, and from equal to to
// gives a file with a header only.
QByteArray join(const QByteArrayList &header, const QList<QByteArrayList> &recs, int from, int to)
{
    QByteArray text = header.join('\n') + '\n';
    for (int i = from; i < to; ++i)
        text += recs[i].join('\n') + '\n';
    return text;
}

// Returns the 60 columns before the label with their padding, so an expected value must be padded
// to 60 characters too. An absent label gives an empty array, which the tests use to check that a
// header line was left out.
QByteArray headerValue(const QByteArrayList &header, const QByteArray &label)
{
    for (const QByteArray &l : header) {
        if (l.mid(60).trimmed() == label)
            return l.left(60);
    }
    return QByteArray();
}

// Runs the join command in this process and captures its two streams. QTextStream appends to its
// string, so a caller that passes the same strings again finds the text of earlier runs still in
// front.
int runCli(const QStringList &args, QString *out, QString *err)
{
    QTextStream o(out);
    QTextStream e(err);
    const int code = Cli::join(args, Cli::Streams { o, e });
    o.flush();
    e.flush();
    return code;
}

// Navigation records as text blocks, found by their first lines alone.
QList<QByteArray> navRecords(const QByteArrayList &body, int major)
{
    QList<QByteArray> out;
    for (const QByteArray &l : body) {
        // RINEX 4 marks each record with '>'. In older versions the first line of a record has the
        // satellite in its first three columns, and continuation lines are blank there.
        const bool start = major == 4 ? l.startsWith('>') : !l.left(3).trimmed().isEmpty();
        if (start || out.isEmpty())
            out.append(QByteArray());
        // Trimming and writing the exponent letter as E let two copies of a record compare equal
        // when they differ only in outer blanks or in D against E.
        out.last() += l.trimmed().replace('D', 'E') + '\n';
    }
    return out;
}

} // namespace

// Qt Test finds the tests as private slots, and runs a slot once per row of the slot with the same
// name plus _data. Renaming one of such a pair without the other breaks the link.
class TestRinexJoin : public QObject
{
    Q_OBJECT

private slots:
    void hoursJoinToTheWhole_data();
    void hoursJoinToTheWhole();
    void missingHourIsAGap();
    void changedTypesAreAnnounced();
    void refusesWhatDoesNotJoin();
    void navigationRecordsOnce_data();
    void navigationRecordsOnce();
    void commandLine();
};

void TestRinexJoin::hoursJoinToTheWhole_data()
{
    QTest::addColumn<QString>("path");
    // With cuts 0, 8, 16 and overlap 2 the parts hold records 0-7, 6-15 and 14 to the end, so four
    // epochs occur twice.
    QTest::addColumn<QList<int>>("cuts"); // record indexes where each part starts; parts overlap by `overlap`
    QTest::addColumn<int>("overlap");
    QTest::addColumn<QByteArray>("lastObs");

    QTest::newRow("3.04, three parts, overlapping epochs")
        << real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx") << QList<int> { 0, 8, 16 } << 2
        << QByteArray("  2021    12    21     0    12    0.0000000     GPS         ");
    // The 2.10 file's splice events and drifting epoch seconds must pass unchanged.
    QTest::newRow("2.10 with events, two parts")
        << real("07590920.05o") << QList<int> { 0, 60 } << 1
        << QByteArray("  2005     4     2     0    59   30.0050000     GPS         ");
    // A cycle slip record (flag 6) repeats its epoch's time and must not be taken for a
    // duplicate epoch.
    QTest::newRow("4.00 with a cycle slip record")
        << local("kms3-rinex400-hour10-2epochs.rnx") << QList<int> { 0, 1 } << 0
        << QByteArray("  2022     6     8    10     0   30.0000000     GPS         ");
    QTest::newRow("4.00, one epoch each") << local("kms3-rinex400-hour10-2epochs.rnx") << QList<int> { 0, 1 } << 0
                                          << QByteArray("  2022     6     8    10     0   30.0000000     GPS         ");
}

void TestRinexJoin::hoursJoinToTheWhole()
{
    QFETCH(QString, path);
    QFETCH(QList<int>, cuts);
    QFETCH(int, overlap);
    QFETCH(QByteArray, lastObs);

    const QByteArrayList all = lines(readAll(path));
    const QByteArrayList header = headerOf(all);
    // The version number is right-aligned at the start of the first header line, so "     2" means
    // 2.x. Version 4 epochs also start with '>' and count as rinex3 here.
    const bool rinex3 = !header.first().startsWith("     2");
    QList<QByteArrayList> recs = records(bodyOf(all), rinex3);
    // The row's name switches on the extra record. If the row is renamed without "cycle slip", it
    // tests the same thing as the last row.
    if (QByteArray(QTest::currentDataTag()).contains("cycle slip")) {
        // The record carries the time of the second epoch, 10:00:30, and announces one satellite,
        // whose line is borrowed from that epoch. It lands in the second part, right after the
        // epoch it repeats.
        QByteArrayList slip = { "> 2022 06 08 10 00 30.0000000  6  1", recs[1][1] };
        recs.append(slip);
    }

    TestFolder folder;
    QStringList parts;
    for (int i = 0; i < cuts.size(); ++i) {
        // Only later parts reach back over the cut; the first has no predecessor to overlap.
        const int from = qMax(0, cuts[i] - (i > 0 ? overlap : 0));
        const int to = i + 1 < cuts.size() ? cuts[i + 1] : int(recs.size());
        parts.append(folder.file(QStringLiteral("part%1").arg(i)));
        write(parts.last(), join(header, recs, from, to));
    }
    std::reverse(parts.begin(), parts.end()); // the joiner orders by time, not by argument

    QFile out(folder.file(QStringLiteral("joined")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    const JoinResult result = ObservationJoiner::join(parts, &out);
    out.close();

    const QByteArrayList joined = lines(readAll(out.fileName()));
    QByteArrayList expected;
    for (const QByteArrayList &r : recs)
        expected += r;
    // Comparing the whole body catches lost, repeated, reordered and reformatted lines at once.
    QCOMPARE(bodyOf(joined), expected);
    const QByteArrayList joinedHeader = headerOf(joined);
    QCOMPARE(headerValue(joinedHeader, "TIME OF FIRST OBS"), headerValue(header, "TIME OF FIRST OBS"));
    QCOMPARE(headerValue(joinedHeader, "TIME OF LAST OBS"), lastObs);
    QCOMPARE(headerValue(joinedHeader, "MARKER NAME"), headerValue(header, "MARKER NAME"));
    // The per-file statistics would be wrong for the joined data.
    QVERIFY(headerValue(joinedHeader, "PRN / # OF OBS").isEmpty());
    QCOMPARE(joinedHeader.last().mid(60).trimmed(), QByteArray("END OF HEADER"));
    // Each inner boundary contributes its overlap once: 2 * 2 = 4 for the three parts, 1 for the
    // two 2.10 parts and 0 without overlap.
    QCOMPARE(result.duplicatesSkipped, qint64(overlap * (cuts.size() - 1)));
    QCOMPARE(result.spans.size(), cuts.size());
    // The parts together cover the whole source, so a boundary between two files must not be
    // reported as a gap.
    QVERIFY(result.gaps.isEmpty());
}

void TestRinexJoin::missingHourIsAGap()
{
    const QByteArrayList all = lines(readAll(real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx")));
    const QByteArrayList header = headerOf(all);
    const QList<QByteArrayList> recs = records(bodyOf(all), true);
    TestFolder folder;
    write(folder.file(QStringLiteral("a")), join(header, recs, 0, 5));
    // Records 5 to 8 are left out. At 30 seconds per epoch, record 4 is 00:02:00 and record 9 is
    // 00:04:30, which are the two ends of the gap checked below.
    write(folder.file(QStringLiteral("b")), join(header, recs, 9, int(recs.size())));
    // A file with a header but no epochs is listed in the result and does not stop the join while
    // other files have data.
    write(folder.file(QStringLiteral("empty")), header.join('\n') + '\n');
    QFile out(folder.file(QStringLiteral("joined")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    const JoinResult result = ObservationJoiner::join(
        { folder.file(QStringLiteral("a")), folder.file(QStringLiteral("empty")), folder.file(QStringLiteral("b")) },
        &out);
    out.close();

    QCOMPARE(result.gaps.size(), 1);
    QCOMPARE(result.gaps.first().from.minute, 2); // 00:02:00 is the fifth epoch
    QCOMPARE(result.gaps.first().to.minute, 4);
    QCOMPARE(result.gaps.first().to.secondTicks, 30 * EpochTime::TicksPerSecond);
    QCOMPARE(result.emptyFiles, QStringList { folder.file(QStringLiteral("empty")) });
    QCOMPARE(result.epochsWritten, qint64(recs.size() - 4));
    QList<QByteArrayList> expected = recs.mid(0, 5) + recs.mid(9);
    QByteArrayList expectedBody;
    for (const QByteArrayList &r : expected)
        expectedBody += r;
    QCOMPARE(bodyOf(lines(readAll(out.fileName()))), expectedBody);
}

void TestRinexJoin::changedTypesAreAnnounced()
{
    // The second hour's receiver no longer records GPS signal strengths: its GPS columns
    // are fewer, and the joined file must say so before its epochs.
    const QString path = real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx");
    const QByteArrayList all = lines(readAll(path));
    const QByteArrayList header = headerOf(all);
    const QList<QByteArrayList> recs = records(bodyOf(all), true);
    // Each group of three columns ends in a signal strength, so indexes 2, 5, 8 and 11 are the
    // ones left out.
    const QList<int> kept = { 0, 1, 3, 4, 6, 7, 9, 10 }; // without S1C S2S S2W S5Q
    QByteArrayList header2;
    for (const QByteArray &l : header) {
        // The label must begin at column 61, hence the padding to 60. The new count and list must
        // agree with kept, or the reader would assign values to the wrong types.
        if (l.startsWith("G   12 C1C"))
            header2.append(
                QByteArray("G    8 C1C L1C C2S L2S C2W L2W C5Q L5Q").leftJustified(60, ' ') + "SYS / # / OBS TYPES");
        else
            header2.append(l);
    }
    QByteArray second = header2.join('\n') + '\n';
    for (int r = 5; r < 10; ++r) {
        for (const QByteArray &l : recs[r]) {
            // Epoch lines and the satellites of other systems keep their columns, since only the
            // GPS type list changed.
            if (!l.startsWith('G')) {
                second += l + '\n';
                continue;
            }
            QByteArray fewer = l.left(3);
            // An observation takes 16 columns after the three-character satellite id. Lines may
            // end early when the last values are blank, so each field is padded to keep the
            // following ones in place.
            for (int k : kept)
                fewer += l.mid(3 + k * 16, 16).leftJustified(16, ' ');
            second += fewer + '\n';
        }
    }
    TestFolder folder;
    write(folder.file(QStringLiteral("a")), join(header, recs, 0, 5));
    write(folder.file(QStringLiteral("b")), second);
    QFile out(folder.file(QStringLiteral("joined")));
    // ReadWrite, because the same open file is read back after the join, from the start.
    QVERIFY(out.open(QIODevice::ReadWrite));
    ObservationJoiner::join({ folder.file(QStringLiteral("a")), folder.file(QStringLiteral("b")) }, &out);
    out.seek(0);

    ObsReader reader(&out, out.fileName());
    reader.readHeader();
    ObsEpoch epoch;
    int epochs = 0;
    int events = 0;
    while (reader.next(&epoch)) {
        if (epoch.isEvent()) {
            ++events;
            // Flag 4 means that header lines follow. It is the only event expected, standing
            // between the fifth and sixth epochs.
            QCOMPARE(epoch.flag, 4);
            continue;
        }
        // The reader's header has to change along the way: 12 GPS types for the first five epochs,
        // 8 once the event has been read. epochs is still the index of the current epoch here and
        // is raised on the next line.
        QCOMPARE(reader.header().types3.value('G').size(), epochs < 5 ? 12 : 8);
        const QByteArrayList &source = recs[epochs++];
        const QByteArray g01 = source[1];
        QVERIFY(g01.startsWith("G01") && epoch.satellites.first().id == "G01");
        // L2W is column 8 of 12, then column 6 of 8.
        QCOMPARE(epoch.satellites.first().slot(epochs <= 5 ? 7 : 5), g01.mid(3 + 7 * 16, 16));
    }
    QCOMPARE(epochs, 10);
    // One announcement is enough; a second would mean that the types were repeated without having
    // changed.
    QCOMPARE(events, 1);
}

void TestRinexJoin::refusesWhatDoesNotJoin()
{
    TestFolder folder;
    const QByteArray acor = readAll(real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"));
    write(folder.file(QStringLiteral("acor")), acor);
    // Both strings are 20 characters long, so the marker name changes without shifting any column
    // of the header.
    write(
        folder.file(QStringLiteral("other")), QByteArray(acor).replace("ACOR                ", "BCOR                "));
    const QString v2 = real("07590920.05o");

    write(folder.file(QStringLiteral("empty")), headerOf(lines(acor)).join('\n') + '\n');
    // Each case pairs the inputs with a part of the expected message, so a refusal for another
    // reason fails the test. In order: no epochs in any input, different stations, different
    // versions.
    const QList<QPair<QStringList, QString>> cases = {
        { { folder.file(QStringLiteral("empty")), folder.file(QStringLiteral("empty")) },
            QStringLiteral("エポックがありません") },
        { { folder.file(QStringLiteral("acor")), folder.file(QStringLiteral("other")) }, QStringLiteral("観測点が") },
        { { folder.file(QStringLiteral("acor")), v2 }, QStringLiteral("バージョンが") },
    };
    for (const auto &c : cases) {
        QFile out(folder.file(QStringLiteral("joined")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        try {
            ObservationJoiner::join(c.first, &out);
            QFAIL("joined files that do not belong together");
        } catch (const Error &e) {
            QVERIFY2(e.text().contains(c.second), qPrintable(e.text()));
        }
    }
}

void TestRinexJoin::navigationRecordsOnce_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("major");

    // Two stations of one day: most ephemerides are the same broadcast, a few only in one file.
    QTest::newRow("2.10 two stations") << QStringList { real("07590920.05n"), real("30400920.05n") } << 2;
    // One file is enough here, as the test itself cuts every input into two overlapping halves.
    QTest::newRow("4.00 hour with ION and STO records")
        << QStringList { real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz") } << 4;
}

void TestRinexJoin::navigationRecordsOnce()
{
    QFETCH(QStringList, paths);
    QFETCH(int, major);

    TestFolder folder;
    QSet<QByteArray> distinct;
    QStringList inputs;
    for (const QString &p : paths) {
        const QByteArrayList all = lines(readAll(p));
        const QList<QByteArray> recs = navRecords(bodyOf(all), major);
        for (const QByteArray &r : recs)
            distinct.insert(r);
        // Each file in two overlapping halves, as consecutive hours repeat ephemerides.
        const int half = int(recs.size() / 2);
        const QByteArray header = headerOf(all).join('\n') + '\n';
        const QByteArrayList body = bodyOf(all);
        QByteArray first = header;
        QByteArray second = header;
        // Counts record starts, so the first record is 0. The start rule must stay the same as in
        // navRecords, or half would not refer to the same records.
        int record = -1;
        for (const QByteArray &l : body) {
            const bool start = major == 4 ? l.startsWith('>') : !l.left(3).trimmed().isEmpty();
            if (start)
                ++record;
            // The two conditions share records half - 3 to half + 3, seven in all. With 20
            // records, half is 10: the first part gets 0 to 13 and the second 7 to 19.
            if (record <= half + 3)
                first += l + '\n';
            if (record >= half - 3)
                second += l + '\n';
        }
        inputs.append(folder.file(QStringLiteral("n%1a").arg(inputs.size())));
        write(inputs.last(), first);
        inputs.append(folder.file(QStringLiteral("n%1b").arg(inputs.size())));
        write(inputs.last(), second);
    }
    QFile out(folder.file(QStringLiteral("merged")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    const NavMergeResult result = NavigationMerger::merge(inputs, &out);
    out.close();

    const QByteArrayList merged = lines(readAll(out.fileName()));
    QCOMPARE(headerOf(merged), headerOf(lines(readAll(paths.first()))));
    const QList<QByteArray> recs = navRecords(bodyOf(merged), major);
    // The count exposes a record written twice, which the set comparison on the next line would
    // hide; the set exposes a lost or altered one.
    QCOMPARE(recs.size(), distinct.size());
    QCOMPARE(QSet<QByteArray>(recs.cbegin(), recs.cend()), distinct);
    QCOMPARE(result.recordsWritten, qint64(distinct.size()));
    // Seven duplicates per source file come from the halves. The bound is a minimum because two
    // stations can also share ephemerides.
    QVERIFY(result.duplicatesSkipped >= 7 * paths.size());

    QVERIFY(out.open(QIODevice::ReadOnly));
    NavReader reader(&out, out.fileName());
    reader.readHeader();
    NavRecord record;
    qint64 previous = std::numeric_limits<qint64>::min();
    while (reader.next(&record)) {
        // Equal times are allowed, since several satellites can have records for the same moment.
        QVERIFY(record.time.ticks() >= previous);
        previous = record.time.ticks();
    }
}

void TestRinexJoin::commandLine()
{
    TestFolder folder;
    const QByteArrayList all = lines(readAll(real("crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx")));
    const QList<QByteArrayList> recs = records(bodyOf(all), true);
    write(folder.file(QStringLiteral("h1.rnx")), join(headerOf(all), recs, 0, 5));
    // Records 0-4 and 10-24 make 20 epochs. The gap runs from record 4 at 00:02:00 to record 10 at
    // 10 * 30 s = 00:05:00.
    write(folder.file(QStringLiteral("h2.rnx")), join(headerOf(all), recs, 10, 25));
    const QString joined = folder.file(QStringLiteral("acor3550.21o"));
    QString out;
    QString err;

    QCOMPARE(runCli({ folder.file(QStringLiteral("h1.rnx")), folder.file(QStringLiteral("h2.rnx")),
                        QStringLiteral("--out"), joined },
                 &out, &err),
        Cli::Done);
    QVERIFY2(out.contains(QStringLiteral("エポック 20 件")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("データの欠け: 2021-12-21 00:02:00 から 2021-12-21 00:05:00 まで")),
        qPrintable(out));
    QVERIFY(QFile::exists(joined));

    QCOMPARE(runCli({ real("07590920.05n"), real("30400920.05n"), QStringLiteral("--out"),
                        folder.file(QStringLiteral("0759092.05n")) },
                 &out, &err),
        Cli::Done);
    QVERIFY(QFile::exists(folder.file(QStringLiteral("0759092.05n"))));

    // Compressed input is read as it is; the same hour twice gives each record once.
    const QString kms = real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz");
    // The file holds 363 different records, so the second copy gives exactly 363 duplicates.
    QCOMPARE(runCli({ kms, kms, QStringLiteral("--out"), folder.file(QStringLiteral("kms3159k.22p")) }, &out, &err),
        Cli::Done);
    QVERIFY2(out.contains(QStringLiteral("航法データ 363 件")) && out.contains(QStringLiteral("重複 363 件")),
        qPrintable(out));

    // Usage errors, then files that cannot be joined: nothing is written.
    QCOMPARE(runCli({ folder.file(QStringLiteral("h1.rnx")) }, &out, &err), Cli::Refused);
    QCOMPARE(runCli({ QStringLiteral("--bogus") }, &out, &err), Cli::Refused);
    const QString none = folder.file(QStringLiteral("none.rnx"));
    // Observation and navigation files cannot go into one output. This fails while joining, so the
    // code is SomeFailed and not Refused as for bad arguments.
    QCOMPARE(runCli({ folder.file(QStringLiteral("h1.rnx")), real("07590920.05n"), QStringLiteral("--out"), none },
                 &out, &err),
        Cli::SomeFailed);
    QVERIFY2(err.contains(QStringLiteral("観測データと航法データ")), qPrintable(err));
    QFile compact(real("crinex/AJAC3550.21D"));
    QVERIFY(compact.open(QIODevice::ReadOnly));
    const QString cut = folder.file(QStringLiteral("ajac355a.21d"));
    // Losing its last 2000 bytes leaves the compact file cut off. The error has to name the input,
    // so the user knows which file is damaged.
    write(cut, compact.readAll().chopped(2000));
    QCOMPARE(runCli({ cut, QStringLiteral("--out"), none }, &out, &err), Cli::SomeFailed);
    QVERIFY2(err.contains(QStringLiteral("ajac355a.21d")), qPrintable(err));
    // Both failing runs were given this path, so one check covers them.
    QVERIFY(!QFile::exists(none));

    // Compact RINEX is decoded on the way: the real compact file joins into its real partner's epochs.
    const QString fromCompact = folder.file(QStringLiteral("ajac3550.21o"));
    QCOMPARE(runCli({ real("crinex/AJAC3550.21D"), QStringLiteral("--out"), fromCompact }, &out, &err), Cli::Done);
    // Starts at the last header label, so header lines may differ between the two files while
    // everything after them must match byte for byte.
    const auto body = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll();
        return text.mid(text.indexOf("END OF HEADER"));
    };
    QCOMPARE(body(fromCompact), body(real("crinex/AJAC3550.21O")));
    QCOMPARE(runCli({ QStringLiteral("--help") }, &out, &err), Cli::Done);
    QVERIFY(out.contains(QStringLiteral("使い方: kijun-cli join")));
}

// The tests need no GUI, so a core application is enough. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRinexJoin)
#include "tst_rinexjoin.moc"
