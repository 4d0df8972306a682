// Day-folder listing benchmark: one day folder of N stations × 24 hours × 2 kinds (about
// 62,000 names for N = 1300, as GSI's folder holds) listed through ServerCheck against
// Debian's sshd on loopback, side by side with OpenSSH's own sftp client listing the same
// folder (ls -1). Each side connects, logs in and lists once per round. Prints the medians,
// the ratio, and how much this process's peak memory grew while listing.
//
//   listing_bench [--stations N] [--rounds R]        (defaults: 1300 stations, 3 rounds)
#include "BenchMeasures.h"
#include "SshdServer.h"

#include "sources/DataSources.h"
#include "sources/DayFolder.h"
#include "sources/ServerCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace BenchMeasures;

namespace {

// Fills a folder below a local test server's root with empty files, then lists it by two routes in
// every round. The first route is a ServerCheck driven by a local event loop, the second an sftp
// child process fed with commands through its standard input. Both get the same account and the
// same folder, and each result is checked against the number of names created before its time
// counts for anything. The files must exist before the first round, since that number is the
// yardstick for both.
const QDate Day(2026, 4, 15); // GPS day 105

// On Linux ru_maxrss is in KiB and is a high-water mark: it never falls, so a difference of two
// readings shows only growth beyond the highest use so far.
long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int stationCount = 1300;
    int rounds = 3;
    const QStringList args = app.arguments();
    // Arguments are taken in pairs of option and value. A value that is no number converts to 0
    // and is refused by the range check below.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--stations")
            stationCount = args.at(i + 1).toInt();
        else if (args.at(i) == u"--rounds")
            rounds = args.at(i + 1).toInt();
        else
            fail(QStringLiteral("unknown option %1").arg(args.at(i)));
    }
    // Station ids are padded to four digits, and 9999 is the largest that fits. The code after
    // each fail() counts on it not returning.
    if (stationCount < 1 || stationCount > 9999 || rounds < 1)
        fail(QStringLiteral("--stations (1…9999) and --rounds need a positive number"));
    if (const QString reason = SshdServer::skipReason(); !reason.isEmpty())
        fail(reason);

    SshdServer sshd;
    if (!sshd.isReady())
        fail(sshd.errorString());
    // The last two folders must agree with Day, as the address templates below are filled in from
    // it: 15 April 2026 is 31 + 28 + 31 + 15 = day 105.
    const QString path = QStringLiteral("/data/GRJE_4.01/2026/105");
    const QString folder = sshd.root() + path;
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot make %1").arg(folder));
    // Empty files: the listing is what is measured, not the disk.
    int names = 0;
    // Station 1 at hour 'a' yields 0001105a.26d.gz and 0001105a.26N.tar.gz; 1300 stations yield
    // 1300 × 24 × 2 = 62,400 names.
    for (int station = 1; station <= stationCount; ++station) {
        const QByteArray id = QByteArray::number(station).rightJustified(4, '0');
        for (char hour = 'a'; hour <= 'x'; ++hour) {
            for (const char *suffix : { ".26d.gz", ".26N.tar.gz" }) {
                const QByteArray name = folder.toLocal8Bit() + '/' + id + "105" + hour + suffix;
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0)
                    fail(QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(name)));
                ::close(fd);
                ++names;
            }
        }
    }
    sshd.makeReadable();

    // arg() replaces only %1, the port. The letter codes such as %Y and %n are no numbered place
    // markers, so they survive for the source to fill in.
    const DataSource source
        = DataSources::custom(QStringLiteral("sftp://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz").arg(sshd.port()),
            { { QStringLiteral("N"),
                QStringLiteral("sftp://127.0.0.1:%1/data/GRJE_4.01/%Y/%n/%s%n%H.%yN.tar.gz").arg(sshd.port()) } });
    ServerAccess access = ServerAccess::of(source);
    access.user = sshd.user();
    access.password = sshd.password();
    const QString fingerprint = sshd.hostKeyFingerprint();

    // OpenSSH's sftp reads the password from an askpass program when told to.
    QTemporaryDir work;
    const QString askpass = work.filePath(QStringLiteral("askpass.sh"));
    {
        // The inner scope closes the script before it is run: its text is flushed by then, and
        // Linux refuses to execute a file still open for writing.
        QFile script(askpass);
        if (!script.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write %1").arg(askpass));
        // The script prints the password from its environment, so the password itself is not
        // written to the file.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$BENCH_PASSWORD\"\n");
    }
    QFile::setPermissions(askpass, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    std::printf("day folder: %d stations, %d names\n", stationCount, names);
    QList<double> kijun;
    QList<double> reference;
    long growth = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new object each round, so that no connection or login is carried over from the round
        // before.
        ServerCheck check;
        // Only the fingerprint read from the test server itself is accepted; another one is
        // answered with Changed.
        check.setHostKeyCheck([&](const QString &, const QString &shown, QString *) {
            return shown == fingerprint ? ServerCheck::KeyVerdict::Trusted : ServerCheck::KeyVerdict::Changed;
        });
        int stations = 0;
        int files = 0;
        QEventLoop loop;
        QObject::connect(&check, &ServerCheck::dayListed, &loop, [&](const DayFolder &listed, bool) {
            stations = int(listed.stations().size());
            files = listed.fileCount();
        });
        QObject::connect(&check, &ServerCheck::finished, &loop, &QEventLoop::quit);
        const long before = peakKiB();
        QElapsedTimer clock;
        clock.start();
        check.startListing(access, source, { Day });
        loop.exec();
        kijun << double(clock.nsecsElapsed()) / 1e9;
        // The largest growth of all rounds is kept. Later rounds may well show 0, because the
        // first has already raised the peak.
        growth = qMax(growth, peakKiB() - before);
        // The counts must match exactly, so a partial listing cannot pass as a fast one.
        if (check.fault() != ServerCheck::Fault::None || stations != stationCount || files != names)
            fail(QStringLiteral("Kijun listed %1 stations, %2 files").arg(stations).arg(files));

        QProcess sftp;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SSH_ASKPASS"), askpass);
        // Makes ssh use the askpass program even when the benchmark is started from a terminal.
        env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        env.insert(QStringLiteral("BENCH_PASSWORD"), sshd.password());
        sftp.setProcessEnvironment(env);
        // The listing goes straight to a file, so this process does not read it during the timed
        // span. The file is truncated at each start and holds one round only.
        sftp.setStandardOutputFile(work.filePath(QStringLiteral("sftp.out")));
        clock.restart();
        // The host key options avoid a question at the prompt and leave the user's known hosts
        // alone; limiting authentication to the password keeps the user's own keys out of the
        // login.
        sftp.start(QStringLiteral("sftp"),
            { QStringLiteral("-q"), QStringLiteral("-P"), QString::number(sshd.port()), QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                QStringLiteral("PreferredAuthentications=password"), QStringLiteral("%1@127.0.0.1").arg(sshd.user()) });
        // This is the path as the server presents it, without the root folder on disk. Closing the
        // channel afterwards gives sftp its end of input.
        sftp.write(QStringLiteral("ls -1 %1\nbye\n").arg(path).toUtf8());
        sftp.closeWriteChannel();
        if (!sftp.waitForFinished(120000) || sftp.exitCode() != 0)
            fail(QStringLiteral("sftp failed: %1").arg(QString::fromLocal8Bit(sftp.readAllStandardError())));
        reference << double(clock.nsecsElapsed()) / 1e9;
        QFile out(work.filePath(QStringLiteral("sftp.out")));
        out.open(QIODevice::ReadOnly);
        const int listed = int(out.readAll().count('\n'));
        // At least, not exactly, the number of names: sftp may also write its prompt and the
        // echoed commands to this output.
        if (listed < names)
            fail(QStringLiteral("sftp listed %1 names").arg(listed));
    }
    const double k = median(kijun);
    const double r = median(reference);
    std::printf("Kijun (connect, log in, list, read the names): median %.3f s\n", k);
    std::printf("OpenSSH sftp (connect, log in, ls -1):           median %.3f s\n", r);
    // Above 1 means that ServerCheck took longer than the sftp client.
    std::printf("ratio Kijun / sftp: %.2f\n", k / r);
    std::printf("peak memory growth while listing: %ld KiB\n", growth);
    return 0;
}
