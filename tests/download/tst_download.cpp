// The download run end to end: the main window's データ取得 against the simulated GNSS
// data server on loopback, with a temporary program folder and save folder.
#include "fetch/DownloadController.h"
#include "fetch/FetchJob.h"
#include "download/DownloadRun.h"
#include "pickers/TGet_Date.h"
#include "widgets/ErrorBox.h"
#include "app/KijunApplication.h"
#include "widgets/LogView.h"
#include "core/StringGrid.h"
#include "app/TMain.h"

#include "GsiSim.h"
#include "GsiSimCore.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QCalendarWidget>
#include <QDir>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTextBlock>
#include <QTextEdit>

#include <memory>

namespace {

// Upper limit for a wait, not a delay: the waits end as soon as their condition holds. It is
// shorter than the default stall limit of 60 seconds in Program, so a test that expects a stall
// has to pass a smaller limit.
constexpr int RunTimeoutMs = 30000;

// The four green lines expected at the end of a run that passed its checks but brought no file,
// including a run without a marked row.
QStringList advice()
{
    return { u"G|インターネット上に指定"_qs, u"G|のファイルがありません"_qs, u"G|当日でなければ時間指定"_qs,
        u"G|を０に指定して下さい。"_qs };
}

// Lists hidden entries too, so temporary files are noticed. A folder that does not exist gives an
// empty list, just like an empty one, so a comparison with an empty list does not tell the two
// apart. The sort is by character code, which puts capitals before small letters.
QStringList folderEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// Answers every request on loopback with one canned reply (or with silence), for the
// pre-flight answers the simulator does not give.
class CannedServer : public QTcpServer
{
public:
    explicit CannedServer(QByteArray reply)
        : m_reply(std::move(reply))
    {
        // No port is given, so the system picks a free one; url() reports it.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several pieces, so they are collected until the
                    // blank line that ends the headers. With an empty reply the connection stays
                    // open and silent, which is what the "no answer" row needs.
                    m_request += socket->readAll();
                    if (m_request.contains("\r\n\r\n") && !m_reply.isEmpty())
                        socket->write(m_reply);
                });
            }
        });
    }
    // serverPort() is 0 once the server is closed, so take the address while it still listens.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }
    QByteArray request() const { return m_request; }

private:
    QByteArray m_reply;
    QByteArray m_request;
};

// A program with its windows, pointed at a server, and a save folder inside the
// temporary program folder.
struct Program
{
    // Declared before app so that it is destroyed after it: the windows are gone before their
    // folder goes.
    TestFolder folder;
    std::unique_ptr<KijunApplication> app;

    // Day and time window are fixed here and show up in the expected file names. 26 August 2010 is
    // day 238 of the year, so station 0001 in window 2 gives 0001 + 238 + 2, that is 00012382.10o
    // and 00012382.10n.
    explicit Program(const QUrl &server, int stallSeconds = 60)
    {
        AppConfig config = TestConfig::loopback(folder.path(), server);
        config.transferStallSeconds = stallSeconds;
        app = std::make_unique<KijunApplication>(config);
        app->state.saveFolder = saveFolder();
        app->state.timeWindowIndex = 2;
        app->getDate->MonthCalendarEx1->setSelectedDate(QDate(2010, 8, 26));
        // Removes the pause at the pre-flight check to keep the tests quick;
        // requestPathsForDayAndWindow puts the default back.
        run()->setPreflightPauseMs(0);
    }

    // Names the folder without creating it. The run has to do that, and unsafeStationIds checks
    // that it appears.
    QString saveFolder() const { return folder.file(u"GPS"_qs); }
    TMain *main() const { return app->main; }
    DownloadRun *run() const { return app->main->downloadRun(); }
    StringGrid *grid() const { return app->main->selectionGrid(); }

    // Fills one grid row: name in column 1, number in column 2, the mark in column 3. Only the
    // last four characters of the number reach the file names, so 940001 becomes 0001.
    void mark(int row, const QString &name, const QString &number)
    {
        grid()->setCell(1, row, name);
        grid()->setCell(2, row, number);
        grid()->setCell(3, row, u"○"_qs);
    }

    // Presses データ取得 and waits for the run to end.
    bool runToEnd()
    {
        // The same button stops a run that is under way, so call this only while none is running.
        QTest::mouseClick(main()->BitBtn1, Qt::LeftButton);
        // qWaitFor keeps the event loop turning, which the transfers need. It returns true at once
        // if the run ended within the click, and false when the time is up.
        return QTest::qWaitFor([this] { return !run()->isRunning(); }, RunTimeoutMs);
    }

    // The log box, one entry per line: K| black, R| red, G| green, ?| another colour.
    QStringList log() const
    {
        QStringList lines;
        const QTextDocument *doc = main()->RichEdit1->document();
        // An empty document still holds one block, which would otherwise come back as an entry
        // without text.
        if (doc->isEmpty())
            return lines;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            // The run's first line names the source, the day and the folder (bothArchivesArrive).
            if (b == doc->begin() && b.text().startsWith(u"取得開始: "_qs))
                continue;
            // The colour is taken from the first piece of text in the line and stands for the
            // whole line; a failed file reads R|相馬 観測データ [失敗].
            const QColor c = b.begin().fragment().charFormat().foreground().color();
            const QString tag = c == QColor(0, 0, 0) ? u"K"_qs
                : c == QColor(255, 0, 0)             ? u"R"_qs
                : c == QColor(0, 128, 0)             ? u"G"_qs
                                                     : u"?"_qs;
            lines.append(tag + u'|' + b.text());
        }
        return lines;
    }
};

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void bothArchivesArrive();
    void outcomes_data();
    void outcomes();
    void requestPathsForDayAndWindow();
    void unsafeStationIds_data();
    void unsafeStationIds();
    void unusableSaveFolder_data();
    void unusableSaveFolder();
    void preflight_data();
    void preflight();
    void markClearedWhileRunning();
    void stalledTransferFails();
    void stopButtonAndCloseStop();

private:
    // Texts sent to the error box, gathered by the sink. Emptied before each test row, so a row
    // sees its own errors only.
    QStringList m_errors;
};

void TestDownload::initTestCase()
{
    // A failure here keeps Qt Test from running any of the tests, so a missing simulator is
    // reported once and not by each of them.
    QVERIFY2(QFileInfo::exists(GsiSimProcess::executablePath()), "gsi-sim is not built");
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

void TestDownload::init() { m_errors.clear(); }

// The sink captures this object, so it is taken out before the object goes.
void TestDownload::cleanupTestCase() { ErrorBox::setSink({}); }

void TestDownload::bothArchivesArrive()
{
    GsiSimProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    Program p(sim.baseUrl());
    p.mark(1, u"相馬"_qs, u"940001"_qs);
    // The file under way shows as the box's last line while it goes, and goes with the run.
    QStringList underWay;
    // The activity line is read at the moment the signal arrives, so the window must already show
    // the file by then. The connection has to be made before the run starts, or the first file
    // would be missed.
    connect(p.main()->downloadController()->job(), &FetchJob::fileStarted, this,
        [&] { underWay << p.main()->RichEdit1->activity(); });
    QVERIFY(p.runToEnd());
    QCOMPARE(underWay,
        (QStringList {
            u"取得中: 相馬 観測データ (00012382.10o.gz)"_qs, u"取得中: 相馬 GPS 航法データ (00012382.10n.gz)"_qs }));
    // The line for the file under way must be gone after the last file; it is kept apart from the
    // log lines compared below.
    QCOMPARE(p.main()->RichEdit1->activity(), QString());

    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    // The start is in the box at once, as in the run log on disk.
    QCOMPARE(p.main()->RichEdit1->document()->firstBlock().text(),
        u"取得開始: データ配信元 classic、観測日 2010/08/26、時間帯 2、保存フォルダー %1"_qs.arg(
            QDir::toNativeSeparators(p.saveFolder())));
    QCOMPARE(p.log(),
        (QStringList {
            u"K|相馬 観測データ [成功]"_qs, u"K|相馬 GPS 航法データ [成功]"_qs, u"K|2個のファイルを処理しました"_qs }));
    QCOMPARE(p.run()->fileCount(), 2);
    // Only the unpacked files stay: no archive, no temporary file.
    QCOMPARE(folderEntries(p.saveFolder()), (QStringList { u"00012382.10n"_qs, u"00012382.10o"_qs }));
    for (const QString &name : { u"00012382.10o"_qs, u"00012382.10n"_qs }) {
        QFile f(QDir(p.saveFolder()).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected = GsiSim::rinexFor(name);
        // Without this check an empty expectation would match an empty file and hide a failure.
        QVERIFY(!expected.isEmpty());
        QVERIFY2(f.readAll() == expected, qPrintable(name));
    }
    // One check of the server comes before the whole run, not one per file.
    QCOMPARE(sim.requestedTargets(u"HEAD"_qs), QStringList { u"/index.html"_qs });
}

void TestDownload::outcomes_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<QStringList>("expectedFiles");
    // Number of GET requests: two per marked row, observation and navigation, because a failure of
    // the first does not keep the second from being asked for.
    QTest::addColumn<int>("expectedGets");

    const QString ok_o = u"K|相馬 観測データ [成功]"_qs;
    const QString ok_n = u"K|相馬 GPS 航法データ [成功]"_qs;
    const QString bad_o = u"R|相馬 観測データ [失敗]"_qs;
    const QString bad_n = u"R|相馬 GPS 航法データ [失敗]"_qs;
    const QString one = u"K|1個のファイルを処理しました"_qs;
    // A 404: not on the server, which is no failure of the run (black, as a partial result).
    const QString none_o = u"K|相馬 観測データ [なし] (サーバーにありません)"_qs;
    const QString none_n = u"K|相馬 GPS 航法データ [なし] (サーバーにありません)"_qs;

    // The pattern matches 00012382.10n.gz but not the .10o.gz archive, so one file arrives. One
    // success is enough for the count line; the advice is expected only when nothing came.
    QTest::newRow("navigation archive missing")
        << QStringList { u"--missing"_qs, u"*n.gz"_qs } << true << QStringList { ok_o, bad_n, one }
        << QStringList { u"00012382.10o"_qs } << 2;
    QTest::newRow("all missing, redirect to 404.htm") << QStringList { u"--missing"_qs, u"*"_qs } << true
                                                      << QStringList { bad_o, bad_n } + advice() << QStringList() << 2;
    // The same absence as above, but told by status code: the lines turn from red 失敗 to black なし,
    // while the advice still follows because no file arrived.
    QTest::newRow("all missing, status 404")
        << QStringList { u"--missing-mode"_qs, u"404"_qs, u"--missing"_qs, u"*"_qs } << true
        << QStringList { none_o, none_n } + advice() << QStringList() << 2;
    // An accepted redirect brings nothing: a failure, not a success.
    QTest::newRow("redirect elsewhere") << QStringList { u"--fault"_qs, u"redirect-other"_qs } << true
                                        << QStringList { bad_o, bad_n } + advice() << QStringList() << 2;
    QTest::newRow("empty body") << QStringList { u"--fault"_qs, u"empty"_qs } << true
                                << QStringList { bad_o, bad_n } + advice() << QStringList() << 2;
    // A body that breaks off is neither counted nor unpacked, and its part is removed.
    QTest::newRow("cut-off body") << QStringList { u"--fault"_qs, u"cut"_qs, u"--fault-match"_qs, u"*o.gz"_qs } << true
                                  << QStringList { bad_o, ok_n, one } << QStringList { u"00012382.10n"_qs } << 2;
    // The server is still checked with one HEAD request, as the test asserts for every row, but
    // nothing is fetched.
    QTest::newRow("no marked row") << QStringList() << false << advice() << QStringList() << 0;
}

void TestDownload::outcomes()
{
    QFETCH(QStringList, simArguments);
    QFETCH(bool, marked);
    QFETCH(QStringList, expectedLog);
    QFETCH(QStringList, expectedFiles);
    QFETCH(int, expectedGets);

    GsiSimProcess sim(simArguments);
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    Program p(sim.baseUrl());
    if (marked)
        p.mark(1, u"相馬"_qs, u"940001"_qs);
    QVERIFY(p.runToEnd());

    // Failed or missing files are told in the log alone; the error box stays out of it.
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(p.log(), expectedLog);
    QCOMPARE(folderEntries(p.saveFolder()), expectedFiles);
    QCOMPARE(sim.requestedTargets(u"HEAD"_qs), QStringList { u"/index.html"_qs });
    QCOMPARE(sim.requestedTargets(u"GET"_qs).size(), expectedGets);
}

void TestDownload::requestPathsForDayAndWindow()
{
    GsiSimProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    Program p(sim.baseUrl());
    // The other tests run with a pause of 0; this one uses the default and so covers the normal
    // timing.
    p.run()->setPreflightPauseMs(DownloadRun::DefaultPreflightPauseMs);
    // The window index is the last digit before the extension: 0001 + 238 + 0 gives
    // 00012380.10o.gz. Row 3 is marked with rows 1 and 2 left unmarked, so the run also has to
    // pass over rows without a mark.
    p.app->state.timeWindowIndex = 0;
    p.mark(3, u"相馬"_qs, u"940001"_qs);
    QVERIFY(p.runToEnd());

    // value(0) gives an empty string when nothing was requested, so the comparison fails cleanly
    // where at(0) would not. Only the method and the target are compared.
    QCOMPARE(sim.requests().value(0).section(u' ', 0, 1), u"HEAD /index.html"_qs);
    QCOMPARE(sim.requestedTargets(u"GET"_qs),
        (QStringList {
            u"/data/GPS_products/2010/238/00012380.10o.gz"_qs, u"/data/GPS_products/2010/238/00012380.10n.gz"_qs }));
    QCOMPARE(p.log().last(), u"K|2個のファイルを処理しました"_qs);
    QCOMPARE(folderEntries(p.saveFolder()), (QStringList { u"00012380.10n"_qs, u"00012380.10o"_qs }));
}

void TestDownload::unsafeStationIds_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("expectedGets");

    // The id is the last four characters of the number; anything but ASCII letters and
    // digits is refused before a request or a file is made.
    const QStringList none;
    // The last four characters are /001, which would add a folder level to both the request path
    // and the local file name.
    QTest::newRow("slash") << u"94/001"_qs << none;
    QTest::newRow("dot-dot") << u"94..01"_qs << none;
    QTest::newRow("parent folder") << u"../.."_qs << none;
    QTest::newRow("backslash") << u"9400\\1"_qs << none;
    QTest::newRow("query") << u"9400?1"_qs << none;
    QTest::newRow("fragment") << u"9400#1"_qs << none;
    QTest::newRow("percent escape") << u"94%2f1"_qs << none;
    QTest::newRow("space") << u"9400 1"_qs << none;
    // Unicode counts these as digits too, so a general digit test would let them through; the id
    // must be ASCII.
    QTest::newRow("full-width digits") << u"９４０００１"_qs << none;
    // Harmless: an empty number gives names that begin with the day code, and a short
    // number is used whole; both are requested (and the server has neither).
    QTest::newRow("empty number") << QString()
                                  << QStringList { u"/data/GPS_products/2010/238/2382.10o.gz"_qs,
                                         u"/data/GPS_products/2010/238/2382.10n.gz"_qs };
    // The number stands in front of day and window as it is: 77 + 238 + 2 gives 772382.10o.gz.
    QTest::newRow("short number") << u"77"_qs
                                  << QStringList { u"/data/GPS_products/2010/238/772382.10o.gz"_qs,
                                         u"/data/GPS_products/2010/238/772382.10n.gz"_qs };
}

void TestDownload::unsafeStationIds()
{
    QFETCH(QString, number);
    QFETCH(QStringList, expectedGets);

    GsiSimProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    Program p(sim.baseUrl());
    // Taken before the run, while the save folder does not exist yet, so that whatever the run
    // adds beside it can be seen.
    const QStringList before = folderEntries(p.folder.path());
    p.mark(1, u"不正"_qs, number);
    p.mark(2, u"相馬"_qs, u"940001"_qs); // the run goes on after the refused row
    QVERIFY(p.runToEnd());

    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    // The first two lines are the same in every row: a refused id and a file the server does not
    // have both end in 失敗. What sets them apart is the list of GET requests below.
    QCOMPARE(p.log(),
        (QStringList { u"R|不正 観測データ [失敗]"_qs, u"R|不正 GPS 航法データ [失敗]"_qs,
            u"K|相馬 観測データ [成功]"_qs, u"K|相馬 GPS 航法データ [成功]"_qs, u"K|2個のファイルを処理しました"_qs }));
    const QStringList gets = expectedGets
        + QStringList { u"/data/GPS_products/2010/238/00012382.10o.gz"_qs,
              u"/data/GPS_products/2010/238/00012382.10n.gz"_qs };
    // Row 1 is handled before row 2, so its requests, if it has any, come first.
    QCOMPARE(sim.requestedTargets(u"GET"_qs), gets);
    QCOMPARE(folderEntries(p.saveFolder()), (QStringList { u"00012382.10n"_qs, u"00012382.10o"_qs }));
    // The run may add the save folder and nothing else. Appending GPS at the end fits the sorted
    // listing only while the names already there sort before it.
    QCOMPARE(folderEntries(p.folder.path()), before + QStringList { u"GPS"_qs });
}

void TestDownload::unusableSaveFolder_data()
{
    QTest::addColumn<QString>("saveFolder");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("empty") << QString()
                           << u"保存フォルダーが設定されていません。「設定」で保存フォルダーを指定して下さい。"_qs;
    QTest::newRow("blank") << u"  "_qs
                           << u"保存フォルダーが設定されていません。「設定」で保存フォルダーを指定して下さい。"_qs;
    QTest::newRow("root") << u"/"_qs
                          << u"保存フォルダー「/」は使用できません。「設定」で別のフォルダーを指定して下さい。"_qs;
    QTest::newRow("relative")
        << u"GPS"_qs << u"保存フォルダー「GPS」は使用できません。「設定」で別のフォルダーを指定して下さい。"_qs;
    QTest::newRow("below a file") << u"<file>/GPS"_qs << u"保存フォルダー「<file>/GPS」を作成できません。"_qs;
}

void TestDownload::unusableSaveFolder()
{
    QFETCH(QString, saveFolder);
    QFETCH(QString, expectedError);

    GsiSimProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    Program p(sim.baseUrl());
    // A folder cannot be created below a plain file, which makes the last row fail on creation and
    // not on the look of the path.
    p.folder.write(u"plain"_qs, "not a folder");
    const QString file = p.folder.file(u"plain"_qs);
    // Overrides the usable folder set by Program. replace() changes the string in place, hence the
    // copy of the fetched constant.
    p.app->state.saveFolder = QString(saveFolder).replace(u"<file>"_qs, file);
    p.mark(1, u"相馬"_qs, u"940001"_qs);
    const QStringList before = folderEntries(p.folder.path());
    QVERIFY(p.runToEnd());

    QCOMPARE(m_errors, QStringList { QString(expectedError).replace(u"<file>"_qs, file) });
    // log() leaves out a 取得開始 line, so this comparison does not show whether one was written.
    QCOMPARE(p.log(), QStringList());
    // Not even the HEAD request may go out: the folder is checked before the server.
    QCOMPARE(sim.requests(), QStringList());
    QCOMPARE(folderEntries(p.folder.path()), before);
}

void TestDownload::preflight_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: silence
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("expectedReason"); // empty: the run goes on

    // The server is closed before the run, so the connection itself is turned down.
    QTest::newRow("refused") << QByteArray() << false << u"refused"_qs;
    // The connection opens but no reply follows, so the run has to give up on its own; the test
    // sets the limit to 1 second, the number the message shows.
    QTest::newRow("no answer") << QByteArray() << true << u"1 秒以上応答がありません"_qs;
    QTest::newRow("error status") << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
                                  << true << u"HTTP 500 Internal Server Error"_qs;
    QTest::newRow("redirect to 404.htm") << QByteArray(
        "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/404.htm\r\nContent-Length: 0\r\n\r\n")
                                         << true << u"HTTP 302、転送先 http://127.0.0.1/404.htm"_qs;
    // Unlike the redirect to 404.htm, another target counts as a server that is there. With no
    // reason expected, the run must go past the check.
    QTest::newRow("redirect elsewhere is accepted")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/moved.html\r\nContent-Length: 0\r\n\r\n")
        << true << QString();
}

void TestDownload::preflight()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, listening);
    QFETCH(QString, expectedReason);

    CannedServer server(reply);
    QVERIFY(server.isListening());
    // Read before the close below, which would take the port number away. The "refused" row needs
    // the address of a port where nobody listens any more.
    const QUrl url = server.url();
    if (!listening)
        server.close();
    // No row is marked, so a run that passes the check ends with the advice and without a GET that
    // this server could not answer properly.
    Program p(url, 1);
    QVERIFY(p.runToEnd());

    // A closed server has received nothing, so the request can be looked at only in the other
    // rows. The headers are compared byte for byte, including capitals and spacing.
    if (listening) {
        const QByteArray request = server.request();
        QVERIFY2(request.startsWith("HEAD /index.html HTTP/1.1\r\n"), request.constData());
        QVERIFY(request.contains("\r\nUser-Agent: Gozilla/4.0 (compatible; Tessela 22)\r\n"));
        QVERIFY(request.contains("\r\nAccept: text/html, */*\r\n"));
    }
    if (expectedReason.isEmpty()) {
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        QCOMPARE(p.log(), advice());
        return;
    }
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(u"GNSSデータサーバー http://127.0.0.1:"_qs), qPrintable(m_errors.first()));
    // Part of the reason may come from the network library's own wording, so capitals are ignored
    // here.
    QVERIFY2(m_errors.first().contains(expectedReason, Qt::CaseInsensitive), qPrintable(m_errors.first()));
    // The log keeps what the error box said.
    QStringList said = m_errors.first().split(u'\n');
    // A message of several lines becomes as many log lines, each of them red: a text "a", line
    // break, "b" is expected as R|a and R|b.
    for (QString &line : said)
        line.prepend(u"R|"_qs);
    QCOMPARE(p.log(), said);
}

// The mark is looked at when the run reaches a row, not once at the start. Both rows are marked at
// the click, but row 2 loses its mark at the first log line and must then be passed over.
void TestDownload::markClearedWhileRunning()
{
    GsiSimProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    Program p(sim.baseUrl());
    p.mark(1, u"相馬"_qs, u"940001"_qs);
    p.mark(2, u"一関"_qs, u"940010"_qs);
    // The user clears row 2's mark while row 1 is being fetched.
    connect(p.run(), &DownloadRun::logLine, this, [&p] { p.grid()->setCell(3, 2, QString()); });
    QVERIFY(p.runToEnd());

    // No line speaks of 一関 and the count covers the two files of row 1; the skipped row is neither
    // a success nor a failure.
    QCOMPARE(p.log(),
        (QStringList {
            u"K|相馬 観測データ [成功]"_qs, u"K|相馬 GPS 航法データ [成功]"_qs, u"K|2個のファイルを処理しました"_qs }));
    QCOMPARE(sim.requestedTargets(u"GET"_qs),
        (QStringList {
            u"/data/GPS_products/2010/238/00012382.10o.gz"_qs, u"/data/GPS_products/2010/238/00012382.10n.gz"_qs }));
}

void TestDownload::stalledTransferFails()
{
    GsiSimProcess sim({ u"--fault"_qs, u"stall"_qs, u"--fault-match"_qs, u"*o.gz"_qs });
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    // The limit of 1 second lets the stalled file fail long before the wait in runToEnd is over;
    // the default of 60 seconds would outlast it.
    Program p(sim.baseUrl(), 1);
    p.mark(1, u"相馬"_qs, u"940001"_qs);
    // The file under way shows as the box's last line while it goes, and goes with the run.
    QStringList underWay;
    connect(p.main()->downloadController()->job(), &FetchJob::fileStarted, this,
        [&] { underWay << p.main()->RichEdit1->activity(); });
    QVERIFY(p.runToEnd());
    QCOMPARE(underWay,
        (QStringList {
            u"取得中: 相馬 観測データ (00012382.10o.gz)"_qs, u"取得中: 相馬 GPS 航法データ (00012382.10n.gz)"_qs }));
    QCOMPARE(p.main()->RichEdit1->activity(), QString());

    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    // The start is in the box at once, as in the run log on disk.
    QCOMPARE(p.main()->RichEdit1->document()->firstBlock().text(),
        u"取得開始: データ配信元 classic、観測日 2010/08/26、時間帯 2、保存フォルダー %1"_qs.arg(
            QDir::toNativeSeparators(p.saveFolder())));
    // The stall costs only the file it hits: the navigation archive is still fetched after it and
    // counted.
    QCOMPARE(p.log(),
        (QStringList {
            u"R|相馬 観測データ [失敗]"_qs, u"K|相馬 GPS 航法データ [成功]"_qs, u"K|1個のファイルを処理しました"_qs }));
    // The part of the stalled archive that did arrive must be gone.
    QCOMPARE(folderEntries(p.saveFolder()), QStringList { u"00012382.10n"_qs });
}

void TestDownload::stopButtonAndCloseStop()
{
    // A slow body keeps the first archive on its way while the user acts.
    GsiSimProcess sim({ u"--fault"_qs, u"trickle"_qs, u"--trickle-ms"_qs, u"100"_qs });
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    Program p(sim.baseUrl());
    p.mark(1, u"相馬"_qs, u"940001"_qs);
    // During the transfer the archive lies in the save folder under its own .gz name, so its size
    // shows how far the run has come.
    const QString archive = QDir(p.saveFolder()).filePath(u"00012382.10o.gz"_qs);
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    // Waits until bytes are on disk, so that the stop really meets a transfer under way. The
    // QFileInfo is made anew at each look because it caches what it read.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0, RunTimeoutMs);

    // The button reads 中止 during the run: a press stops it, removes the archive under way
    // and says so.
    QCOMPARE(p.main()->BitBtn1->text(), u"中止"_qs);
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    // Checked right after the click without waiting: the stop has to be complete, file removal
    // included, when the click returns.
    QVERIFY(!p.run()->isRunning());
    QVERIFY(!QFileInfo::exists(archive));
    QCOMPARE(folderEntries(p.saveFolder()), QStringList());
    // The stop message stands alone; the interrupted archive gets no 失敗 line of its own, and no
    // count or advice follows.
    QCOMPARE(p.log().size(), 1);
    QVERIFY2(p.log().first().startsWith(u"R|取得を中止しました"_qs), qPrintable(p.log().first()));
    QCOMPARE(p.main()->BitBtn1->text(), u"データ取得"_qs);

    // Closing the window asks first; 中止して閉じる stops the run as 中止 does.
    QTest::mouseClick(p.main()->BitBtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0, RunTimeoutMs);
    // Queued before close(), because close() does not return until its question is answered. The
    // timer fires in the event loop of that question, finds the box by object name and presses its
    // button.
    QTimer::singleShot(0, p.main(), [main = p.main()] {
        if (auto *box = main->findChild<QMessageBox *>(u"closeDuringRunQuestion"_qs))
            box->findChild<QPushButton *>(u"stopAndCloseButton"_qs)->click();
    });
    QVERIFY(p.main()->close());
    QVERIFY(!p.run()->isRunning());
    QVERIFY(!QFileInfo::exists(archive));
    QCOMPARE(folderEntries(p.saveFolder()), QStringList());
    // Gives late network events time to arrive, three times the 100 ms pause of the slow body, so
    // that a run still alive after the stop would show itself in the log or the folder.
    QTest::qWait(300);
    // Still one line after two stopped runs: the second run began with a fresh log.
    QCOMPARE(p.log().size(), 1);
    QVERIFY2(p.log().first().startsWith(u"R|取得を中止しました"_qs), qPrintable(p.log().first()));
    // Each of the two runs checked the server once.
    QCOMPARE(sim.requestedTargets(u"HEAD"_qs).size(), 2);
    // At most one GET per run: after a stop the navigation archive must not be asked for.
    QVERIFY(sim.requestedTargets(u"GET"_qs).size() <= 2);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
