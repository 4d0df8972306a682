// kijun-cli fetch of two stations over two days from an hourly SFTP source (the real sshd on
// loopback), stopped at random points by SIGINT, SIGTERM and SIGKILL and then run again:
// the window files come out byte for byte as those of a run that went through, and nothing
// else is left in the folder. A second run into a folder a live run uses is refused.
// The points are drawn afresh each time; KIJUN_FAULT_SEED repeats a draw. Signals and sshd
// are POSIX's and Linux's: on Windows only the refusal of a second run is tried.
#include "FreePort.h"
#include "GsiSim.h"
#include "SftpFixture.h"
#include "TestFolder.h"

#include "core/RunFiles.h"
#include "download/RunLock.h"
#include "sources/DataSources.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// This machine's name in a lock file: QLockFile names a Windows machine by its NetBIOS
// name (COMPUTERNAME), which need not be the DNS name QSysInfo gives, even in letter case.
QString thisMachineInLocks()
{
#ifdef _WIN32
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

const QDate Day(2026, 4, 15);
// 2 stations × 2 days × (observation + navigation) × 6 hours of window 1.
constexpr int FilesPerRun = 48;

struct Result
{
    bool crashed = false; // ended by a signal
    int code = -1;
    QString out;
    QString err;
};

QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(name));
        files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("(not a file)"));
    }
    return files;
}

#ifndef _WIN32 // for the stopped runs, which are POSIX's
QStringList runLeftovers(const QString &folder)
{
    return QDir(folder).entryList(
        { RunFiles::Prefix + u'*' }, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
#endif

} // namespace

class TestCliStops : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SftpFixture> m_sftp;
    QTemporaryDir m_home;
    TestFolder m_program;
    QMap<QString, QByteArray> m_whole; // the folder after a run that went through
    QRandomGenerator m_random;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), m_program.path());
        env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), m_sftp ? m_sftp->password() : QStringLiteral("unused"));
        return env;
    }

    QStringList args(const QString &out) const
    {
        return { QStringLiteral("fetch"), QStringLiteral("--source"), DataSources::Sftp401,
            QStringLiteral("--stations"), QStringLiteral("0001,0002"), QStringLiteral("--date"),
            Day.toString(Qt::ISODate) + QStringLiteral("..") + Day.addDays(1).toString(Qt::ISODate),
            QStringLiteral("--window"), QStringLiteral("1"), QStringLiteral("--out"), out, QStringLiteral("--user"),
            m_sftp ? m_sftp->user() : QStringLiteral("kanri"), QStringLiteral("--password-env"),
            QStringLiteral("KIJUN_TEST_PASSWORD") };
    }

    static Result finish(QProcess &process, int waitMs = 120000)
    {
        Result result;
        if (!process.waitForFinished(waitMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.code = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    Result run(const QString &out)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(KIJUN_CLI_PATH), args(out));
        return finish(process);
    }

#ifndef _WIN32
    // Starts a run, lets `files` files end (one line each on stdout), waits `delayMs` more
    // and sends the signal. False when the run ended before.
    bool stopAt(const QString &out, int files, int delayMs, int signalNumber, Result *result)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(KIJUN_CLI_PATH), args(out));
        if (!process.waitForStarted())
            return false;
        QByteArray seen;
        QElapsedTimer clock;
        clock.start();
        // At the start: once the run holds the folder.
        while (files == 0 && !QFile::exists(QDir(out).filePath(RunFiles::lockFileName()))
            && process.state() == QProcess::Running && clock.elapsed() < 60000)
            QThread::msleep(2);
        while (seen.count('\n') < files && process.state() == QProcess::Running && clock.elapsed() < 60000) {
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
        }
        QThread::msleep(ulong(delayMs));
        const bool running = process.state() == QProcess::Running;
        if (running)
            ::kill(pid_t(process.processId()), signalNumber);
        *result = finish(process, 60000);
        result->out.prepend(QString::fromUtf8(seen));
        return running;
    }
#endif

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        if (!SshdServer::skipReason().isEmpty()) {
            // Only the refusal runs, which ends before any server is asked: still on loopback.
            SftpFixture::writeEndpoints(m_program.path(), FreePort::loopback());
            return;
        }
        const quint32 seed = qEnvironmentVariableIsSet("KIJUN_FAULT_SEED") ? qgetenv("KIJUN_FAULT_SEED").toUInt()
                                                                           : QRandomGenerator::global()->generate();
        qInfo("stop points drawn with KIJUN_FAULT_SEED=%u", seed);
        m_random.seed(seed);

        m_sftp = std::make_unique<SftpFixture>(SftpFixture::tree(
            { DataSources::Sftp401 }, { QStringLiteral("0001"), QStringLiteral("0002") }, { Day, Day.addDays(1) }));
        QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
        m_sftp->writeEndpoints(m_program.path());
        m_sftp->trustHostKey();

        QTemporaryDir whole;
        const Result result = run(whole.path());
        QCOMPARE(result.code, 0);
        QCOMPARE(result.out.count(QStringLiteral("成功\t")), FilesPerRun);
        m_whole = contentsOf(whole.path());
        QCOMPARE(m_whole.size(), 8); // 2 stations × 2 days × .26o and .26p
    }

#ifndef _WIN32
    // Signals are POSIX's (Windows stops a console program with console control events), and
    // the runs they stop fetch from sshd.
    void stopThenRunAgain_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("delayMs");
        const std::pair<const char *, int> stops[] = {
            { "SIGINT", SIGINT },
            { "SIGTERM", SIGTERM },
            { "SIGHUP", SIGHUP },
            { "SIGKILL", SIGKILL },
        };
        for (const auto &[name, number] : stops) {
            // At the start, and at two points drawn anywhere in the run.
            const int rounds = number == SIGHUP ? 1 : 3;
            for (int round = 0; round < rounds; ++round) {
                const int files = round == 0 ? 0 : int(m_random.bounded(FilesPerRun));
                const int delay = int(m_random.bounded(round == 0 ? 30 : 40));
                QTest::addRow("%s after %d files and %d ms", name, files, delay) << number << files << delay;
            }
        }
    }

    // Stopped anywhere, then run again: the folder is the folder of a run that went through.
    void stopThenRunAgain()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, files);
        QFETCH(int, delayMs);
        QTemporaryDir out;
        Result stopped;
        if (!stopAt(out.path(), files, delayMs, signalNumber, &stopped))
            QSKIP("the run ended before the signal");
        if (!stopped.crashed && stopped.code == 0) {
            // The run was through (its last file done) before the signal was taken up, or
            // before it came at all (a SIGKILL too can come after the end).
            QCOMPARE(stopped.out.count(QStringLiteral("成功\t")), FilesPerRun);
        } else if (signalNumber == SIGKILL) {
            QVERIFY(stopped.crashed);
        } else {
            // Stopped as 中止 stops: the work and partial files gone, a line saying where.
            QVERIFY2(!stopped.crashed, qPrintable(stopped.err));
            QVERIFY2(stopped.code == 128 + signalNumber,
                qPrintable(QStringLiteral("exit code %1\n%2").arg(stopped.code).arg(stopped.err)));
            QVERIFY2(stopped.err.contains(QStringLiteral("止めました")), qPrintable(stopped.err));
            QCOMPARE(runLeftovers(out.path()), QStringList());
            // Only whole window files are there: no hourly file of a window not joined yet.
            const QMap<QString, QByteArray> left = contentsOf(out.path());
            for (auto it = left.cbegin(); it != left.cend(); ++it) {
                QVERIFY2(m_whole.contains(it.key()), qPrintable(u"left over: "_s + it.key() + u'\n' + stopped.err));
                QVERIFY2(it.value() == m_whole.value(it.key()), qPrintable(it.key()));
            }
        }

        const Result again = run(out.path());
        QCOMPARE(again.code, 0);
        const QMap<QString, QByteArray> now = contentsOf(out.path());
        QCOMPARE(now.keys(), m_whole.keys());
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            QVERIFY2(it.value() == m_whole.value(it.key()), qPrintable(it.key()));
    }

    // A second Ctrl+C while the run stops ends the program at once, whatever the program is
    // doing (here most likely joining a window file, which the first one waits for).
    void secondInterruptEndsAtOnce()
    {
        QTemporaryDir out;
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(KIJUN_CLI_PATH), args(out.path()));
        QVERIFY(process.waitForReadyRead(60000));
        ::kill(pid_t(process.processId()), SIGINT);
        QThread::msleep(50); // two at once would be one signal
        ::kill(pid_t(process.processId()), SIGINT);
        QElapsedTimer clock;
        clock.start();
        const Result result = finish(process, 10000);
        QVERIFY(clock.elapsed() < 10000);
        if (!result.crashed && result.code == 0) // the run was through before the first
            QCOMPARE(result.out.count(QStringLiteral("成功\t")), FilesPerRun);
        else
            QVERIFY2(result.crashed || result.code == 130, qPrintable(result.err.right(600)));
        QCOMPARE(run(out.path()).code, 0);
        QCOMPARE(contentsOf(out.path()).keys(), m_whole.keys());
    }
#endif

    // A run holding the folder (here this test) makes kijun-cli refuse up front, naming it;
    // once it has let go, the same command runs.
    void secondRunIntoTheFolderRefused()
    {
        QTemporaryDir out;
        RunLock first(out.path());
        QVERIFY(first.tryTake());
        const Result refused = run(out.path());
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.err.contains(QString::number(QCoreApplication::applicationPid())), qPrintable(refused.err));
        QVERIFY2(refused.err.contains(thisMachineInLocks()), qPrintable(refused.err));
        // The holder is on this machine: its lock is not for the user to delete.
        QVERIFY2(!refused.err.contains(RunFiles::lockFileName()), qPrintable(refused.err));
        QCOMPARE(refused.out.count(QStringLiteral("成功\t")), 0);
        QCOMPARE(contentsOf(out.path()).keys(), QStringList { RunFiles::lockFileName() });
        first.release();
        if (!m_sftp)
            QSKIP("the run that follows fetches from sshd, which runs on Linux only");
        QCOMPARE(run(out.path()).code, 0);
        QCOMPARE(contentsOf(out.path()).keys(), m_whole.keys());
    }
};

QTEST_GUILESS_MAIN(TestCliStops)
#include "tst_clistops.moc"
