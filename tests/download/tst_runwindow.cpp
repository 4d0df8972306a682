// The window's side of a run's safeguards: データ取得 into a folder another run holds is
// the error box and nothing starts; 閉じる during a run asks whether to stop it; ログを開く
// opens the run log on disk, which holds the window's lines too.
#include "app/KijunApplication.h"
#include "app/TMain.h"
#include "core/RunFiles.h"
#include "download/RunLock.h"
#include "download/RunLogFile.h"
#include "fetch/DownloadController.h"
#include "fetch/FetchJob.h"
#include "settings/SettingsFile.h"
#include "sources/DataSources.h"
#include "sources/HostKeyDialog.h"
#include "sources/SourceSettings.h"
#include "widgets/ErrorBox.h"
#include "widgets/LogView.h"

#include "MarkedProgram.h"
#include "SftpFixture.h"
#include "TestFolder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The marked program fetching from an SFTP source on loopback, its save folder made.
struct Program : MarkedProgram
{
    void start(quint16 port, const QString &user, const QString &password)
    {
        SftpFixture::writeEndpoints(folder.path(), port);
        SourceSettings::save(folder.path(), { DataSources::Sftp401, {}, {} }, { user, password });
        MarkedProgram::start();
        QDir().mkpath(saveFolder());
    }
};

// Presses a button of the box the window is about to show, once it is there; seen gets
// the box's text.
void answerBox(QWidget *window, const char *boxName, const char *button, QString *seen = nullptr)
{
    QTimer::singleShot(0, window, [window, boxName, button, seen] {
        QMessageBox *box = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (box = window->findChild<QMessageBox *>(QString::fromLatin1(boxName))) != nullptr; },
                10000))
            return;
        if (seen)
            *seen = box->text();
        if (QPushButton *b = box->findChild<QPushButton *>(QString::fromLatin1(button)))
            b->click();
    });
}

void answerCloseQuestion(QWidget *window, const char *button) { answerBox(window, "closeDuringRunQuestion", button); }

} // namespace

class TestRunWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_errors.clear(); }
    void cleanupTestCase() { ErrorBox::setSink({}); }

    void folderOfAnotherRunRefusedAtThePress();
    void closeDuringARunAsks();

private:
    QStringList m_errors;
};

void TestRunWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

// Another run holds the save folder: the press is the error box naming it, nothing starts,
// and the refusal is in the run log that ログを開く opens.
void TestRunWindow::folderOfAnotherRunRefusedAtThePress()
{
    Program p;
    p.start(22, u"surveyor"_s, u"s3cret-pass"_s);
    p.main()->show();
    RunLock other(p.saveFolder());
    QVERIFY(other.tryTake());

    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(
        m_errors.first().contains(QString::number(QCoreApplication::applicationPid())), qPrintable(m_errors.first()));
    QVERIFY(!p.download()->isRunning());
    QCOMPARE(p.main()->BitBtn1->text(), u"データ取得"_s);
    QCOMPARE(QDir(p.saveFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { RunFiles::lockFileName() });

    QList<QUrl> opened;
    p.download()->setOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    QPushButton *openLog = p.main()->findChild<QPushButton *>(u"OpenLogButton"_s);
    QVERIFY(openLog && openLog->isVisible());
    QTest::mouseClick(openLog, Qt::LeftButton);
    QCOMPARE(opened.size(), 1);
    const QString file = opened.first().toLocalFile();
    QCOMPARE(file, p.download()->job()->runLog().currentFile());
    QFile log(file);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY2(text.contains(m_errors.first()), qPrintable(text));
    QVERIFY(!text.contains(u"s3cret-pass"_s));

    // Nothing on this computer opens it: the box says why and where, and copies the path.
    p.download()->setOpener([](const QUrl &) { return false; });
    QGuiApplication::clipboard()->clear();
    QString said;
    answerBox(p.main(), "openLogFailedBox", "copyLogPathButton", &said);
    QTest::mouseClick(openLog, Qt::LeftButton);
    const QString shown = QDir::toNativeSeparators(file);
    QVERIFY2(said.contains(shown) && said.contains(u"開くプログラム"_s), qPrintable(said));
    QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    QCOMPARE(m_errors.size(), 1);
}

// 閉じる while a run waits (here for the answer about the server's key): 取得を続ける keeps
// the window and the run; 中止して閉じる stops it as 中止 does, saves the settings and closes.
void TestRunWindow::closeDuringARunAsks()
{
    SKIP_WITHOUT_SSHD();
    SftpFixture sftp(SftpFixture::tree({ DataSources::Sftp401 }, { u"0001"_s }, { MarkedProgram::day() }));
    QVERIFY2(sftp.isReady(), qPrintable(sftp.errorString()));

    Program p;
    p.start(sftp.port(), sftp.user(), sftp.password());
    p.main()->show();
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QTRY_VERIFY_WITH_TIMEOUT(p.main()->findChild<HostKeyDialog *>(), 30000);
    QVERIFY(p.download()->isRunning());

    answerCloseQuestion(p.main(), "keepFetchingButton");
    QVERIFY(!p.main()->close());
    QVERIFY(p.main()->isVisible());
    QVERIFY(p.download()->isRunning());

    QFile::remove(p.folder.file(SettingsFile::FileName));
    answerCloseQuestion(p.main(), "stopAndCloseButton");
    QVERIFY(p.main()->close());
    QVERIFY(!p.download()->isRunning());
    QVERIFY2(p.log().contains(u"中止"_s), qPrintable(p.log()));
    QVERIFY(QFile::exists(p.folder.file(SettingsFile::FileName)));
    QCOMPARE(
        QDir(p.saveFolder()).entryList({ RunFiles::Prefix + u'*' }, QDir::AllEntries | QDir::Hidden), QStringList());
    RunLock next(p.saveFolder());
    QVERIFY(next.tryTake());
}

QTEST_MAIN(TestRunWindow)
#include "tst_runwindow.moc"
