// http and ftp transfers (HttpFtpTransfer) against the simulator on loopback: what arrives whole is
// renamed into place, and nothing of a failed transfer ever stays.
#include "GsiSim.h"
#include "GsiSimCore.h"
#include "TestFolder.h"

#include "network/HttpFtpTransfer.h"
#include "sources/DataSources.h"
#include "sources/SourceRun.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TransferResult::Status)

namespace {

const QString Archive = QStringLiteral("00012380.10o.gz");
const QString ArchivePath = QStringLiteral("/data/GPS_products/2010/238/") + Archive;

TransferResult waitFor(FileTransfer &transfer, int timeoutMs = 30000)
{
    QSignalSpy spy(&transfer, &FileTransfer::finished);
    if (!spy.wait(timeoutMs))
        return {};
    return spy.first().first().value<TransferResult>();
}

} // namespace

Q_DECLARE_METATYPE(TransferResult)

class TestHttpFtpTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<TransferResult>(); }

    void outcomes_data()
    {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<TransferResult::Status>("status");

        QTest::newRow("whole") << QStringList() << qint64(64 << 20) << TransferResult::Status::Received;
        QTest::newRow("missing: 404") << QStringList { QStringLiteral("--missing-mode"), QStringLiteral("404"),
            QStringLiteral("--missing"), QStringLiteral("*o.gz") }
                                      << qint64(64 << 20) << TransferResult::Status::Missing;
        QTest::newRow("cut off halfway") << QStringList { QStringLiteral("--fault"), QStringLiteral("cut") }
                                         << qint64(64 << 20) << TransferResult::Status::Failed;
        QTest::newRow("stalls") << QStringList { QStringLiteral("--fault"), QStringLiteral("stall") }
                                << qint64(64 << 20) << TransferResult::Status::Stalled;
        QTest::newRow("empty body") << QStringList { QStringLiteral("--fault"), QStringLiteral("empty") }
                                    << qint64(64 << 20) << TransferResult::Status::Empty;
        QTest::newRow("endless body") << QStringList { QStringLiteral("--fault"), QStringLiteral("endless-body") }
                                      << qint64(1 << 20) << TransferResult::Status::TooLarge;
        QTest::newRow("larger than the cap") << QStringList() << qint64(1000) << TransferResult::Status::TooLarge;
    }

    void outcomes()
    {
        QFETCH(QStringList, simulator);
        QFETCH(qint64, maxBytes);
        QFETCH(TransferResult::Status, status);

        GsiSimProcess sim(simulator);
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        const QString target = dir.filePath(Archive);
        // A file of that name from before stays as it was unless a whole new one arrives.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier");
        old.close();

        HttpFtpTransfer transfer;
        // Only the stall row waits for the stall; elsewhere a busy machine must not look like one.
        const int stall = status == TransferResult::Status::Stalled ? 1 : 30;
        QVERIFY(transfer.fetch({ sim.url(ArchivePath), {}, {}, target, maxBytes, stall }));
        QVERIFY(!transfer.fetch({ sim.url(ArchivePath), {}, {}, target, maxBytes, stall })); // one at a time
        const TransferResult result = waitFor(transfer);
        QCOMPARE(result.status, status);
        QVERIFY(!transfer.isBusy());
        if (status == TransferResult::Status::Received) {
            QCOMPARE(readFile(target), GsiSim::archiveFor(Archive));
            QCOMPARE(result.bytes, qint64(GsiSim::archiveFor(Archive).size()));
        } else {
            QCOMPARE(readFile(target), QByteArray("earlier"));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { Archive });
    }

    void noServer()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QTemporaryDir dir;
        HttpFtpTransfer transfer;
        transfer.fetch({ QUrl(QStringLiteral("http://127.0.0.1:%1/x.gz").arg(port)), {}, {},
            dir.filePath(QStringLiteral("x.gz")) });
        QCOMPARE(waitFor(transfer).status, TransferResult::Status::NoConnection);
        QCOMPARE(filesLeftIn(dir.path()), QStringList());
    }

    void abortLeavesNothing()
    {
        GsiSimProcess sim({ QStringLiteral("--fault"), QStringLiteral("trickle") });
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        QTemporaryDir dir;
        HttpFtpTransfer transfer;
        QSignalSpy spy(&transfer, &FileTransfer::finished);
        transfer.fetch({ sim.url(ArchivePath), {}, {}, dir.filePath(Archive) });
        QTest::qWait(300);
        transfer.abort();
        QVERIFY(!transfer.isBusy());
        QTest::qWait(200);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(filesLeftIn(dir.path()), QStringList());
        // The transfer serves the next one after an abort.
        GsiSimProcess plain;
        transfer.fetch({ plain.url(ArchivePath), {}, {}, dir.filePath(Archive) });
        QCOMPARE(waitFor(transfer).status, TransferResult::Status::Received);
    }

    // A custom HTTP template with the window digit runs through SourceRun like the built-in
    // sources: the simulator's classic layout as a mirror would offer it.
    void customHttpTemplate()
    {
        GsiSimProcess sim({ QStringLiteral("--missing-mode"), QStringLiteral("404"), QStringLiteral("--missing"),
            QStringLiteral("0002*n.gz") });
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QString base = sim.baseUrl().toString() + QStringLiteral("/data/GPS_products/%Y/%n/%S%n%w.%y");
        const DataSource source = DataSources::custom(
            base + QStringLiteral("o.gz"), { { QStringLiteral("n"), base + QStringLiteral("n.gz") } });
        QCOMPARE(source.split, DataSource::Split::WindowDigit);

        QTemporaryDir save;
        SourceRun run;
        QStringList lines;
        connect(&run, &SourceRun::logLine, &run, [&](const QString &text, LogColour) { lines << text; });
        QSignalSpy finished(&run, &SourceRun::finished);
        run.start(DownloadRequest::fixed(
            { { QStringLiteral("0001"), QStringLiteral("稚内") }, { QStringLiteral("0002"), QStringLiteral("東京") } },
            QDate(2010, 8, 26), 3, save.path(), source));
        QVERIFY(finished.wait(60000));
        QCOMPARE(lines,
            (QStringList { QStringLiteral("稚内 観測データ [成功]"), QStringLiteral("稚内 GPS 航法データ [成功]"),
                QStringLiteral("東京 観測データ [成功]"),
                QStringLiteral("東京 GPS 航法データ [なし] (サーバーにありません)"),
                QStringLiteral(
                    "3 個のファイルを取得し、1 個は取得できませんでした (サーバーになかったもの 1 個)。") }));
        for (const QString &name :
            { QStringLiteral("00012383.10o"), QStringLiteral("00012383.10n"), QStringLiteral("00022383.10o") })
            QCOMPARE(readFile(save.filePath(name)), GsiSim::rinexFor(name));
        QCOMPARE(QDir(save.path()).entryList(QDir::Files).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestHttpFtpTransfer)
#include "tst_httpftptransfer.moc"
