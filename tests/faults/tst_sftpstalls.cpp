// kijun-cli fetch, list and check against the real sshd behind a relay that goes silent at
// one stage of the SFTP conversation: the greeting, the key exchange, the login, the start
// of SFTP, the listing, the opening of a file, a file's first read, a read in the middle of
// the first file and the close of a file; and against a port whose connection is never
// answered. Each run ends within the stall time (transfer_stall_seconds, 2 s here) and its
// tries, names the stage, leaves no lock or partial file, and a rerun gets every file.
#include "CliRun.h"
#include "GsiSim.h"
#include "SftpFixture.h"
#include "SilentPort.h"
#include "StallRelay.h"
#include "TestFolder.h"

#include "core/RunFiles.h"
#include "sources/DataSources.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QDate Day(2026, 4, 15);
constexpr int StallSeconds = 2;
constexpr int RetryPause = 1;
// One station, window 1: six hours of observations and six of navigation.
constexpr int FilesPerRun = 12;
// What a run may take beyond its waits: starting the program, the logins, the files.
constexpr qint64 MarginMs = 6000;

// The client's packets after its key exchange, as libssh sends them for a password login
// and an SFTP session: the service request (1), the logins without and with the password
// (2, 3), the channel's opening (4) and the SFTP subsystem (5), SFTP's INIT (6), the
// channel's WINDOW_ADJUST (7), then the first request (8): the listing's OPENDIR, or a
// file's OPEN on a connection without listing, whose first READ follows (9). Held back at
// 7, the first request waits behind it.
constexpr int LoginPacket = 1;
constexpr int SftpStartPacket = 4;
constexpr int FirstRequestPacket = 7;
constexpr int FirstReadPacket = 9;

const QStringList WindowFiles { QStringLiteral("00011051.26o"), QStringLiteral("00011051.26p") };

} // namespace

Q_DECLARE_METATYPE(StallRelay::Rule)

class TestSftpStalls : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SftpFixture> m_sftp;
    std::unique_ptr<StallRelay> m_relay;
    QTemporaryDir m_home;
    TestFolder m_program;
    qint64 m_firstFileSize = 0;
    qint64 m_listingBytes = 0; // what a listing's connection carries to the client, all told
    quint32 m_closeLength = 0; // the length field of the client's CLOSE packets
    int m_firstReadOnListing = 0; // the first file's first READ on the listing's connection

    CliRun cli(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), m_program.path());
        env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), m_sftp->password());
        // Far beyond any run here: a wait without an end shows as a failed comparison.
        return CliRun::run(QStringLiteral(KIJUN_CLI_PATH), args, env, 90000);
    }

    QStringList args(const QString &command, const QString &out = {}) const
    {
        QStringList list { command, QStringLiteral("--source"), DataSources::Sftp401, QStringLiteral("--user"),
            m_sftp->user(), QStringLiteral("--password-env"), QStringLiteral("KIJUN_TEST_PASSWORD"),
            QStringLiteral("--date"), Day.toString(Qt::ISODate) };
        if (command != u"check")
            list << QStringLiteral("--window") << QStringLiteral("1") << QStringLiteral("--stations")
                 << QStringLiteral("0001");
        if (!out.isEmpty())
            list << QStringLiteral("--out") << out;
        return list;
    }

    // The data source at 127.0.0.1:port, with the stall time and the pause before a try again.
    void writeEndpoints(quint16 port) const
    {
        SftpFixture::writeEndpoints(m_program.path(), port,
            QStringLiteral("[endpoints]\ntransfer_stall_seconds=%1\ntransfer_retry_seconds=%2\n")
                .arg(StallSeconds)
                .arg(RetryPause));
    }

    static QStringList leftovers(const QString &folder)
    {
        return QDir(folder).entryList(
            { RunFiles::Prefix + u'*' }, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_SSHD();
        m_sftp = std::make_unique<SftpFixture>(
            SftpFixture::tree({ DataSources::Sftp401 }, { QStringLiteral("0001") }, { Day }));
        QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
        m_relay = std::make_unique<StallRelay>(m_sftp->port());
        QVERIFY(m_relay->isReady());
        writeEndpoints(m_relay->port());
        // The key is trusted once, by a run that goes through.
        QTemporaryDir out;
        m_relay->setRecording(true);
        const CliRun trusted = cli(args(QStringLiteral("fetch"), out.path())
            << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint());
        QCOMPARE(trusted.code, 0);
        QCOMPARE(trusted.out.count(QStringLiteral("成功\t")), FilesPerRun);
        m_relay->setRecording(false);
        // The second connection fetches files only: after its OPEN the READs, all of one
        // length, then the CLOSE, shorter (and longer than a WINDOW_ADJUST, the shortest).
        const QList<quint32> second = m_relay->clientPackets().value(1);
        QVERIFY2(second.size() > FirstReadPacket, qPrintable(QString::number(second.size())));
        const quint32 readLength = second.at(FirstReadPacket - 1);
        QVERIFY(second.at(FirstReadPacket - 2) > readLength); // the OPEN, with the file's path
        for (qsizetype i = FirstReadPacket; i < second.size() && m_closeLength == 0; ++i) {
            if (second.at(i) < readLength && second.at(i) > second.at(FirstRequestPacket - 1))
                m_closeLength = second.at(i);
        }
        QVERIFY(m_closeLength > 0);
        // The first connection lists the day (OPENDIR, READDIRs, CLOSE), then fetches: its
        // first READ after the listing's OPENDIR is its first file's.
        m_firstReadOnListing = int(m_relay->clientPackets().value(0).indexOf(readLength, FirstRequestPacket + 1)) + 1;
        QVERIFY(m_firstReadOnListing > FirstReadPacket);
        // The run's first file: the first hour's observations.
        const DataSources::FileSlot first
            = DataSources::fileSlots(*DataSources::builtIn(DataSources::Sftp401), Day, 1).first();
        m_firstFileSize = QFileInfo(m_sftp->servedFile(DataSources::Sftp401, QStringLiteral("0001"), first.gpsDay,
                                        first.hour.unicode() - u'a', QStringLiteral("d")))
                              .size();
        QVERIFY(m_firstFileSize > 1000);
        // A fetch's listing goes as kijun-cli list's does, and its connection carries the
        // first file on: what the list's connection carried is where that file begins.
        QCOMPARE(cli(args(QStringLiteral("list"))).code, 0);
        m_listingBytes = m_relay->serverBytes().constLast();
        QVERIFY(m_listingBytes > 0);
    }

    void cleanup() { m_relay->clearRule(); }

    void fetchStalls_data()
    {
        QTest::addColumn<StallRelay::Rule>("rule");
        QTest::addColumn<QString>("stage"); // how the log names it (empty: it need not)
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("stalls"); // the waits the run goes through
        QTest::addColumn<bool>("everyFile"); // the run itself gets every file

        // Every connection silent: the listing is tried twice, then the run ends.
        QTest::newRow("greeting") << StallRelay::Rule { 1, 0, 0, false, 0 } << "SSH の挨拶と鍵交換の段階" << 1 << 2
                                  << false;
        QTest::newRow("key exchange") << StallRelay::Rule { 1, 0, -1, true, 0 } << "SSH の挨拶と鍵交換の段階" << 1 << 2
                                      << false;
        QTest::newRow("login") << StallRelay::Rule { 1, 0, -1, false, LoginPacket } << "ログインの段階" << 1 << 2
                               << false;
        QTest::newRow("SFTP start") << StallRelay::Rule { 1, 0, -1, false, SftpStartPacket } << "SFTP の開始の段階" << 1
                                    << 2 << false;
        // The listing's connection silent: the listing is tried again and goes through.
        QTest::newRow("listing") << StallRelay::Rule { 1, 1, -1, false, FirstRequestPacket } << "フォルダーの一覧の段階"
                                 << 0 << 1 << true;
        // Both listings silent: the day is not listed, and its files are asked for one by one.
        QTest::newRow("listing, twice") << StallRelay::Rule { 1, 2, -1, false, FirstRequestPacket }
                                        << "フォルダーの一覧の段階" << 0 << 2 << true;
        // The middle of the run's first file, on the listing's connection.
        QTest::newRow("first file") << StallRelay::Rule { 1, 1, m_listingBytes + m_firstFileSize / 2, false, 0 }
                                    << "ファイルの読み込みの段階" << 0 << 1 << true;
        // The second connection's first file: it is opened on a connection of its own.
        QTest::newRow("opening") << StallRelay::Rule { 2, 1, -1, false, FirstRequestPacket }
                                 << "ファイルのオープンの段階" << 0 << 1 << true;
        // That file's first read, asked for and never answered.
        QTest::newRow("first read") << StallRelay::Rule { 2, 1, -1, false, FirstReadPacket }
                                    << "ファイルの読み込みの段階" << 0 << 1 << true;
        // The first file read whole, its close never answered: that costs the connection, and
        // the files after it come over a new one (at most a try of the one already asked for
        // on it, which then names the close).
        QTest::newRow("close") << StallRelay::Rule { 1, 1, -1, false, m_firstReadOnListing, m_closeLength } << "" << 0
                               << 1 << true;
    }

    void fetchStalls()
    {
        QFETCH(StallRelay::Rule, rule);
        QFETCH(QString, stage);
        QFETCH(int, code);
        QFETCH(int, stalls);
        QFETCH(bool, everyFile);
        QTemporaryDir out;
        const int stalledBefore = m_relay->stalled();
        m_relay->setRule(rule);
        const CliRun result = cli(args(QStringLiteral("fetch"), out.path()));
        const QString log = result.out + result.err;
        QVERIFY2(result.code == code, qPrintable(QStringLiteral("%1\n%2").arg(result.code).arg(log)));
        QCOMPARE(m_relay->stalled() - stalledBefore, stalls);
        if (!stage.isEmpty())
            QVERIFY2(log.contains(stage), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("接続できません")), qPrintable(log));
        // Nothing of the libraries' own (libssh's debug lines, Qt's warnings) on the output.
        QVERIFY2(!result.err.contains(QStringLiteral("libssh")) && !result.err.contains(QStringLiteral("QFile")),
            qPrintable(result.err));
        QVERIFY2(!log.contains(QStringLiteral("()")), qPrintable(log));
        QVERIFY2(
            result.ms < stalls * (StallSeconds + RetryPause) * 1000 + MarginMs, qPrintable(QString::number(result.ms)));
        QCOMPARE(result.out.count(QStringLiteral("成功\t")), everyFile ? FilesPerRun : 0);
        QCOMPARE(leftovers(out.path()), QStringList());

        m_relay->clearRule();
        const CliRun rerun = cli(args(QStringLiteral("fetch"), out.path()));
        QCOMPARE(rerun.code, 0);
        QCOMPARE(rerun.out.count(QStringLiteral("成功\t")), everyFile ? 0 : FilesPerRun);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), WindowFiles);
        QCOMPARE(leftovers(out.path()), QStringList());
    }

    // A server whose connection is never answered (the data source's host at a port whose
    // handshake goes unanswered): fetch tries the listing twice, list and check once.
    void connectionStalls_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("tries");
        QTest::newRow("fetch") << "fetch" << 2;
        QTest::newRow("list") << "list" << 1;
        QTest::newRow("check") << "check" << 1;
    }

    void connectionStalls()
    {
        QFETCH(QString, command);
        QFETCH(int, tries);
        SilentPort silent;
        QVERIFY2(silent.isReady(), qPrintable(silent.errorString()));
        writeEndpoints(silent.port());
        const auto restore = qScopeGuard([this] { writeEndpoints(m_relay->port()); });
        QTemporaryDir out;
        const CliRun result = cli(args(command, command == u"fetch" ? out.path() : QString()));
        const QString log = result.out + result.err;
        QVERIFY2(result.code == 1, qPrintable(QStringLiteral("%1\n%2").arg(result.code).arg(log)));
        // A connection never answered is the one stage a firewall is the likely cause of: the
        // message says it could not connect, and the advice is the firewall's.
        QVERIFY2(log.contains(QStringLiteral("127.0.0.1:%1 に接続できません").arg(silent.port())), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("()")), qPrintable(log));
        // In Japanese, and one sentence ending at a time.
        QVERIFY2(!log.contains(QStringLiteral("timed out")) && !log.contains(QStringLiteral("。。")), qPrintable(log));
        QVERIFY2(
            result.ms < tries * (StallSeconds + RetryPause) * 1000 + MarginMs, qPrintable(QString::number(result.ms)));
        QCOMPARE(leftovers(out.path()), QStringList());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());

        writeEndpoints(m_relay->port());
        const CliRun rerun = cli(args(command, command == u"fetch" ? out.path() : QString()));
        QCOMPARE(rerun.code, 0);
        if (command == u"fetch") {
            QCOMPARE(rerun.out.count(QStringLiteral("成功\t")), FilesPerRun);
            QCOMPARE(QDir(out.path()).entryList(QDir::Files), WindowFiles);
            QCOMPARE(leftovers(out.path()), QStringList());
        }
    }

    // kijun-cli list and check have no tries again: they end at the stall time.
    void listAndCheckStalls_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<StallRelay::Rule>("rule");
        QTest::addColumn<QString>("stage");

        QTest::newRow("list, greeting") << "list" << StallRelay::Rule { 1, 0, 0, false, 0 }
                                        << "SSH の挨拶と鍵交換の段階";
        QTest::newRow("list, listing") << "list" << StallRelay::Rule { 1, 0, -1, false, FirstRequestPacket }
                                       << "フォルダーの一覧の段階";
        QTest::newRow("check, login") << "check" << StallRelay::Rule { 1, 0, -1, false, LoginPacket }
                                      << "ログインの段階";
        QTest::newRow("check, SFTP start")
            << "check" << StallRelay::Rule { 1, 0, -1, false, SftpStartPacket } << "SFTP の開始の段階";
        QTest::newRow("check, listing") << "check" << StallRelay::Rule { 1, 0, -1, false, FirstRequestPacket }
                                        << "フォルダーの一覧の段階";
    }

    void listAndCheckStalls()
    {
        QFETCH(QString, command);
        QFETCH(StallRelay::Rule, rule);
        QFETCH(QString, stage);
        const int stalledBefore = m_relay->stalled();
        m_relay->setRule(rule);
        const CliRun result = cli(args(command));
        QCOMPARE(result.code, 1);
        QCOMPARE(m_relay->stalled() - stalledBefore, 1);
        const QString log = result.out + result.err; // check reports its stages on standard output
        QVERIFY2(log.contains(stage), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("()")), qPrintable(log));
        QVERIFY2(result.ms < StallSeconds * 1000 + MarginMs, qPrintable(QString::number(result.ms)));

        m_relay->clearRule();
        QCOMPARE(cli(args(command)).code, 0);
    }
};

QTEST_GUILESS_MAIN(TestSftpStalls)
#include "tst_sftpstalls.moc"
