/*
 * Runs the command line program as a separate process in a temporary folder and judges it from
 * outside, by its exit code, its output text and the files it leaves. The tests write their input
 * under relative names, run the program with that folder as its working directory, then compare
 * the results byte for byte with stored RINEX files. Exit code 0 stands for success, 1 for an
 * input file that failed and 2 for arguments that were refused.
 */
#include "CliRun.h"
#include "GzipMember.h"
#include "PackedBytes.h"
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QByteArray real(const char *name)
{
    return readFile(QStringLiteral(KIJUN_SHARED_FIXTURES "/real/crinex/") + QString::fromUtf8(name));
}

// The command goes ahead of the arguments, so a test for another command, such as join, only
// passes its name last.
CliRun runCli(const QStringList &args, const QString &workDir, const QString &command = QStringLiteral("decode"))
{
    return CliRun::run(QStringLiteral(KIJUN_CLI_PATH), QStringList { command } + args, {}, 60000, workDir);
}

} // namespace

class TestCliDecode : public QObject
{
    Q_OBJECT

private slots:
    void decodesRealFiles();
    void oneBadFile();
    void packedFiles();
    void usage_data();
    void usage();
};

void TestCliDecode::decodesRealFiles()
{
    TestFolder folder;
    folder.write(QStringLiteral("AJAC3550.21D"), real("AJAC3550.21D"));
    folder.write(QStringLiteral("ACOR00ESP_R_20213550000_01D_30S_MO.crx.gz"),
        gzipMember(real("ACOR00ESP_R_20213550000_01D_30S_MO.crx")));
    // Decode does not make the folder itself: a missing one ends with code 2, as the "missing out
    // folder" row expects.
    QDir(folder.path()).mkdir(QStringLiteral("out"));

    const CliRun run
        = runCli({ QStringLiteral("AJAC3550.21D"), QStringLiteral("ACOR00ESP_R_20213550000_01D_30S_MO.crx.gz"),
                     QStringLiteral("--out"), QStringLiteral("out") },
            folder.path());
    // The error text is compared before the code, so a failure shows the program's message and not
    // just a number.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(folder.read(QStringLiteral("out/AJAC3550.21O")), real("AJAC3550.21O"));
    QCOMPARE(folder.read(QStringLiteral("out/ACOR00ESP_R_20213550000_01D_30S_MO.rnx")),
        real("ACOR00ESP_R_20213550000_01D_30S_MO.rnx"));

    // Without --out the RINEX file goes beside its compact file.
    QCOMPARE(runCli({ QStringLiteral("AJAC3550.21D") }, folder.path()).code, 0);
    QCOMPARE(folder.read(QStringLiteral("AJAC3550.21O")), real("AJAC3550.21O"));
}

// The packings of older archives, by name for decode and join.
void TestCliDecode::packedFiles()
{
    TestFolder folder;
    folder.write(QStringLiteral("AJAC3550.21D.Z"), packedBytes(Packing::Compress, real("AJAC3550.21D")));
    folder.write(QStringLiteral("pdel0010.21d.zip"), packedBytes(Packing::Zip, real("pdel0010.21d"), "pdel0010.21d"));
    const CliRun run = runCli({ QStringLiteral("AJAC3550.21D.Z"), QStringLiteral("pdel0010.21d.zip") }, folder.path());
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(folder.read(QStringLiteral("AJAC3550.21O")), real("AJAC3550.21O"));
    QCOMPARE(folder.read(QStringLiteral("pdel0010.21o")), real("pdel0010.21o"));

    // Here --out is given a file name, where decode is given a folder.
    const CliRun joined
        = runCli({ QStringLiteral("pdel0010.21d.zip"), QStringLiteral("--out"), QStringLiteral("day.21o") },
            folder.path(), QStringLiteral("join"));
    QCOMPARE(joined.err, QString());
    QCOMPARE(joined.code, 0);
    QVERIFY2(joined.out.contains(QStringLiteral("エポック 67 件")), qPrintable(joined.out));
}

void TestCliDecode::oneBadFile()
{
    TestFolder folder;
    const QByteArray compact = real("delf0010.21d");
    folder.write(QStringLiteral("cut0010.21d"), compact.left(compact.size() / 2));
    folder.write(QStringLiteral("delf0010.21d"), compact);
    // The damaged file comes first on purpose: the second file's output then proves that the run
    // went on after the failure, although the code is still 1.
    const CliRun run = runCli({ QStringLiteral("cut0010.21d"), QStringLiteral("delf0010.21d") }, folder.path());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cut0010.21d")) && run.err.contains(QStringLiteral("行目")),
        qPrintable(run.err));
    // A failed decode must not leave half a RINEX file under the final name.
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("cut0010.21o"))));
    QCOMPARE(folder.read(QStringLiteral("delf0010.21o")), real("delf0010.21o"));
}

void TestCliDecode::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("help") << QStringList { QStringLiteral("--help") } << 0 << QStringLiteral("使い方");
    QTest::newRow("no file") << QStringList() << 2 << QStringLiteral("指定してください");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--fast"), QStringLiteral("a.21d") } << 2
                                    << QStringLiteral("不明なオプション");
    QTest::newRow("not a compact name") << QStringList { QStringLiteral("a.21o") } << 2 << QStringLiteral("ファイル名");
    QTest::newRow("--out without folder")
        << QStringList { QStringLiteral("a.21d"), QStringLiteral("--out") } << 2 << QStringLiteral("--out");
    QTest::newRow("missing out folder") << QStringList { QStringLiteral("a.21d"), QStringLiteral("--out"),
        QStringLiteral("nowhere") } << 2 << QStringLiteral("nowhere");
    // The name is well formed but the file is absent, so this is a failed file (1), not a refused
    // argument (2). The rows with a.21d have no such file either, yet expect 2: the arguments must
    // be judged first.
    QTest::newRow("missing file") << QStringList { QStringLiteral("none.21d") } << 1 << QStringLiteral("none.21d");
}

void TestCliDecode::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    TestFolder folder;
    const CliRun run = runCli(args, folder.path());
    QCOMPARE(run.code, exitCode);
    // Both streams are joined because the rows do not say which one carries the text.
    const QString all = run.out + run.err;
    QVERIFY2(all.contains(text), qPrintable(all));
}

QTEST_GUILESS_MAIN(TestCliDecode)
#include "tst_clidecode.moc"
