// One run per save folder (RunLock) and what a killed run left (RunLeftovers). The other
// run is a real process: this test started again with --hold-lock, which takes the lock
// and waits to be killed.
#include "download/RunLeftovers.h"
#include "download/RunLock.h"
#include "core/RunFiles.h"
#include "TestFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

// The other run: holds the lock on folder until it is killed.
int holdLock(const QString &folder)
{
    RunLock lock(folder);
    if (!lock.tryTake()) {
        std::fprintf(stderr, "%s\n", qPrintable(lock.message()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

class Holder
{
public:
    explicit Holder(const QString &folder)
    {
        m_process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--hold-lock"), folder });
        m_process.waitForReadyRead(10000);
        m_held = m_process.readAllStandardOutput().startsWith("held");
    }
    ~Holder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool held() const { return m_held; }
    qint64 pid() const { return m_process.processId(); }
    // SIGKILL on POSIX: no destructor runs, the lock file stays.
    void killOutright()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    bool m_held = false;
};

// This machine's name in a lock file: QLockFile names a Windows machine by its NetBIOS
// name (COMPUTERNAME), which need not be the DNS name QSysInfo gives, even in letter case.
QString thisMachineInLocks()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestRunGuards : public QObject
{
    Q_OBJECT

private slots:
    void secondRunRefusedNamingTheFirst();
    void lockOfAKilledRunTakenOver();
    void lockOfAnotherMachineLeftToTheUser();
    void folderWithoutRoomForTheLock();
    void sweepTakesOnlyARunsOwnNames();
};

// A second run into a folder a live run uses is refused, and the message names the first:
// its process number, machine and start time. Once the first has let go, the folder is free.
void TestRunGuards::secondRunRefusedNamingTheFirst()
{
    TestFolder folder;
    {
        Holder first(folder.path());
        QVERIFY(first.held());
        RunLock second(folder.path());
        QVERIFY(!second.tryTake());
        QVERIFY(!second.isHeld());
        const QString message = second.message();
        QVERIFY2(message.contains(QString::number(first.pid())), qPrintable(message));
        QVERIFY2(message.contains(thisMachineInLocks()), qPrintable(message));
        // A run on this machine is never one whose lock the user is told to delete.
        QVERIFY2(!message.contains(QDir::toNativeSeparators(second.lockFilePath())), qPrintable(message));
        // Converted from UTC as the file's time is: on Windows currentDateTime() asks the
        // system for its zone, while a conversion goes through the C library, which reads TZ
        // (set for the tests the POSIX way, Asia/Tokyo, a name the Windows C library reads
        // as UTC).
        const QDateTime now = QDateTime::currentDateTimeUtc().toLocalTime();
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
        QVERIFY2(message.contains(now.toString(format)) || message.contains(now.addSecs(-60).toString(format)),
            qPrintable(message));
        QVERIFY2(message.contains(QDir::toNativeSeparators(folder.path())), qPrintable(message));
        // A run in this process holding the lock is another run too.
        RunLock mine(folder.path());
        QVERIFY(!mine.tryTake());
    }
    RunLock mine(folder.path());
    QVERIFY(mine.tryTake());
    QVERIFY(mine.tryTake());
    RunLock another(folder.path());
    QVERIFY(!another.tryTake());
    QVERIFY(another.message().contains(QString::number(QCoreApplication::applicationPid())));
    mine.release();
    QVERIFY(entries(folder.path()).isEmpty());
}

// A run killed outright leaves its lock; the next run takes it over, however old it is.
void TestRunGuards::lockOfAKilledRunTakenOver()
{
    TestFolder folder;
    Holder killed(folder.path());
    QVERIFY(killed.held());
    killed.killOutright();
    QVERIFY(QFile::exists(folder.file(RunFiles::lockFileName())));
    QFile(folder.file(RunFiles::lockFileName()))
        .setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);

    RunLock next(folder.path());
    QVERIFY2(next.tryTake(), qPrintable(next.message()));
    RunLock third(folder.path());
    QVERIFY(!third.tryTake());
    next.release();
    QVERIFY(entries(folder.path()).isEmpty());
}

// A lock another computer sharing the folder holds is never taken over (whether that run
// still goes on cannot be seen from here); the message names that computer and the file
// the user may delete once sure it has stopped.
void TestRunGuards::lockOfAnotherMachineLeftToTheUser()
{
    TestFolder folder;
    // As QLockFile writes it: process number, program, machine, machine and boot ids.
    folder.write(RunFiles::lockFileName(), "4242\nkijun-cli\nSOKURYO-PC2\nother-machine-id\nother-boot-id\n");
    RunLock lock(folder.path());
    QVERIFY(!lock.tryTake());
    const QString message = lock.message();
    QVERIFY2(message.contains(u"4242"_qs) && message.contains(u"SOKURYO-PC2"_qs), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(lock.lockFilePath())), qPrintable(message));
    QCOMPARE(entries(folder.path()), QStringList { RunFiles::lockFileName() });
}

// A missing folder is reported in the run's own words, with nothing of Qt's on stderr.
void TestRunGuards::folderWithoutRoomForTheLock()
{
    QTest::failOnWarning(QRegularExpression(u".*"_qs));
    TestFolder folder;
    RunLock lock(folder.file(QStringLiteral("missing/folder")));
    QVERIFY(!lock.tryTake());
    QVERIFY2(lock.message().contains(QStringLiteral("作れません")), qPrintable(lock.message()));
}

// Work folders and partial files under the run's own names go, with what is in them; the
// lock, the user's files (also those that look alike) and whatever a link points to stay.
void TestRunGuards::sweepTakesOnlyARunsOwnNames()
{
    TestFolder folder;
    TestFolder outside;
    outside.write(QStringLiteral("keep.txt"), "outside");
    const QDir save(folder.path());
    QVERIFY(save.mkpath(QStringLiteral(".kijun-window-Ab12Cd/nav0")));
    folder.write(QStringLiteral(".kijun-window-Ab12Cd/nav0/brdc0920.26n"), "nav");
    folder.write(QStringLiteral(".kijun-window-Ab12Cd/07590920.26o"), "joined");
    folder.write(QStringLiteral(".kijun-part-07591230.26o.gz-Xy34Zw"), "half");
    QVERIFY(QFile::link(outside.path(), folder.file(QStringLiteral(".kijun-window-link"))));
    QVERIFY(QFile::link(outside.file(QStringLiteral("keep.txt")), folder.file(QStringLiteral(".kijun-part-link"))));
    const QStringList kept { QStringLiteral(".KIJUN-WINDOW-1"), QStringLiteral(".kijun"), QStringLiteral(".kijunx"),
        QStringLiteral(".kijun-run.lock"), QStringLiteral("07590920.26o"), QStringLiteral("07590920.26o.part-Ab12Cd"),
        QStringLiteral("kijun-window-1"), QStringLiteral("x.kijun-part-1") };
    for (const QString &name : kept)
        folder.write(name, "user");
    QVERIFY(save.mkpath(QStringLiteral("sub/.kijun-window-Ef56Gh")));

    const RunLeftovers::Swept swept = RunLeftovers::sweep(folder.path());
    QCOMPARE(swept.failed, QStringList());
    QCOMPARE(swept.removed,
        QStringList({ QStringLiteral(".kijun-part-07591230.26o.gz-Xy34Zw"), QStringLiteral(".kijun-part-link"),
            QStringLiteral(".kijun-window-Ab12Cd"), QStringLiteral(".kijun-window-link") }));
    QStringList left = kept;
    left << QStringLiteral("sub");
    left.sort();
    QStringList now = entries(folder.path());
    now.sort();
    QCOMPARE(now, left);
    QCOMPARE(outside.read(QStringLiteral("keep.txt")), QByteArray("outside"));
    QVERIFY(QDir(folder.file(QStringLiteral("sub/.kijun-window-Ef56Gh"))).exists());
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        // Not argv itself: on Windows that is in the ANSI code page, which may lack
        // characters of the folder's name.
        return holdLock(QCoreApplication::arguments().at(2));
    }
    QCoreApplication app(argc, argv);
    TestRunGuards test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runguards.moc"
