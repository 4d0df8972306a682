// A server name that takes long to resolve: cancelling the connection test, closing the
// 接続テスト dialog, ending the check, and stopping or ending an SFTP transfer return while
// the name is still being looked up; a resolver that never answers ends a transfer (SFTP
// and libcurl's) and a check at the stall time, naming the lookup.
// The lookup is a stand-in put in the system resolver's place, held until the test lets it
// go, so no name ever leaves the machine.
#include "network/TransferSession.h"
#include "network/ProxyTunnel.h"
#include "sources/ConnectionTestDialog.h"
#include "sources/DataSources.h"
#include "sources/ServerCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

Q_DECLARE_METATYPE(TransferResult)

namespace {

std::mutex gate;
std::condition_variable opened;
bool released = false;
std::atomic<int> waiting { 0 };

// Resolves nothing until the test releases it, then answers that the name is not known.
int heldResolver(const char *, const char *, const addrinfo *, addrinfo **found)
{
    ++waiting;
    std::unique_lock lock(gate);
    opened.wait(lock, [] { return released; });
    --waiting;
    *found = nullptr;
    return EAI_NONAME;
}

const QDate Day(2026, 4, 15);

// A source on a server whose name never resolves (.invalid: not even the stand-in lets it out).
DataSource slowSource(const QString &scheme)
{
    return DataSources::custom(scheme + QStringLiteral("://slow-name.invalid/data/%Y/%n/%s%n%H.%yd.gz"), {});
}

ServerAccess slowServer(const DataSource &source)
{
    ServerAccess access = ServerAccess::of(source);
    access.user = QStringLiteral("kansoku");
    access.password = QStringLiteral("Himitsu-1");
    return access;
}

} // namespace

class TestSlowName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ProxyTunnel::setResolver(&heldResolver); }

    void cleanupTestCase()
    {
        {
            std::lock_guard lock(gate);
            released = true;
        }
        opened.notify_all();
        QTRY_COMPARE(waiting.load(), 0);
        ProxyTunnel::setResolver(nullptr);
    }

    void cancelAndEnd_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("sftp") << "sftp";
        QTest::newRow("ftp") << "ftp";
    }

    // The check ends as cancelled, and is destroyed, while its lookup still waits.
    void cancelAndEnd()
    {
        QFETCH(QString, scheme);
        const int before = waiting;
        const DataSource source = slowSource(scheme);
        const ServerAccess access = slowServer(source);
        auto check = std::make_unique<ServerCheck>();
        QSignalSpy finished(check.get(), &ServerCheck::finished);
        QSignalSpy stages(check.get(), &ServerCheck::stageFinished);
        QVERIFY(check->startTest(access, source, Day));
        QTRY_COMPARE(waiting.load(), before + 1);
        check->cancel();
        QVERIFY(finished.wait(5000));
        QCOMPARE(check->fault(), ServerCheck::Fault::Cancelled);
        QCOMPARE(stages.size(), 0); // nothing reported as failed: the user stopped it
        QCOMPARE(waiting.load(), before + 1); // the lookup goes on alone

        // A check destroyed in the middle of a lookup does not wait for it either.
        QVERIFY(check->startTest(access, source, Day));
        QTRY_COMPARE(waiting.load(), before + 2);
        check.reset();
        QCOMPARE(waiting.load(), before + 2);
    }

    // Closing 接続テスト while the name resolves closes it at once.
    void closeTheDialog()
    {
        const int before = waiting;
        const DataSource source = slowSource(QStringLiteral("sftp"));
        QPointer<ConnectionTestDialog> dialog = new ConnectionTestDialog(
            slowServer(source), source, HostKeyStore(m_keys.filePath(QStringLiteral("keys.txt"))));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        dialog->start();
        QTRY_COMPARE(waiting.load(), before + 1);
        QVERIFY(dialog->check()->isRunning());
        dialog->reject();
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(waiting.load(), before + 1);
    }

    // 中止 of a transfer, and the end of its session (a run stopped, the window closed),
    // while the connection's name resolves.
    void stopATransfer()
    {
        const int before = waiting;
        QTemporaryDir folder;
        TransferRequest request;
        request.url = QUrl(QStringLiteral("sftp://slow-name.invalid/data/a.gz"));
        request.user = QStringLiteral("kansoku");
        request.password = QStringLiteral("Himitsu-1");
        request.targetFile = folder.filePath(QStringLiteral("a"));
        auto session = std::make_unique<TransferSession>();
        QSignalSpy finished(session.get(), &TransferSession::finished);
        QVERIFY(session->fetch(request));
        QTRY_COMPARE(waiting.load(), before + 1);
        session->abort();
        QVERIFY(!session->isBusy());

        QVERIFY(session->fetch(request));
        QTRY_COMPARE(waiting.load(), before + 2);
        session.reset();
        QCOMPARE(waiting.load(), before + 2);
        QCOMPARE(finished.size(), 0);
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void transferEndsAtTheStallTime_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("sftp") << "sftp://slow-name.invalid/data/a.gz";
        QTest::newRow("ftp") << "ftp://slow-name.invalid/data/a.gz";
        QTest::newRow("https") << "https://slow-name.invalid/data/a.gz";
        // Through a proxy whose own name never resolves.
        QTest::newRow("sftp via proxy") << "sftp://127.0.0.1/data/a.gz|proxy";
        QTest::newRow("ftp via proxy") << "ftp://127.0.0.1/data/a.gz|proxy";
    }

    void transferEndsAtTheStallTime()
    {
        QFETCH(QString, address);
        QTemporaryDir folder;
        TransferRequest request;
        request.url = QUrl(address.section(u'|', 0, 0));
        request.user = QStringLiteral("kansoku");
        request.password = QStringLiteral("Himitsu-1");
        request.targetFile = folder.filePath(QStringLiteral("a"));
        request.stallSeconds = 1;
        if (address.endsWith(u"|proxy"))
            request.proxy = ProxyServer { QStringLiteral("slow-proxy.invalid"), 8080, {}, {} };
        TransferSession session;
        QSignalSpy finished(&session, &TransferSession::finished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(session.fetch(request));
        QVERIFY(finished.wait(10000));
        QVERIFY2(clock.elapsed() < 1000 + 3000, qPrintable(QString::number(clock.elapsed())));
        const auto result = finished.first().first().value<TransferResult>();
        QCOMPARE(result.status, TransferResult::Status::NoConnection);
        QCOMPARE(result.proxyDown, bool(request.proxy));
        QVERIFY2(result.detail.contains(QStringLiteral("名前の解決")), qPrintable(result.detail));
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // The check's first stage gives up at its time, as a stall (another try may go through).
    void checkEndsAtItsTime()
    {
        const DataSource source = slowSource(QStringLiteral("sftp"));
        ServerAccess access = slowServer(source);
        access.timeoutSeconds = 1;
        ServerCheck check;
        QSignalSpy finished(&check, &ServerCheck::finished);
        QSignalSpy stages(&check, &ServerCheck::stageFinished);
        QVERIFY(check.startTest(access, source, Day));
        QVERIFY(finished.wait(10000));
        QCOMPARE(check.fault(), ServerCheck::Fault::Unreachable);
        QCOMPARE(stages.size(), 1);
        const auto report = stages.first().first().value<ServerCheck::StageReport>();
        QCOMPARE(report.stage, ServerCheck::Stage::Name);
        QVERIFY(report.stalled);
        QVERIFY2(report.text.contains(QStringLiteral("名前の解決が 1 秒で終わりません")), qPrintable(report.text));
    }

private:
    QTemporaryDir m_keys;
};

QTEST_MAIN(TestSlowName)
#include "tst_slowname.moc"
