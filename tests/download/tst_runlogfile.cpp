// The run log on disk: lines with date and time, one file per day, 60 days kept, never a
// password, and a run that goes on when the log cannot be written.
#include "download/RunLogFile.h"
#include "core/ShownText.h"
#include "TestFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

namespace {

QDateTime at(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestRunLogFile : public QObject
{
    Q_OBJECT

private slots:
    void linesAppendedWithDateAndTime();
    void twoRunsAppendToOneFile();
    void oneFilePerDaySixtyDaysKept();
    void outsideControlsStartNoLine();
    void passwordNeverWritten_data();
    void passwordNeverWritten();
    void unwritableFolderDoesNotStopTheRun();
    void defaultFolder_data();
    void defaultFolder();
};

// Every line of a text gets the date, the time and the process; a second run of the day
// appends to the same file.
void TestRunLogFile::linesAppendedWithDateAndTime()
{
    TestFolder folder;
    const QString logs = folder.file(QStringLiteral("state/kijun/logs"));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    {
        RunLogFile log(logs);
        log.setClock([] { return at("2026-12-17T03:04:05"); });
        QVERIFY(log.write(QStringLiteral("取得を始めます")));
        QVERIFY(log.write(QStringLiteral("0759 観測データ [成功]\r\n0759 航法データ [失敗]")));
        QCOMPARE(log.currentFile(), QDir(logs).filePath(QStringLiteral("kijun-2026-12-17.log")));
    }
    RunLogFile later(logs);
    later.setClock([] { return at("2026-12-17T23:59:59"); });
    QVERIFY(later.write(QStringLiteral("2 件受信しました")));

    const QByteArray bytes = folder.read(QStringLiteral("state/kijun/logs/kijun-2026-12-17.log"));
    QCOMPARE(linesOf(bytes),
        QStringList({ QStringLiteral("2026-12-17 03:04:05 [%1] 取得を始めます").arg(pid),
            QStringLiteral("2026-12-17 03:04:05 [%1] 0759 観測データ [成功]").arg(pid),
            QStringLiteral("2026-12-17 03:04:05 [%1] 0759 航法データ [失敗]").arg(pid),
            QStringLiteral("2026-12-17 23:59:59 [%1] 2 件受信しました").arg(pid) }));
}

// Two runs of a day (the window and a scheduled kijun-cli) write the same file at once:
// neither overwrites the other's lines. The lines are LF-ended on every platform.
void TestRunLogFile::twoRunsAppendToOneFile()
{
    TestFolder folder;
    const auto clock = [] { return at("2026-12-17T07:00:00"); };
    RunLogFile window(folder.path());
    RunLogFile job(folder.path());
    window.setClock(clock);
    job.setClock(clock);
    QVERIFY(window.write(QStringLiteral("窓 1")));
    QVERIFY(job.write(QStringLiteral("ジョブ 1")));
    QVERIFY(window.write(QStringLiteral("窓 2")));
    QVERIFY(job.write(QStringLiteral("ジョブ 2")));

    const QByteArray bytes = folder.read(QStringLiteral("kijun-2026-12-17.log"));
    QVERIFY2(!bytes.contains('\r'), bytes.constData());
    QStringList texts;
    for (const QString &line : linesOf(bytes))
        texts << line.section(QStringLiteral("] "), 1);
    QCOMPARE(texts,
        QStringList({ QStringLiteral("窓 1"), QStringLiteral("ジョブ 1"), QStringLiteral("窓 2"),
            QStringLiteral("ジョブ 2") }));
}

// A run over midnight goes on in the next day's file; files of days before the last 60
// go, and only files the log itself names so.
void TestRunLogFile::oneFilePerDaySixtyDaysKept()
{
    TestFolder folder;
    const QStringList old { QStringLiteral("kijun-2026-10-18.log"), QStringLiteral("kijun-2025-12-17.log") };
    const QStringList kept { QStringLiteral("kijun-2026-10-19.log"), QStringLiteral("kijun-2026-12-16.log"),
        QStringLiteral("kijun-notes.log"), QStringLiteral("kijun-2026-13-45.log"),
        QStringLiteral("other-2020-01-01.log"), QStringLiteral("kijun-2020-01-01.log.txt") };
    for (const QString &name : old + kept)
        folder.write(name, "older\n");

    QDateTime now = at("2026-12-17T23:59:58");
    RunLogFile log(folder.path());
    log.setClock([&now] { return now; });
    QVERIFY(log.write(QStringLiteral("前の日")));
    QStringList expected = kept;
    expected << QStringLiteral("kijun-2026-12-17.log");
    expected.sort();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), expected);

    // 18 December keeps 20 October on, no longer the 19th.
    now = at("2026-12-18T00:00:01");
    QVERIFY(log.write(QStringLiteral("次の日")));
    expected.removeOne(QStringLiteral("kijun-2026-10-19.log"));
    expected << QStringLiteral("kijun-2026-12-18.log");
    expected.sort();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), expected);
    QVERIFY(folder.read(QStringLiteral("kijun-2026-12-17.log")).contains("前の日"));
    QVERIFY(!folder.read(QStringLiteral("kijun-2026-12-17.log")).contains("次の日"));
    QVERIFY(folder.read(QStringLiteral("kijun-2026-12-18.log")).contains("次の日"));
}

// A server's name with a line feed, a CR and an escape sequence: escaped where it enters the
// message, and a CR or escape that reached the file unescaped is still written as its escape.
// Only the message's own line feed starts a line with a date and a process number.
void TestRunLogFile::outsideControlsStartNoLine()
{
    TestFolder folder;
    RunLogFile log(folder.path());
    log.setClock([] { return at("2026-12-17T03:04:05"); });
    const QString name = QStringLiteral("a.26N\n2026-12-17 03:04:05 [1] 0001 N [成功]\r\x1b[2K");
    QVERIFY(log.write(QStringLiteral("「%1」は取り出しません\n次の行").arg(ShownText::outside(name))));
    QVERIFY(log.write(QStringLiteral("x\ry\x1b[31m\x00z")));

    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QByteArray bytes = folder.read(QStringLiteral("kijun-2026-12-17.log"));
    QCOMPARE(linesOf(bytes),
        QStringList({ QStringLiteral("2026-12-17 03:04:05 [%1] 「a.26N\\n2026-12-17 03:04:05 [1] 0001 N [成功]\\r"
                                     "\\x1b[2K」は取り出しません")
                          .arg(pid),
            QStringLiteral("2026-12-17 03:04:05 [%1] 次の行").arg(pid),
            QStringLiteral("2026-12-17 03:04:05 [%1] x\\ry\\x1b[31m\\x00z").arg(pid) }));
}

void TestRunLogFile::passwordNeverWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("in a message") << QStringLiteral("ログインできません (パスワード pa55:word@x)")
                                  << QStringLiteral("ログインできません (パスワード ****)");
    QTest::newRow("in an address") << QStringLiteral("sftp://surveyor:pa55:word@x@127.0.0.1/data")
                                   << QStringLiteral("sftp://surveyor:****@127.0.0.1/data");
    QTest::newRow("another address's password") << QStringLiteral("取得元 ftp://anon:guest@127.0.0.1/ に接続")
                                                << QStringLiteral("取得元 ftp://anon:****@127.0.0.1/ に接続");
    QTest::newRow("twice on a line") << QStringLiteral("pa55:word@x pa55:word@x") << QStringLiteral("**** ****");
}

void TestRunLogFile::passwordNeverWritten()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    TestFolder folder;
    RunLogFile log(folder.path());
    log.setSecrets({ QStringLiteral("pa55:word@x"), QString() });
    QVERIFY(log.write(text));
    QFile file(log.currentFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(file.readAll()).trimmed();
    QVERIFY2(line.endsWith(u"] " + shown), qPrintable(line));
    QVERIFY(!line.contains(QStringLiteral("pa55")));
}

void TestRunLogFile::unwritableFolderDoesNotStopTheRun()
{
    TestFolder folder;
    folder.write(QStringLiteral("logs"), "a file where the folder should be");
    RunLogFile log(folder.file(QStringLiteral("logs/kijun")));
    QVERIFY(!log.write(QStringLiteral("一行")));
    QVERIFY(!log.error().isEmpty());
    QVERIFY(!log.write(QStringLiteral("もう一行")));
}

void TestRunLogFile::defaultFolder_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("folder");
#ifdef Q_OS_WIN
    QSKIP("the log folder of Windows is %LOCALAPPDATA%\\kijun\\logs");
#else
    QTest::newRow("XDG_STATE_HOME") << QByteArray("/srv/state") << QStringLiteral("/srv/state/kijun/logs");
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + QStringLiteral("/.local/state/kijun/logs");
    QTest::newRow("relative, ignored") << QByteArray("state")
                                       << QDir::homePath() + QStringLiteral("/.local/state/kijun/logs");
#endif
}

void TestRunLogFile::defaultFolder()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    const QString result = RunLogFile::defaultFolder();
    qputenv("XDG_STATE_HOME", saved);
    QCOMPARE(result, folder);
}

QTEST_GUILESS_MAIN(TestRunLogFile)
#include "tst_runlogfile.moc"
