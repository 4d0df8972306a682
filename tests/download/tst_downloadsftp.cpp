// データ取得 in the main window for the sources that are not classic: the settings of
// DATASOURCE.ini taken at every press, the host-key question answered in its dialog, and the
// hourly files joined into the window's files, against Debian's sshd on loopback serving the
// file tree gsi-sim writes.
#include "fetch/DownloadController.h"
#include "fetch/FetchJob.h"
#include "pickers/TGet_Date.h"
#include "settings/TSetup1.h"
#include "widgets/ErrorBox.h"
#include "app/KijunApplication.h"
#include "widgets/LogView.h"
#include "core/StringGrid.h"
#include "app/TMain.h"
#include "sources/DataSources.h"
#include "sources/HostKeyDialog.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceRun.h"
#include "sources/SourceSettings.h"

#include "FreePort.h"
#include "MarkedProgram.h"
#include "SftpFixture.h"
#include "TestConfig.h"
#include "ForeignSlot.h"
#include "TestFolder.h"

#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QDate Day = MarkedProgram::day();
using Program = MarkedProgram;

} // namespace

class TestDownloadSftp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void refusedAtThePress_data();
    void refusedAtThePress();
    void missingAccountOpensSettings();
    void passwordSealedElsewhereOpensSettings();
    void firstStartTellsWhatToSet_data();
    void firstStartTellsWhatToSet();
    void failureReachesTheLog_data();
    void failureReachesTheLog();
    void hourlyFilesBecomeTheWindowFile();
    void stopLeavesWindowFilesOnly_data();
    void stopLeavesWindowFilesOnly();
    void rangeWithAFailingDay();

private:
    QStringList m_errors;
};

void TestDownloadSftp::initTestCase()
{
    // The sealed password's key lives in the per-user folder: the test's, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

void TestDownloadSftp::init() { m_errors.clear(); }

void TestDownloadSftp::cleanupTestCase() { ErrorBox::setSink({}); }

// What DATASOURCE.ini holds is asked at the press: an unusable source or a missing account
// is the error box, and nothing starts.
void TestDownloadSftp::refusedAtThePress_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown source") << u"[data_source]\nname=gsi-sftp-9.99\n"_s << u"gsi-sftp-9.99"_s;
    QTest::newRow("custom template without station")
        << u"[data_source]\nname=custom\ntemplate=https://mirror.example/%Y/%n/all.gz\n"_s << u"%s"_s;
}

void TestDownloadSftp::refusedAtThePress()
{
    QFETCH(QString, ini);
    QFETCH(QString, error);
    Program p;
    p.folder.write(SourceSettings::FileName, ini.toUtf8());
    p.start();
    p.main()->show();
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(error), qPrintable(m_errors.first()));
    QVERIFY(!p.main()->downloadController()->isRunning());
    QCOMPARE(p.main()->BitBtn1->text(), u"データ取得"_s);
    QVERIFY(!QFileInfo::exists(p.saveFolder()));
}

// Without an account the first press opens 設定 on it, naming the data service to register
// with, instead of failing; the log says what to do.
void TestDownloadSftp::missingAccountOpensSettings()
{
    Program p;
    p.folder.write(SourceSettings::FileName, "[data_source]\nname=gsi-sftp-4.01\n");
    p.start();
    p.main()->show();
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY(!p.main()->downloadController()->isRunning());
    TSetup1 *setup = p.app->setup;
    QTRY_VERIFY(setup->isVisible());
    auto *user = setup->findChild<QLineEdit *>(u"userEdit"_s);
    QVERIFY(user->isVisible());
    QTRY_VERIFY(user->hasFocus());
    QVERIFY(setup->findChild<QLabel *>(u"accountNote"_s)->text().contains(u"電子基準点データ提供サービス"_s));
    QVERIFY2(p.log().contains(u"アカウントが必要"_s), qPrintable(p.log()));
    QVERIFY(!QFileInfo::exists(p.saveFolder()));
}

// DATASOURCE.ini from another computer: the press opens 設定 on the account as for a
// missing one, the log says the stored password cannot be read here, and nothing is sent.
void TestDownloadSftp::passwordSealedElsewhereOpensSettings()
{
    Program p;
    const QString slot = foreignSlot(u"himitsu-42"_s);
    p.folder.write(SourceSettings::FileName,
        u"[data_source]\nname=gsi-sftp-4.01\n[account]\nuser=surveyor\npassword=%1\n"_s.arg(slot).toUtf8());
    p.start();
    p.main()->show();
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY(!p.main()->downloadController()->isRunning());
    TSetup1 *setup = p.app->setup;
    QTRY_VERIFY(setup->isVisible());
    auto *password = setup->findChild<QLineEdit *>(u"passwordEdit"_s);
    QCOMPARE(password->text(), QString());
    QVERIFY(password->placeholderText().contains(u"読めません"_s));
    QVERIFY2(p.log().contains(u"データ配信元のパスワードは、このコンピューターでは読めません"_s), qPrintable(p.log()));
    QVERIFY(!p.log().contains(slot));
    QVERIFY(!QFileInfo::exists(p.saveFolder()));
}

// A new installation starts on the source GSI serves today and says what is still to be set;
// an earlier release's folder keeps classic and is told that today's data needs another
// source.
void TestDownloadSftp::firstStartTellsWhatToSet_data()
{
    QTest::addColumn<bool>("newInstallation");
    QTest::addColumn<bool>("earlierSettings");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("new installation")
        << true << false << DataSources::Sftp401
        << QStringList { u"保存フォルダーが決まっていません"_s,
               u"データ配信元「国土地理院 SFTP (RINEX 4.01、1 時間ごと)」のアカウントがまだありません"_s };
    QTest::newRow("earlier release's folder")
        << false << true << DataSources::Classic << QStringList { u"データ配信元は以前のとおり「従来の HTTP 配信」"_s };
}

void TestDownloadSftp::firstStartTellsWhatToSet()
{
    QFETCH(bool, newInstallation);
    QFETCH(bool, earlierSettings);
    QFETCH(QString, source);
    QFETCH(QStringList, said);
    Program p;
    if (earlierSettings) {
        // An earlier release's settings: written by a start and a close of the window.
        p.start();
        QVERIFY(p.main()->close());
        p.app.reset();
        QFile::remove(p.folder.file(SourceSettings::FileName));
    }
    p.start(newInstallation);
    QCOMPARE(SourceSettings::loadChoice(p.folder.path()).name, source);
    for (const QString &line : said)
        QVERIFY2(p.log().contains(line), qPrintable(p.log()));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

// A run that ends on an error (the server not there, the password refused) says so in the
// error box and leaves the same text in the log, which would otherwise be empty.
void TestDownloadSftp::failureReachesTheLog_data()
{
    QTest::addColumn<bool>("withServer");
    QTest::addColumn<QString>("error");
    QTest::newRow("no server") << false << u"に接続できません"_s;
    QTest::newRow("password refused") << true << u"ログインを断られました"_s;
}

void TestDownloadSftp::failureReachesTheLog()
{
    QFETCH(bool, withServer);
    QFETCH(QString, error);
    std::unique_ptr<SftpFixture> sftp;
    quint16 port = FreePort::loopback();
    QString user = u"someone"_s;
    if (withServer) {
        SKIP_WITHOUT_SSHD();
        sftp = std::make_unique<SftpFixture>(); // no tree: the login is refused first
        QVERIFY2(sftp->isReady(), qPrintable(sftp->errorString()));
        port = sftp->port();
        user = sftp->user();
    }
    Program p;
    SftpFixture::writeEndpoints(p.folder.path(), port);
    SourceSettings::save(p.folder.path(), { DataSources::Sftp401, {}, {} }, { user, u"wrong"_s });
    if (sftp)
        sftp->trustHostKey(p.folder.file(u"trusted_host_keys.txt"_s));
    p.start();
    p.main()->show();
    DownloadController *download = p.main()->downloadController();
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!download->isRunning(), 60000);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(error), qPrintable(m_errors.first()));
    QVERIFY2(p.log().contains(m_errors.first()), qPrintable(p.log()));
}

// The first press asks about the server's key; trusted, the six hours of window 1 become
// ssssddd1.yyo and .yyp and the hourly files go. The next press takes the settings changed
// meanwhile: fetched again, the hourly files are kept.
void TestDownloadSftp::hourlyFilesBecomeTheWindowFile()
{
    SKIP_WITHOUT_SSHD();
    SftpFixture sftp(SftpFixture::tree({ DataSources::Sftp401 }, { u"0001"_s }, { Day }));
    QVERIFY2(sftp.isReady(), qPrintable(sftp.errorString()));

    Program p;
    sftp.writeEndpoints(p.folder.path());
    sftp.saveAccount(p.folder.path(), DataSources::Sftp401);
    p.start();
    p.main()->show();
    DownloadController *download = p.main()->downloadController();
    bool ended = false;
    connect(download, &DownloadController::runFinished, this, [&ended] { ended = true; });

    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(p.main()->BitBtn1->text(), u"中止"_s);
    HostKeyDialog *question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((question = p.main()->findChild<HostKeyDialog *>()), 30000);
    QCOMPARE(question->findChild<QLineEdit *>(u"fingerprintEdit"_s)->text(), sftp.hostKeyFingerprint());
    QTest::mouseClick(question->trustButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&ended] { return ended; }, 120000));

    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY2(p.log().contains(u"相馬 観測データ [成功] 6/6"_s), qPrintable(p.log()));
    QVERIFY2(p.log().contains(u"相馬 航法データ (全衛星) [成功] 6/6"_s), qPrintable(p.log()));
    QCOMPARE(p.saved(), (QStringList { u"00011051.26o"_s, u"00011051.26p"_s }));
    QCOMPARE(p.main()->BitBtn1->text(), u"データ取得"_s);
    QVERIFY(p.main()->JvProgressBar1->isHidden());
    // The joining step's long notes leave the lines' beginnings in the narrow box in view.
    QCOMPARE(p.main()->RichEdit1->horizontalScrollBar()->value(), 0);
    // The key went to the store the window was given, where the next run finds it.
    QCOMPARE(HostKeyStore(p.main()->config().hostKeyFile).trusted(sftp.hostId()), sftp.hostKeyFingerprint());

    SourceSettings::Output output;
    output.keepHourly = true;
    SourceSettings::saveOutput(p.folder.path(), output);
    SourceSettings::saveTransfers(p.folder.path(), { 1, true });
    ended = false;
    const int logins = sftp.sshd().acceptedLogins();
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&ended] { return ended; }, 120000));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY(!p.main()->findChild<HostKeyDialog *>()); // trusted now: no question
    QVERIFY2(p.log().contains(u"相馬 観測データ [成功] 6/6"_s), qPrintable(p.log()));
    // One login: the day folder listed, then the files one at a time over the same connection.
    QCOMPARE(sftp.sshd().acceptedLogins() - logins, 1);
    const QStringList hourly = p.saved().filter(u".26d"_s);
    QCOMPARE(hourly.size(), 6);
    QCOMPARE(hourly.first(), u"0001105a.26d"_s);
    QVERIFY(p.saved().contains(u"00011051.26o"_s));
}

void TestDownloadSftp::stopLeavesWindowFilesOnly_data()
{
    QTest::addColumn<bool>("keepHourly");
    QTest::addColumn<bool>("refetch");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("advice");
    const QString onlyMissing = u"まだ無いファイルだけを取得します。"_s;
    // Stopped in the navigation hours: the observation window file is joined, the three
    // navigation hours that had arrived are not.
    QTest::newRow("hourly files not kept") << false << false << QStringList { u"00011051.26o"_s } << onlyMissing;
    QTest::newRow("取得し直す") << false << true << QStringList { u"00011051.26o"_s }
                                << u"すべてのファイルを取得し直します。"_s;
    QStringList kept { u"00011051.26o"_s };
    for (const QChar hour : u"abcdef"_s)
        kept << u"0001105%1.26d"_s.arg(hour);
    for (const QChar hour : u"abc"_s)
        kept << u"0001105%1.26N.tar.gz"_s.arg(hour);
    kept.sort();
    QTest::newRow("時間ごとのファイルを残す") << true << false << kept << onlyMissing;
}

// 中止 leaves what kijun-cli's stop signals leave: the window files joined so far, and of the
// hourly files only those the user keeps; the log names the ones removed, and its advice
// follows 取得し直す.
void TestDownloadSftp::stopLeavesWindowFilesOnly()
{
    QFETCH(bool, keepHourly);
    QFETCH(bool, refetch);
    QFETCH(QStringList, left);
    QFETCH(QString, advice);
    SKIP_WITHOUT_SSHD();
    SftpFixture sftp(SftpFixture::tree({ DataSources::Sftp401 }, { u"0001"_s }, { Day }));
    QVERIFY2(sftp.isReady(), qPrintable(sftp.errorString()));

    Program p;
    sftp.writeEndpoints(p.folder.path());
    sftp.saveAccount(p.folder.path(), DataSources::Sftp401);
    SourceSettings::saveTransfers(p.folder.path(), { 1, refetch });
    SourceSettings::Output output;
    output.keepHourly = keepHourly;
    SourceSettings::saveOutput(p.folder.path(), output);
    sftp.trustHostKey(p.folder.file(u"trusted_host_keys.txt"_s));
    p.start();
    p.main()->show();
    DownloadController *download = p.main()->downloadController();
    // 中止 pressed while the third navigation hour has just arrived (6 observation hours before).
    QString underWay;
    connect(download->job(), &FetchJob::progress, this, [&](int done, int, qint64) {
        if (done == 9 && download->isRunning()) {
            underWay = p.main()->RichEdit1->activity();
            QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
        }
    });
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY(p.log().startsWith(u"取得開始: データ配信元 gsi-sftp-4.01、観測日 2026/04/15、時間帯 1"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!download->isRunning(), 120000);

    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY2(underWay.startsWith(u"取得中: 相馬 航法データ (全衛星) "_s), qPrintable(underWay));
    QCOMPARE(p.main()->RichEdit1->activity(), QString());
    QCOMPARE(p.saved(), left);
    const QString log = p.log();
    QVERIFY2(log.contains(u"相馬 観測データ [成功] 6/6"_s), qPrintable(log));
    QVERIFY2(log.contains(advice), qPrintable(log));
    const QString removed = u"1 時間ごとのファイル 3 個を削除しました: 0001105a.26N.tar.gz、0001105b.26N.tar.gz、"
                            u"0001105c.26N.tar.gz"_s;
    QCOMPARE(log.contains(removed), !keepHourly);
    QVERIFY2(!log.contains(u"取得中: "_s), qPrintable(log));

    // KIJUN_UI_SCREENSHOTS=folder (under Xvfb): the window after 中止, at its size and as large
    // as the screen, and the save folder's listing beside it (stopped-run-folder.txt).
    const QString shots = qEnvironmentVariable("KIJUN_UI_SCREENSHOTS");
    if (!shots.isEmpty() && !keepHourly && !refetch) {
        QTest::qWait(500);
        QVERIFY(p.main()->grab().save(shots + u"/stopped-run.png"_s));
        p.main()->resize(p.main()->screen()->availableSize());
        QTest::qWait(1500);
        QVERIFY(p.main()->grab().save(shots + u"/stopped-run-maximised.png"_s));
        QFile listing(shots + u"/stopped-run-folder.txt"_s);
        QVERIFY(listing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QFileInfo &file :
            QDir(p.saveFolder()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            listing.write(u"%1  %2\n"_s.arg(file.size(), 9).arg(file.fileName()).toUtf8());
    }
}

// A range of three days whose middle day is not on the server: the closing line counts what
// arrived and what did not, day by day, and is not the green line of a run that got
// everything.
void TestDownloadSftp::rangeWithAFailingDay()
{
    SKIP_WITHOUT_SSHD();
    SftpFixture sftp(SftpFixture::tree({ DataSources::Sftp401 }, { u"0001"_s }, { Day.addDays(-1), Day.addDays(1) }));
    QVERIFY2(sftp.isReady(), qPrintable(sftp.errorString()));

    Program p;
    sftp.writeEndpoints(p.folder.path());
    sftp.saveAccount(p.folder.path(), DataSources::Sftp401);
    sftp.trustHostKey(p.folder.file(u"trusted_host_keys.txt"_s));
    p.start();
    p.app->getDate->setRange(Day.addDays(-1), Day.addDays(1));
    p.app->getDate->ApplyDate(); // as 日時選択's O K: the panels show the range
    // KIJUN_UI_SCREENSHOTS=folder (under Xvfb): the window after the run, at its size and maximised.
    const QString shots = qEnvironmentVariable("KIJUN_UI_SCREENSHOTS");
    p.main()->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.main()));
    DownloadController *download = p.main()->downloadController();
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!download->isRunning(), 120000);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));

    const QTextDocument *doc = p.main()->RichEdit1->document();
    const QTextBlock last = doc->lastBlock();
    QCOMPARE(last.text(), u"24 個のファイルを取得し、12 個は取得できませんでした (サーバーになかったもの 12 個)。"_s);
    QCOMPARE(last.begin().fragment().charFormat().foreground().color(), LogView::colourOf(LogColour::Black));
    const QTextBlock middle = last.previous().previous();
    QCOMPARE(middle.text(), u"　2026/04/15: 0/12 個 (サーバーになかったもの 12 個)"_s);
    // A day the server does not have is no failure of the run: not red.
    QCOMPARE(middle.begin().fragment().charFormat().foreground().color(), LogView::colourOf(LogColour::Black));
    QVERIFY2(!p.log().contains(u"個のファイルを取得しました"_s), qPrintable(p.log()));

    if (!shots.isEmpty()) {
        QTest::qWait(500);
        QVERIFY(p.main()->grab().save(shots + u"/range-failing-day.png"_s));
        // As large as the screen (Xvfb has no window manager to maximise it).
        p.main()->resize(p.main()->screen()->availableSize());
        QTest::qWait(1500);
        QVERIFY(p.main()->grab().save(shots + u"/window-maximised.png"_s));
    }
}

QTEST_MAIN(TestDownloadSftp)
#include "tst_downloadsftp.moc"
