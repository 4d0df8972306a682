// kijun-cli fetch and sources as a script runs them, against the real sshd on loopback.
#include "CliRun.h"
#include "CompactRinexEncoder.h"
#include "GsiSim.h"
#include "GzipMember.h"
#include "RinexPieces.h"
#include "SourceTree.h"
#include "SftpFixture.h"
#include "TestFolder.h"

#include "selection/SelectionRules.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"
#include "sources/DataSources.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// File names in the tests spell this day out as 105 and 26, as in 0002105g and 00011051.26o, so
// they have to change with it.
const QDate Day(2026, 4, 15);

} // namespace

// Each test starts the real program and checks its exit code, its two output streams and the files
// it leaves. The server, the settings home and the program folder are shared, and QtTest runs the
// slots in the order they are declared. hostKeyThenEveryHour() therefore has to stay first: it
// expects a key that nobody has trusted yet. Tests that add data to the server use another day or
// source, so the counts for Day hold.
class TestCliFetch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SftpFixture> m_sftp;
    // Keeps the trusted host keys from one run to the next. A test that changes them must put them
    // back, because later ones run without --trust-host-key.
    QTemporaryDir m_home;
    TestFolder m_program;

    // Runs the program with the shared home. Without a programFolder it uses m_program, whose
    // endpoints lead to the loopback server.
    CliRun cli(const QStringList &args, const QString &password = {}, const QString &programFolder = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), programFolder.isEmpty() ? m_program.path() : programFolder);
        // With no password given, the variable must be absent, not merely left alone: a value
        // inherited from the shell could otherwise let a run log in that is meant to use the
        // stored account or none.
        env.remove(QStringLiteral("KIJUN_TEST_PASSWORD"));
        if (!password.isEmpty())
            env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), password);
        return CliRun::run(QStringLiteral(KIJUN_CLI_PATH), args, env);
    }

    // The tests replace values by position: 2 is the source, 4 the stations, 6 the date and 8 the
    // window. Add new options at the end, or those tests will overwrite the wrong argument.
    QStringList fetchArgs(const QString &out, int window = 2) const
    {
        return { QStringLiteral("fetch"), QStringLiteral("--source"), DataSources::Sftp401,
            // 0002 by the catalogue's 6-digit number, as the window takes it too.
            QStringLiteral("--stations"), QStringLiteral("0001,940002"), QStringLiteral("--date"),
            Day.toString(Qt::ISODate), QStringLiteral("--window"), QString::number(window), QStringLiteral("--out"),
            out };
    }

    // Takes the list by value and appends to it, so the caller's list is unchanged and the
    // positions fixed by fetchArgs() still hold. The password itself is not an argument; cli() has
    // to be given it as well.
    QStringList withAccount(QStringList args) const
    {
        return args << QStringLiteral("--user") << m_sftp->user() << QStringLiteral("--password-env")
                    << QStringLiteral("KIJUN_TEST_PASSWORD");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The password key of the stored account lives in the same per-user folder as the CLI's.
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        SKIP_WITHOUT_SSHD();
        // Hour g of 0002 is left out. It lies outside window 1, which is therefore complete, and
        // inside window 2, which is therefore one file short; the tests choose their window
        // accordingly.
        m_sftp = std::make_unique<SftpFixture>(SftpFixture::tree({ DataSources::Sftp401 },
            { QStringLiteral("0001"), QStringLiteral("0002") }, { Day }, { QStringLiteral("0002105g.26d.gz") }));
        QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
        m_sftp->writeEndpoints(m_program.path());
    }

    // The first run stops at the unknown key and prints it; with the key confirmed it
    // fetches every hour, and later runs remember the key.
    void hostKeyThenEveryHour()
    {
        // Window 1 is used because nothing is missing from it: two stations, six hours and two
        // kinds of file make the 24 successes counted below.
        QTemporaryDir out;
        CliRun result = cli(withAccount(fetchArgs(out.path(), 1)), m_sftp->password());
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains(m_sftp->hostKeyFingerprint()), qPrintable(result.err));
        // The run must stop before it writes anything, so that an unconfirmed server leaves no
        // trace in the save folder.
        QVERIFY(QDir(out.path()).isEmpty());

        result = cli(
            withAccount(fetchArgs(out.path(), 1)) << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint(),
            m_sftp->password());
        QCOMPARE(result.code, 0);
        // The tab after the word limits the count to the result lines, one for each file, and
        // keeps out other text with the same word in it.
        QCOMPARE(result.out.count(QStringLiteral("成功\t")), 24);
        // Each station's six hours become one observation and one navigation file.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files),
            QStringList({ QStringLiteral("00011051.26o"), QStringLiteral("00011051.26p"),
                QStringLiteral("00021051.26o"), QStringLiteral("00021051.26p") }));
        // The log goes to standard error and the list of files to standard output, so a script can
        // read the second without filtering out the first.
        QVERIFY(result.err.contains(QStringLiteral("0001 観測データ [成功] 6/6")));
        QVERIFY(!result.out.contains(m_sftp->password()) && !result.err.contains(m_sftp->password()));

        // No --trust-host-key this time: success shows that the confirmed key was stored in m_home
        // and found again by a new process.
        result = cli(withAccount(fetchArgs(out.path(), 1)), m_sftp->password());
        QCOMPARE(result.code, 0);
    }

    // A day the server does not have: every file "なし" on standard output, each station and
    // kind a [なし] line (not [失敗]), and the closing line counts them; the exit code still
    // says that files did not arrive.
    void dayNotOnTheServer()
    {
        QTemporaryDir out;
        QStringList args = withAccount(fetchArgs(out.path(), 1))
            << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint();
        // Finds the value by its option name and moves it to 20 April, a day for which this class
        // puts no folder on the server.
        args[args.indexOf(QStringLiteral("--date")) + 1] = Day.addDays(5).toString(Qt::ISODate);
        const CliRun result = cli(args, m_sftp->password());
        QCOMPARE(result.code, 1);
        QCOMPARE(result.out.count(QStringLiteral("なし\t")), 24);
        // A file the server lacks and a file that could not be fetched are different results; the
        // 24 must all be of the first kind, with none counted as a failure.
        QCOMPARE(result.out.count(QStringLiteral("失敗\t")), 0);
        QVERIFY2(result.err.contains(QStringLiteral("0001 観測データ [なし] 0/6 (サーバーにありません)")),
            qPrintable(result.err));
        QVERIFY2(!result.err.contains(QStringLiteral("[失敗]")), qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("(サーバーになかったもの 24 個)")), qPrintable(result.err));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
    }

    // A key other than the one trusted stops fetch and check, and kijun-cli names its own way
    // to trust the new one (--trust-host-key with its fingerprint), not the window's 設定.
    void changedHostKey()
    {
        // This store belongs to the test process but works on the same files as the program,
        // because initTestCase() set XDG_CONFIG_HOME for this process too. What is stored here is
        // what the child finds.
        HostKeyStore store;
        const QString trusted = store.trusted(m_sftp->hostId());
        store.trust(m_sftp->hostId(), QStringLiteral("SHA256:NotTheServersKeyNotTheServersKeyNotTheServ"));
        // A failed QVERIFY or QCOMPARE returns from the function at once, so the old key is put
        // back by a scope guard. Left in place, the false key would stop later tests that do not
        // pass --trust-host-key.
        const auto restore = qScopeGuard([&] {
            if (trusted.isEmpty())
                store.forget(m_sftp->hostId());
            else
                store.trust(m_sftp->hostId(), trusted);
        });
        const QString advice = QStringLiteral("--trust-host-key %1").arg(m_sftp->hostKeyFingerprint());
        QTemporaryDir out;
        // Run without --trust-host-key, since passing it would confirm the real key and there
        // would be no mismatch to report.
        const CliRun fetch = cli(withAccount(fetchArgs(out.path(), 1)), m_sftp->password());
        QCOMPARE(fetch.code, 2);
        QVERIFY2(fetch.err.contains(advice), qPrintable(fetch.err));
        QVERIFY2(!fetch.err.contains(QStringLiteral("設定 → ホスト鍵")), qPrintable(fetch.err));
        QVERIFY(QDir(out.path()).isEmpty());

        const CliRun check = cli(withAccount({ QStringLiteral("check"), QStringLiteral("--source"),
                                     DataSources::Sftp401, QStringLiteral("--date"), Day.toString(Qt::ISODate) }),
            m_sftp->password());
        QCOMPARE(check.code, 2);
        // check writes its stages to standard output, so both streams are searched for the advice
        // and for the words that must not appear.
        const QString said = check.out + check.err;
        QVERIFY2(said.contains(advice), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("設定 → ホスト鍵")), qPrintable(said));
    }

    void storedAccountAndMissingHour()
    {
        // The account goes into the program folder, and cli() below gets neither a user nor a
        // password, so a login can succeed only with what was saved here.
        SourceSettings::save(
            m_program.path(), { DataSources::Sftp401, {}, {} }, { m_sftp->user(), m_sftp->password() });
        QTemporaryDir out;
        const QStringList args = fetchArgs(out.path(), 2)
            << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint();
        const CliRun result = cli(args);
        QCOMPARE(result.code, 1);
        QVERIFY2(result.out.contains(QStringLiteral("なし\tsftp://127.0.0.1:%1/data/GRJE_4.01/2026/105/0002105g.26d.gz")
                                         .arg(m_sftp->port())),
            qPrintable(result.out));
        // The log calls the station 940002, as it was typed on the command line, while the file it
        // is joined into carries the 4-digit 0002.
        QVERIFY(result.err.contains(QStringLiteral("940002 観測データ [一部] 5/6 (15時はサーバーになし)")));
        QVERIFY(result.err.contains(QStringLiteral("5 時間分を 00021052.26o に結合しました")));
        // The closing line counts the hour that was not there, as the exit code does.
        QVERIFY2(result.err.trimmed().endsWith(QStringLiteral(
                     "23 個のファイルを取得し、1 個は取得できませんでした (サーバーになかったもの 1 個)。")),
            qPrintable(result.err));
        // The missing hour does not cost the station its file: both stations still have one
        // observation and one navigation file, with that of 0002 joined from five hours.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 4);

        // A rerun keeps what is whole and asks again for the window that lacks an hour.
        const CliRun rerun = cli(args);
        // Removed after the rerun, which needs it, and before the checks that follow, which return
        // on failure. A stored account left behind would let later runs log in without being given
        // one.
        QFile::remove(m_program.file(SourceSettings::FileName));
        QVERIFY2(rerun.err.contains(QStringLiteral("0001 観測データ [取得済み]")), qPrintable(rerun.err));
        QVERIFY2(rerun.err.contains(QStringLiteral("940002 観測データ [一部] 5/6 (15時はサーバーになし)")),
            qPrintable(rerun.err));
        // Of the four sets, three are whole and are not fetched again. The observation window of
        // 0002 is asked for anew, and five of its six hours arrive, hence 5 and not 23.
        QCOMPARE(rerun.out.count(QStringLiteral("成功\t")), 5);
    }

    // A real GEONET file cut into hours and compressed as GSI serves them comes back through
    // the run as one file holding the original's epochs; the hours that are not on the
    // server are named, and the hourly files are gone.
    void realHoursJoinedThroughARun()
    {
        QFile fixture(QStringLiteral(KIJUN_REAL_FIXTURES "/07590920.05o"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        // Split into header and epochs so that the joined file can be compared part by part at the
        // end.
        const RinexPieces::ObsText original = RinexPieces::split(fixture.readAll());
        const QList<QByteArray> hours = RinexPieces::cut(original, 4, true);
        const QDir folder(m_sftp->root() + QStringLiteral("/data/GRJE_4.01/2005/092"));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // The pieces are named by hour letter from a onwards, so the four become 0759092a to
        // 0759092d. 2 April 2005 is day 31 + 28 + 31 + 2 = 92, which gives the 092 in the folder
        // and in the names.
        for (int i = 0; i < hours.size(); ++i) {
            QFile file(folder.filePath(QStringLiteral("0759092%1.05d.gz").arg(QChar(u'a' + i))));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Compact RINEX inside gzip is the form the program has to undo, so the test covers
            // unpacking and expanding as well as joining.
            file.write(gzipMember(GsiSim::CompactRinexEncoder::encode(hours.at(i))));
        }
        // Called once the files are written and before the run, since they were put under the
        // server's root directly and not through the fixture.
        m_sftp->sshd().makeReadable();

        QTemporaryDir out;
        // Window 0 is the whole day. With four hours on the server the log must say 4/24, and the
        // run ends with 1 although a joined file was made.
        QStringList args = withAccount(fetchArgs(out.path(), 0))
            << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint() << QStringLiteral("--rinex")
            << QStringLiteral("as-served");
        args[4] = QStringLiteral("0759");
        args[6] = QStringLiteral("2005-04-02");
        const CliRun result = cli(args, m_sftp->password());
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(QStringLiteral("0759 観測データ [一部] 4/24")), qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("4 時間分を 07590920.05o に結合しました")), qPrintable(result.err));
        // An exact list and not a search: a leftover hourly file, or an empty navigation file,
        // would fail it.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList { QStringLiteral("07590920.05o") });
        QFile joined(out.filePath(QStringLiteral("07590920.05o")));
        QVERIFY(joined.open(QIODevice::ReadOnly));
        const RinexPieces::ObsText result2 = RinexPieces::split(joined.readAll());
        // Epochs must be identical to the original's. The headers are first passed through
        // comparableHeader() on both sides, so they are compared in that form and not byte for
        // byte.
        QCOMPARE(result2.epochs, original.epochs);
        QCOMPARE(RinexPieces::comparableHeader(result2.header), RinexPieces::comparableHeader(original.header));
    }

    // Window 2 of a real RINEX 4.00 hour with its real navigation file, fetched with
    // 出力形式 RINEX 2.11: RTKLIB positions the station from what the run left, within 30 m
    // of the position the file's header gives.
    void rinex211RunPositionsInRtklib()
    {
        // The position is worked out by another program, which makes this a check of the converted
        // files from outside. Without that program there is nothing to measure with, so the test
        // is skipped.
        const QString rtklib = QStandardPaths::findExecutable(QStringLiteral("rnx2rtkp"));
        if (rtklib.isEmpty())
            QSKIP("rnx2rtkp (Debian package rtklib) is not installed");
        // 8 June 2022 is day 31 + 28 + 31 + 30 + 31 + 8 = 159, and the folder and the file names
        // must agree with the date passed to the run.
        const QDir folder(m_sftp->root() + QStringLiteral("/data/GRJE_4.01/2022/159"));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QFile compact(QStringLiteral(KIJUN_REAL_FIXTURES "/rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx"));
        QVERIFY(compact.open(QIODevice::ReadOnly));
        QFile hour(folder.filePath(QStringLiteral("kms3159d.22d.gz")));
        QVERIFY(hour.open(QIODevice::WriteOnly));
        // The fixture is Compact RINEX already, so it is only compressed, not encoded as in
        // realHoursJoinedThroughARun().
        hour.write(gzipMember(compact.readAll()));
        // Closed explicitly because the variable lives to the end of the test; otherwise part of
        // the data might still be in its buffer when the server reads the file.
        hour.close();
        QProcess gunzip;
        // The navigation fixture is a plain gzip, whereas the source serves this kind as a tar.gz.
        // It is therefore unpacked to standard output and packed again under the member name that
        // belongs to it.
        gunzip.start(QStringLiteral("gzip"),
            { QStringLiteral("-dc"),
                QStringLiteral(KIJUN_REAL_FIXTURES "/rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz") });
        QVERIFY(gunzip.waitForFinished());
        QString error;
        QVERIFY2(GsiSim::writeTarGz(folder.filePath(QStringLiteral("kms3159d.22N.tar.gz")),
                     QStringLiteral("kms3159d.22N"), gunzip.readAllStandardOutput(), 0, &error),
            qPrintable(error));
        m_sftp->sshd().makeReadable();

        QTemporaryDir out;
        QStringList args = withAccount(fetchArgs(out.path(), 2))
            << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint() << QStringLiteral("--rinex")
            << QStringLiteral("2.11");
        args[4] = QStringLiteral("kms3");
        args[6] = QStringLiteral("2022-06-08");
        const CliRun result = cli(args, m_sftp->password());
        QCOMPARE(result.code, 1); // the other five hours are not on the server
        const QStringList files = QDir(out.path()).entryList(QDir::Files);
        // RINEX 2 keeps GPS and GLONASS navigation data in separate files, so the one mixed file
        // that was served has to come out as both an n and a g file.
        QVERIFY2(files.contains(QStringLiteral("kms31592.22o")) && files.contains(QStringLiteral("kms31592.22n"))
                && files.contains(QStringLiteral("kms31592.22g")),
            qPrintable(files.join(u' ') + u'\n' + result.err));
        QVERIFY2(!files.contains(QStringLiteral("kms3159d.22d")), qPrintable(files.join(u' ')));

        QFile obs(out.filePath(QStringLiteral("kms31592.22o")));
        QVERIFY(obs.open(QIODevice::ReadOnly));
        const QByteArray text = obs.readAll();
        QVERIFY(text.startsWith("     2.11"));
        // Header labels start at column 61 and the values stand in the 60 columns before. The code
        // goes back from the label to the start of its line and takes those 60 characters, which
        // must hold three numbers.
        const qsizetype approxAt = text.indexOf("APPROX POSITION XYZ");
        const QList<QByteArray> approx = text.mid(text.lastIndexOf('\n', approxAt) + 1, 60).simplified().split(' ');
        QCOMPARE(approx.size(), 3);

        QProcess spp;
        // Mode 0 is single point positioning, which needs no base station. -e asks for
        // Earth-centred X, Y, Z, the same system as APPROX POSITION XYZ, so the two can be
        // subtracted without conversion.
        spp.start(rtklib,
            { QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("-e"), QStringLiteral("-o"),
                out.filePath(QStringLiteral("spp.pos")), out.filePath(QStringLiteral("kms31592.22o")),
                out.filePath(QStringLiteral("kms31592.22n")) });
        QVERIFY(spp.waitForFinished(120000));
        QFile pos(out.filePath(QStringLiteral("spp.pos")));
        QVERIFY(pos.open(QIODevice::ReadOnly));
        int epochs = 0;
        for (const QByteArray &line : pos.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            // Lines that begin with % are the result file's header, and a short line, such as the
            // empty one after the last line break, holds no position.
            if (line.startsWith('%') || f.size() < 5)
                continue;
            double d2 = 0;
            // Date and time take fields 0 and 1, so X, Y and Z are fields 2 to 4. The sum of
            // squares is taken over the three axes and its root compared with 30 m.
            for (int i = 0; i < 3; ++i)
                d2 += std::pow(f.at(2 + i).toDouble() - approx.at(i).toDouble(), 2);
            QVERIFY2(std::sqrt(d2) < 30, line.constData());
            ++epochs;
        }
        // Without this an output with no solution would pass, because the distance check above
        // would never be reached.
        QVERIFY(epochs > 10);
    }

    // A navigation archive's member name carries an escape sequence, a CR, a line feed that
    // would forge a log line, and a NUL (where the tar's name ends). stdout, stderr and the
    // run log show it escaped, so that every line there is one of
    // the program's own; the archive that cannot be unpacked is one failed file of the 12,
    // on its own line, and counted once.
    void hostileNamesAndAnArchiveThatDoesNotUnpack()
    {
        // The day after Day, so that the altered archive and the odd file name stay out of the
        // folder the other tests read.
        const QDate day(2026, 4, 16);
        QVERIFY2(m_sftp->addTree(SftpFixture::tree({ DataSources::Sftp401 }, { QStringLiteral("0001") }, { day })),
            qPrintable(m_sftp->errorString()));
        QString error;
        // Made in the exact form of a log line, time stamp included, so a check of the line format
        // alone would not notice it. The last loop of this test looks for the text itself.
        const QString forged = QStringLiteral("\n2026-04-16 09:00:00 [1] 0001 N [成功]");
        const QString member = QStringLiteral("x\x1b[2K\r") + forged + QChar(0) + QStringLiteral("tail");
        // Hour index 2 is the letter c, which is 02:00 GPS time and 11:00 in Japan. That is why
        // 0001106c and 11時 are expected below.
        const QString archive = m_sftp->servedFile(DataSources::Sftp401, u"0001"_qs, day, 2, u"N"_qs);
        QVERIFY2(GsiSim::writeTarGz(archive, member, "navigation", 0, &error), qPrintable(error));
        // A name in the day folder's listing as hostile; the listing is read for the run and
        // for kijun-cli list, and neither shows it raw.
        QFile listed(QFileInfo(archive).absolutePath() + QStringLiteral("/\x1b]0;x\x07ev\r\nil106a.26d.gz"));
        // The name alone matters here, so the file is left empty. It puts ESC, BEL, CR and LF into
        // the directory listing.
        QVERIFY(listed.open(QIODevice::WriteOnly));
        listed.close();
        m_sftp->sshd().makeReadable();

        QTemporaryDir state;
        // Set in the test process, from which cli() copies its environment, so both runs below
        // write their log into this temporary folder.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
        QTemporaryDir out;
        QStringList args = withAccount(fetchArgs(out.path(), 1))
            << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint();
        args[4] = QStringLiteral("0001");
        args[6] = day.toString(Qt::ISODate);
        const CliRun fetched = cli(args, m_sftp->password());
        const CliRun list = cli(withAccount({ QStringLiteral("list"), QStringLiteral("--source"), DataSources::Sftp401,
                                    QStringLiteral("--date"), day.toString(Qt::ISODate),
                                    QStringLiteral("--trust-host-key"), m_sftp->hostKeyFingerprint() }),
            m_sftp->password());
        QFile log(
            QDir(state.path())
                .filePath(QStringLiteral("kijun/logs/kijun-%1.log").arg(QDate::currentDate().toString(Qt::ISODate))));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        // Cleared before the first comparison of the results, because a failed one returns and the
        // following tests would inherit the variable.
        qunsetenv("XDG_STATE_HOME");

        QCOMPARE(fetched.code, 1);
        const QStringList results = fetched.out.split(u'\n', Qt::SkipEmptyParts);
        // One station, six hours and two kinds make 12. A line feed printed raw would split a
        // result in two and raise the number.
        QCOMPARE(results.size(), 12);
        QCOMPARE(fetched.out.count(QStringLiteral("成功\t")), 11);
        const QStringList failed = results.filter(QStringLiteral("0001106c.26N.tar.gz"));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().startsWith(QStringLiteral("失敗\t")), qPrintable(failed.first()));
        // The doubled backslashes stand for single ones in the output: the control characters have
        // to appear as the visible text \x1b, \r and \n, all within one line.
        QVERIFY2(failed.first().contains(QStringLiteral("x\\x1b[2K\\r\\n2026-04-16 09:00:00 [1] 0001 N [成功]")),
            qPrintable(failed.first()));
        QVERIFY2(fetched.err.contains(QStringLiteral("0001 航法データ (全衛星) [一部] 5/6 (11時はまとめられません)")),
            qPrintable(fetched.err));
        QVERIFY2(fetched.err.trimmed().endsWith(
                     QStringLiteral("11 個のファイルを取得し、1 個は取得できませんでした (失敗 1 個)。")),
            qPrintable(fetched.err));

        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[\\d+\\] "));
        QVERIFY2(logText.contains(QStringLiteral("\\x1b[2K")), qPrintable(logText));
        for (const QString &line : logText.split(u'\n', Qt::SkipEmptyParts)) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            // The forged text would satisfy the stamp pattern too. This check catches the other
            // way it could get in: a log that stamped each line of a message would put it right
            // after a genuine stamp.
            QVERIFY2(!line.mid(stamp.match(line).capturedLength()).startsWith(QStringLiteral("2026-04-16")),
                qPrintable(line));
        }
        QCOMPARE(list.code, 0);
        // Applied to both commands and to the log alike: below 0x20 only line feed and tab may
        // remain, and the forged stamp must not stand at the start of a line.
        for (const QString &text : { fetched.out, fetched.err, logText, list.out, list.err }) {
            for (const QChar c : text)
                QVERIFY2(c == u'\n' || c == u'\t' || c.unicode() >= 0x20, qPrintable(text));
            QVERIFY(!text.contains(QStringLiteral("\n2026-04-16 09:00:00")));
        }
    }

    // A damaged SORAFUNE.dat and DATASOURCE.ini in the program folder: fetch --from-settings
    // says each is damaged and where it was kept, once, instead of finding no station or
    // taking the classic source; DATASOURCE.ini starts again from a new installation's source.
    void damagedProgramFiles()
    {
        // Uses a folder of its own, since the program replaces and renames files in it and
        // m_program must keep its endpoints.
        TestFolder program;
        program.write(QStringLiteral("SORAFUNE.dat"), "not a settings file at all");
        // The length is given because the data contains NUL bytes, at the first of which a plain
        // string would end: 2 + 2 bytes and the 7 letters make 11.
        program.write(SourceSettings::FileName, QByteArray("\x8b\x1f\0\0garbage", 11));
        const QStringList args { QStringLiteral("fetch"), QStringLiteral("--from-settings"), QStringLiteral("--window"),
            QStringLiteral("1"), QStringLiteral("--date"), Day.toString(Qt::ISODate) };
        const CliRun first = cli(args, {}, program.path());
        QCOMPARE(first.code, 2);
        QVERIFY2(first.err.contains(QStringLiteral("データ配信元の設定ファイル「%1」は壊れている")
                                        .arg(QDir::toNativeSeparators(program.file(SourceSettings::FileName)))),
            qPrintable(first.err));
        // This wording is also part of the message about the data source, so the path in it is
        // what tells the two files apart.
        QVERIFY2(first.err.contains(QStringLiteral("設定ファイル「%1」は壊れている")
                                        .arg(QDir::toNativeSeparators(program.file(QStringLiteral("SORAFUNE.dat"))))),
            qPrintable(first.err));
        QVERIFY2(!first.err.contains(QStringLiteral("○の付いた観測点がありません")), qPrintable(first.err));
        // The damaged files are renamed and not deleted, so the user can still get at them; there
        // must be one copy for each of the two.
        const QStringList kept = QDir(program.path()).entryList({ QStringLiteral("*.damaged-*") }, QDir::Files);
        QCOMPARE(kept.size(), 2);
        // Read by the test itself after the run: the setting now gives the source a new
        // installation starts with, so the damaged file no longer decides it.
        QCOMPARE(SourceSettings::loadChoice(program.path()).name, DataSources::Sftp401);

        const CliRun again = cli(args, {}, program.path());
        QCOMPARE(again.code, 2);
        QVERIFY2(!again.err.contains(QStringLiteral("壊れている")), qPrintable(again.err));
        // Comparing the names and not just their number shows that the second run neither made new
        // copies nor replaced the old ones.
        QCOMPARE(QDir(program.path()).entryList({ QStringLiteral("*.damaged-*") }, QDir::Files), kept);
    }

    // The classic source from the command line is the window's run: the pre-flight request
    // first, then o and n of each station over plain HTTP, one day after the other.
    void classicSourceAsTheWindowRunsIt()
    {
        GsiSimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        TestFolder program;
        // The endpoints of this folder send the classic source to the simulator, so the run needs
        // no outside network and its requests can be counted.
        program.write(QStringLiteral("endpoints.ini"),
            QStringLiteral("[endpoints]\ngnss_data_server=%1\n").arg(sim.baseUrl().toString()).toUtf8());
        QTemporaryDir out;
        QStringList args = fetchArgs(out.path(), 1);
        args[2] = DataSources::Classic;
        args[4] = QStringLiteral("0001");
        // Two dates joined by ".." form a range that includes both ends. One station, two days and
        // two kinds of file give the 4 successes below.
        args[6] = QStringLiteral("2026-04-14..2026-04-15");
        const CliRun result = cli(args, {}, program.path());
        QVERIFY2(result.code == 0, qPrintable(result.out + result.err));
        QCOMPARE(result.out.count(QStringLiteral("成功\t")), 4);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files),
            QStringList({ QStringLiteral("00011041.26n"), QStringLiteral("00011041.26o"),
                QStringLiteral("00011051.26n"), QStringLiteral("00011051.26o") }));
        QVERIFY2(result.err.contains(QStringLiteral("■ 2026/04/15 (通日 105)")), qPrintable(result.err));
        const QStringList requests = sim.requests();
        // Each day takes one HEAD and two file requests, so six in all, with the HEADs at
        // positions 0 and 3. Asking for the second HEAD at 3 proves that the first day was
        // finished before the next began.
        QVERIFY2(requests.size() == 6 && requests.at(0).startsWith(QStringLiteral("HEAD "))
                && requests.at(3).startsWith(QStringLiteral("HEAD ")),
            qPrintable(requests.join(u'\n')));

        // The same command with a RINEX version added is refused with 2, so that option is not
        // accepted together with the classic source.
        args << QStringLiteral("--rinex") << QStringLiteral("2.11");
        QCOMPARE(cli(args, {}, program.path()).code, 2);
    }

    void wrongPassword()
    {
        QTemporaryDir out;
        // The key is confirmed on the command line so that the run gets as far as the login,
        // whatever m_home holds; otherwise exit code 2 could come from the key.
        const CliRun result = cli(
            withAccount(fetchArgs(out.path())) << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint(),
            QStringLiteral("wrong"));
        QCOMPARE(result.code, 2);
        QVERIFY(result.err.contains(QStringLiteral("パスワード")));
        QVERIFY(QDir(out.path()).isEmpty());
    }

    // Today in Japan is taken, and the run names the hours not out yet. A save folder that is
    // not there is made, and the log says so.
    void todayIntoASaveFolderNotThereYet()
    {
        QTemporaryDir parent;
        // Two levels are missing, genba and today inside it, so creating just the last one would
        // not be enough.
        const QString out = parent.filePath(QStringLiteral("genba/today"));
        const QDate today = QDateTime::currentDateTimeUtc().addSecs(9 * 3600).date();
        const CliRun result = cli(withAccount({ QStringLiteral("fetch"), QStringLiteral("--source"),
                                      DataSources::Sftp401, QStringLiteral("--stations"), QStringLiteral("0001"),
                                      QStringLiteral("--date"), today.toString(Qt::ISODate), QStringLiteral("--window"),
                                      QStringLiteral("0"), QStringLiteral("--out"), out })
                << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint(),
            m_sftp->password());
        QVERIFY2(result.code == 0 || result.code == 1, qPrintable(result.err)); // today is not on the test server
        QVERIFY(QFileInfo(out).isDir());
        QVERIFY2(result.err.contains(QStringLiteral("保存フォルダー「%1」がなかったため、作成しました。").arg(out)),
            qPrintable(result.err));
        // Window 0 runs from 09:00 in Japan to 08:59 the next morning. At whatever time of day the
        // test runs, part of it still lies ahead, so this line can be expected every time.
        QVERIFY2(result.err.contains(QStringLiteral("まだ公開されていないため")), qPrintable(result.err));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named"); // what the message must name
        // A correct command except that it has no account. The positions are those of fetchArgs(),
        // and each row spoils one value or adds one option, so the message can be checked for that
        // very item.
        const QStringList base { QStringLiteral("fetch"), QStringLiteral("--source"), DataSources::Sftp211,
            QStringLiteral("--stations"), QStringLiteral("0001"), QStringLiteral("--date"),
            QStringLiteral("2026-04-15"), QStringLiteral("--window"), QStringLiteral("0"), QStringLiteral("--out"),
            QStringLiteral("/tmp/kijun-cli-x") };
        // Copies the base before changing it, so one row cannot affect the next.
        const auto with = [&base](int index, const QString &value) {
            QStringList args = base;
            args[index] = value;
            return args;
        };
        // Keeps the first nine entries, indexes 0 to 8, which drops --out together with its value.
        QTest::newRow("no --out") << base.mid(0, 9) << QStringLiteral("--out");
        const auto plus = [&base](const QStringList &extra) { return base + extra; };
        QTest::newRow("password on the command line")
            << plus({ QStringLiteral("--password"), QStringLiteral("x") }) << QStringLiteral("--password-env");
        QTest::newRow("window 9") << with(8, QStringLiteral("9")) << QStringLiteral("--window");
        QTest::newRow("bad date") << with(6, QStringLiteral("2026-02-30")) << QStringLiteral("2026-02-30");
        QTest::newRow("unknown source") << with(2, QStringLiteral("gsi-ftp")) << QStringLiteral("gsi-ftp");
        QTest::newRow("station id with a path") << with(4, QStringLiteral("../x")) << QStringLiteral("../x");
        // Nothing but the 4- and 6-digit forms is asked of the server.
        QTest::newRow("station id of 5,000 characters")
            << with(4, QStringLiteral("0001,") + QString(5000, u'7')) << QStringLiteral("77777777777777777777…");
        QTest::newRow("date with a letter after it")
            << with(6, QStringLiteral("2026-04-15x")) << QStringLiteral("2026-04-15x");
        QTest::newRow("range ending with a letter after it")
            << with(6, QStringLiteral("2026-04-14..2026-04-15x")) << QStringLiteral("2026-04-14..2026-04-15x");
        // Japan's date and not the local one, since the limit is set by the day in Japan. On a
        // machine running on UTC the two differ from 15:00 to midnight.
        const QDate today = QDateTime::currentDateTimeUtc().addSecs(9 * 3600).date();
        QTest::newRow("tomorrow in Japan")
            << with(6, today.addDays(1).toString(Qt::ISODate)) << QStringLiteral("まだ来ていない日");
        // The start is acceptable and the end is not, so the message has to name the end date.
        QTest::newRow("range reaching tomorrow") << with(
            6, today.addDays(-2).toString(Qt::ISODate) + QStringLiteral("..") + today.addDays(1).toString(Qt::ISODate))
                                                 << today.addDays(1).toString(Qt::ISODate);
        QTest::newRow("no account") << base << QStringLiteral("アカウント");
        QTest::newRow("password variable unset") << plus({ QStringLiteral("--user"), QStringLiteral("u"),
            QStringLiteral("--password-env"), QStringLiteral("KIJUN_NOT_SET") })
                                                 << QStringLiteral("KIJUN_NOT_SET");
        QTest::newRow("malformed key") << plus({ QStringLiteral("--trust-host-key"), QStringLiteral("MD5:12:34") })
                                       << QStringLiteral("MD5:12:34");
        QTest::newRow("range backwards") << with(6, QStringLiteral("2026-04-15..2026-04-14"))
                                         << QStringLiteral("2026-04-15..2026-04-14");
        // April has 30 days, so the range to 2 May is 32 days long, one more than the 31 the
        // message allows.
        QTest::newRow("range of 32 days")
            << with(6, QStringLiteral("2026-04-01..2026-05-02")) << QStringLiteral("31 日");
        QTest::newRow("date and yesterday") << plus({ QStringLiteral("--yesterday") }) << QStringLiteral("--yesterday");
        QTest::newRow("RINEX version not offered")
            << plus({ QStringLiteral("--rinex"), QStringLiteral("4.01") }) << QStringLiteral("4.01");
        // One above the highest value taken would be enough to test the limit; the message has to
        // name the option, not just the number.
        QTest::newRow("five transfers") << plus({ QStringLiteral("--parallel"), QStringLiteral("5") })
                                        << QStringLiteral("--parallel");
        QTest::newRow("unknown option") << plus({ QStringLiteral("--fast"), QStringLiteral("1") })
                                        << QStringLiteral("--fast");
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        // No password and no saved account, so a row gets its own message only if its mistake is
        // noticed in spite of that.
        const CliRun result = cli(args);
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains(named), qPrintable(result.err));
        QVERIFY(!result.err.trimmed().isEmpty());
        // A script that reads standard output must find nothing there after a refusal; the
        // explanation goes to standard error.
        QVERIFY(result.out.isEmpty());
        // A valid run creates its save folder when it is not there, so its absence shows that the
        // arguments were refused before any work began.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/kijun-cli-x")));
    }

    // The cron line of docs/schedule.md, run as written (only the install folder differs):
    // yesterday in Japan, the marked stations, source, account and save folder from the
    // window's settings, the lines appended to a log file in the home folder.
    void cronLineAsWritten()
    {
        QFile doc(QStringLiteral(KIJUN_DOCS_DIR "/schedule.md"));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        // Takes the command after the five time fields, from an indented line of the document.
        // Multiline mode lets ^ and $ match at each line and not only at the ends of the text.
        const QRegularExpressionMatch cron = QRegularExpression(
            QStringLiteral("^ +0 7 \\* \\* \\* (/opt/kijun/kijun-cli .*)$"), QRegularExpression::MultilineOption)
                                                 .match(QString::fromUtf8(doc.readAll()));
        QVERIFY2(cron.hasMatch(), "no cron line in docs/schedule.md");

        const QDate yesterday = QDateTime::currentDateTimeUtc().addSecs(9 * 3600).date().addDays(-1);
        // All three stations are put on the server, also the one that will not be marked. Its
        // absence from the log is then due to the selection and not to missing data.
        QVERIFY2(m_sftp->addTree(SftpFixture::tree({ DataSources::Sftp211 },
                     { QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003") }, { yesterday })),
            qPrintable(m_sftp->errorString()));

        // An installation: the program, its endpoints, the window's settings.
        TestFolder installed;
        TestFolder home;
        QTemporaryDir save;
        // The program is copied so that it runs from a folder holding its settings beside it, as
        // an installation does. QFile::copy() keeps the permissions, so the copy can be executed.
        QVERIFY(QFile::copy(QStringLiteral(KIJUN_CLI_PATH), installed.file(QStringLiteral("kijun-cli"))));
        installed.write(QStringLiteral("endpoints.ini"), m_program.read(QStringLiteral("endpoints.ini")));
        m_sftp->saveAccount(installed.path(), DataSources::Sftp211);
        StringGrid selection(14, 101, 1, 1);
        SelectionRules::setupGrid(selection);
        const QStringList rows[] = { { QStringLiteral("稚内"), QStringLiteral("940001"), SharedTables::Mark },
            { QStringLiteral("旭川"), QStringLiteral("940003"), QString() },
            { QStringLiteral("東京"), QStringLiteral("940002"), SharedTables::Mark } };
        // Cells are addressed by column, then row, and the stations start at row 1. 稚内 and 東京
        // carry the mark; 旭川 between them does not, so the test also shows that an unmarked row is
        // passed over and not taken as the end of the list.
        for (int row = 0; row < 3; ++row) {
            selection.setCell(SelectionRules::NameColumn, row + 1, rows[row].at(0));
            selection.setCell(SelectionRules::NumberColumn, row + 1, rows[row].at(1));
            selection.setCell(SelectionRules::MarkColumn, row + 1, rows[row].at(2));
        }
        StoredSettings values;
        values.saveFolder = save.path();
        SettingsStore(installed.file(SettingsFile::FileName)).save(selection, values);
        // Nobody is there to confirm a key when cron runs the command, so it has to be trusted
        // beforehand. The child finds it because XDG_CONFIG_HOME below is still m_home.
        m_sftp->trustHostKey();

        QString command = cron.captured(1);
        // The one change made to the documented line: its install folder becomes the temporary
        // one, wherever it occurs in the command.
        command.replace(QStringLiteral("/opt/kijun/"), installed.path() + u'/');
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The command appends to a log under the home folder, so HOME is redirected; the test can
        // then read the log and leaves nothing in the real home.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        // With this variable set the program would use the folder named there. Removed, it has to
        // find the settings next to its own executable, as under cron.
        env.remove(QStringLiteral("KIJUN_PROGRAM_FOLDER"));
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
        QVERIFY(shell.waitForFinished(120000));
        const QString log = QString::fromUtf8(home.read(QStringLiteral("kijun-fetch.log")));
        QCOMPARE(shell.exitCode(), 0);
        // Two marked stations with three files each: observation, GPS navigation and GLONASS
        // navigation.
        QCOMPARE(log.count(QStringLiteral("成功\t")), 6);
        QVERIFY2(log.contains(QStringLiteral("稚内 観測データ [成功]"))
                && log.contains(QStringLiteral("東京 GLONASS 航法データ [成功]")),
            qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("旭川")), qPrintable(log));
        // Padded to three digits as in the file names: 15 January becomes 015. The 0 after it in
        // the name is the window, here the whole day.
        const QString day = QStringLiteral("%1").arg(yesterday.dayOfYear(), 3, 10, QChar(u'0'));
        QVERIFY(QFile::exists(save.filePath(
            QStringLiteral("0001") + day + QStringLiteral("0.") + yesterday.toString(QStringLiteral("yy")) + u'o')));
        QCOMPARE(QDir(save.path()).entryList(QDir::Files).size(), 6);
    }

    // On a terminal one line counts the files as they come and is cleared before each log
    // line; into a pipe only the lines go.
    void progressLineOnATerminal()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("script (util-linux) is not installed");
        QTemporaryDir out;
        QStringList args = withAccount(fetchArgs(out.path(), 1))
            << QStringLiteral("--trust-host-key") << m_sftp->hostKeyFingerprint();
        // The arguments become one command line for a shell, so each is put in single quotes. That
        // works as long as none contains a single quote itself.
        QStringList quoted { QStringLiteral(KIJUN_CLI_PATH) };
        for (const QString &arg : std::as_const(args))
            quoted << u'\'' + arg + u'\'';
        QProcess terminal;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("KIJUN_PROGRAM_FOLDER"), m_program.path());
        env.insert(QStringLiteral("KIJUN_TEST_PASSWORD"), m_sftp->password());
        terminal.setProcessEnvironment(env);
        // script runs the command on a pseudo-terminal, which is what makes the progress line
        // appear. -e passes on the command's exit code, without which the check of it below would
        // mean nothing; the recording goes to /dev/null.
        terminal.start(
            QStringLiteral("script"), { QStringLiteral("-qfec"), quoted.join(u' '), QStringLiteral("/dev/null") });
        QVERIFY(terminal.waitForFinished(120000));
        const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
        QCOMPARE(terminal.exitCode(), 0);
        // The carriage return in front is part of what is tested: it takes the cursor back so that
        // the count is rewritten in place and does not fill the screen.
        QVERIFY2(shown.contains(QStringLiteral("\r取得中 24/24 ファイル")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("0001 観測データ [成功] 6/6")), qPrintable(shown));

        QTemporaryDir piped;
        // The same fetch through pipes, into a new folder so that the files are fetched again and
        // there would be progress to show.
        const CliRun result = cli(withAccount(fetchArgs(piped.path(), 1)), m_sftp->password());
        QCOMPARE(result.code, 0);
        QVERIFY(!result.err.contains(QStringLiteral("取得中")) && !result.err.contains(u'\r'));
    }

    void helpAndSources()
    {
        CliRun result = cli({ QStringLiteral("fetch"), QStringLiteral("--help") });
        QCOMPARE(result.code, 0);
        QVERIFY(result.out.contains(QStringLiteral("--password-env")));
        QVERIFY(result.out.contains(QStringLiteral("終了コード")));
        result = cli({ QStringLiteral("sources") });
        QCOMPARE(result.code, 0);
        // The two spaces after the name tie the match to the name column, so a name that only
        // begins a longer one does not count.
        for (const QString &name : DataSources::builtInNames())
            QVERIFY2(result.out.contains(name + QStringLiteral("  ")), qPrintable(name));
        // The address shown is the one from the endpoints in m_program, not the built-in one.
        // arg() fills in the port and leaves the letter markers such as %Y as they are.
        QVERIFY(result.out.contains(
            QStringLiteral("sftp://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz").arg(m_sftp->port())));
    }
};

// As the program under test is a separate process, a QCoreApplication is enough here and the tests
// run without a display.
QTEST_GUILESS_MAIN(TestCliFetch)
#include "tst_clifetch.moc"
