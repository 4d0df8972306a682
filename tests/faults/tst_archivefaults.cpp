// Archives that are not what they should be: cut, damaged, empty, several members, larger
// than the room left on the disk, or unpacking to more than that room. Each leaves no
// partial file in the save folder, and the run goes on with the next archive.
#include "download/ArchiveExtractor.h"

#include "DiskRoom.h"
#include "DownloadHarness.h"
#include "FakeHttpServer.h"

#include <QBuffer>
#include <QProcess>
#include <QTest>

namespace {

const QByteArray NavigationContent
    = QByteArray("     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n").repeated(8);

QByteArray damaged(QByteArray archive)
{
    for (qsizetype i = archive.size() / 2; i < archive.size() / 2 + 16; ++i)
        archive[i] = char(archive[i] ^ 0x55);
    return archive;
}

} // namespace

class TestArchiveFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chunkBorders_data();
    void chunkBorders();
    void extractionPastFreeSpaceLeavesNothing();
    void runGoesOnPastBadArchives_data();
    void runGoesOnPastBadArchives();
};

// The extractor reads and writes in chunks of 64 KiB: content that ends on, just before
// or just after a chunk border, stored or compressed, must come out whole.
void TestArchiveFaults::chunkBorders_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("level");
    for (const qsizetype size :
        { qsizetype(65535), qsizetype(65536), qsizetype(65537), qsizetype(131072), qsizetype(3 * 65536 + 1) }) {
        for (const int level : { 0, 1, 9 }) {
            QTest::addRow("noise %lld level %d", qlonglong(size), level) << noise(size, quint32(size)) << level;
            QTest::addRow("zeros %lld level %d", qlonglong(size), level) << QByteArray(size, '\0') << level;
        }
    }
}

void TestArchiveFaults::chunkBorders()
{
    QFETCH(QByteArray, content);
    QFETCH(int, level);
    QByteArray archive = gzipMember(content, level);
    QBuffer input(&archive);
    QVERIFY(input.open(QIODevice::ReadOnly));
    QByteArray unpacked;
    QBuffer output(&unpacked);
    QVERIFY(output.open(QIODevice::WriteOnly));
    QVERIFY(ArchiveExtractor::inflateGzip(input, output));
    QVERIFY(unpacked == content);
}

// In a process of its own with a disk of 1 MB left: an archive of a few kilobytes that
// unpacks to 8 MB is refused early, leaves no partial file and keeps an older file of
// the same name as it was.
void TestArchiveFaults::extractionPastFreeSpaceLeavesNothing()
{
    if (const char *reason = DiskRoom::unavailableReason())
        QSKIP(reason);
    TestFolder folder;
    folder.write(u"00012382.10o.gz"_qs, gzipMember(QByteArray(8 * 1024 * 1024, ' ')));
    folder.write(u"00012382.10o"_qs, "older file\n");
    QProcess helper;
    helper.start(QStringLiteral(FAULT_HELPER_PATH),
        { u"extract"_qs, folder.file(u"00012382.10o.gz"_qs), QString::number(1024 * 1024) });
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 1);
    QCOMPARE(folderEntries(folder.path()), (QStringList { u"00012382.10o"_qs, u"00012382.10o.gz"_qs }));
    QCOMPARE(folder.read(u"00012382.10o"_qs), QByteArray("older file\n"));
}

void TestArchiveFaults::runGoesOnPastBadArchives_data()
{
    QTest::addColumn<QByteArray>("observation"); // the body served for the observation archive
    QTest::addColumn<qint64>("diskRoom"); // -1: no limit
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<QByteArray>("unpacked"); // expected 00012382.10o, empty: none

    const QByteArray text = QByteArray("  1 10  8 26  0  0  0.0000000  0  8G01G02G05G10G12G13G24G30\n").repeated(2000);
    const QByteArray whole = gzipMember(text);
    const QString okO = u"K|相馬 観測データ [成功]"_qs;
    const QString badO = u"R|相馬 観測データ [失敗]"_qs;
    const QString okN = u"K|相馬 GPS 航法データ [成功]"_qs;
    const QString two = u"K|2個のファイルを処理しました"_qs;
    const QString one = u"K|1個のファイルを処理しました"_qs;

    // Arrived whole as the server sent them, so counted; the unpacking fails without a word.
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << qint64(-1) << QStringList { okO, okN, two }
                               << QByteArray();
    QTest::newRow("damaged") << damaged(whole) << qint64(-1) << QStringList { okO, okN, two } << QByteArray();
    QTest::newRow("trailer only") << whole.right(8) << qint64(-1) << QStringList { okO, okN, two } << QByteArray();
    QTest::newRow("multi-member") << whole + gzipMember("tail\n") << qint64(-1) << QStringList { okO, okN, two }
                                  << text + "tail\n";
    // Nothing arrived: not counted.
    QTest::newRow("zero-length") << QByteArray() << qint64(-1) << QStringList { badO, okN, one } << QByteArray();
    // Fits on the disk as an archive, not unpacked.
    QTest::newRow("unpacks past the free space") << gzipMember(QByteArray(4 * 1024 * 1024, '0')) << qint64(1024 * 1024)
                                                 << QStringList { okO, okN, two } << QByteArray();
    // Does not fit even as an archive: the transfer fails.
    QTest::newRow("larger than the free space") << gzipMember(noise(3 * 1024 * 1024, 7), 0) << qint64(1024 * 1024)
                                                << QStringList { badO, okN, one } << QByteArray();
    QTest::newRow("last bytes do not fit")
        << gzipMember(noise(12 * 1024, 9), 0) << qint64(6 * 1024) << QStringList { badO, okN, one } << QByteArray();
}

void TestArchiveFaults::runGoesOnPastBadArchives()
{
    QFETCH(QByteArray, observation);
    QFETCH(qint64, diskRoom);
    QFETCH(QStringList, expectedLog);
    QFETCH(QByteArray, unpacked);
    if (const char *reason = DiskRoom::unavailableReason(); reason && diskRoom >= 0)
        QSKIP(reason);

    const QByteArray navigation = gzipMember(NavigationContent);
    FakeHttpServer server([&](const QByteArray &head) {
        FakeHttpServer::Answer a;
        if (head.startsWith("HEAD "))
            a.bytes = FakeHttpServer::response(200, {});
        else if (head.contains(ObservationPath))
            a.bytes = FakeHttpServer::response(200, observation);
        else if (head.contains(NavigationPath))
            a.bytes = FakeHttpServer::response(200, navigation);
        else
            a.bytes = FakeHttpServer::response(404, "not here");
        return a;
    });
    DownloadHarness h(server.url());
    {
        DiskRoom room(diskRoom);
        QVERIFY(h.runToEnd());
    }
    QVERIFY2(h.errors.isEmpty(), qPrintable(h.errors.join(u'\n')));
    QCOMPARE(h.log, expectedLog);

    QStringList expectedFiles { u"00012382.10n"_qs };
    if (!unpacked.isEmpty())
        expectedFiles.append(u"00012382.10o"_qs);
    QCOMPARE(folderEntries(h.saveFolder()), expectedFiles);
    QCOMPARE(h.folder.read(u"GPS/00012382.10n"_qs), NavigationContent);
    if (!unpacked.isEmpty())
        QVERIFY(h.folder.read(u"GPS/00012382.10o"_qs) == unpacked);
}

QTEST_GUILESS_MAIN(TestArchiveFaults)
#include "tst_archivefaults.moc"
