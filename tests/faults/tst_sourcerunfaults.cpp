// Long SFTP runs meeting faults half-way, against Debian's real sshd on loopback: a server
// that drops every connection now and then, and a disk that fills up in the middle of a
// day. Whatever happens, what is reported as received arrived whole, nothing else is left
// in the save folder, and a rerun fetches exactly what is missing.
#include "DiskRoom.h"
#include "GzipMember.h"
#include "RunOutcome.h"
#include "SftpFixture.h"
#include "TestFolder.h"

#include "sources/DataSources.h"
#include "sources/SourceRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QDate Day(2026, 4, 15);

} // namespace

class TestSourceRunFaults : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SftpFixture> m_sftp;
    QTemporaryDir m_keys;
    QTemporaryDir m_save;
    const QList<StationRef> m_stations { { QStringLiteral("0001"), QString() }, { QStringLiteral("0002"), QString() },
        { QStringLiteral("0003"), QString() } };

    // Two days of three stations of a daily source: 18 files, each its own window file.
    RunOutcome fetch(std::function<void(SourceRun &)> during = {})
    {
        SourceRun run;
        run.setAccount(m_sftp->user(), m_sftp->password());
        run.setHostKeyStore(HostKeyStore(m_keys.filePath(QStringLiteral("trusted.txt"))));
        run.setStallSeconds(10);
        RunOutcome outcome;
        outcome.follow(run);
        if (during)
            during(run);
        runToEnd(run,
            DownloadRequest::fixed(
                m_stations, Day, 0, m_save.path(), m_sftp->source(DataSources::Sftp211), Day.addDays(1)),
            outcome);
        return outcome;
    }

    QStringList saved() const { return QDir(m_save.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QString served(const QString &name) const
    {
        const QDate day = name.mid(4, 3) == u"105" ? Day : Day.addDays(1);
        return m_sftp->servedFile(DataSources::Sftp211, name.left(4), day, -1, name.right(1));
    }

    // What a run reported agrees with the folder: every file reported as received is the
    // server's file whole, nothing else is there.
    void checkFolder(const RunOutcome &outcome)
    {
        const QStringList received = outcome.names(true);
        QStringList sorted = received;
        sorted.sort();
        QCOMPARE(saved(), sorted);
        for (const QString &name : received)
            QVERIFY2(readFile(m_save.filePath(name)) == gunzipMembers(readFile(served(name))), qPrintable(name));
    }

    // After the fault, a rerun fetches exactly the files that did not arrive and leaves
    // the folder as a run without faults would.
    void rerunCompletes(const RunOutcome &first)
    {
        QStringList missing = first.names(false);
        const RunOutcome rerun = fetch();
        QVERIFY2(rerun.finished, qPrintable(rerun.failure));
        QStringList fetched = rerun.names(true);
        missing.sort();
        fetched.sort();
        QCOMPARE(fetched, missing);
        QCOMPARE(rerun.names(false), QStringList());
        QCOMPARE(saved().size(), 18);
        RunOutcome both;
        both.results = first.results + rerun.results;
        checkFolder(both);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        SKIP_WITHOUT_SSHD();
        m_sftp = std::make_unique<SftpFixture>(SftpFixture::tree({ DataSources::Sftp211 },
            { QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003") }, { Day, Day.addDays(1) }));
        QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
        m_sftp->trustHostKey(m_keys.filePath(QStringLiteral("trusted.txt")));
    }

    void init()
    {
        QDir dir(m_save.path());
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
            dir.remove(name);
    }

    // Every few files the server drops every connection, files under way with them.
    void serverDropsEveryConnection()
    {
        int cuts = 0;
        const RunOutcome outcome = fetch([&](SourceRun &run) {
            connect(&run, &SourceRun::progress, &run, [&](int done, int, qint64) {
                if (done > 0 && done % 4 == 0)
                    cuts += m_sftp->sshd().cutConnections();
            });
        });
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QVERIFY(cuts > 0);
        QCOMPARE(outcome.results.size(), 18);
        // A cut meets the other transfer under way.
        QVERIFY(!outcome.names(false).isEmpty());
        checkFolder(outcome);
        rerunCompletes(outcome);
    }

    // With tries again after a short pause, the same cuts end with every file received in
    // one run, each counted once, and the log names the tries.
    void serverDropsEveryConnectionRetried()
    {
        int cuts = 0;
        const RunOutcome outcome = fetch([&](SourceRun &run) {
            run.setRetryPauses({ 1, 1, 1 });
            connect(&run, &SourceRun::progress, &run, [&](int done, int, qint64) {
                if (done > 0 && done % 3 == 0)
                    cuts += m_sftp->sshd().cutConnections();
            });
        });
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QVERIFY(cuts > 0);
        QCOMPARE(outcome.results.size(), 18);
        QCOMPARE(outcome.names(false), QStringList());
        QStringList received = outcome.names(true);
        received.removeDuplicates();
        QCOMPARE(received.size(), 18);
        const QStringList tries = outcome.lines.filter(QStringLiteral("再試行"));
        QVERIFY(!tries.isEmpty());
        QVERIFY2(tries.first().contains(QStringLiteral("再試行 1/3")), qPrintable(tries.first()));
        checkFolder(outcome);
    }

    // What another try cannot mend ends as it did without tries, at once.
    void neverRetried_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("not on the server") << QStringLiteral("missing");
        QTest::newRow("login refused") << QStringLiteral("password");
        QTest::newRow("host key changed") << QStringLiteral("key");
    }

    void neverRetried()
    {
        QFETCH(QString, fault);
        const QString served = this->served(QStringLiteral("00011050.26o"));
        const QString away = served + QStringLiteral(".away");
        if (fault == u"missing")
            QVERIFY(QFile::rename(served, away));
        QTemporaryDir otherKeys;
        QElapsedTimer clock;
        clock.start();
        const RunOutcome outcome = fetch([&](SourceRun &run) {
            run.setRetryPauses({ 30 });
            if (fault == u"password")
                run.setAccount(m_sftp->user(), QStringLiteral("not-the-password"));
            if (fault == u"key") {
                HostKeyStore store(otherKeys.filePath(QStringLiteral("trusted.txt")));
                store.trust(m_sftp->hostId(), QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
                run.setHostKeyStore(store);
            }
        });
        if (fault == u"missing")
            QVERIFY(QFile::rename(away, served));
        QVERIFY(clock.elapsed() < 25000);
        QCOMPARE(outcome.lines.filter(QStringLiteral("再試行")), QStringList());
        if (fault == u"missing") {
            QVERIFY2(outcome.finished, qPrintable(outcome.failure));
            QCOMPARE(outcome.names(false), QStringList { QStringLiteral("00011050.26o") });
        } else {
            QVERIFY(!outcome.finished);
            QVERIFY(!outcome.failure.isEmpty());
        }
    }

    // The disk fills up after the first files of the first day: those stay whole, the
    // rest fail with the reason and leave nothing behind.
    void diskFullInTheMiddleOfADay()
    {
        std::optional<DiskRoom> full;
        const RunOutcome outcome = fetch([&](SourceRun &run) {
            run.setParallel(1);
            connect(&run, &SourceRun::progress, &run, [&](int done, int, qint64) {
                if (done == 2)
                    full.emplace(0);
            });
        });
        full.reset();
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QCOMPARE(outcome.names(true).size(), 2);
        QVERIFY(outcome.results.at(2).errorText.startsWith(QStringLiteral("保存フォルダーに書き込めません")));
        // The save folder's disk is named with its room (here the room of the real disk).
        const QString disk = QDir::toNativeSeparators(QStorageInfo(m_save.path()).rootPath());
        QVERIFY2(outcome.results.at(2).errorText.contains(QStringLiteral("ディスク %1").arg(disk)),
            qPrintable(outcome.results.at(2).errorText));
        const QString line = outcome.lines.filter(QStringLiteral("0001 GLONASS ")).value(0);
        QVERIFY2(line.startsWith(QStringLiteral("0001 GLONASS 航法データ [失敗] (保存フォルダーに書き込めません")),
            qPrintable(line));
        checkFolder(outcome);
        rerunCompletes(outcome);
    }
};

QTEST_GUILESS_MAIN(TestSourceRunFaults)
#include "tst_sourcerunfaults.moc"
