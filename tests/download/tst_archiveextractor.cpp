/*
 * Checks the unpacking of gzip archives at three levels: extractArchive works on a file and puts
 * the result beside it, inflateGzip works between two devices, and extractedName derives the
 * target's name. The file test runs a table of whole and broken archives and compares the folder
 * afterwards, so a partial or temporary file counts as a failure. FullDevice stands in for a full
 * disk, which a temporary folder cannot provide. The texts come from fixed seeds and are the same
 * in each run.
 */
#include "download/ArchiveExtractor.h"
#include "GzipMember.h"

#include <QBuffer>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

namespace {

// RINEX-like text, compressible, and larger than the extractor's chunks so that members
// and chunk borders fall in different places.
QByteArray sampleText(int lines, quint32 seed)
{
    // Every line is 41 bytes long, so 20000 lines make 820000 bytes. Different seeds give
    // different texts, which keeps the members of one archive distinguishable.
    QRandomGenerator rng(seed);
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += QByteArray::number(rng.bounded(100000000)).rightJustified(14, ' ') + "   "
            + QByteArray::number(rng.bounded(1000000)).rightJustified(10, ' ') + " 8  G01G02G05\n";
    }
    return text;
}

QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// Accepts the first `room` bytes, then fails every write, as a full disk does.
class FullDevice : public QIODevice
{
public:
    // Opens itself, because QIODevice refuses writes to a closed device before writeData is ever
    // reached.
    explicit FullDevice(qint64 room)
        : m_room(room)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        // The write that crosses the limit is cut short rather than refused: with 10 bytes of
        // room, a write of 16 returns 10 and the next one -1. The writing code thus meets both a
        // short count and an error.
        if (m_room <= 0)
            return -1;
        const qint64 n = qMin(len, m_room);
        m_room -= n;
        return n;
    }

private:
    qint64 m_room;
};

} // namespace

class TestArchiveExtractor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractArchive_data();
    void extractArchive();
    void fullDisk();
    void extractedName_data();
    void extractedName();
};

// An empty expected in a failing row means that there is no content to compare; the folder listing
// then shows that no target was left.
void TestArchiveExtractor::extractArchive_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("existing"); // "" none, "file" old content, "folder" a folder
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected"); // content of 00012380.10o afterwards

    const QByteArray text = sampleText(20000, 1); // ~900 KB, many chunks
    const QByteArray other = sampleText(3000, 2);
    const QByteArray whole = gzipMember(text);
    // Sixteen bytes in the middle are changed, and XOR with a non-zero value alters each of them.
    // The start and the end of the archive stay intact.
    QByteArray damaged = whole;
    for (qsizetype i = whole.size() / 2; i < whole.size() / 2 + 16; ++i)
        damaged[i] = char(damaged[i] ^ 0x5a);
    const QByteArray old = "old content\n";

    QTest::newRow("valid") << whole << QString() << true << text;
    // Gzip members may follow one another and unpack to their joined contents; the empty third one
    // adds nothing.
    QTest::newRow("multi-member") << gzipMember(text) + gzipMember(other) + gzipMember(QByteArray()) << QString()
                                  << true << text + other;
    QTest::newRow("replaces existing file") << whole << u"file"_qs << true << text;
    QTest::newRow("truncated body") << whole.left(whole.size() / 2) << QString() << false << QByteArray();
    // A gzip member ends with a 4-byte checksum and a 4-byte length. Without the last four all
    // compressed data is there, but the archive is still incomplete.
    QTest::newRow("truncated trailer") << whole.chopped(4) << QString() << false << QByteArray();
    // The good first member does not save the archive: nothing of it may stay.
    QTest::newRow("truncated second member")
        << whole + gzipMember(other).left(100) << QString() << false << QByteArray();
    QTest::newRow("damaged") << damaged << QString() << false << QByteArray();
    // The old file must survive, so it may not be replaced before the whole archive has proved
    // good.
    QTest::newRow("damaged keeps existing file") << damaged << u"file"_qs << false << old;
    QTest::newRow("zero-length") << QByteArray() << QString() << false << QByteArray();
    QTest::newRow("not gzip") << QByteArray("<html>Not Found</html>\n") << QString() << false << QByteArray();
    QTest::newRow("trailing garbage") << whole + "garbage" << QString() << false << QByteArray();
    QTest::newRow("unwritable destination") << whole << u"folder"_qs << false << QByteArray();
}

void TestArchiveExtractor::extractArchive()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, existing);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString archivePath = dir.filePath(u"00012380.10o.gz"_qs);
    const QString target = dir.filePath(u"00012380.10o"_qs);
    {
        // The inner scope closes the file, which flushes it before the extractor reads it.
        QFile f(archivePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(archive), archive.size());
    }
    if (existing == u"file") {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old content\n");
    } else if (existing == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(u"00012380.10o"_qs));
    }

    QCOMPARE(ArchiveExtractor::extractArchive(archivePath), ok);

    // Exactly the archive (the caller deletes it) and the unpacked file: no temporary file.
    QStringList expectedEntries { u"00012380.10o.gz"_qs };
    // The target's name is there after a success, or if something stood there before. It goes in
    // front because it is a prefix of the archive's name and so sorts first.
    if (ok || !existing.isEmpty())
        expectedEntries.prepend(u"00012380.10o"_qs);
    QCOMPARE(entries(dir.path()), expectedEntries);
    if (existing == u"folder") {
        QVERIFY(QFileInfo(target).isDir());
        QVERIFY(entries(target).isEmpty());
    } else if (!expected.isEmpty()) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == expected);
    }
}

void TestArchiveExtractor::fullDisk()
{
    const QByteArray text = sampleText(20000, 3);
    QByteArray archive = gzipMember(text);
    QBuffer input(&archive);
    QVERIFY(input.open(QIODevice::ReadOnly));
    // Room for 204800 of the 820000 bytes, so writing fails about a quarter of the way through.
    FullDevice output(200 * 1024);
    QVERIFY(!ArchiveExtractor::inflateGzip(input, output));

    // The same archive into a device with room is whole.
    QVERIFY(input.seek(0));
    QByteArray unpacked;
    QBuffer roomy(&unpacked);
    QVERIFY(roomy.open(QIODevice::WriteOnly));
    QVERIFY(ArchiveExtractor::inflateGzip(input, roomy));
    QVERIFY(unpacked == text);
}

// An empty result means that no target name can be derived. The suffix is matched in any case, and
// the rest of the name keeps its own.
void TestArchiveExtractor::extractedName_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("expected");
    QTest::newRow("observation") << u"00012380.10o.gz"_qs << u"00012380.10o"_qs;
    QTest::newRow("upper case") << u"00012380.10N.GZ"_qs << u"00012380.10N"_qs;
    QTest::newRow("no .gz") << u"00012380.10o"_qs << QString();
    QTest::newRow("only .gz") << u".gz"_qs << QString();
}

void TestArchiveExtractor::extractedName()
{
    QFETCH(QString, archive);
    QFETCH(QString, expected);
    QCOMPARE(ArchiveExtractor::extractedName(archive), expected);
}

QTEST_GUILESS_MAIN(TestArchiveExtractor)
#include "tst_archiveextractor.moc"
