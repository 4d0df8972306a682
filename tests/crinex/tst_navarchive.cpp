/*
 * Builds small archives in memory with libarchive's writer, stores them in a temporary folder and
 * checks what NavArchive::extract makes of them. The results are compared from several sides: the
 * names reported as written, the refusals, the error text and what really lies in the folders
 * afterwards. The table-driven tests take their rows from the matching _data slots, while the
 * cut-off and missing-file cases stand alone. Sizes matter in several tests, because the generated
 * text has to fall clearly below or above the byte cap passed to extract.
 */
#include "crinex/NavArchive.h"
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

namespace {

// One entry for makeArchive. The tests fill it by position (path, data, type, symlink, hardlink),
// so moving or inserting a field silently changes the meaning of those initialisers.
struct Member
{
    QByteArray path;
    QByteArray data;
    unsigned type = AE_IFREG;
    QByteArray symlink;
    QByteArray hardlink;
};

enum class Format { Tar, TarGz, Zip, CompressedFile };

// Write callback of libarchive: client is the QByteArray given to archive_write_open. Returning
// the full length reports the block as consumed; a smaller count would make the library offer the
// rest again.
la_ssize_t appendToByteArray(archive *, void *client, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

// An archive as the writer of libarchive makes it, members in the given order.
QByteArray makeArchive(Format format, const QList<Member> &members)
{
    // Filled through the callback while the archive is open, so it has to outlive the writer.
    QByteArray bytes;
    archive *a = archive_write_new();
    switch (format) {
    case Format::Tar:
        archive_write_set_format_pax_restricted(a);
        break;
    case Format::TarGz:
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
        break;
    case Format::Zip:
        archive_write_set_format_zip(a);
        break;
    case Format::CompressedFile:
        // The raw format stores a bare data stream without a member name and takes a single entry,
        // so callers pass exactly one member with this format.
        archive_write_set_format_raw(a);
        archive_write_add_filter_compress(a);
        break;
    }
    // No padding of the last block: compress(1) data has no end marker to stop at.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &bytes, nullptr, appendToByteArray, nullptr);
    for (const Member &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.path.constData());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0644);
        if (!m.symlink.isEmpty())
            archive_entry_set_symlink(e, m.symlink.constData());
        if (!m.hardlink.isEmpty())
            archive_entry_set_hardlink(e, m.hardlink.constData());
        if (m.type == AE_IFCHR)
            archive_entry_set_rdev(e, 0x0103);
        // The size has to be known before the header goes out, since tar stores it ahead of the
        // data. Links, folders and devices carry no body and declare 0, matching the condition
        // that guards the data write below.
        archive_entry_set_size(e, m.type == AE_IFREG && m.hardlink.isEmpty() ? m.data.size() : 0);
        archive_write_header(a, e);
        if (m.type == AE_IFREG && m.hardlink.isEmpty())
            archive_write_data(a, m.data.constData(), size_t(m.data.size()));
        archive_entry_free(e);
    }
    // Closing writes the end of the archive and flushes the filter into bytes; a copy taken before
    // this would be incomplete.
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

// Makes text whose size follows from the record count: each record is 44 bytes with its newline,
// so 5 records stay far below a cap of 20000 and 2000 records come to over 88,000. The satellite
// number runs from G01 to G32 and starts again, and the last column changes with i, so a wrong or
// shortened file does not compare equal.
QByteArray navText(int records)
{
    QByteArray text = "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
                      "                                                            END OF HEADER\n";
    for (int i = 0; i < records; ++i)
        text += "G" + QByteArray::number(i % 32 + 1).rightJustified(2, '0') + " 2024 01 01 00 00 00 "
            + QByteArray::number(i * 7919).rightJustified(19, ' ') + "\n";
    return text;
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out << QString::fromUtf8(n);
    return out;
}

// Hidden and system entries are listed too, so a leftover temporary file, a FIFO or a dangling
// link would show up in the comparison. The result is sorted by name, not in archive order.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// Lets a Member travel through a QVariant, which the test table needs for addColumn<Member> and
// QFETCH.
Q_DECLARE_METATYPE(Member)

class TestNavArchive : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the table by name: the slot called like the test plus _data runs first, and
    // the test then runs once per row. Rename both together.
    void wholeArchives_data();
    void wholeArchives();
    void hostileMembers_data();
    void hostileMembers();
    void fileNamedAsFolder_data();
    void fileNamedAsFolder();
    void cutOff();
    void notAnArchive();
};

void TestNavArchive::wholeArchives_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("tar.gz, folders dropped")
        << int(Format::TarGz) << "nav.tar.gz" << names({ "brdc0010.24n", "brdc0010.24g", "empty.24l" });
    QTest::newRow("zip") << int(Format::Zip) << "nav.zip" << names({ "brdc0010.24n", "brdc0010.24g", "empty.24l" });
    // The compressed stream carries no name, so the expected one is the archive's own name without
    // .Z, not the path of the member that went in.
    QTest::newRow("compress(1)") << int(Format::CompressedFile) << "00010010.24n.Z" << names({ "00010010.24n" });
}

void TestNavArchive::wholeArchives()
{
    QFETCH(int, format);
    QFETCH(QString, archiveName);
    QFETCH(QStringList, expected);
    // The order counts: the member at index 1 is the one used for the single-file format, and it
    // is also the first expected name in the other rows. Its folder part is dropped on extraction,
    // so 2024/brdc0010.24n comes out as brdc0010.24n.
    const QList<Member> members { { "2024/", {}, AE_IFDIR, {}, {} },
        { "2024/brdc0010.24n", navText(300), AE_IFREG, {}, {} }, { "brdc0010.24g", navText(40), AE_IFREG, {}, {} },
        { "empty.24l", {}, AE_IFREG, {}, {} } };
    const QList<Member> used = Format(format) == Format::CompressedFile ? QList<Member> { members.at(1) } : members;
    TestFolder folder;
    folder.write(archiveName, makeArchive(Format(format), used));
    QDir(folder.path()).mkdir(QStringLiteral("out"));
    const QString out = folder.file(QStringLiteral("out"));

    const NavArchive::Extraction result = NavArchive::extract(folder.file(archiveName), out);
    QVERIFY2(result.ok(), qPrintable(result.error + result.refused.join(QLatin1Char('\n'))));
    // The written list follows archive order, here .24n before .24g, whereas the folder listing
    // below is sorted; hence the sorted copy for the second comparison.
    QCOMPARE(result.written, expected);
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(filesIn(out), sorted);
    // Holds in every row, because the first expected file is made from the 300-record member
    // whatever the format.
    QCOMPARE(folder.read(QStringLiteral("out/") + expected.first()), navText(300));
}

void TestNavArchive::hostileMembers_data()
{
    // The reason column is a fragment that the refusal text must contain, so a member turned down
    // for a different cause fails its row.
    QTest::addColumn<Member>("member");
    QTest::addColumn<QString>("reason");
    QTest::newRow("parent step") << Member { "../x.24n", navText(3), AE_IFREG, {}, {} } << "..";
    QTest::newRow("parent step inside") << Member { "a/../../x.24n", navText(3), AE_IFREG, {}, {} } << "..";
    QTest::newRow("absolute path") << Member { "/tmp/x.24n", navText(3), AE_IFREG, {}, {} } << "絶対パス";
    // Without a slash after the colon this is relative to the current folder of drive C on
    // Windows, yet it still has to count as absolute.
    QTest::newRow("drive letter") << Member { "C:x.24n", navText(3), AE_IFREG, {}, {} } << "絶対パス";
    QTest::newRow("symbolic link") << Member { "link.24n", {}, AE_IFLNK, "/etc/passwd", {} } << "リンク";
    // The target is the good member written just before, so the refusal cannot come from a missing
    // target.
    QTest::newRow("hard link") << Member { "hard.24n", {}, AE_IFREG, {}, "good.24n" } << "リンク";
    QTest::newRow("device") << Member { "dev.24n", {}, AE_IFCHR, {}, {} } << "デバイス";
    QTest::newRow("fifo") << Member { "fifo.24n", {}, AE_IFIFO, {}, {} } << "通常のファイルではありません";
    QTest::newRow("Windows-forbidden name") << Member { "a|b.24n", navText(3), AE_IFREG, {}, {} } << "使えない文字";
    QTest::newRow("trailing dot") << Member { "x.24n.", navText(3), AE_IFREG, {}, {} } << "点か空白で終わって";
    QTest::newRow("trailing space") << Member { "x.24n ", navText(3), AE_IFREG, {}, {} } << "点か空白で終わって";
    // Windows reserves such names whatever extension follows, so nul.24n would still mean the
    // device.
    QTest::newRow("device name") << Member { "nul.24n", navText(3), AE_IFREG, {}, {} } << "装置名";
    QTest::newRow("device name, spaces before the dot")
        << Member { "com1 .24n", navText(3), AE_IFREG, {}, {} } << "装置名";
    QTest::newRow("above the size cap") << Member { "big.24n", navText(2000), AE_IFREG, {}, {} } << "バイトを超えて";
}

// The hostile member is refused and nothing of it lands anywhere; the good one beside it
// comes out.
void TestNavArchive::hostileMembers()
{
    QFETCH(Member, member);
    QFETCH(QString, reason);
    TestFolder folder;
    // The output folder lies two levels down, so that a step upwards lands in a folder the test
    // can list: ../x.24n would appear in deep.
    QDir(folder.path()).mkpath(QStringLiteral("deep/out"));
    const QString out = folder.file(QStringLiteral("deep/out"));
    folder.write(QStringLiteral("nav.tar.gz"),
        makeArchive(Format::TarGz, { { "good.24n", navText(5), AE_IFREG, {}, {} }, member }));

    // The cap of 20000 bytes lets the good member of 5 records through and stops the one of 2000
    // records.
    const NavArchive::Extraction result = NavArchive::extract(folder.file(QStringLiteral("nav.tar.gz")), out, 20000);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.written, QStringList { QStringLiteral("good.24n") });
    QCOMPARE(result.refused.size(), 1);
    QVERIFY2(result.refused.first().contains(reason), qPrintable(result.refused.first()));
    // A refusal alone makes ok() false, although error stays empty: error is for the archive as a
    // whole, refused for single members.
    QVERIFY(!result.ok());
    QCOMPARE(filesIn(out), QStringList { QStringLiteral("good.24n") });
    QCOMPARE(filesIn(folder.file(QStringLiteral("deep"))), QStringList { QStringLiteral("out") });
    QCOMPARE(filesIn(folder.path()), (QStringList { QStringLiteral("deep"), QStringLiteral("nav.tar.gz") }));
}

void TestNavArchive::fileNamedAsFolder_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("folderData");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("refused");
    // Left uncompressed so that its header block appears as plain bytes inside the outer member's
    // data.
    const QByteArray innerTar = makeArchive(Format::Tar, { { "inner.24n", navText(2), AE_IFREG, {}, {} } });
    // The tar reader steps into the data: zeros end the archive before second.24n, a
    // header there gives inner.24n, which the archive does not hold.
    QTest::newRow("tar, zeros as data") << int(Format::TarGz) << QByteArray(54, '\0') << true << names({ "first.24n" })
                                        << 0;
    QTest::newRow("tar, a tar header as data") << int(Format::TarGz) << innerTar << true << names({ "first.24n" }) << 0;
    // In a zip the member behind the dropped one can still be read, so the loss is reported as one
    // refusal and not as damage.
    QTest::newRow("zip") << int(Format::Zip) << navText(2) << false << names({ "first.24n", "second.24n" }) << 1;
    // Nothing is lost when there is no data, so neither an error nor a refusal is expected.
    QTest::newRow("tar, an old-style folder without data")
        << int(Format::TarGz) << QByteArray() << false << names({ "first.24n", "second.24n" }) << 0;
}

// A regular file whose name ends in '/' is read as a folder and its data is dropped: never
// in silence, and never at the cost of the members behind it unless the archive is said to
// be unreadable from there.
void TestNavArchive::fileNamedAsFolder()
{
    QFETCH(int, format);
    QFETCH(QByteArray, folderData);
    QFETCH(bool, damaged);
    QFETCH(QStringList, expected);
    QFETCH(int, refused);
    TestFolder folder;
    // Tar and zip rows share this file name, so the extension cannot tell extract which format it
    // has.
    folder.write(QStringLiteral("nav.arc"),
        makeArchive(Format(format),
            { { "first.24n", navText(5), AE_IFREG, {}, {} }, { "x/", folderData, AE_IFREG, {}, {} },
                { "second.24n", navText(6), AE_IFREG, {}, {} } }));
    QDir(folder.path()).mkdir(QStringLiteral("out"));
    const QString out = folder.file(QStringLiteral("out"));

    const NavArchive::Extraction result = NavArchive::extract(folder.file(QStringLiteral("nav.arc")), out, 20000);
    // Passes when an error is present exactly in the damaged rows: with damaged true the text must
    // not be empty (false != true), with damaged false it must be.
    QVERIFY2(result.error.isEmpty() != damaged, qPrintable(result.error));
    if (damaged)
        QVERIFY2(result.error.contains(QStringLiteral("「x/」")), qPrintable(result.error));
    QCOMPARE(result.refused.size(), refused);
    QCOMPARE(result.written, expected);
    // No sorting needed here, since first.24n comes before second.24n both in the archive and by
    // name.
    QCOMPARE(filesIn(out), expected);
    QCOMPARE(folder.read(QStringLiteral("out/first.24n")), navText(5));
}

void TestNavArchive::cutOff()
{
    TestFolder folder;
    // The second member has over 880,000 bytes against about 2,400 in the first, so a cut at two
    // thirds of the compressed length falls inside second.24n, with first.24n already complete.
    const QByteArray whole = makeArchive(Format::TarGz,
        { { "first.24n", navText(50), AE_IFREG, {}, {} }, { "second.24n", navText(20000), AE_IFREG, {}, {} } });
    folder.write(QStringLiteral("cut.tar.gz"), whole.left(whole.size() * 2 / 3));
    QDir(folder.path()).mkdir(QStringLiteral("out"));
    const NavArchive::Extraction result
        = NavArchive::extract(folder.file(QStringLiteral("cut.tar.gz")), folder.file(QStringLiteral("out")));
    QVERIFY2(result.error.contains(QStringLiteral("途中で切れて")), qPrintable(result.error));
    QCOMPARE(result.written, QStringList { QStringLiteral("first.24n") });
    // The part of second.24n read before the cut must not stay in the folder.
    QCOMPARE(filesIn(folder.file(QStringLiteral("out"))), QStringList { QStringLiteral("first.24n") });

    // A compressed single file above the cap: its size is known only while reading it.
    folder.write(
        QStringLiteral("big.24n.Z"), makeArchive(Format::CompressedFile, { { "x", navText(3000), AE_IFREG, {}, {} } }));
    // The 3000 records unpack to over 132,000 bytes against a cap of 10000. The same output folder
    // is used again.
    const NavArchive::Extraction big
        = NavArchive::extract(folder.file(QStringLiteral("big.24n.Z")), folder.file(QStringLiteral("out")), 10000);
    QCOMPARE(big.written, QStringList());
    QCOMPARE(big.refused.size(), 1);
    // first.24n is left from the extraction above; nothing of the oversized file may have joined
    // it.
    QCOMPARE(filesIn(folder.file(QStringLiteral("out"))), QStringList { QStringLiteral("first.24n") });
}

// The path does not exist: that has to come back as an error text with an empty written list.
void TestNavArchive::notAnArchive()
{
    TestFolder folder;
    const NavArchive::Extraction missing
        = NavArchive::extract(folder.file(QStringLiteral("none.tar.gz")), folder.path());
    QVERIFY(!missing.error.isEmpty());
    QVERIFY(missing.written.isEmpty());
}

QTEST_GUILESS_MAIN(TestNavArchive)
#include "tst_navarchive.moc"
