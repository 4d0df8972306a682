// 接続テスト through the real widgets of 設定, against sshd and tinyproxy on loopback: the
// values as entered are tested before OK, the host-key question comes up, and a proxy that
// refuses is named.
#include "sources/ConnectionTestDialog.h"
#include "sources/DataSourcePanel.h"
#include "sources/DataSources.h"
#include "sources/HostKeyDialog.h"

#include "FreePort.h"
#include "SftpFixture.h"
#include "TestFolder.h"
#include "TinyproxyServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

const QDate Day(2026, 4, 15);

} // namespace

class TestConnectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void testAsEntered();
    void closedPortOfACustomSource();

private:
    std::unique_ptr<SftpFixture> m_sftp;
};

void TestConnectionTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    for (const QString &reason : { SshdServer::skipReason(), TinyproxyServer::skipReason() }) {
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
    }
    m_sftp = std::make_unique<SftpFixture>(SftpFixture::tree(
        { DataSources::Sftp401 }, { QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003") }, { Day }));
    QVERIFY2(m_sftp->isReady(), qPrintable(m_sftp->errorString()));
}

void TestConnectionTest::cleanupTestCase() { m_sftp.reset(); }

void TestConnectionTest::testAsEntered()
{
    TestFolder folder;
    m_sftp->writeEndpoints(folder.path());
    DataSourcePanel panel;
    panel.load(folder.path());
    panel.setHostKeyStore(HostKeyStore(folder.file(QStringLiteral("keys.txt"))));
    panel.show();
    auto *sources = panel.findChild<QComboBox *>(QStringLiteral("sourceCombo"));
    sources->setCurrentIndex(sources->findData(DataSources::Sftp401));
    QTest::keyClicks(panel.findChild<QLineEdit *>(QStringLiteral("userEdit")), m_sftp->user());
    QTest::keyClicks(panel.findChild<QLineEdit *>(QStringLiteral("passwordEdit")), m_sftp->password());

    // The first test meets a key never seen: the question, answered with 信頼する.
    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("connectionTestButton")), Qt::LeftButton);
    ConnectionTestDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = panel.findChild<ConnectionTestDialog *>()) != nullptr);
    HostKeyDialog *question = nullptr;
    QTRY_VERIFY((question = dialog->findChild<HostKeyDialog *>()) != nullptr);
    QTest::mouseClick(question->trustButton(), Qt::LeftButton);
    auto *summary = dialog->findChild<QLabel *>(QStringLiteral("summaryLabel"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->check()->isRunning(), 30000);
    // The default day (yesterday) is not in the tree: stage 5 fails with its advice.
    auto *stages = dialog->findChild<QTreeWidget *>(QStringLiteral("stageList"));
    QCOMPARE(stages->topLevelItem(4)->text(1), QStringLiteral("NG"));
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("adviceLabel"))->text().contains(QStringLiteral("公開")));
    // The key trusted in the test shows in the list at once.
    QCOMPARE(panel.findChild<QListWidget *>(QStringLiteral("hostKeyList"))->count(), 1);

    // Again for a day that is there: every stage passes, no question this time.
    dialog->findChild<QDateEdit *>(QStringLiteral("testDateEdit"))->setDate(Day);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("startTestButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->check()->isRunning(), 30000);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(stages->topLevelItem(i)->text(1), QStringLiteral("OK"));
    QVERIFY(stages->topLevelItem(5)->text(2).contains(QStringLiteral("観測点 3 か所")));
    QVERIFY(summary->text().contains(QStringLiteral("通過")));
    // KIJUN_CONNECTIONTEST_SCREENSHOT=file.png (under Xvfb) saves the dialog as the docs show it.
    if (const QString path = qEnvironmentVariable("KIJUN_CONNECTIONTEST_SCREENSHOT"); !path.isEmpty()) {
        QTest::qWait(500);
        QVERIFY(dialog->screen()->grabWindow(dialog->winId()).save(path));
    }
    dialog->close();
    QTRY_VERIFY(!panel.findChild<ConnectionTestDialog *>());

    // The proxy as entered on the 転送 tab, not yet stored: a proxy that refuses is named.
    TinyproxyServer refusing(TinyproxyServer::Mode::Refuses);
    QVERIFY(refusing.isReady());
    auto *mode = panel.findChild<QComboBox *>(QStringLiteral("proxyModeCombo"));
    mode->setCurrentIndex(mode->findText(QStringLiteral("指定する")));
    QTest::keyClicks(panel.findChild<QLineEdit *>(QStringLiteral("proxyAddressEdit")), refusing.url());
    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("connectionTestButton")), Qt::LeftButton);
    QTRY_VERIFY((dialog = panel.findChild<ConnectionTestDialog *>()) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->check()->isRunning(), 30000);
    stages = dialog->findChild<QTreeWidget *>(QStringLiteral("stageList"));
    QCOMPARE(stages->topLevelItem(1)->text(1), QStringLiteral("NG"));
    QVERIFY(stages->topLevelItem(1)->text(2).contains(QStringLiteral("プロキシ")));
    QCOMPARE(stages->topLevelItem(2)->text(1), QString());
    QCOMPARE(dialog->check()->fault(), ServerCheck::Fault::Proxy);
    QVERIFY(!QFile::exists(folder.file(SourceSettings::FileName)));
}

// A custom source whose port nothing listens on: the dialog names the source as the list
// does, the refusal in Japanese, and its advice names the address and port before the
// firewall.
void TestConnectionTest::closedPortOfACustomSource()
{
    TestFolder folder;
    const quint16 closed = FreePort::loopback();
    DataSourcePanel panel;
    panel.load(folder.path());
    panel.setHostKeyStore(HostKeyStore(folder.file(QStringLiteral("keys.txt"))));
    panel.show();
    auto *sources = panel.findChild<QComboBox *>(QStringLiteral("sourceCombo"));
    sources->setCurrentIndex(sources->findData(DataSources::Custom));
    QTest::keyClicks(panel.findChild<QLineEdit *>(QStringLiteral("templateEdit")),
        QStringLiteral("sftp://127.0.0.1:%1/data/%Y/%n/%s%n%H.%yd.gz").arg(closed));
    QTest::keyClicks(panel.findChild<QLineEdit *>(QStringLiteral("userEdit")), QStringLiteral("kanri"));
    QTest::keyClicks(panel.findChild<QLineEdit *>(QStringLiteral("passwordEdit")), QStringLiteral("pass-Word1"));
    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("connectionTestButton")), Qt::LeftButton);
    ConnectionTestDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = panel.findChild<ConnectionTestDialog *>()) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->check()->isRunning(), 30000);

    const QString target = dialog->findChild<QLabel *>(QStringLiteral("targetLabel"))->text();
    QVERIFY2(
        target.startsWith(QStringLiteral("配信元 任意の書式、サーバー 127.0.0.1:%1").arg(closed)), qPrintable(target));
    auto *stages = dialog->findChild<QTreeWidget *>(QStringLiteral("stageList"));
    QCOMPARE(stages->topLevelItem(1)->text(1), QStringLiteral("NG"));
    const QString why = stages->topLevelItem(1)->text(2);
    QVERIFY2(why.contains(QStringLiteral("(接続を拒否されました)")), qPrintable(why));
    QVERIFY2(!why.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(why));
    const QString advice = dialog->findChild<QLabel *>(QStringLiteral("adviceLabel"))->text();
    QVERIFY2(advice.startsWith(QStringLiteral("対処: サーバーのアドレスとポート番号 (%1) が正しいか").arg(closed)),
        qPrintable(advice));
    QVERIFY2(advice.contains(QStringLiteral("ファイアウォール")), qPrintable(advice));
    // KIJUN_CONNECTIONTEST_CLOSED_SCREENSHOT=file.png (under Xvfb) saves the dialog as the docs show it.
    if (const QString path = qEnvironmentVariable("KIJUN_CONNECTIONTEST_CLOSED_SCREENSHOT"); !path.isEmpty()) {
        QTest::qWait(500);
        QVERIFY(dialog->screen()->grabWindow(dialog->winId()).save(path));
    }
}

QTEST_MAIN(TestConnectionTest)
#include "tst_connectiontest.moc"
