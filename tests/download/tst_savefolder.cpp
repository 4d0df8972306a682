// What the log says when a file cannot be written into the save folder: a full disk is
// named, with the room left on it.
#include "download/SaveFolder.h"
#include "TestFolder.h"

#include <QDir>
#include <QStorageInfo>
#include <QTest>

class TestSaveFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeFailureText_data();
    void writeFailureText();
    void writeFailureNamesTheFoldersDisk();
};

void TestSaveFolder::writeFailureText_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");

    const QString full = u"保存フォルダーに書き込めません: ディスク D:\\ (データ) がいっぱいです (空き %1)。"
                         u"ファイルを消して空きを作るか、「設定」で別のディスクの保存フォルダーを選んで下さい"_qs;
    QTest::newRow("nothing left, Qt's empty reason") << qint64(0) << u"Unknown error"_qs << full.arg(u"0 バイト"_qs);
    QTest::newRow("a little left") << qint64(12 * 1024 + 300) << u"No space left on device"_qs << full.arg(u"12 KB"_qs);
    QTest::newRow("just under the limit") << SaveFolder::FullBelow - 1 << QString() << full.arg(u"64 MB"_qs);
    QTest::newRow("room enough: the system's reason and the room")
        << qint64(3) * 1024 * 1024 * 1024 / 2 << u"Input/output error"_qs
        << u"保存フォルダーに書き込めません (Input/output error)。ディスク D:\\ (データ) の空きは 1.5 GB です"_qs;
    QTest::newRow("room enough, no reason")
        << SaveFolder::FullBelow << u"Unknown error"_qs
        << u"保存フォルダーに書き込めません。ディスク D:\\ (データ) の空きは 64 MB です"_qs;
    QTest::newRow("disk not known") << qint64(-1) << u"Permission denied"_qs
                                    << u"保存フォルダーに書き込めません (Permission denied)"_qs;
}

void TestSaveFolder::writeFailureText()
{
    QFETCH(qint64, freeBytes);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    QCOMPARE(SaveFolder::writeFailureText(u"D:\\ (データ)"_qs, freeBytes, detail), text);
}

// The folder's own disk, by its drive or mount point, and the room it has now.
void TestSaveFolder::writeFailureNamesTheFoldersDisk()
{
    TestFolder folder;
    const QStorageInfo storage(folder.path());
    QVERIFY(storage.isValid());
    const QString text = SaveFolder::writeFailure(folder.path(), u"Unknown error"_qs);
    QVERIFY2(text.contains(u"ディスク "_qs + QDir::toNativeSeparators(storage.rootPath())), qPrintable(text));
    QVERIFY2(text.contains(u"空き"_qs), qPrintable(text));
    QVERIFY2(!text.contains(u"Unknown error"_qs), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestSaveFolder)
#include "tst_savefolder.moc"
