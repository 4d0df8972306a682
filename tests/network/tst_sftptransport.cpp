// The SFTP transport on libssh against Debian's real sshd on loopback: the one gzip rule for
// what arrives, the host key a server with several keys shows, a server this program cannot
// agree with, 中止 in the middle of a file or between its end and its result, a login left
// unanswered or broken, a size a listing told, the connection's own calls (a socket
// handed over, a folder listed), and a server gone silent at each request.
#include "FakeHttpServer.h"
#include "GzipMember.h"
#include "SshdServer.h"
#include "StallRelay.h"
#include "TestFolder.h"

#include "network/TransferSession.h"
#include "network/SshConnection.h"
#include "rinex/GzipReader.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(TransferResult)
Q_DECLARE_METATYPE(TransferResult::Status)
Q_DECLARE_METATYPE(SshConnection::Error)
Q_DECLARE_METATYPE(SshConnection::Stage)

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

TransferResult waitFor(TransferSession &session, int timeoutMs = 60000)
{
    QSignalSpy spy(&session, &TransferSession::finished);
    if (!spy.wait(timeoutMs))
        return {};
    return spy.first().first().value<TransferResult>();
}

TransferRequest sftpRequest(const SshdServer &sshd, const QString &path, const QString &target, bool gunzip)
{
    TransferRequest request;
    request.url = QUrl(QStringLiteral("sftp://127.0.0.1:%1%2").arg(sshd.port()).arg(path));
    request.user = sshd.user();
    request.password = sshd.password();
    request.targetFile = target;
    request.gunzip = gunzip;
    request.stallSeconds = 30;
    return request;
}

TransferSession::HostKeyCheck trusting(const QString &fingerprint, QStringList *seen = nullptr)
{
    return [fingerprint, seen](const QString &, const QString &shown, QString *) {
        if (seen)
            *seen << shown;
        return shown == fingerprint ? TransferSession::KeyVerdict::Trusted : TransferSession::KeyVerdict::Unknown;
    };
}

// A TCP connection to the port on loopback, made here (as a proxy's tunnel makes one);
// -1 when it cannot be made.
int connectedSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestSftpTransport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SshdServer> m_sshd;
    QByteArray m_text;

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<TransferResult>();
        const QString reason = SshdServer::skipReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        // Three host keys, as a server set up by Debian's package has them.
        SshdServer::Options options;
        options.hostKeys = QStringList { QStringLiteral("ed25519"), QStringLiteral("ecdsa"), QStringLiteral("rsa") };
        m_sshd = std::make_unique<SshdServer>(options);
        QVERIFY2(m_sshd->isReady(), qPrintable(m_sshd->errorString()));
        for (int i = 0; i < 40000; ++i)
            m_text += QByteArray::number(i) + " 3.0 COMPACT RINEX FORMAT line of an hour\n";
        const QByteArray member = gzipMember(m_text);
        writeFile(m_sshd->root() + QStringLiteral("/data/padded.gz"), member + QByteArray(4096, '\0'));
        writeFile(m_sshd->root() + QStringLiteral("/data/plain.gz"), member);
        writeFile(m_sshd->root() + QStringLiteral("/data/two.gz"), member + gzipMember("tail\n"));
        writeFile(m_sshd->root() + QStringLiteral("/data/junk-after.gz"), member + QByteArray(16, '\0') + "junk");
        writeFile(m_sshd->root() + QStringLiteral("/data/cut.gz"), member.chopped(10));
        writeFile(m_sshd->root() + QStringLiteral("/data/empty.gz"), {});
        writeFile(m_sshd->root() + QStringLiteral("/data/sub/a.txt"), "a");
        QByteArray big(24 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 3);
        writeFile(m_sshd->root() + QStringLiteral("/data/big.bin"), big);
        // A file the server cannot send whole while a test stops it in the middle (sparse:
        // nothing of it is on the disk).
        QFile huge(m_sshd->root() + QStringLiteral("/data/huge.bin"));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 30));
        huge.close();
        m_sshd->makeReadable();
    }

    // One rule for gzip whether it comes from disk, over SFTP or over HTTP: members follow
    // each other, zero padding after a member is no damage, anything else is.
    void gzipRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<TransferResult::Status>("status");
        QTest::addColumn<QByteArray>("tail"); // what follows the text in the stored file
        QTest::newRow("one member") << QStringLiteral("plain.gz") << TransferResult::Status::Received << QByteArray();
        QTest::newRow("zero padding after the member")
            << QStringLiteral("padded.gz") << TransferResult::Status::Received << QByteArray();
        QTest::newRow("two members") << QStringLiteral("two.gz") << TransferResult::Status::Received
                                     << QByteArray("tail\n");
        QTest::newRow("junk after padding")
            << QStringLiteral("junk-after.gz") << TransferResult::Status::Damaged << QByteArray();
        QTest::newRow("cut inside the member")
            << QStringLiteral("cut.gz") << TransferResult::Status::Damaged << QByteArray();
        QTest::newRow("nothing") << QStringLiteral("empty.gz") << TransferResult::Status::Empty << QByteArray();
    }

    void gzipRule()
    {
        QFETCH(QString, name);
        QFETCH(TransferResult::Status, status);
        QFETCH(QByteArray, tail);
        const QByteArray served = readFile(m_sshd->root() + QStringLiteral("/data/") + name);

        // From disk, through the reader every input file goes through.
        QBuffer disk;
        disk.setData(served);
        QVERIFY(disk.open(QIODevice::ReadOnly));
        Rinex::GzipReader reader(&disk);
        const QByteArray read = reader.readAll();
        QCOMPARE(reader.failed(), status == TransferResult::Status::Damaged);
        if (status == TransferResult::Status::Received)
            QCOMPARE(read, m_text + tail);

        FakeHttpServer http([&served](const QByteArray &) {
            FakeHttpServer::Answer answer;
            answer.bytes = FakeHttpServer::response(200, served);
            return answer;
        });
        for (const bool overSftp : { true, false }) {
            QTemporaryDir dir;
            const QString target = dir.filePath(QStringLiteral("hour"));
            TransferSession session;
            session.setHostKeyCheck(trusting(m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa"))));
            TransferRequest request = sftpRequest(*m_sshd, QStringLiteral("/data/") + name, target, true);
            if (!overSftp) {
                request.url = http.url().resolved(QUrl(name));
                request.user.clear();
                request.password.clear();
            }
            QVERIFY(session.fetch(request));
            const TransferResult result = waitFor(session);
            QVERIFY2(result.status == status,
                qPrintable(QStringLiteral("%1: %2 %3")
                               .arg(overSftp ? u"sftp" : u"http")
                               .arg(int(result.status))
                               .arg(result.detail)));
            QCOMPARE(result.bytes, qint64(served.size()));
            if (status == TransferResult::Status::Received)
                QVERIFY(readFile(target) == m_text + tail);
            else
                QCOMPARE(filesLeftIn(dir.path()), QStringList());
        }
    }

    // Of a server's several host keys the transport is shown the ECDSA one, as the transport
    // before it was: a key trusted back then is still the key it sees.
    // With the next file named, the connection opens it and starts reading it (up to a
    // cap) while the session ends the one before: what the next fetch stores is the same
    // whether the guess was right or not, and whether the next fetch comes at once or after
    // the reading ahead has stopped at its cap (24 MB) or at the file's end.
    void openAhead_data()
    {
        QTest::addColumn<QString>("guessed");
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<TransferResult::Status>("status");
        QTest::addColumn<bool>("later"); // the next fetch comes after a while
        for (const bool later : { false, true }) {
            const char *when = later ? ", asked for later" : "";
            QTest::addRow("the file opened ahead%s", when)
                << QStringLiteral("two.gz") << QStringLiteral("two.gz") << TransferResult::Status::Received << later;
            QTest::addRow("a large file opened ahead%s", when)
                << QStringLiteral("big.bin") << QStringLiteral("big.bin") << TransferResult::Status::Received << later;
            QTest::addRow("a file opened ahead that is not there%s", when)
                << QStringLiteral("none.gz") << QStringLiteral("none.gz") << TransferResult::Status::Missing << later;
            QTest::addRow("another file than the one opened ahead%s", when)
                << QStringLiteral("big.bin") << QStringLiteral("padded.gz") << TransferResult::Status::Received
                << later;
        }
    }

    void openAhead()
    {
        QFETCH(QString, guessed);
        QFETCH(QString, fetched);
        QFETCH(TransferResult::Status, status);
        QFETCH(bool, later);
        QTemporaryDir dir;
        TransferSession session;
        session.setHostKeyCheck(trusting(m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa"))));
        TransferRequest first
            = sftpRequest(*m_sshd, QStringLiteral("/data/plain.gz"), dir.filePath(QStringLiteral("first.txt")), true);
        first.likelyNext = QUrl(QStringLiteral("sftp://127.0.0.1:%1/data/%2").arg(m_sshd->port()).arg(guessed));
        QVERIFY(session.fetch(first));
        QCOMPARE(waitFor(session).status, TransferResult::Status::Received);
        QCOMPARE(readFile(first.targetFile), m_text);
        if (later)
            QTest::qWait(500);

        const bool gunzip = fetched.endsWith(QLatin1String(".gz"));
        const TransferRequest next = sftpRequest(
            *m_sshd, QStringLiteral("/data/") + fetched, dir.filePath(QStringLiteral("next.out")), gunzip);
        QVERIFY(session.fetch(next));
        const TransferResult result = waitFor(session);
        QCOMPARE(result.status, status);
        if (status != TransferResult::Status::Received)
            return;
        const QByteArray expected = !gunzip ? readFile(m_sshd->root() + QStringLiteral("/data/") + fetched)
            : fetched == u"two.gz"          ? m_text + "tail\n"
                                            : m_text;
        QVERIFY(readFile(next.targetFile) == expected);
    }

    // A size a folder listing told spares asking the server for it, but never decides what is
    // stored: a file that grew, shrank or was emptied since the listing arrives as it is now,
    // read straight or opened ahead.
    void listedSize_data()
    {
        QTest::addColumn<qint64>("actual");
        QTest::addColumn<qint64>("listed");
        QTest::addColumn<TransferResult::Status>("status");
        for (const bool ahead : { false, true }) {
            const char *how = ahead ? ", opened ahead" : "";
            QTest::addRow("as listed%s", how) << qint64(70001) << qint64(70001) << TransferResult::Status::Received;
            QTest::addRow("as listed, whole reads%s", how)
                << qint64(60000) << qint64(60000) << TransferResult::Status::Received;
            QTest::addRow("grown a little%s", how)
                << qint64(70001) << qint64(69990) << TransferResult::Status::Received;
            QTest::addRow("grown by much%s", how)
                << qint64(3 << 20) << qint64(1000) << TransferResult::Status::Received;
            QTest::addRow("grown from whole reads%s", how)
                << qint64(60001) << qint64(60000) << TransferResult::Status::Received;
            QTest::addRow("shrunk%s", how) << qint64(70001) << qint64(90000) << TransferResult::Status::Received;
            QTest::addRow("shrunk to whole reads%s", how)
                << qint64(60000) << qint64(70000) << TransferResult::Status::Received;
            QTest::addRow("listed empty, grown%s", how)
                << qint64(5000) << qint64(0) << TransferResult::Status::Received;
            QTest::addRow("empty as listed%s", how) << qint64(0) << qint64(0) << TransferResult::Status::Empty;
            QTest::addRow("emptied%s", how) << qint64(0) << qint64(500) << TransferResult::Status::Empty;
        }
    }

    void listedSize()
    {
        QFETCH(qint64, actual);
        QFETCH(qint64, listed);
        QFETCH(TransferResult::Status, status);
        const bool ahead = QString::fromLatin1(QTest::currentDataTag()).endsWith(u"opened ahead");
        QByteArray content(actual, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 131) >> 2);
        const QString name = QStringLiteral("/sized/listed-%1-%2.bin").arg(actual).arg(listed);
        writeFile(m_sshd->root() + name, content);
        m_sshd->makeReadable();

        QTemporaryDir dir;
        TransferSession session;
        session.setHostKeyCheck(trusting(m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa"))));
        TransferRequest request = sftpRequest(*m_sshd, name, dir.filePath(QStringLiteral("sized.bin")), false);
        request.listedSize = listed;
        if (ahead) {
            TransferRequest first
                = sftpRequest(*m_sshd, QStringLiteral("/data/plain.gz"), dir.filePath(QStringLiteral("first")), true);
            first.likelyNext = request.url;
            first.likelyNextListedSize = listed;
            QVERIFY(session.fetch(first));
            QCOMPARE(waitFor(session).status, TransferResult::Status::Received);
        }
        QVERIFY(session.fetch(request));
        const TransferResult result = waitFor(session);
        QVERIFY2(result.status == status, qPrintable(result.detail));
        QCOMPARE(result.bytes, actual);
        if (status == TransferResult::Status::Received)
            QVERIFY(readFile(request.targetFile) == content);
    }

    // A file that failed is gone once its result is told, also while the connection goes on
    // reading the next file ahead: on Linux its temporary file has no name, so the test
    // looks for it among the open files too.
    void failedFileGoneWhileTheNextIsReadAhead()
    {
        QTemporaryDir dir;
        TransferSession session;
        session.setHostKeyCheck(trusting(m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa"))));
        TransferRequest request
            = sftpRequest(*m_sshd, QStringLiteral("/data/cut.gz"), dir.filePath(QStringLiteral("hour")), true);
        request.likelyNext = QUrl(QStringLiteral("sftp://127.0.0.1:%1/data/big.bin").arg(m_sshd->port()));
        QVERIFY(session.fetch(request));
        QCOMPARE(waitFor(session).status, TransferResult::Status::Damaged);
        QCOMPARE(filesLeftIn(dir.path()), QStringList());
    }

    void hostKeyOfAServerWithSeveralKeys()
    {
        QStringList seen;
        QTemporaryDir dir;
        TransferSession session;
        session.setHostKeyCheck(trusting(QString(), &seen));
        session.fetch(sftpRequest(*m_sshd, QStringLiteral("/data/plain.gz"), dir.filePath(QStringLiteral("x")), true));
        const TransferResult result = waitFor(session);
        QCOMPARE(result.status, TransferResult::Status::HostKeyUnknown);
        QCOMPARE(seen, QStringList { m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa")) });
        QCOMPARE(result.hostKey, m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa")));
        QCOMPARE(result.hostId, m_sshd->hostId());
        QCOMPARE(filesLeftIn(dir.path()), QStringList());
    }

    // 中止 in the middle of a large file: nothing stays, no result follows, and the session
    // fetches the next file.
    void abortInTheMiddle()
    {
        QTemporaryDir dir;
        TransferSession session;
        session.setHostKeyCheck(trusting(m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa"))));
        QSignalSpy finished(&session, &TransferSession::finished);
        TransferRequest request
            = sftpRequest(*m_sshd, QStringLiteral("/data/big.bin"), dir.filePath(QStringLiteral("big.bin")), false);
        QVERIFY(session.fetch(request));
        QVERIFY(QTest::qWaitFor([&] { return m_sshd->bytesRead() > (2 << 20) || !finished.isEmpty(); }, 30000));
        QVERIFY(finished.isEmpty());
        session.abort();
        QVERIFY(!session.isBusy());
        QCOMPARE(filesLeftIn(dir.path()), QStringList());
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);

        QVERIFY(session.fetch(request));
        const TransferResult result = waitFor(session);
        QCOMPARE(result.status, TransferResult::Status::Received);
        QVERIFY(readFile(dir.filePath(QStringLiteral("big.bin")))
            == readFile(m_sshd->root() + QStringLiteral("/data/big.bin")));
    }

    // 中止 after the connection has ended a file but before the session has heard of it (the
    // window's thread was busy meanwhile): the file is gone when abort() returns all the same.
    void abortBetweenTheEndAndItsResult()
    {
        QTemporaryDir dir;
        TransferSession session;
        session.setHostKeyCheck(trusting(m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa"))));
        const TransferRequest request
            = sftpRequest(*m_sshd, QStringLiteral("/data/plain.gz"), dir.filePath(QStringLiteral("hour")), true);
        QVERIFY(session.fetch(request)); // logs in, so that the next file needs no answer from here
        QCOMPARE(waitFor(session).status, TransferResult::Status::Received);
        QVERIFY(QFile::remove(request.targetFile));

        QSignalSpy finished(&session, &TransferSession::finished);
        QVERIFY(session.fetch(request));
        QTest::qSleep(1000); // no events: the end waits to be told
        session.abort();
        QCOMPARE(filesLeftIn(dir.path()), QStringList());
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
    }

    // A server that goes silent in the middle of a file: the stall time ends the transfer,
    // nothing stays, and the next file goes over a new connection.
    void stallInTheMiddle()
    {
        QTemporaryDir dir;
        TransferSession session;
        session.setHostKeyCheck(trusting(m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa"))));
        QSignalSpy finished(&session, &TransferSession::finished);
        TransferRequest request
            = sftpRequest(*m_sshd, QStringLiteral("/data/huge.bin"), dir.filePath(QStringLiteral("huge.bin")), false);
        request.stallSeconds = 1;
        const qint64 before = m_sshd->bytesRead();
        QVERIFY(session.fetch(request));
        QVERIFY(
            QTest::qWaitFor([&] { return m_sshd->bytesRead() > before + (2 << 20) || !finished.isEmpty(); }, 30000));
        QVERIFY(finished.isEmpty());
        QVERIFY(m_sshd->pauseConnections(true) > 0);
        const bool ended = finished.wait(15000);
        m_sshd->pauseConnections(false);
        QVERIFY(ended);
        const TransferResult result = finished.first().first().value<TransferResult>();
        QCOMPARE(result.status, TransferResult::Status::Stalled);
        QVERIFY(result.bytes > 0);
        QCOMPARE(filesLeftIn(dir.path()), QStringList());

        request.stallSeconds = 30;
        request.url = QUrl(QStringLiteral("sftp://127.0.0.1:%1/data/sub/a.txt").arg(m_sshd->port()));
        QVERIFY(session.fetch(request));
        QCOMPARE(waitFor(session).status, TransferResult::Status::Received);
    }

    void brokenLogin_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<SshConnection::Error>("error");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("中止 while the server is silent") << "cancel" << 60 << SshConnection::Error::Cancelled << 3000;
        QTest::newRow("no answer in time") << "silent" << 2 << SshConnection::Error::Stalled << 10000;
        QTest::newRow("the server's end gone") << "cut" << 60 << SshConnection::Error::Failed << 3000;
        QTest::newRow("the socket shut here") << "shut" << 60 << SshConnection::Error::Failed << 3000;
    }

    // The login meets a server gone silent or a connection that broke once the key was
    // shown. It ends at once when stopped or broken (libssh alone waits out its whole timeout
    // once its socket is gone), and at the timeout as a stall, not as a refused password.
    void brokenLogin()
    {
        QFETCH(QString, how);
        QFETCH(int, timeoutSeconds);
        QFETCH(SshConnection::Error, error);
        QFETCH(int, withinMs);
        const int fd = connectedSocket(m_sshd->port());
        QVERIFY(fd >= 0);

        SshConnection connection;
        SshConnection::Endpoint endpoint { QStringLiteral("127.0.0.1"), m_sshd->port(), m_sshd->user(),
            m_sshd->password() };
        endpoint.timeoutSeconds = timeoutSeconds;
        std::mutex mutex;
        std::condition_variable wake;
        bool keyShown = false;
        bool broken = false;
        std::atomic<bool> opened { true };
        std::thread opening([&] {
            opened = connection.open(
                endpoint,
                [&](const QString &) {
                    std::unique_lock lock(mutex);
                    keyShown = true;
                    wake.notify_all();
                    wake.wait(lock, [&] { return broken; });
                    return true;
                },
                fd);
        });
        {
            std::unique_lock lock(mutex);
            QVERIFY(wake.wait_for(lock, std::chrono::seconds(30), [&] { return keyShown; }));
        }
        int sessions = 1;
        if (how == u"shut")
            ::shutdown(fd, SHUT_RDWR);
        else if (how == u"cut")
            sessions = m_sshd->cutConnections();
        else
            sessions = m_sshd->pauseConnections(true);
        {
            std::lock_guard lock(mutex);
            broken = true;
        }
        wake.notify_all();
        QElapsedTimer clock;
        clock.start();
        if (how == u"cancel") {
            QTest::qWait(300);
            clock.restart();
            connection.cancel();
        }
        opening.join();
        const qint64 waited = clock.elapsed();
        m_sshd->pauseConnections(false);
        QVERIFY(sessions > 0);
        QVERIFY(!opened);
        QCOMPARE(connection.error(), error);
        QVERIFY2(waited < withinMs, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    }

    // The connection's own calls, for a transport that brings its own socket (a proxy's
    // tunnel): a socket connected here is handed over, a folder is listed and a file read.
    void connectedSocketAndListing()
    {
        const int fd = connectedSocket(m_sshd->port());
        QVERIFY(fd >= 0);

        SshConnection connection;
        SshConnection::Endpoint endpoint { QStringLiteral("127.0.0.1"), m_sshd->port(), m_sshd->user(),
            m_sshd->password() };
        QString shown;
        QVERIFY2(connection.open(
                     endpoint,
                     [&shown](const QString &key) {
                         shown = key;
                         return true;
                     },
                     fd),
            qPrintable(connection.errorDetail()));
        QCOMPARE(shown, m_sshd->hostKeyFingerprint(QStringLiteral("ecdsa")));

        QList<SshConnection::Entry> entries;
        QVERIFY(connection.list(QStringLiteral("/data"), &entries));
        QStringList names;
        for (const SshConnection::Entry &entry : std::as_const(entries)) {
            names << entry.name + (entry.folder ? QStringLiteral("/") : QString());
            if (entry.name == u"plain.gz") {
                QCOMPARE(entry.size, QFileInfo(m_sshd->root() + QStringLiteral("/data/plain.gz")).size());
                QVERIFY(entry.modified.isValid());
            }
        }
        names.sort();
        QCOMPARE(names,
            (QStringList { QStringLiteral("big.bin"), QStringLiteral("cut.gz"), QStringLiteral("empty.gz"),
                QStringLiteral("huge.bin"), QStringLiteral("junk-after.gz"), QStringLiteral("padded.gz"),
                QStringLiteral("plain.gz"), QStringLiteral("sub/"), QStringLiteral("two.gz") }));
        QVERIFY(!connection.list(QStringLiteral("/nowhere"), &entries));
        QCOMPARE(connection.error(), SshConnection::Error::Missing);

        QByteArray read;
        qint64 size = 0;
        QVERIFY(connection.read(
            QStringLiteral("/data/sub/a.txt"),
            [&read](const char *data, qint64 n) {
                read.append(data, n);
                return true;
            },
            &size));
        QCOMPARE(read, QByteArray("a"));
        QCOMPARE(size, 1);
    }
    // A server gone silent at each request of a file's life and of a listing: the call ends
    // at the timeout as a stall of that stage (a closing, which tells nothing, leaves the
    // next call to say so), where libssh alone would wait for ever.
    void silentRequest_data()
    {
        QTest::addColumn<int>("packet"); // the client's packet after its key exchange held back
        QTest::addColumn<QString>("call");
        QTest::addColumn<SshConnection::Stage>("stage");
        // 1 to 6 log in and start SFTP; a file without a listed size then goes out in
        // packets 7 to 9 (its opening and its size), its read in 10 and its closing in 11.
        QTest::newRow("opening") << 7 << "read" << SshConnection::Stage::Opening;
        QTest::newRow("the size") << 8 << "read" << SshConnection::Stage::Opening;
        QTest::newRow("reading") << 10 << "read" << SshConnection::Stage::Reading;
        QTest::newRow("closing") << 11 << "close" << SshConnection::Stage::Closing;
        QTest::newRow("listing") << 7 << "list" << SshConnection::Stage::Listing;
    }

    void silentRequest()
    {
        QFETCH(int, packet);
        QFETCH(QString, call);
        QFETCH(SshConnection::Stage, stage);
        StallRelay relay(m_sshd->port());
        QVERIFY(relay.isReady());
        relay.setRule({ 1, 1, -1, false, packet });
        SshConnection connection;
        SshConnection::Endpoint endpoint { QStringLiteral("127.0.0.1"), relay.port(), m_sshd->user(),
            m_sshd->password() };
        endpoint.timeoutSeconds = 2;
        QVERIFY2(connection.open(endpoint, [](const QString &) { return true; }), qPrintable(connection.errorDetail()));
        QElapsedTimer clock;
        clock.start();
        QByteArray read;
        const auto sink = [&read](const char *data, qint64 n) {
            read.append(data, n);
            return true;
        };
        bool ok = false;
        if (call == u"list") {
            QList<SshConnection::Entry> entries;
            ok = connection.list(QStringLiteral("/data"), &entries);
        } else {
            ok = connection.read(QStringLiteral("/data/sub/a.txt"), sink);
            if (call == u"close") {
                QVERIFY2(ok, qPrintable(connection.errorDetail()));
                QCOMPARE(read, QByteArray("a"));
                connection.closeFile();
                QVERIFY(clock.elapsed() < 5000);
                QList<SshConnection::Entry> entries;
                ok = connection.list(QStringLiteral("/data"), &entries);
            }
        }
        QVERIFY(!ok);
        QCOMPARE(relay.stalled(), 1);
        QCOMPARE(connection.error(), SshConnection::Error::Stalled);
        QCOMPARE(connection.stage(), stage);
        QVERIFY2(
            connection.errorDetail().contains(SshConnection::stageName(stage)), qPrintable(connection.errorDetail()));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestSftpTransport)
#include "tst_sftptransport.moc"
