// Runs of the SFTP data sources against Debian's real sshd on loopback, serving the file
// tree gsi-sim writes (and real RINEX files where the content matters).
#include "FreePort.h"
#include "RunOutcome.h"
#include "SftpFixture.h"
#include "TestFolder.h"
#include "TinyproxyServer.h"

#include "core/Error.h"
#include "sources/DataSources.h"
#include "sources/SourceRun.h"
#include "sources/WindowAssembler.h"

#include "GzipMember.h"

#include <QDir>
#include <QMutex>
#include <QThread>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

namespace {

// Day 105 of 2026 (31 + 28 + 31 + 15), hence the 105 in the expected file names; files of the next
// day carry 106.
const QDate Day(2026, 4, 15);
const QString Real = QStringLiteral(KIJUN_REAL_FIXTURES);

} // namespace

class TestSourceRun : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SftpFixture> m_sftp;
    QTemporaryDir m_keys;
    QTemporaryDir m_save;
    std::function<QString()> m_folder; // the save folder as the run reads it (empty: m_save)
    QDate m_lastDate; // the end of the range the next fetch() asks for

    QString keyFile() const { return m_keys.filePath(QStringLiteral("trusted.txt")); }
    DataSource source(const QString &name) const { return m_sftp->source(name); }
    QStringList saved() const { return QDir(m_save.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Runs to its end; hostKeyAnswer answers the host-key question (refuses when empty).
    RunOutcome fetch(const DataSource &source, const QList<StationRef> &stations, const QDate &date, int window,
        const QString &password = {}, std::optional<bool> hostKeyAnswer = std::nullopt,
        std::function<void(SourceRun &)> during = {})
    {
        SourceRun run;
        run.setAccount(m_sftp->user(), password.isEmpty() ? m_sftp->password() : password);
        run.setHostKeyStore(HostKeyStore(keyFile()));
        run.setStallSeconds(10);
        RunOutcome outcome;
        outcome.follow(run);
        connect(&run, &SourceRun::hostKeyQuestion, &run, [&run, hostKeyAnswer] {
            QTimer::singleShot(0, &run, [&run, hostKeyAnswer] { run.answerHostKey(hostKeyAnswer.value_or(false)); });
        });
        if (during)
            during(run);
        DownloadRequest request = DownloadRequest::fixed(stations, date, window, m_save.path(), source, m_lastDate);
        if (m_folder)
            request.saveFolder = m_folder;
        runToEnd(run, request, outcome);
        return outcome;
    }

    // Removes hidden files as well, so that nothing left by a stopped run is carried into the next
    // one.
    void clearSaveFolder()
    {
        QDir dir(m_save.path());
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
            dir.remove(name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        SKIP_WITHOUT_SSHD();
        m_sftp = std::make_unique<SftpFixture>(
            SftpFixture::tree({ DataSources::Sftp401, DataSources::Sftp302, DataSources::Sftp211 },
                { QStringLiteral("0001"), QStringLiteral("0002") }, { Day, Day.addDays(1) }));
        QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
        // Real GEONET files, where the bytes that arrive are compared.
        const QString real211 = m_sftp->root() + QStringLiteral("/data/GR_2.11/2005/092/");
        QDir().mkpath(real211);
        for (const QString &kind : { QStringLiteral("o"), QStringLiteral("n") }) {
            QFile out(real211 + QStringLiteral("07590920.05") + kind + QStringLiteral(".gz"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(gzipMember(readFile(Real + QStringLiteral("/07590920.05") + kind)));
        }
        m_sftp->sshd().makeReadable();
    }

    void init()
    {
        QVERIFY(m_save.isValid());
        clearSaveFolder();
        m_lastDate = QDate();
        m_folder = {};
        QFile::remove(keyFile());
        m_sftp->trustHostKey(keyFile());
    }

    void builtInSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("window");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("lines");

        QStringList hourly;
        for (const QChar h : { u'd', u'e', u'f', u'g', u'h', u'i' }) {
            hourly << QStringLiteral("0001105") + h + QStringLiteral(".26d");
            hourly << QStringLiteral("0001105") + h + QStringLiteral(".26N.tar.gz");
        }
        QTest::newRow("4.01 window 2: GPS hours d…i") << DataSources::Sftp401 << 2 << hourly
                                                      << QStringList { QStringLiteral("0001 観測データ [成功] 6/6"),
                                                             QStringLiteral("0001 航法データ (全衛星) [成功] 6/6") };
        QTest::newRow("3.02 daily with four navigation kinds")
            << DataSources::Sftp302 << 3
            << QStringList { QStringLiteral("00011050.26o"), QStringLiteral("00011050.26n"),
                   QStringLiteral("00011050.26g"), QStringLiteral("00011050.26l"), QStringLiteral("00011050.26q") }
            << QStringList { QStringLiteral("0001 観測データ [成功]"), QStringLiteral("0001 GPS 航法データ [成功]"),
                   QStringLiteral("0001 GLONASS 航法データ [成功]"), QStringLiteral("0001 Galileo 航法データ [成功]"),
                   QStringLiteral("0001 QZSS 航法データ [成功]") };
        QTest::newRow("2.11 daily, o then n then g")
            << DataSources::Sftp211 << 0
            << QStringList { QStringLiteral("00011050.26o"), QStringLiteral("00011050.26n"),
                   QStringLiteral("00011050.26g") }
            << QStringList { QStringLiteral("0001 観測データ [成功]"), QStringLiteral("0001 GPS 航法データ [成功]"),
                   QStringLiteral("0001 GLONASS 航法データ [成功]") };
    }

    void builtInSource()
    {
        QFETCH(QString, source);
        QFETCH(int, window);
        QFETCH(QStringList, files);
        QFETCH(QStringList, lines);

        const int loginsBefore = m_sftp->sshd().acceptedLogins();
        const RunOutcome outcome = fetch(this->source(source), { { QStringLiteral("0001"), QString() } }, Day, window);
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QCOMPARE(outcome.lines.mid(0, lines.size()), lines);
        QVERIFY(outcome.questions.isEmpty());
        QStringList expected = files;
        expected.sort();
        QCOMPARE(saved(), expected);
        // Every file came over the run's few SSH connections, one login each; the first
        // carries on with the login that listed the day folders.
        QCOMPARE(m_sftp->sshd().acceptedLogins() - loginsBefore, SourceRun::DefaultParallel);

        // The files are the server's, unpacked where they were plain gzip.
        for (const ArchiveResult &result : outcome.results) {
            QCOMPARE(result.outcome, ArchiveResult::Outcome::Received);
            QVERIFY(!result.address.contains(m_sftp->password()));
            const QString remote = m_sftp->root() + QUrl(result.address).path();
            const QByteArray served = readFile(remote);
            const QByteArray local = readFile(result.localFile);
            QCOMPARE(local, remote.endsWith(QLatin1String(".tar.gz")) ? served : gunzipMembers(served));
        }
    }

    // A custom sftp template reaches the same server with the same account and trusted key.
    void customSftpTemplate()
    {
        const QString root = QStringLiteral("sftp://127.0.0.1:%1/data/GRJE_3.02/%Y/%n/%S%n0.%y").arg(m_sftp->port());
        const DataSource custom = DataSources::custom(root + QStringLiteral("o.gz"), {});
        QVERIFY(custom.needsAccount);
        const RunOutcome outcome = fetch(custom, { { QStringLiteral("0002"), QString() } }, Day, 4);
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QCOMPARE(saved(), QStringList { QStringLiteral("00021050.26o") });
        QCOMPARE(outcome.lines.first(), QStringLiteral("0002 観測データ [成功]"));
    }

    // Window 8 (06:00～11:59:30 the next morning) ends in the next GPS day: its last three
    // hours come from that day's folder with that day's numbering.
    void windowCrossingTheGpsDay()
    {
        DataSource hourlyObservations = source(DataSources::Sftp401);
        hourlyObservations.navigationTemplates.clear();
        // The step after the transfers (joining the hours) gets the hours in time order.
        QList<SourceRun::KindFiles> handed;
        const RunOutcome outcome = fetch(hourlyObservations, { { QStringLiteral("0002"), QStringLiteral("東京") } },
            Day, 8, {}, std::nullopt, [&handed](SourceRun &run) {
                run.setKindProcessor([&handed](const SourceRun::KindFiles &files) {
                    handed << files;
                    return SourceRun::KindOutcome { QStringLiteral("結合できません"), { QStringLiteral("1 時間欠け") },
                        {} };
                });
            });
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        const QStringList hours { QStringLiteral("0002105v.26d"), QStringLiteral("0002105w.26d"),
            QStringLiteral("0002105x.26d"), QStringLiteral("0002106a.26d"), QStringLiteral("0002106b.26d"),
            QStringLiteral("0002106c.26d") };
        QCOMPARE(saved(), hours);
        QVERIFY2(outcome.lines.first().contains(QStringLiteral("翌日")), qPrintable(outcome.lines.first()));
        const qsizetype done = outcome.lines.indexOf(QStringLiteral("東京 観測データ [成功] 6/6"));
        QVERIFY2(done > 0, qPrintable(outcome.lines.join(u'\n')));
        QCOMPARE(outcome.lines.at(done + 1), QStringLiteral("　1 時間欠け"));
        QCOMPARE(outcome.lines.at(done + 2), QStringLiteral("　東京 観測データ [失敗] 結合できません"));
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed.first().kind, QStringLiteral("o"));
        QCOMPARE(handed.first().split, DataSource::Split::Hourly);
        QStringList names;
        for (const QString &file : handed.first().files)
            names << QFileInfo(file).fileName();
        QCOMPARE(names, hours);
    }

    // Real GEONET files arrive byte for byte; a kind the server lacks is a [なし] line in
    // black (no failure of the run), not the end of the run.
    void realFilesAndMissingKind()
    {
        const RunOutcome outcome = fetch(source(DataSources::Sftp211),
            { { QStringLiteral("0759"), QStringLiteral("三浦２") } }, QDate(2005, 4, 2), 0);
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QCOMPARE(readFile(m_save.filePath(QStringLiteral("07590920.05o"))),
            readFile(Real + QStringLiteral("/07590920.05o")));
        QCOMPARE(readFile(m_save.filePath(QStringLiteral("07590920.05n"))),
            readFile(Real + QStringLiteral("/07590920.05n")));
        QCOMPARE(outcome.lines.mid(0, 3),
            (QStringList { QStringLiteral("三浦２ 観測データ [成功]"), QStringLiteral("三浦２ GPS 航法データ [成功]"),
                QStringLiteral("三浦２ GLONASS 航法データ [なし] (サーバーにありません)") }));
        QCOMPARE(outcome.colours.at(2), LogColour::Black);
        QCOMPARE(outcome.results.at(2).outcome, ArchiveResult::Outcome::Missing);
    }

    void missingHour()
    {
        // Window 2, 15:00 Japan time is GPS hour 06, letter g.
        const QString hidden
            = m_sftp->servedFile(DataSources::Sftp401, QStringLiteral("0002"), Day, 6, QStringLiteral("d"));
        QVERIFY(QFile::rename(hidden, hidden + QStringLiteral(".hidden")));
        const RunOutcome outcome
            = fetch(source(DataSources::Sftp401), { { QStringLiteral("0002"), QStringLiteral("東京") } }, Day, 2);
        QVERIFY(QFile::rename(hidden + QStringLiteral(".hidden"), hidden));
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QCOMPARE(outcome.lines.at(0), QStringLiteral("東京 観測データ [一部] 5/6 (15時はサーバーになし)"));
        QCOMPARE(outcome.colours.at(0), LogColour::Black);
        QCOMPARE(outcome.lines.at(1), QStringLiteral("東京 航法データ (全衛星) [成功] 6/6"));
        QVERIFY(!saved().contains(QStringLiteral("0002105g.26d")));
        QCOMPARE(saved().size(), 11);
    }

    // Through the office's proxy: the listing and every file go through tinyproxy's CONNECT
    // tunnel; a proxy that refuses ends the run naming the proxy, as its own failure.
    void throughTheProxy_data()
    {
        QTest::addColumn<bool>("refuses");
        // The password the run sends. The proxy itself always expects pr0xy-Pass, so another value
        // here is the wrong one.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("system"); // OS の設定に従う: on Linux the environment's https_proxy
        QTest::newRow("tunnel with basic authentication") << false << "pr0xy-Pass" << false;
        QTest::newRow("the system's proxy") << false << "pr0xy-Pass" << true;
        QTest::newRow("wrong proxy password") << false << "wrong-Pass" << false;
        QTest::newRow("tunnel refused") << true << "" << false;
    }

    void throughTheProxy()
    {
        QFETCH(bool, refuses);
        QFETCH(QString, password);
        if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        TinyproxyServer proxy(refuses ? TinyproxyServer::Mode::Refuses : TinyproxyServer::Mode::Tunnels,
            refuses ? QString() : QStringLiteral("kanri"), QStringLiteral("pr0xy-Pass"));
        QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
        QFETCH(bool, system);
        SourceSettings::ProxySetting setting { SourceSettings::ProxySetting::Mode::Manual, proxy.url(),
            refuses ? QString() : QStringLiteral("kanri"), password };
        if (system) {
            setting = { SourceSettings::ProxySetting::Mode::System, {}, {}, {} };
            qputenv(
                "https_proxy", QStringLiteral("http://kanri:%1@127.0.0.1:%2").arg(password).arg(proxy.port()).toUtf8());
        }
        const auto unset = qScopeGuard([] { qunsetenv("https_proxy"); });
        const RunOutcome outcome = fetch(source(DataSources::Sftp401), { { QStringLiteral("0001"), QString() } }, Day,
            2, {}, std::nullopt, [&](SourceRun &run) { run.setProxy(setting); });
        if (!refuses && password == QLatin1String("pr0xy-Pass")) {
            QVERIFY2(outcome.finished, qPrintable(outcome.failure));
            QCOMPARE(saved().size(), 12);
            // One tunnel per connection: the listing's is the first transfer's.
            QCOMPARE(proxy.log().count("): CONNECT 127.0.0.1:"), qsizetype(SourceRun::DefaultParallel));
            return;
        }
        QVERIFY(!outcome.finished);
        QCOMPARE(outcome.failureKind, SourceRun::Failure::Proxy);
        QVERIFY2(outcome.failure.contains(QStringLiteral("プロキシ")), qPrintable(outcome.failure));
        QVERIFY(!outcome.failure.contains(QStringLiteral("wrong-Pass")));
        QCOMPARE(saved(), QStringList());
    }

    void stationsOneAfterTheOther()
    {
        DataSource daily = source(DataSources::Sftp211);
        const RunOutcome outcome = fetch(daily,
            { { QStringLiteral("0001"), QStringLiteral("稚内") }, { QStringLiteral("9999"), QStringLiteral("無い局") },
                { QStringLiteral("0002"), QStringLiteral("東京") } },
            Day, 1);
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QCOMPARE(outcome.lines,
            (QStringList { QStringLiteral("稚内 観測データ [成功]"), QStringLiteral("稚内 GPS 航法データ [成功]"),
                QStringLiteral("稚内 GLONASS 航法データ [成功]"),
                QStringLiteral("無い局 観測データ [なし] (サーバーにありません)"),
                QStringLiteral("無い局 GPS 航法データ [なし] (サーバーにありません)"),
                QStringLiteral("無い局 GLONASS 航法データ [なし] (サーバーにありません)"),
                QStringLiteral("東京 観測データ [成功]"), QStringLiteral("東京 GPS 航法データ [成功]"),
                QStringLiteral("東京 GLONASS 航法データ [成功]"),
                QStringLiteral(
                    "6 個のファイルを取得し、3 個は取得できませんでした (サーバーになかったもの 3 個)。") }));
    }

    void wrongPasswordWritesNothing()
    {
        const RunOutcome outcome = fetch(source(DataSources::Sftp401), { { QStringLiteral("0001"), QString() } }, Day,
            2, QStringLiteral("not-the-password"));
        QVERIFY(!outcome.finished);
        QVERIFY2(outcome.failure.contains(QStringLiteral("パスワード")), qPrintable(outcome.failure));
        QVERIFY(!outcome.failure.contains(QStringLiteral("not-the-password")));
        QVERIFY(outcome.lines.isEmpty());
        QCOMPARE(saved(), QStringList());
    }

    void unknownHostKey_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::newRow("trusted: stored, run goes on") << true;
        QTest::newRow("refused: nothing fetched") << false;
    }

    void unknownHostKey()
    {
        QFETCH(bool, trust);
        QFile::remove(keyFile());
        DataSource daily = source(DataSources::Sftp211);
        const RunOutcome outcome = fetch(daily, { { QStringLiteral("0001"), QString() } }, Day, 0, {}, trust);
        QCOMPARE(outcome.questions, QStringList { m_sftp->hostId() + u' ' + m_sftp->hostKeyFingerprint() });
        QCOMPARE(outcome.finished, trust);
        QCOMPARE(HostKeyStore(keyFile()).trusted(m_sftp->hostId()), trust ? m_sftp->hostKeyFingerprint() : QString());
        QCOMPARE(saved().size(), trust ? 3 : 0);
        if (!trust)
            QVERIFY(outcome.failure.contains(m_sftp->hostKeyFingerprint()));
    }

    void changedHostKeyRefuses()
    {
        const QString old = QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        HostKeyStore(keyFile()).trust(m_sftp->hostId(), old);
        const RunOutcome outcome
            = fetch(source(DataSources::Sftp401), { { QStringLiteral("0001"), QString() } }, Day, 2, {}, true);
        QVERIFY(!outcome.finished);
        QVERIFY(outcome.questions.isEmpty()); // never offered to be waved through
        for (const QString &part : { m_sftp->hostId(), old, m_sftp->hostKeyFingerprint() })
            QVERIFY2(outcome.failure.contains(part), qPrintable(outcome.failure));
        QCOMPARE(saved(), QStringList());
        QCOMPARE(HostKeyStore(keyFile()).trusted(m_sftp->hostId()), old);
    }

    // The connection breaks off in the middle of a file that is stored as it comes (a
    // navigation tar): that file fails and leaves nothing behind, and the run goes on over
    // a new connection.
    void connectionCutInTheMiddleOfAFile()
    {
        const QString big
            = m_sftp->servedFile(DataSources::Sftp401, QStringLiteral("0001"), Day, 4, QStringLiteral("N"));
        const QByteArray original = readFile(big);
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray block(1 << 20, 'x');
            for (int i = 0; i < 256; ++i)
                QVERIFY(file.write(block) == block.size());
        }
        const DataSource tars = DataSources::custom(
            QStringLiteral("sftp://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yN.tar.gz").arg(m_sftp->port()), {});
        int cut = 0;
        QTimer watch;
        const int loginsBefore = m_sftp->sshd().acceptedLogins();
        const RunOutcome outcome
            = fetch(tars, { { QStringLiteral("0001"), QString() } }, Day, 2, {}, std::nullopt, [&](SourceRun &run) {
                  // One connection: a cut then falls on the big file alone, not also on a second
                  // connection that happens to be opening its next file.
                  run.setParallel(1);
                  // Cut once the big file is well on its way (the small ones are a few hundred bytes).
                  connect(&watch, &QTimer::timeout, &watch, [&] {
                      if (cut == 0 && m_sftp->sshd().bytesRead() > (16 << 20))
                          cut = m_sftp->sshd().cutConnections();
                  });
                  watch.start(1);
              });
        watch.stop();
        QFile restore(big);
        QVERIFY(restore.open(QIODevice::WriteOnly));
        restore.write(original);
        restore.close();

        QVERIFY2(cut > 0, "the big file was not seen arriving");
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        const ArchiveResult &broken = outcome.results.at(1);
        QCOMPARE(broken.hour, u'e');
        QCOMPARE(broken.outcome, ArchiveResult::Outcome::Failed);
        QVERIFY2(broken.bytes > 0 && broken.bytes < 256 << 20, "the cut did not fall in the middle of the file");
        QVERIFY2(outcome.lines.at(0).startsWith(
                     QStringLiteral("0001 観測データ [一部] 5/6 (13時: 転送が途中で失敗しました")),
            qPrintable(outcome.lines.at(0)));
        const QStringList files = saved();
        QCOMPARE(files.size(), 5);
        QVERIFY2(!files.join(u' ').contains(QStringLiteral("0001105e")), qPrintable(files.join(u' ')));
        // One login for the listing, which the files carry on with up to the cut, one after.
        QCOMPARE(m_sftp->sshd().acceptedLogins() - loginsBefore, 2);
    }

    // Hourly files are unpacked on the way; what is not whole gzip is never stored.
    void damagedHour_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("stored"); // empty: the hour fails
        const QByteArray text("3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n");
        // A gzip member ends with an 8-byte checksum and length. Dropping 20 bytes takes those and
        // some of the packed data, so the damage shows only at the end, after much of the text has
        // been unpacked.
        QTest::newRow("cut short") << gzipMember(text.repeated(50)).chopped(20) << QByteArray();
        QTest::newRow("not gzip") << QByteArray("<html>maintenance</html>") << QByteArray();
        // The gzip format allows members to follow one another, and the content is theirs joined.
        // Stopping after the first would lose the second line without an error.
        QTest::newRow("two members follow each other")
            << gzipMember(text) + gzipMember("second\n") << text + "second\n";
    }

    void damagedHour()
    {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, stored);
        // Window 2, 14:00 Japan time is GPS hour 05, letter f.
        const QString path
            = m_sftp->servedFile(DataSources::Sftp401, QStringLiteral("0002"), Day, 5, QStringLiteral("d"));
        const QByteArray original = readFile(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(served);
        file.close();
        DataSource hourlyObservations = source(DataSources::Sftp401);
        hourlyObservations.navigationTemplates.clear();
        const RunOutcome outcome
            = fetch(hourlyObservations, { { QStringLiteral("0002"), QStringLiteral("東京") } }, Day, 2);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        file.close();

        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        if (stored.isEmpty()) {
            QCOMPARE(outcome.lines.at(0), QStringLiteral("東京 観測データ [一部] 5/6 (14時: ファイルが壊れています)"));
            QCOMPARE(saved().size(), 5);
            QVERIFY(!QFile::exists(m_save.filePath(QStringLiteral("0002105f.26d"))));
        } else {
            QCOMPARE(outcome.lines.at(0), QStringLiteral("東京 観測データ [成功] 6/6"));
            QCOMPARE(readFile(m_save.filePath(QStringLiteral("0002105f.26d"))), stored);
        }
    }

    // Several days and stations over 1, 2 and 4 connections: as many logins as transfers at
    // once, and results and lines in the order of days, stations, kinds and hours whatever
    // order the transfers end in.
    void parallelTransfersKeepTheOrder_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("four") << 4;
    }

    void parallelTransfersKeepTheOrder()
    {
        QFETCH(int, parallel);
        m_lastDate = Day.addDays(1);
        const int loginsBefore = m_sftp->sshd().acceptedLogins();
        const RunOutcome outcome = fetch(source(DataSources::Sftp401),
            { { QStringLiteral("0001"), QStringLiteral("稚内") }, { QStringLiteral("0002"), QStringLiteral("東京") } },
            Day, 2, {}, std::nullopt, [parallel](SourceRun &run) { run.setParallel(parallel); });
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        // One login per connection; the first is the one that listed the two days' folders.
        QCOMPARE(m_sftp->sshd().acceptedLogins() - loginsBefore, parallel);

        const QStringList lines { QStringLiteral("■ 2026/04/15 (通日 105)"),
            QStringLiteral("稚内 観測データ [成功] 6/6"), QStringLiteral("稚内 航法データ (全衛星) [成功] 6/6"),
            QStringLiteral("東京 観測データ [成功] 6/6"), QStringLiteral("東京 航法データ (全衛星) [成功] 6/6"),
            QStringLiteral("■ 2026/04/16 (通日 106)"), QStringLiteral("稚内 観測データ [成功] 6/6"),
            QStringLiteral("稚内 航法データ (全衛星) [成功] 6/6"), QStringLiteral("東京 観測データ [成功] 6/6"),
            QStringLiteral("東京 航法データ (全衛星) [成功] 6/6"), QStringLiteral("48 個のファイルを取得しました。") };
        QCOMPARE(outcome.lines, lines);
        QStringList order;
        for (int day : { 105, 106 }) {
            for (const QString &station : { QStringLiteral("0001"), QStringLiteral("0002") }) {
                for (const QString &kind : { QStringLiteral("d"), QStringLiteral("N.tar.gz") }) {
                    for (const QChar h : { u'd', u'e', u'f', u'g', u'h', u'i' })
                        order << m_save.filePath(station + QString::number(day) + h + QStringLiteral(".26") + kind);
                }
            }
        }
        QStringList got;
        for (const ArchiveResult &result : outcome.results)
            got << result.localFile;
        QCOMPARE(got, order);
        QCOMPARE(outcome.progress.first(), qMakePair(0, 48));
        QCOMPARE(outcome.progress.last(), qMakePair(48, 48));
        QCOMPARE(saved().size(), 48);
    }

    // The step after the transfers runs on workers while the transfers go on, several
    // stations and kinds at once: a station whose step takes long holds the log back, so
    // lines and notes come in the order of days, stations and kinds, each note under its
    // station and kind.
    void assemblyOnWorkersKeepsTheOrder()
    {
        m_lastDate = Day.addDays(1);
        QMutex mutex;
        int running = 0;
        int mostAtOnce = 0;
        bool onMainThread = false;
        const RunOutcome outcome = fetch(source(DataSources::Sftp401),
            { { QStringLiteral("0001"), QStringLiteral("稚内") }, { QStringLiteral("0002"), QStringLiteral("東京") } },
            Day, 2, {}, std::nullopt, [&](SourceRun &run) {
                run.setParallel(4);
                run.setKindProcessor([&](const SourceRun::KindFiles &files) {
                    {
                        const QMutexLocker lock(&mutex);
                        mostAtOnce = std::max(mostAtOnce, ++running);
                        onMainThread |= QThread::currentThread() == qApp->thread();
                    }
                    // The first station and kind of the run ends last.
                    if (files.station.id == u"0001" && files.kind == u"o" && files.date == Day)
                        QThread::msleep(1500);
                    const QMutexLocker lock(&mutex);
                    --running;
                    return SourceRun::KindOutcome { {},
                        { files.date.toString(QStringLiteral("MM/dd ")) + files.station.name + u' ' + files.kind },
                        {} };
                });
            });
        QVERIFY2(outcome.finished, qPrintable(outcome.failure));
        QStringList lines;
        for (const QString &day : { QStringLiteral("04/15"), QStringLiteral("04/16") }) {
            lines << QStringLiteral("■ 2026/%1 (通日 %2)").arg(day, day == u"04/15" ? u"105" : u"106");
            for (const QString &station : { QStringLiteral("稚内"), QStringLiteral("東京") }) {
                for (const QString &kind : { QStringLiteral("o"), QStringLiteral("N") }) {
                    lines << QStringLiteral("%1 %2 [成功] 6/6")
                                 .arg(station,
                                     kind == u"o" ? QStringLiteral("観測データ")
                                                  : QStringLiteral("航法データ (全衛星)"))
                          << QStringLiteral("　%1 %2 %3").arg(day, station, kind);
                }
            }
        }
        lines << QStringLiteral("48 個のファイルを取得しました。");
        QCOMPARE(outcome.lines, lines);
        QVERIFY(!onMainThread);
        if (QThread::idealThreadCount() > 1)
            QVERIFY2(mostAtOnce > 1, "one station and kind at a time");
    }

    // A connection refused after others got in costs that connection only, until none is
    // left: then the run ends as for a server out of reach, with what arrived kept.
    void refusedConnectionsAreDropped()
    {
        const quint16 closed = FreePort::loopback();
        const DataSource split = DataSources::custom(
            QStringLiteral("sftp://127.0.0.1:%1/data/GR_2.11/%Y/%n/%s%n0.%yo.gz").arg(m_sftp->port()),
            { { QStringLiteral("n"),
                QStringLiteral("sftp://127.0.0.1:%1/data/GR_2.11/%Y/%n/%s%n0.%yn.gz").arg(closed) } });
        const RunOutcome outcome = fetch(split, { { QStringLiteral("0001"), QString() } }, Day, 0, {}, std::nullopt,
            [](SourceRun &run) { run.setParallel(3); });
        QVERIFY(!outcome.finished);
        QVERIFY2(outcome.failure.contains(QStringLiteral("接続できません")), qPrintable(outcome.failure));
        QCOMPARE(outcome.lines.filter(QStringLiteral("同時に転送するファイルを")).size(), 2);
        QCOMPARE(outcome.lines.first(), QStringLiteral("0001 観測データ [成功]"));
        QCOMPARE(saved(), QStringList { QStringLiteral("00011050.26o") });
    }

    void rangeOfDaysIsChecked()
    {
        SourceRun run;
        // An account is set so that a missing one cannot be the reason for the error expected
        // below.
        run.setAccount(QStringLiteral("u"), QStringLiteral("p"));
        const DataSource hourly = source(DataSources::Sftp401);
        // One range ends before it begins. The other is one day too long: both ends count, so
        // first day plus MaxDays is MaxDays + 1 days.
        for (const QDate &last : { Day.addDays(-1), Day.addDays(DownloadRequest::MaxDays) }) {
            const DownloadRequest request = DownloadRequest::fixed(
                { { QStringLiteral("0001"), QString() } }, Day, 2, m_save.path(), hourly, last);
            QVERIFY_THROWS_EXCEPTION(Error, run.start(request));
        }
        // The longest range allowed, which ends MaxDays - 1 days after the first day.
        QCOMPARE(
            DownloadRequest::fixed({}, Day, 2, {}, hourly, Day.addDays(DownloadRequest::MaxDays - 1)).days().size(),
            DownloadRequest::MaxDays);
    }

    // 中止 in the middle of a range, then a rerun: the rerun fetches exactly what the first
    // run did not report as whole, says which it keeps, and the folder ends up as after a
    // run that was never stopped. A forced refetch fetches everything again.
    void stopAndRerun()
    {
        m_lastDate = Day.addDays(1);
        const QList<StationRef> stations { { QStringLiteral("0001"), QString() },
            { QStringLiteral("0002"), QString() } };
        const DataSource daily = source(DataSources::Sftp211);
        const RunOutcome whole = fetch(daily, stations, Day, 0);
        QVERIFY2(whole.finished, qPrintable(whole.failure));
        QCOMPARE(whole.results.size(), 12);
        QMap<QString, QByteArray> expected;
        for (const QString &name : saved())
            expected.insert(name, readFile(m_save.filePath(name)));
        clearSaveFolder();

        const RunOutcome stopped = fetch(daily, stations, Day, 0, {}, std::nullopt, [&](SourceRun &run) {
            connect(&run, &SourceRun::progress, &run, [&run](int done, int, qint64) {
                if (done == 4)
                    run.cancel();
            });
        });
        QVERIFY(!stopped.finished);
        QVERIFY2(stopped.lines.last().contains(QStringLiteral("中止")), qPrintable(stopped.lines.last()));
        QVERIFY2(!saved().join(u' ').contains(QStringLiteral(".kijun-")), qPrintable(saved().join(u' ')));
        QStringList reported;
        for (const ArchiveResult &result : stopped.results) {
            QCOMPARE(result.outcome, ArchiveResult::Outcome::Received);
            reported << QFileInfo(result.localFile).fileName();
            QCOMPARE(readFile(result.localFile), expected.value(reported.last()));
        }
        QVERIFY(!reported.isEmpty() && reported.size() < 12);

        const RunOutcome rerun = fetch(daily, stations, Day, 0);
        QVERIFY2(rerun.finished, qPrintable(rerun.failure));
        QStringList fetched;
        for (const ArchiveResult &result : rerun.results)
            fetched << QFileInfo(result.localFile).fileName();
        for (const QString &name : std::as_const(reported)) {
            if (!fetched.contains(name))
                continue;
            // Fetched again only when the first run left the window file unreported.
            QFAIL(qPrintable(name + QStringLiteral(" was fetched twice")));
        }
        QCOMPARE(fetched.size() + reported.size(), 12);
        QVERIFY(rerun.line(QStringLiteral("0001 観測データ [取得済み]")).contains(QStringLiteral("00011050.26o")));
        QCOMPARE(saved(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(readFile(m_save.filePath(it.key())), it.value());

        const RunOutcome again
            = fetch(daily, stations, Day, 0, {}, std::nullopt, [](SourceRun &run) { run.setRefetch(true); });
        QCOMPARE(again.results.size(), 12);
        QVERIFY(again.line(QStringLiteral("0001 観測データ [取得済み]")).isEmpty());
    }

    // The save folder changed during a run with one transfer: a station whose file the old
    // folder holds (found so while the next file was guessed) is fetched into the new one.
    void saveFolderChangedDuringARun()
    {
        const QList<StationRef> stations { { QStringLiteral("0001"), QString() },
            { QStringLiteral("0002"), QString() } };
        const DataSource daily = source(DataSources::Sftp211);
        const RunOutcome whole = fetch(daily, stations, Day, 0);
        QVERIFY2(whole.finished, qPrintable(whole.failure));
        QCOMPARE(whole.results.size(), 6);
        const QStringList all = saved();
        const QString first = whole.results.first().localFile;
        QVERIFY(QFile::remove(first));

        // The folder changes once the first file is in place.
        QTemporaryDir other;
        m_folder = [&] { return QFile::exists(first) ? other.path() : m_save.path(); };
        const RunOutcome changed
            = fetch(daily, stations, Day, 0, {}, std::nullopt, [](SourceRun &run) { run.setParallel(1); });
        QVERIFY2(changed.finished, qPrintable(changed.failure));
        // The first file went into the old folder, every other one into the new.
        QCOMPARE(saved(), all);
        QStringList rest = all;
        rest.removeOne(QFileInfo(first).fileName());
        QCOMPARE(QDir(other.path()).entryList(QDir::Files, QDir::Name), rest);
    }

    // Hourly files joined into window files: a run stopped with 中止 and run again leaves the
    // same files as a run that went through, and fetches again only what it had not joined.
    void stopAndRerunJoinsTheSame()
    {
        m_lastDate = Day.addDays(1);
        const QList<StationRef> stations { { QStringLiteral("0001"), QString() },
            { QStringLiteral("0002"), QString() } };
        const DataSource hourly = source(DataSources::Sftp401);
        const auto joining = [](SourceRun &run) { run.setKindProcessor(WindowAssembler::processor({})); };
        const RunOutcome whole = fetch(hourly, stations, Day, 2, {}, std::nullopt, joining);
        QVERIFY2(whole.finished, qPrintable(whole.failure));
        QCOMPARE(whole.results.size(), 48);
        QMap<QString, QByteArray> expected;
        for (const QString &name : saved())
            expected.insert(name, readFile(m_save.filePath(name)));
        QCOMPARE(expected.keys(),
            QStringList({ QStringLiteral("00011052.26o"), QStringLiteral("00011052.26p"),
                QStringLiteral("00011062.26o"), QStringLiteral("00011062.26p"), QStringLiteral("00021052.26o"),
                QStringLiteral("00021052.26p"), QStringLiteral("00021062.26o"), QStringLiteral("00021062.26p") }));
        clearSaveFolder();

        const RunOutcome stopped = fetch(hourly, stations, Day, 2, {}, std::nullopt, [&](SourceRun &run) {
            joining(run);
            connect(&run, &SourceRun::progress, &run, [&run](int done, int, qint64) {
                if (done == 27)
                    run.cancel();
            });
        });
        QVERIFY(!stopped.finished);
        QVERIFY(stopped.results.size() < 48);

        const RunOutcome rerun = fetch(hourly, stations, Day, 2, {}, std::nullopt, joining);
        QVERIFY2(rerun.finished, qPrintable(rerun.failure));
        QVERIFY2(rerun.results.size() > 0 && rerun.results.size() < 48, qPrintable(rerun.lines.join(u'\n')));
        QVERIFY(!rerun.line(QStringLiteral("0001 観測データ [取得済み]")).isEmpty());
        QCOMPARE(saved(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(readFile(m_save.filePath(it.key())) == it.value(), qPrintable(it.key()));
    }

    void startRefusesWithoutAccountOrFolder()
    {
        SourceRun run;
        // No account has been set at this point, while the save folder is a valid one.
        QVERIFY_THROWS_EXCEPTION(
            Error, run.start(DownloadRequest::fixed({}, Day, 0, m_save.path(), source(DataSources::Sftp401))));
        run.setAccount(QStringLiteral("user"), QStringLiteral("pw"));
        // Now the account is there and the save folder is a relative path, which would depend on
        // the working directory.
        QVERIFY_THROWS_EXCEPTION(Error,
            run.start(
                DownloadRequest::fixed({}, Day, 0, QStringLiteral("relative/folder"), source(DataSources::Sftp401))));
        // A start that was refused must leave the run idle, not half begun.
        QVERIFY(!run.isRunning());
    }
};

// Gives the tests an event loop without a display; the timers and signals that fetch() waits on
// need the loop.
QTEST_GUILESS_MAIN(TestSourceRun)
#include "tst_sourcerun.moc"
