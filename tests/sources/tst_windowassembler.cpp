// The step after the transfers, on real observation files cut into pieces and compressed by
// gsi-sim's encoder (written apart from the program's decoder), and on the real RINEX 4
// navigation file of the same hour.

#include "CompactRinexEncoder.h"
#include "GzipMember.h"
#include "RinexPieces.h"
#include "SourceTree.h"
#include "crinex/CompactRinexDecoder.h"
#include "sources/WindowAssembler.h"

#include "TestFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A failed check here marks the test as failed but returns only from this helper; the calling test
// carries on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray gunzip(const QString &path)
{
    // The decoder reads gzip itself; the navigation fixture is taken apart here by zlib.
    return gunzipMembers(readFile(path));
}

// Stands in for the finished transfers of one station, day and kind. The window is fixed at 0,
// which is the digit after the day of year in the expected names, as in 07590920.05o.
SourceRun::KindFiles kindFiles(const QString &station, const QDate &date, const QString &kind, const QStringList &files)
{
    SourceRun::KindFiles result;
    result.station = { station, station };
    result.kind = kind;
    result.split = DataSource::Split::Hourly;
    result.files = files;
    result.date = date;
    result.window = 0;
    return result;
}

} // namespace

class TestWindowAssembler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The pieces of a real file, compressed as GSI serves its hours, come back as the
    // original's epochs, once each, under the window's name.
    void piecesJoinIntoTheOriginal_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("overlap");
        const QString real = QStringLiteral(KIJUN_REAL_FIXTURES);
        QTest::newRow("GEONET RINEX 2.10, four pieces")
            << real + QStringLiteral("/07590920.05o") << QStringLiteral("0759") << QDate(2005, 4, 2) << 4 << false;
        QTest::newRow("GEONET RINEX 2.10, pieces sharing an epoch")
            << real + QStringLiteral("/30400920.05o") << QStringLiteral("3040") << QDate(2005, 4, 2) << 3 << true;
        QTest::newRow("RINEX 3.04 multi-GNSS")
            << real + QStringLiteral("/crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx") << QStringLiteral("acor")
            << QDate(2021, 12, 21) << 3 << true;
        QTest::newRow("RINEX 4.00 hour") << real + QStringLiteral("/rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx")
                                         << QStringLiteral("kms3") << QDate(2022, 6, 8) << 4 << true;
    }
    void piecesJoinIntoTheOriginal()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, station);
        QFETCH(QDate, date);
        QFETCH(int, pieces);
        QFETCH(bool, overlap);

        QByteArray original = readFile(fixture);
        QVERIFY(!original.isEmpty());
        if (fixture.endsWith(QLatin1String(".crx"))) {
            QBuffer in(&original);
            QByteArray decoded;
            QBuffer out(&decoded);
            in.open(QIODevice::ReadOnly);
            out.open(QIODevice::WriteOnly);
            CompactRinexDecoder::decode(in, out);
            original = decoded;
        }
        const RinexPieces::ObsText text = RinexPieces::split(original);
        QVERIFY(text.epochs.size() >= pieces * 2);

        QTemporaryDir save;
        const QString year = QString::number(date.year() % 100).rightJustified(2, u'0');
        const QString day = QString::number(date.dayOfYear()).rightJustified(3, u'0');
        QStringList hours;
        const QList<QByteArray> cut = RinexPieces::cut(text, pieces, overlap);
        for (int i = 0; i < pieces; ++i) {
            const QByteArray &hour = cut.at(i);
            QString error;
            const QByteArray compact = GsiSim::CompactRinexEncoder::encode(hour, {}, &error);
            QVERIFY2(!compact.isEmpty(), qPrintable(error));
            hours << save.filePath(station + day + QChar(u'a' + i) + u'.' + year + u'd');
            writeAll(hours.last(), compact);
        }

        const SourceRun::KindOutcome outcome
            = WindowAssembler::assemble(kindFiles(station, date, QStringLiteral("o"), hours), {});
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        QVERIFY2(
            outcome.notes.first().contains(QString::number(text.epochs.size())), qPrintable(outcome.notes.first()));

        const QString window = station + day + QStringLiteral("0.") + year + u'o';
        QCOMPARE(QDir(save.path()).entryList(QDir::Files), QStringList { window });
        const RinexPieces::ObsText joined = RinexPieces::split(readFile(save.filePath(window)));
        QCOMPARE(joined.epochs, text.epochs);
        QCOMPARE(RinexPieces::comparableHeader(joined.header), RinexPieces::comparableHeader(text.header));
        QVERIFY(joined.header.contains("TIME OF LAST OBS"));
    }

    // Hourly navigation archives: unpacked, merged once per record; converted to 2.11 on
    // request, one file per system, with the archives kept when the settings say so.
    void navigationArchives()
    {
        const QByteArray nav
            = gunzip(QStringLiteral(KIJUN_REAL_FIXTURES "/rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz"));
        const qsizetype bodyStart = nav.indexOf('\n', nav.indexOf("END OF HEADER")) + 1;
        const QByteArray header = nav.left(bodyStart);
        QList<QByteArray> records;
        for (qsizetype pos = bodyStart; pos < nav.size();) {
            qsizetype next = nav.indexOf("\n>", pos);
            next = next < 0 ? nav.size() : next + 1;
            records << nav.mid(pos, next - pos);
            pos = next;
        }
        QVERIFY(records.size() > 10);

        QTemporaryDir save;
        QStringList archives;
        const qsizetype half = records.size() / 2;
        for (int i = 0; i < 2; ++i) {
            // The two hours share a record, as GSI's hourly files repeat what is still valid.
            QByteArray hour = header;
            for (qsizetype r = i == 0 ? 0 : half - 1; r < (i == 0 ? half : records.size()); ++r)
                hour += records.at(r);
            archives << save.filePath(QStringLiteral("kms3159%1.22N.tar.gz").arg(QChar(u'a' + i)));
            QString error;
            QVERIFY2(GsiSim::writeTarGz(
                         archives.last(), QStringLiteral("kms3159%1.22N").arg(QChar(u'a' + i)), hour, 0, &error),
                qPrintable(error));
        }

        SourceRun::KindOutcome outcome = WindowAssembler::assemble(
            kindFiles(QStringLiteral("kms3"), QDate(2022, 6, 8), QStringLiteral("N"), archives),
            { WindowFiles::Format::AsDelivered, true });
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        QVERIFY2(outcome.notes.first().startsWith(QStringLiteral("2 時間分を kms31590.22p にまとめました")),
            qPrintable(outcome.notes.first()));
        const QByteArray merged = readFile(save.filePath(QStringLiteral("kms31590.22p")));
        QCOMPARE(merged.count("\n>"), records.size());
        QVERIFY(QFile::exists(archives.first())); // kept

        outcome = WindowAssembler::assemble(
            kindFiles(QStringLiteral("kms3"), QDate(2022, 6, 8), QStringLiteral("N"), archives),
            { WindowFiles::Format::Rinex2, false });
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        // The log names the files written, never the mixed file they were converted from.
        const QString notes = outcome.notes.join(u'\n');
        QVERIFY2(!notes.contains(QStringLiteral(".22p")), qPrintable(notes));
        QVERIFY2(notes.startsWith(QStringLiteral("2 時間分を kms31590.22n・kms31590.22g")), qPrintable(notes));
        QVERIFY2(notes.contains(QStringLiteral("(RINEX 2.11) にまとめました")), qPrintable(notes));
        const QByteArray gps = readFile(save.filePath(QStringLiteral("kms31590.22n")));
        QVERIFY2(gps.startsWith("     2.11"), gps.left(80).constData());
        QVERIFY(QFile::exists(save.filePath(QStringLiteral("kms31590.22g"))));
        QVERIFY(!QFile::exists(archives.first()));
        QVERIFY(!QFile::exists(archives.last()));
    }

    // What cannot be made into the window's file leaves the fetched files as they arrived and
    // no window file, half or whole, and says which file and why.
    void faultsKeepWhatArrived_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("inputName");
        QTest::addColumn<QString>("member"); // for archives
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QByteArray compact = readFile(QStringLiteral(KIJUN_REAL_FIXTURES "/crinex/AJAC3550.21D"));
        QTest::newRow("cut-off hour") << QStringLiteral("o") << QStringLiteral("ajac355a.21d") << QString()
                                      << compact.left(compact.size() / 2) << QStringLiteral("ajac355a.21d");
        QTest::newRow("archive member leaving the folder")
            << QStringLiteral("N") << QStringLiteral("ajac355a.21N.tar.gz") << QStringLiteral("../evil.21N")
            << QByteArray("x\n") << QStringLiteral("ajac355a.21N.tar.gz");
    }
    void faultsKeepWhatArrived()
    {
        QFETCH(QString, kind);
        QFETCH(QString, inputName);
        QFETCH(QString, member);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir parent;
        const QString savePath = parent.filePath(QStringLiteral("save"));
        QVERIFY(QDir().mkpath(savePath));
        const QDir save(savePath);
        const QString input = save.filePath(inputName);
        if (member.isEmpty()) {
            writeAll(input, content);
        } else {
            QString error;
            QVERIFY2(GsiSim::writeTarGz(input, member, content, 0, &error), qPrintable(error));
        }
        const QByteArray before = readFile(input);

        const SourceRun::KindOutcome outcome
            = WindowAssembler::assemble(kindFiles(QStringLiteral("ajac"), QDate(2021, 12, 21), kind, { input }),
                { WindowFiles::Format::Rinex2, false });
        QVERIFY(outcome.error.contains(expected));
        QCOMPARE(
            save.entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot), QStringList { inputName });
        QCOMPARE(readFile(input), before);
        QVERIFY(!QFile::exists(parent.filePath(QStringLiteral("evil.21N"))));
    }

    // The hours are decoded as the join reads them: a fault in a later hour, in its header
    // or far into its data, still fails the window as that hour's fault, though the text
    // decoded before it ends as if the hour were whole.
    void damagedLaterHourFailsTheWindow_data()
    {
        QTest::addColumn<int>("keptLines");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut inside the header") << 20 << QStringLiteral("END OF HEADER");
        QTest::newRow("cut far into the data") << 1500 << QStringLiteral("途中で切れて");
    }
    void damagedLaterHourFailsTheWindow()
    {
        QFETCH(int, keptLines);
        QFETCH(QString, reason);
        // delf decodes to 240 KB: a cut two thirds in is far beyond what the join reads to
        // put the hours in order.
        const QByteArray compact = readFile(QStringLiteral(KIJUN_REAL_FIXTURES "/crinex/delf0010.21d"));
        qsizetype cut = 0;
        for (int i = 0; i < keptLines; ++i)
            cut = compact.indexOf('\n', cut) + 1;
        QVERIFY(cut > 0 && cut < compact.size());
        QTemporaryDir save;
        const QStringList hours { save.filePath(QStringLiteral("delf001a.21d")),
            save.filePath(QStringLiteral("delf001b.21d")) };
        writeAll(hours.at(0), compact);
        writeAll(hours.at(1), compact.left(cut));

        const SourceRun::KindOutcome outcome = WindowAssembler::assemble(
            kindFiles(QStringLiteral("ajac"), QDate(2021, 12, 21), QStringLiteral("o"), hours),
            { WindowFiles::Format::AsDelivered, true });
        QVERIFY2(outcome.error.contains(QStringLiteral("delf001b.21d を展開できません")), qPrintable(outcome.error));
        QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
        QCOMPARE(outcome.failedFiles, QStringList { hours.at(1) });
        QCOMPARE(QDir(save.path()).entryList(QDir::Files),
            QStringList({ QStringLiteral("delf001a.21d"), QStringLiteral("delf001b.21d") }));
    }
};

QTEST_GUILESS_MAIN(TestWindowAssembler)
#include "tst_windowassembler.moc"
