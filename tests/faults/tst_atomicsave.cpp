// The settings file and Kijyun.dat after a save that was cut short: a process killed at any
// moment of a save, or a disk that fills up during it, leaves the old file or the new one,
// byte for byte, never a mix and never nothing.
#include "DiskRoom.h"
#include "TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace {

const QString Helper = QStringLiteral(FAULT_HELPER_PATH);

QString fileName(const QString &kind)
{
    return kind.endsWith(u"settings") ? QStringLiteral("SORAFUNE.dat") : QStringLiteral("Kijyun.dat");
}

int runHelper(const QStringList &arguments, QString *errors = nullptr)
{
    QProcess p;
    p.start(Helper, arguments);
    if (!p.waitForFinished(120000))
        return -1;
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

class TestAtomicSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWriterLeavesOldOrNew_data();
    void killedWriterLeavesOldOrNew();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
};

void TestAtomicSave::killedWriterLeavesOldOrNew_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("settings file") << u"settings"_qs;
    QTest::newRow("catalogue file") << u"catalogue"_qs;
}

void TestAtomicSave::killedWriterLeavesOldOrNew()
{
    QFETCH(QString, kind);
    TestFolder folder;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runHelper({ u"reference"_qs, kind, folder.file(u"A"_qs), folder.file(u"B"_qs) }), 0);
    // About the time of one save, to spread the kills over several saves.
    const int saveMs = qMax<int>(5, int(clock.elapsed() / 2));
    const QByteArray a = folder.read(u"A"_qs);
    const QByteArray b = folder.read(u"B"_qs);
    QVERIFY(a.size() > 50000 && b.size() > 50000 && a != b);

    const QString path = folder.file(fileName(kind));
    folder.write(fileName(kind), a);
    QRandomGenerator rng(20240611);
    int sawA = 0;
    int sawB = 0;
    constexpr int Kills = 30;
    for (int i = 0; i < Kills; ++i) {
        QProcess writer;
        writer.start(Helper, { u"loop"_qs, kind, path });
        QVERIFY(writer.waitForReadyRead(30000)); // "saving": the first save begins now
        QTest::qSleep(int(rng.bounded(3 * saveMs)));
        writer.kill(); // SIGKILL; TerminateProcess on Windows
        QVERIFY(writer.waitForFinished(30000));

        const QByteArray now = folder.read(fileName(kind));
        QVERIFY2(now == a || now == b,
            qPrintable(u"kill %1: %2 bytes, neither the old nor the new file"_qs.arg(i).arg(now.size())));
        (now == a ? sawA : sawB)++;
    }
    qInfo("%d kills: old content %d times, new content %d times", Kills, sawA, sawB);
    QVERIFY2(sawB > 0, "no kill came after a whole save: the kills did not spread over the saves");

    // Whatever a kill left beside the file does not stand in the way of the next save.
    QCOMPARE(runHelper({ u"save"_qs, kind, u"A"_qs, path, QString::number(qint64(1) << 40) }), 0);
    QCOMPARE(folder.read(fileName(kind)), a);
    const QStringList left = entries(folder.path()).filter(fileName(kind));
    if (left.size() > 1)
        qInfo("left beside the file by the kills: %s", qPrintable(left.join(u", ")));
}

void TestAtomicSave::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("settings, no room at all") << u"settings"_qs << qint64(0);
    QTest::newRow("settings, room for part") << u"settings"_qs << qint64(4096);
    // Smaller than a file buffer: the write fails only when the save is committed.
    QTest::newRow("settings, small file, room for part") << u"small-settings"_qs << qint64(100);
    QTest::newRow("catalogue, no room at all") << u"catalogue"_qs << qint64(0);
    QTest::newRow("catalogue, room for part") << u"catalogue"_qs << qint64(200000);
    QTest::newRow("catalogue, small file, room for part") << u"small-catalogue"_qs << qint64(100);
}

void TestAtomicSave::fullDiskKeepsOldFile()
{
    if (const char *reason = DiskRoom::unavailableReason())
        QSKIP(reason);
    QFETCH(QString, kind);
    QFETCH(qint64, limit);
    TestFolder folder;
    const QString path = folder.file(fileName(kind));
    QCOMPARE(runHelper({ u"save"_qs, kind, u"A"_qs, path, QString::number(qint64(1) << 40) }), 0);
    const QByteArray old = folder.read(fileName(kind));
    QVERIFY(old.size() > limit);

    QString errors;
    QCOMPARE(runHelper({ u"save"_qs, kind, u"B"_qs, path, QString::number(limit) }, &errors), 1);
    QVERIFY2(errors.contains(u"保存"_qs), qPrintable(errors));
    QCOMPARE(folder.read(fileName(kind)), old);
    QCOMPARE(entries(folder.path()), QStringList { fileName(kind) });
}

QTEST_GUILESS_MAIN(TestAtomicSave)
#include "tst_atomicsave.moc"
