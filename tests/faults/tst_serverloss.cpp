// kijun-cli fetch of a whole day for a few stations (many small files) when the way to the
// server goes away in the middle: the server down for a few seconds, and the office's
// proxy killed. The run waits for the server once, not file by file, so the log has a
// handful of retry lines, not one per file; the proxy's loss is said as the proxy's; no raw
// Qt message reaches the output; no lock or partial file is left, and the rerun gets every
// file.
#include "GsiSim.h"
#include "SftpFixture.h"
#include "StallRelay.h"
#include "TestFolder.h"
#include "TinyproxyServer.h"

#include "core/RunFiles.h"
#include "sources/DataSources.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QDate Day(2026, 4, 15);
const QStringList Stations { QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"),
    QStringLiteral("0004") };
// Window 0 is the whole day: 24 hours of observations and of navigation per station,
// joined into one window file per station and kind.
constexpr int FilesPerRun = 4 * 48;
constexpr int WindowFiles = 4 * 2;
// The window files a run must have written before the way to the server goes: the first
// station's observations.
constexpr int FilesBeforeLoss = 1;

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

int filesIn(const QString &folder)
{
    int files = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        files += name.startsWith(RunFiles::Prefix) ? 0 : 1;
    return files;
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList(
        { RunFiles::Prefix + u'*' }, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Lines that Qt itself writes ("QFile::at: …", "QObject::…"), which are no text for the user.
QStringList qtLines(const QString &text)
{
    static const QRegularExpression qtMessage(QStringLiteral("^Q[A-Za-z]+::"));
    QStringList found;
    for (const QString &line : text.split(u'\n')) {
        if (qtMessage.match(line).hasMatch())
            found << line;
    }
    return found;
}

} // namespace

class TestServerLoss : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SftpFixture> m_sftp;
    std::unique_ptr<StallRelay> m_relay;
    QTemporaryDir m_home;
    QTemporaryDir m_state;
    TestFolder m_program;

    // Runs kijun-cli; midway, once FilesBeforeLoss window files are in out, calls loss (once).
    Result cli(const QStringList &args, const QString &out = {}, const std::function<void()> &loss = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_state.path());
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), m_program.path());
        env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), m_sftp->password());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KIJUN_CLI_PATH), args);
        Result result;
        QElapsedTimer clock;
        clock.start();
        bool lost = !loss;
        // Far beyond any run here: a wait without an end shows as a failed comparison.
        while (!process.waitForFinished(lost ? 1000 : 2)) {
            if (!lost && filesIn(out) >= FilesBeforeLoss) {
                lost = true;
                loss();
            }
            if (clock.elapsed() > 120000) {
                process.kill();
                process.waitForFinished();
                return result;
            }
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QStringList args(const QString &out) const
    {
        return { QStringLiteral("fetch"), QStringLiteral("--source"), DataSources::Sftp401, QStringLiteral("--user"),
            m_sftp->user(), QStringLiteral("--password-env"), QStringLiteral("KIJUN_TEST_PASSWORD"),
            QStringLiteral("--date"), Day.toString(Qt::ISODate), QStringLiteral("--window"), QStringLiteral("0"),
            QStringLiteral("--stations"), Stations.join(u','), QStringLiteral("--out"), out };
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_SSHD();
        m_sftp = std::make_unique<SftpFixture>(SftpFixture::tree({ DataSources::Sftp401 }, Stations, { Day }));
        QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
        m_relay = std::make_unique<StallRelay>(m_sftp->port());
        QVERIFY(m_relay->isReady());
        // Pauses that outlast the server's absence between them.
        SftpFixture::writeEndpoints(m_program.path(), m_relay->port(),
            QStringLiteral("[endpoints]\ntransfer_stall_seconds=3\ntransfer_retry_seconds=1,2,4\n"));
        QTemporaryDir out;
        const Result trusted
            = cli(args(out.path()) << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint());
        QVERIFY2(trusted.code == 0, qPrintable(trusted.out + trusted.err));
        QCOMPARE(trusted.out.count(QStringLiteral("成功\t")), FilesPerRun);
        QCOMPARE(filesIn(out.path()), WindowFiles);
    }

    // The server refuses every connection for three seconds in the middle of the run.
    void serverDownAWhile()
    {
        QTemporaryDir out;
        const Result result = cli(args(out.path()), out.path(), [this] {
            QVERIFY(m_relay->setDown(true));
            QTest::qSleep(3000);
            QVERIFY(m_relay->setDown(false));
        });
        const QString log = result.out + result.err;
        QVERIFY2(result.code == 0, qPrintable(log));
        QCOMPARE(result.out.count(QStringLiteral("成功\t")), FilesPerRun);
        QCOMPARE(filesIn(out.path()), WindowFiles);
        const int retryLines = int(log.count(QStringLiteral("再試行 ")));
        QVERIFY2(retryLines >= 1 && retryLines <= 8, qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("これ以上受け付けない")), qPrintable(log));
        // The closing line counts them.
        QVERIFY2(log.contains(QRegularExpression(QStringLiteral("再試行は \\d+ 回でした。"))), qPrintable(log));
        QVERIFY2(qtLines(log).isEmpty(), qPrintable(qtLines(log).join(u'\n')));
        QCOMPARE(leftovers(out.path()), QStringList());

        const Result rerun = cli(args(out.path()));
        QCOMPARE(rerun.code, 0);
        QCOMPARE(rerun.out.count(QStringLiteral("成功\t")), 0); // everything is there already
        QCOMPARE(filesIn(out.path()), WindowFiles);
    }

    // The run goes through the office's proxy, which is killed half-way.
    void proxyKilled()
    {
        if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        auto proxy = std::make_unique<TinyproxyServer>();
        QVERIFY2(proxy->isReady(), qPrintable(proxy->errorString()));
        QTemporaryDir out;
        const QString url = proxy->url();
        const Result result
            = cli(args(out.path()) << QStringLiteral("--proxy") << url, out.path(), [&proxy] { proxy.reset(); });
        const QString log = result.out + result.err;
        QVERIFY2(result.code == 1, qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("プロキシ %1 に接続できません").arg(url)), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("これ以上受け付けない")), qPrintable(log));
        QVERIFY2(qtLines(log).isEmpty(), qPrintable(qtLines(log).join(u'\n')));
        // One wait per pause for the proxy, not a line per file.
        QVERIFY2(log.count(QStringLiteral("再試行 ")) <= 8, qPrintable(log));
        QCOMPARE(leftovers(out.path()), QStringList());
        const int got = int(result.out.count(QStringLiteral("成功\t")));
        QVERIFY(got < FilesPerRun);

        const Result rerun = cli(args(out.path()) << QStringLiteral("--no-proxy"));
        QVERIFY2(rerun.code == 0, qPrintable(rerun.out + rerun.err));
        QCOMPARE(filesIn(out.path()), WindowFiles);
    }
};

QTEST_GUILESS_MAIN(TestServerLoss)
#include "tst_serverloss.moc"
