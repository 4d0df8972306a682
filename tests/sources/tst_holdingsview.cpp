// 配信状況 through the real widget against sshd on loopback: the marked stations × the hours
// of the window, present or missing, every station of the folder on request, and the
// stations with data handed on for the 地図 tab.
#include "core/Error.h"
#include "sources/DataSources.h"
#include "sources/HoldingsView.h"
#include "sources/SourceSettings.h"

#include "SftpFixture.h"
#include "ForeignSlot.h"
#include "TestFolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

const QDate Day(2026, 4, 15); // GPS day 105

} // namespace

class TestHoldingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pictureOfTheWindow();
    void everyDayOfARange();
    void passwordSealedElsewhereIsNotTried();

private:
    std::unique_ptr<SftpFixture> m_sftp;
};

void TestHoldingsView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    SKIP_WITHOUT_SSHD();
    // 0002 lacks 15:00 Japan time (hour g); 0003 has nothing in window 2 but hour a.
    QStringList missing { QStringLiteral("0002105g.26d.gz") };
    for (char hour = 'b'; hour <= 'x'; ++hour)
        missing << QStringLiteral("0003105%1.26d.gz").arg(QLatin1Char(hour));
    m_sftp = std::make_unique<SftpFixture>(SftpFixture::tree({ DataSources::Sftp401 },
        { QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003") }, { Day, Day.addDays(1) }, missing));
    QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
}

void TestHoldingsView::cleanupTestCase() { m_sftp.reset(); }

void TestHoldingsView::pictureOfTheWindow()
{
    TestFolder folder;
    m_sftp->writeEndpoints(folder.path());
    m_sftp->saveAccount(folder.path(), DataSources::Sftp401);
    AppConfig config = AppConfig::defaults(folder.path());
    config.hostKeyFile = folder.file(QStringLiteral("keys.txt"));
    m_sftp->trustHostKey(config.hostKeyFile);

    HoldingsView::Inputs inputs;
    inputs.date = [] { return Day; };
    inputs.window = [] { return 2; }; // 12:00～17:59 Japan time: GPS hours d…i
    inputs.markedStations = [] {
        return QList<StationRef> { { QStringLiteral("0002"), QStringLiteral("東京") },
            { QStringLiteral("0004"), QStringLiteral("無い局") } };
    };
    HoldingsView view(config, inputs);
    view.resize(640, 400);
    view.show();
    QSignalSpy withData(&view, &HoldingsView::stationsWithData);
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("lookButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(withData.size() == 1, 30000);

    auto *table = view.findChild<QTableWidget *>(QStringLiteral("holdingsTable"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->columnCount(), 7); // six hours and the count
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("12"));
    QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("東京 0002"));
    QCOMPARE(table->item(0, 6)->text(), QStringLiteral("5/6"));
    QVERIFY(!table->item(0, 3)->data(Qt::UserRole).toBool()); // 15:00
    QVERIFY(table->item(0, 2)->data(Qt::UserRole).toBool());
    QCOMPARE(table->item(1, 6)->text(), QStringLiteral("0/6"));
    const QString status = view.findChild<QLabel *>(QStringLiteral("holdingsStatus"))->text();
    QVERIFY2(status.contains(QStringLiteral("2 局のうち 0 局")), qPrintable(status));
    // The source as 設定 lists it, not its id.
    QVERIFY2(status.startsWith(QStringLiteral("国土地理院 SFTP (RINEX 4.01、1 時間ごと) ")), qPrintable(status));
    QCOMPARE(withData.at(0).at(0).toStringList(),
        QStringList({ QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003") }));

    // Every station of the folder.
    view.findChild<QCheckBox *>(QStringLiteral("allStationsCheck"))->setChecked(true);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 6)->text(), QStringLiteral("6/6"));
    QCOMPARE(table->item(2, 6)->text(), QStringLiteral("0/6"));

    // KIJUN_HOLDINGS_SCREENSHOT=file.png (under Xvfb) saves the view as the docs show it.
    if (const QString path = qEnvironmentVariable("KIJUN_HOLDINGS_SCREENSHOT"); !path.isEmpty()) {
        QTest::qWait(500);
        QVERIFY(view.screen()->grabWindow(view.winId()).save(path));
    }
}

// A range of four days: a row per day, the two days on the server as they are, the third
// (its folder not there, its day long over) missing, the fourth missing in its hours that
// are over and "not out yet" only in those that are not.
void TestHoldingsView::everyDayOfARange()
{
    TestFolder folder;
    m_sftp->writeEndpoints(folder.path());
    m_sftp->saveAccount(folder.path(), DataSources::Sftp401);
    AppConfig config = AppConfig::defaults(folder.path());
    config.hostKeyFile = folder.file(QStringLiteral("keys.txt"));
    m_sftp->trustHostKey(config.hostKeyFile);

    HoldingsView::Inputs inputs;
    inputs.date = [] { return Day; };
    inputs.lastDate = [] { return Day.addDays(3); };
    inputs.window = [] { return 2; }; // GPS hours d…i
    inputs.markedStations = [] { return QList<StationRef> { { QStringLiteral("0002"), QStringLiteral("東京") } }; };
    HoldingsView view(config, inputs);
    // The fourth day at 06:30 GPS time: its hours d, e and f are over, g, h and i are not.
    view.setClock([] { return QDateTime(Day.addDays(3), QTime(6, 30), Qt::UTC); });
    view.resize(640, 400);
    view.show();
    QSignalSpy withData(&view, &HoldingsView::stationsWithData);
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("lookButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(withData.size() == 1, 30000);

    auto *table = view.findChild<QTableWidget *>(QStringLiteral("holdingsTable"));
    QCOMPARE(table->rowCount(), 4);
    QStringList rows;
    QStringList counts;
    for (int row = 0; row < table->rowCount(); ++row) {
        rows << table->verticalHeaderItem(row)->text();
        counts << table->item(row, 6)->text();
    }
    QCOMPARE(rows,
        QStringList({ QStringLiteral("04/15 東京 0002"), QStringLiteral("04/16 東京 0002"),
            QStringLiteral("04/17 東京 0002"), QStringLiteral("04/18 東京 0002") }));
    QCOMPARE(counts,
        QStringList({ QStringLiteral("5/6"), QStringLiteral("6/6"), QStringLiteral("0/6"), QStringLiteral("0/6") }));
    QCOMPARE(table->item(2, 5)->toolTip(), QStringLiteral("0002 2026/04/17 17時: サーバーになし"));
    QCOMPARE(table->item(3, 2)->toolTip(), QStringLiteral("0002 2026/04/18 14時: サーバーになし"));
    QCOMPARE(table->item(3, 3)->toolTip(), QStringLiteral("0002 2026/04/18 15時: まだ公開されていません"));
    const QString status = view.findChild<QLabel *>(QStringLiteral("holdingsStatus"))->text();
    QVERIFY2(status.contains(QStringLiteral("2026/04/15～2026/04/18 (4 日間)")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("フォルダーがサーバーにない日 (GPS 時刻): 2026/04/17、2026/04/18。")),
        qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("「…」の 3 個は")), qPrintable(status));

    // KIJUN_HOLDINGS_RANGE_SCREENSHOT=file.png (under Xvfb) saves the view as the docs show it.
    if (const QString path = qEnvironmentVariable("KIJUN_HOLDINGS_RANGE_SCREENSHOT"); !path.isEmpty()) {
        QTest::qWait(500);
        QVERIFY(view.screen()->grabWindow(view.winId()).save(path));
    }
}

// DATASOURCE.ini from another computer: 配信状況 says so before it connects.
void TestHoldingsView::passwordSealedElsewhereIsNotTried()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TestFolder folder;
    SftpFixture::writeEndpoints(folder.path(), server.serverPort());
    folder.write(SourceSettings::FileName,
        QStringLiteral("[data_source]\nname=gsi-sftp-4.01\n[account]\nuser=surveyor\npassword=%1\n")
            .arg(foreignSlot(QStringLiteral("himitsu-42")))
            .toUtf8());
    HoldingsView::Inputs inputs;
    inputs.date = [] { return Day; };
    inputs.window = [] { return 2; };
    inputs.markedStations = [] { return QList<StationRef>(); };
    HoldingsView view(AppConfig::defaults(folder.path()), inputs);
    try {
        view.look();
        QFAIL("配信状況 looked with a password that does not open");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(QStringLiteral("このコンピューターでは読めません")), qPrintable(error.text()));
    }
    QTest::qWait(50);
    QVERIFY(!view.check()->isRunning());
    QVERIFY(!server.waitForNewConnection(0));
}

QTEST_MAIN(TestHoldingsView)
#include "tst_holdingsview.moc"
