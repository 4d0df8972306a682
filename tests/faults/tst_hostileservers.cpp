// A GNSS data server that misbehaves at every step of a request: resets, silence, a
// status line or headers without end, an endless body, more body than announced,
// redirect loops and redirects to another host. Every download run ends as a failure is
// meant to end (the pre-flight's error, or a red line and the next archive), within a
// bounded time and memory, leaves no partial file, and the next run works.
#include "DownloadHarness.h"
#include "GsiSim.h"
#include "FakeHttpServer.h"
#include "PeakMemory.h"

#include <QTest>

namespace {

using Then = FakeHttpServer::Answer::Then;

const QByteArray NavigationContent
    = QByteArray("     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n").repeated(8);
const QByteArray ObservationContent
    = QByteArray("  1 10  8 26  0  0  0.0000000  0  8G01G02G05G10G12G13G24G30\n").repeated(500);
const QByteArray Headers
    = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n";

// Generous for a loaded machine; a hang shows as the full minute.
constexpr int RunBoundMs = 45000;
constexpr qint64 MemoryBoundMiB = 300;

FakeHttpServer::Answer healthy(const QByteArray &head)
{
    FakeHttpServer::Answer a;
    if (head.startsWith("HEAD "))
        a.bytes = FakeHttpServer::response(200, {});
    else if (head.contains(ObservationPath))
        a.bytes = FakeHttpServer::response(200, gzipMember(ObservationContent));
    else if (head.contains(NavigationPath))
        a.bytes = FakeHttpServer::response(200, gzipMember(NavigationContent));
    else
        a.bytes = FakeHttpServer::response(404, "not here");
    return a;
}

FakeHttpServer::Answer answer(const QByteArray &bytes, Then then, const QByteArray &endless = {})
{
    FakeHttpServer::Answer a;
    a.bytes = bytes;
    a.then = then;
    a.endless = endless;
    return a;
}

} // namespace

Q_DECLARE_METATYPE(FakeHttpServer::Answer)

class TestFakeHttpServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void faults_data();
    void faults();
    void endlessBodyStopsAtTheArchiveLimit();
    void simulatorFaults_data();
    void simulatorFaults();
};

void TestFakeHttpServers::faults_data()
{
    QTest::addColumn<bool>("preflight"); // the fault hits the pre-flight HEAD, else the observation GET
    QTest::addColumn<FakeHttpServer::Answer>("fault");
    QTest::addColumn<QStringList>("expectedLog");

    const QString okO = u"K|相馬 観測データ [成功]"_qs;
    const QString badO = u"R|相馬 観測データ [失敗]"_qs;
    const QString okN = u"K|相馬 GPS 航法データ [成功]"_qs;
    const QStringList failedO { badO, okN, u"K|1個のファイルを処理しました"_qs };
    const QStringList noLog;

    struct Phase
    {
        const char *name;
        FakeHttpServer::Answer answer;
        bool headToo; // a fault for the pre-flight too (a HEAD answer ends with its headers)
    };
    const QByteArray filler = QByteArray("X-Filler: ") + QByteArray(100, 'f') + "\r\n";
    const QList<Phase> phases = {
        { "reset before the answer", answer({}, Then::Reset), true },
        { "reset in the status line", answer("HTTP/1.1 20", Then::Reset), true },
        { "reset in the headers", answer("HTTP/1.1 200 OK\r\nContent-Le", Then::Reset), true },
        { "reset after the headers", answer(Headers, Then::Reset), false },
        { "reset in the body", answer(Headers + QByteArray(5000, 'x'), Then::Reset), false },
        { "closed in the body", answer(Headers + QByteArray(5000, 'x'), Then::Close), false },
        { "no answer", answer({}, Then::Hold), true },
        { "silent after the headers", answer(Headers, Then::Hold), false },
        { "status line never ends", answer("HTTP/1.1 200 ", Then::Endless, QByteArray(64 * 1024, 'x')), true },
        { "headers never end", answer("HTTP/1.1 200 OK\r\n", Then::Endless, filler.repeated(600)), true },
        { "garbage instead of HTTP", answer(noise(100000, 3), Then::Close), true },
    };
    for (const Phase &p : phases) {
        if (p.headToo)
            QTest::addRow("pre-flight: %s", p.name) << true << p.answer << noLog;
        QTest::addRow("archive: %s", p.name) << false << p.answer << failedO;
    }
    // A redirect is never followed, wherever it points.
    QTest::newRow("archive: redirect loop")
        << false << answer(FakeHttpServer::redirect(ObservationPath), Then::Close) << failedO;
    QTest::newRow("archive: redirect to another host")
        << false << answer(FakeHttpServer::redirect("http://other.invalid" + ObservationPath), Then::Close) << failedO;
    // The pre-flight's answer is not examined: a redirect elsewhere lets the run go on.
    QTest::newRow("pre-flight: redirect to another host")
        << true << answer(FakeHttpServer::redirect("http://other.invalid/index.html"), Then::Close)
        << QStringList { okO, okN, u"K|2個のファイルを処理しました"_qs };
    // Only the announced body is the archive; what follows is not taken for it.
    QTest::newRow("archive: far more body than announced")
        << false
        << answer(
               FakeHttpServer::response(200, gzipMember(ObservationContent)), Then::Endless, QByteArray(64 * 1024, 'j'))
        << QStringList { okO, okN, u"K|2個のファイルを処理しました"_qs };
}

void TestFakeHttpServers::faults()
{
    QFETCH(bool, preflight);
    QFETCH(FakeHttpServer::Answer, fault);
    QFETCH(QStringList, expectedLog);

    bool faulty = true;
    FakeHttpServer server([&](const QByteArray &head) {
        const bool hit = preflight ? head.startsWith("HEAD ") : head.contains(ObservationPath);
        return faulty && hit ? fault : healthy(head);
    });
    DownloadHarness h(server.url());
    resetPeakMemory();
    const qint64 baseMiB = peakMemoryMiB();

    QVERIFY2(h.runToEnd(RunBoundMs), "the run did not end");
    QVERIFY2(h.elapsedMs < RunBoundMs, qPrintable(u"%1 ms"_qs.arg(h.elapsedMs)));
    QVERIFY2(peakMemoryMiB() - baseMiB < MemoryBoundMiB, qPrintable(u"%1 MiB more"_qs.arg(peakMemoryMiB() - baseMiB)));
    // The aborted connection is kept and handed the next request, which meets the same
    // endless answer: reported to the download run's owner.
    QCOMPARE(h.log, expectedLog);
    if (preflight && expectedLog.isEmpty()) {
        // The run ends before any archive, with the error the window shows.
        QCOMPARE(h.errors.size(), 1);
        QVERIFY2(h.errors.first().contains(u"GNSSデータサーバー"_qs), qPrintable(h.errors.first()));
        QVERIFY(!server.requestLines().contains("GET " + ObservationPath));
        QVERIFY(folderEntries(h.saveFolder()).isEmpty());
    } else {
        QVERIFY2(h.errors.isEmpty(), qPrintable(h.errors.join(u'\n')));
        // Nothing of the failed archive is left; the other one is unpacked.
        QStringList expected { u"00012382.10n"_qs };
        if (expectedLog.first().startsWith(u"K|"))
            expected.append(u"00012382.10o"_qs);
        QCOMPARE(folderEntries(h.saveFolder()), expected);
    }
    // No redirect followed; a request whose connection broke before any answer is sent
    // again by the network layer, at most three more times.
    const qsizetype gets = server.requestLines().count("GET " + ObservationPath);
    if (preflight && expectedLog.isEmpty())
        QCOMPARE(gets, 0);
    else
        QVERIFY2(gets >= 1 && gets <= 4, qPrintable(QString::number(gets)));

    // The next run, against a server that behaves, works.
    faulty = false;
    QVERIFY(h.runToEnd(RunBoundMs));
    QCOMPARE(h.log,
        (QStringList {
            u"K|相馬 観測データ [成功]"_qs, u"K|相馬 GPS 航法データ [成功]"_qs, u"K|2個のファイルを処理しました"_qs }));
    QVERIFY(h.errors.isEmpty());
}

// A body without length that never ends is cut at the largest archive the run accepts,
// streamed to disk all the while, and removed.
void TestFakeHttpServers::endlessBodyStopsAtTheArchiveLimit()
{
    FakeHttpServer server([](const QByteArray &head) {
        if (!head.contains(ObservationPath))
            return healthy(head);
        return answer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", Then::Endless, noise(256 * 1024, 5));
    });
    DownloadHarness h(server.url());
    resetPeakMemory();
    const qint64 baseMiB = peakMemoryMiB();
    QVERIFY2(h.runToEnd(300000), "the run did not end");
    qInfo("endless body ended after %lld ms, %lld MiB sent", qlonglong(h.elapsedMs),
        qlonglong(server.endlessBytesSent() / (1024 * 1024)));
    QVERIFY(peakMemoryMiB() - baseMiB < MemoryBoundMiB);
    QCOMPARE(h.log,
        (QStringList {
            u"R|相馬 観測データ [失敗]"_qs, u"K|相馬 GPS 航法データ [成功]"_qs, u"K|1個のファイルを処理しました"_qs }));
    QCOMPARE(folderEntries(h.saveFolder()), QStringList { u"00012382.10n"_qs });
    QVERIFY(server.endlessBytesSent() >= DownloadRun::MaxArchiveBytes);
}

// The simulator's own fault modes on the observation archive.
void TestFakeHttpServers::simulatorFaults_data()
{
    QTest::addColumn<QString>("mode");
    for (const char *mode : { "redirect-loop", "endless-headers", "reset", "no-answer", "stall", "cut" })
        QTest::newRow(mode) << QString::fromLatin1(mode);
}

void TestFakeHttpServers::simulatorFaults()
{
    QFETCH(QString, mode);
    GsiSimProcess sim({ u"--fault"_qs, mode, u"--fault-match"_qs, u"*o.gz"_qs });
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    DownloadHarness h(sim.baseUrl());
    resetPeakMemory();
    const qint64 baseMiB = peakMemoryMiB();
    QVERIFY2(h.runToEnd(RunBoundMs), "the run did not end");
    QVERIFY(peakMemoryMiB() - baseMiB < MemoryBoundMiB);
    QVERIFY2(h.errors.isEmpty(), qPrintable(h.errors.join(u'\n')));
    QCOMPARE(h.log,
        (QStringList {
            u"R|相馬 観測データ [失敗]"_qs, u"K|相馬 GPS 航法データ [成功]"_qs, u"K|1個のファイルを処理しました"_qs }));
    QCOMPARE(folderEntries(h.saveFolder()), QStringList { u"00012382.10n"_qs });
    const qsizetype gets = sim.requestedTargets(u"GET"_qs).size();
    QVERIFY2(gets >= 2 && gets <= 5, qPrintable(QString::number(gets)));
}

QTEST_GUILESS_MAIN(TestFakeHttpServers)
#include "tst_hostileservers.moc"
