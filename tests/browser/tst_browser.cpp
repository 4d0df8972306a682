// End to end through the embedded browser against gsi-sim's survey-results service. One
// main window, one browser and three simulators (prompt, slow, silent) serve all tests.
#include "browser/BrowserView.h"
#include "browser/DatumView.h"
#include "core/Cp932.h"
#include "browser/WbCtrl.h"
#include "settings/TSetup1.h"
#include "widgets/ErrorBox.h"
#include "widgets/GridView.h"
#include "app/KijunApplication.h"
#include "widgets/LogView.h"
#include "core/StringGrid.h"
#include "app/TMain.h"

#include "EventWait.h"
#include "GsiSim.h"
#include "StationTable.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString RequestId = u"1234567890123456"_s;
const QString User = u"kijun"_s;
const QString Password = u"pass1234"_s;
// Seconds a lookup may spend on one row. Kept short because rowTimeOutCountsAsNotFound() has to
// sit through it in full.
constexpr int RowSeconds = 3;
// Upper limit in milliseconds for one awaited event. Tests that run a whole lookup allow a
// multiple of it.
constexpr int Wait = 15000;

QStringList simArguments(const QStringList &extra = {})
{
    return QStringList { u"--request-id"_s, RequestId, u"--user"_s, User, u"--password"_s, Password } + extra;
}

// Counts the calls of a lookup's done, which may come after the test function returned.
struct DoneSpy
{
    int calls = 0;
    QStringList errors;
    std::function<void(const QString &)> callback()
    {
        return [this](const QString &error) {
            ++calls;
            errors << error;
        };
    }
};

// One data row for setCatalogue(), which puts these fields into columns 20, 21 and 23.
struct CatalogueRow
{
    QString prefecture;
    QString code;
    QString name;
};

const GsiSim::Station &station(int i) { return GsiSim::StationTable::instance().stations().at(i); }

} // namespace

// Qt Test runs the slots in the order they are declared. Each test starts from the state init()
// restores, apart from the catalogue, which the tests that depend on its rows fill themselves.
class TestBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startPageAndFrameWalk();
    void serialiserWritesMshtmlForm();
    void serialiserOnServiceResultTable();
    void searchByCode_data();
    void searchByCode();
    void searchScriptNeedsRequestId();
    void login_data();
    void login();
    void details_data();
    void details();
    void tabShowFillsName();
    void pageLoadBeep_data();
    void pageLoadBeep();
    void lookupFillsFoundRowsOnly();
    void lookupOpensServicePageFirst();
    void staleNotFoundDoesNotEndNextRow();
    void rowTimeOutCountsAsNotFound();
    void stopEndsLookup();
    void closingWindowEndsLookup(); // last: it closes the window

private:
    WbCtrl::FrameWalk walk(bool withHtml);
    QString frameHtml(const QString &marker);
    void openService(GsiSimProcess &sim);
    void setCatalogue(const QList<CatalogueRow> &rows);
    QStringList logLines() const;
    QStringList searchRequests(const GsiSimProcess &sim) const;

    TestFolder m_folder;
    std::unique_ptr<GsiSimProcess> m_sim;
    std::unique_ptr<GsiSimProcess> m_slow;
    std::unique_ptr<GsiSimProcess> m_mute;
    // Owns the main window, so m_main is valid only until cleanupTestCase() resets this.
    std::unique_ptr<KijunApplication> m_app;
    TMain *m_main = nullptr;
    // Texts that would have appeared in error boxes, gathered by the sink set in initTestCase().
    // init() empties the list before each test.
    QStringList m_errors;
};

void TestBrowser::initTestCase()
{
    m_sim = std::make_unique<GsiSimProcess>(simArguments());
    m_slow = std::make_unique<GsiSimProcess>(simArguments({ u"--survey-delay-ms"_s, u"600"_s }));
    m_mute = std::make_unique<GsiSimProcess>(simArguments({ u"--survey-no-answer"_s }));
    // Checked before the first base URL is used, so that a simulator that did not start is
    // reported with its own error.
    for (const GsiSimProcess *sim : { m_sim.get(), m_slow.get(), m_mute.get() })
        QVERIFY2(sim->isReady(), qPrintable(sim->errorString()));

    // The application is configured for the prompt simulator only. Tests that need the slow or the
    // silent one navigate there with openService().
    AppConfig config = TestConfig::loopback(m_folder.path(), m_sim->baseUrl());
    config.searchRequestId = RequestId;
    config.pageWaitSeconds = 20;
    config.lookupRowSeconds = RowSeconds;
    // Collecting the texts lets a test compare them. The sink holds this object, so
    // cleanupTestCase() takes it out again.
    ErrorBox::setSink([this](const QString &text) { m_errors << text; });

    m_app = std::make_unique<KijunApplication>(config);
    m_main = m_app->main;
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    // The start page is asked for only after the first paint, and then loads by itself.
    WAIT_FOR(walk(false).frames.size() == 3, Wait);
    QCOMPARE(m_main->WebBrowser1->url(), m_sim->url(u"/datums/"_s));
}

void TestBrowser::init()
{
    // A QSKIP in init() also skips the test function, so nothing runs against a closed window.
    if (!m_main->isVisible())
        QSKIP("the window has been closed");
    // The page is loaded before the request list is cleared; the other way round, its own requests
    // would remain in the list the test examines.
    openService(*m_sim);
    m_sim->clearRequests();
    m_errors.clear();
    m_main->RichEdit1->clear();
    // A lookup sets this flag to 1, and it would otherwise carry over into the next test.
    m_main->state().pageLoadBeep = 0;
}

void TestBrowser::cleanupTestCase()
{
    ErrorBox::setSink({});
    // Destroys the window while the QApplication created in main() still exists.
    m_app.reset();
}

// Turns the callback of walkFrames() into a return value by running events until it answers. After
// a timeout the walk has no frames and carries an error text, so a caller waiting for three frames
// just sees a condition that does not hold yet.
WbCtrl::FrameWalk TestBrowser::walk(bool withHtml)
{
    std::optional<WbCtrl::FrameWalk> result;
    m_main->walkFrames(withHtml, [&result](const WbCtrl::FrameWalk &w) { result = w; });
    if (!EventWait::until([&result] { return result.has_value(); }, Wait))
        return { {}, u"no answer from the frame walk"_s };
    return *result;
}

// Returns the body of the first frame whose address contains the marker. A missing frame gives an
// empty string, so a polling contains() stays false and asks again.
QString TestBrowser::frameHtml(const QString &marker)
{
    const WbCtrl::FrameWalk w = walk(true);
    for (const WbCtrl::Frame &f : w.frames) {
        if (f.url.contains(marker))
            return f.bodyHtml;
    }
    return {};
}

// Loads the start page of the given simulator and waits until its three frames are there. The
// simulator opened last is the one that searches and lookups in the test then talk to.
void TestBrowser::openService(GsiSimProcess &sim)
{
    m_main->WebBrowser1->navigate(sim.url(u"/datums/"_s));
    WAIT_FOR(walk(false).frames.size() == 3, Wait);
}

void TestBrowser::setCatalogue(const QList<CatalogueRow> &rows)
{
    StringGrid *catalogue = m_main->catalogueGrid();
    // One row more than the data because row 0 holds the headings, which stay untouched. Grid row
    // 1 takes rows.at(0).
    catalogue->setRowCount(int(rows.size()) + 1);
    for (int r = 1; r <= rows.size(); ++r) {
        // Recognisable filler: a cell that still reads keep5 afterwards was never written by the
        // code under test.
        for (int c = 0; c < 20; ++c)
            catalogue->setCell(c, r, u"keep%1"_s.arg(c));
        catalogue->setCell(20, r, rows.at(r - 1).prefecture);
        catalogue->setCell(21, r, rows.at(r - 1).code);
        catalogue->setCell(23, r, rows.at(r - 1).name);
    }
}

QStringList TestBrowser::logLines() const
{
    const QString text = m_main->RichEdit1->toPlainText();
    // Splitting an empty string yields one empty entry, which would make an empty log look like
    // one line.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Picks out the database queries among the GET requests, so page and frame loads do not disturb
// the counts.
QStringList TestBrowser::searchRequests(const GsiSimProcess &sim) const
{
    return sim.requestedTargets(u"GET"_s).filter(u"/datums/ReqDB.ashx"_s);
}

void TestBrowser::startPageAndFrameWalk()
{
    const QStringList markers { WbCtrl::LoginFrame, WbCtrl::SearchFrame, WbCtrl::ResultFrame };
    // Goes one index beyond the last marker on purpose. The order of the markers is also the frame
    // order that the script in searchByCode() depends on.
    for (int i = 0; i <= markers.size(); ++i) {
        bool answered = false;
        QString url;
        bool present = false;
        m_main->GetFrame(i, [&](const WbCtrl::Frame *frame, const QString &error) {
            answered = true;
            present = frame != nullptr;
            // Holds either the address or the error text. Past the last frame both the pointer and
            // the error must be empty, so running off the end is an ordinary answer and not a
            // failure.
            url = frame ? frame->url : error;
        });
        WAIT_FOR(answered, Wait);
        if (i < markers.size()) {
            QVERIFY(present);
            QVERIFY2(url.contains(markers.at(i)), qPrintable(url));
        } else {
            QVERIFY2(!present && url.isEmpty(), qPrintable(url)); // past the last frame: empty
        }
    }
}

void TestBrowser::serialiserWritesMshtmlForm()
{
    // Each piece tries one rule of the serialiser: quoting of attributes, escaping in text, line
    // breaks, void elements, comments, raw script text and the implied table body.
    const QString markup
        = u"<div class=\"a b\" id=x title='say \"hi\"' data-e=\"\"><p>a&amp;b &lt;c&gt; d&nbsp;e\nline2</p>"
          "<br><input type=\"TEXT\" value=\"v 1\"><!-- note --><script>if (1 < 2 && 3) {}</script>"
          "<table><tr><td class=\"DatumViewHead\">点名</td>\n<td class=DatumViewBody>つくば</td></tr></table></div>"_s;
    // The walk lists child frames and not the top page, so the markup has to sit in an iframe.
    // Escaping it keeps its own quotes from ending the srcdoc attribute; the browser undoes this
    // once when it reads the attribute.
    const QString page = u"<html><body><iframe src=\"about:blank\" srcdoc=\""_s + markup.toHtmlEscaped()
        + u"\"></iframe></body></html>"_s;
    // Percent encoding carries the page through the data address unchanged, including its quotes,
    // percent signs and Japanese text as UTF-8.
    m_main->WebBrowser1->navigate(
        QUrl(u"data:text/html;charset=utf-8,"_s + QString::fromLatin1(QUrl::toPercentEncoding(page))));
    QString html;
    // The frame's content arrives some time after navigate(), so the walk is repeated until the
    // body is no longer empty. The assignment keeps the last answer for the comparison.
    WAIT_FOR(!(html = walk(true).frames.value(0).bodyHtml).isEmpty(), Wait);
    // Tag names turn upper case and a value loses its quotes when it is a plain word: id=x, but "a
    // b" and the empty data-e keep them. A line feed becomes CR LF, script text stays unescaped,
    // and the TBODY comes from the HTML parser.
    QCOMPARE(html,
        u"<DIV class=\"a b\" id=x title=\"say &quot;hi&quot;\" data-e=\"\"><P>a&amp;b &lt;c&gt; d&nbsp;e\r\nline2</P>"
        "<BR><INPUT type=TEXT value=\"v 1\"><!-- note --><SCRIPT>if (1 < 2 && 3) {}</SCRIPT>"
        "<TABLE><TBODY><TR><TD class=DatumViewHead>点名</TD>\r\n<TD class=DatumViewBody>つくば</TD></TR></TBODY>"
        "</TABLE></DIV>"_s);
}

void TestBrowser::serialiserOnServiceResultTable()
{
    const GsiSim::Station &s = station(0);
    bool sent = false;
    // The callback only tells that the script reached one frame without an error. The answer of
    // the service comes later and is awaited separately.
    m_main->SearchByCode(
        s.elCode, [&sent](int frames, const QString &error) { sent = frames == 1 && error.isEmpty(); });
    WAIT_FOR(sent, Wait);
    QString html;
    WAIT_FOR((html = frameHtml(WbCtrl::ResultFrame)).contains(s.elCode), Wait);

    // Equal counts mean that every line feed has a carriage return before it, which the line
    // pattern of DatumView needs.
    QCOMPARE(html.count(u'\n'), html.count(u"\r\n"_s));
    QVERIFY(!html.contains(u"<td"_s) && !html.contains(u"</td>"_s));
    // The service pads the value with blanks and the serialiser must keep them; it is
    // DatumView::items() that trims them.
    QVERIFY2(
        html.contains(u"<TD class=DatumViewHead>点名</TD>\r\n<TD class=DatumViewBody> "_s + s.name + u" </TD>\r\n"_s),
        qPrintable(html.left(600)));

    QList<DatumView::Item> expected;
    for (const auto &item : s.survey.items()) {
        expected.append({ item.first, item.second });
        // The result page shows one row that survey.items() does not have, the survey date
        // directly after 測地系. It has to be inserted at that place because the comparison respects
        // order.
        if (item.first == u"測地系")
            expected.append({ u"測量年月日"_s, s.publishedDate });
    }
    QCOMPARE(DatumView::items(html), expected);
    // Comparing the whole list also proves that a single click's worth of searching sends one
    // request and no more.
    QCOMPARE(searchRequests(*m_sim),
        QStringList { u"/datums/ReqDB.ashx?SID=%1&Type=DatumView&DataT=0&DataN=1&Data=%2&ptyp=SbyCode"_s.arg(
            RequestId, s.elCode) });
}

void TestBrowser::searchByCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("request"); // the Data value sent, empty for no request

    QTest::newRow("unknown code") << u"EL00000000000"_s << WbCtrl::NotFoundText << u"EL00000000000"_s;
    // The page itself turns down a code of the wrong length, so the status text appears although
    // nothing was sent.
    QTest::newRow("12 characters") << u"EL0000000000"_s << u"基準点コードは１３桁です"_s << QString();
    QTest::newRow("quotes stay text") << u"x\";document.title='p';\""_s << u"基準点コードは１３桁です"_s << QString();
    // The text is exactly 13 characters long and so passes the page's length check. It must then
    // arrive as one value: & becomes %26 and = becomes %3D.
    QTest::newRow("query characters are encoded")
        << u"EL1&Type=Xx=1"_s << WbCtrl::NotFoundText << u"EL1%26Type%3DXx%3D1"_s;
}

void TestBrowser::searchByCode()
{
    QFETCH(QString, code);
    QFETCH(QString, status);
    QFETCH(QString, request);

    bool sent = false;
    m_main->SearchByCode(code, [&sent](int frames, const QString &error) { sent = frames == 1 && error.isEmpty(); });
    WAIT_FOR(sent, Wait);
    // The status is looked for together with its opening tag, so the same words elsewhere in the
    // frame do not count.
    WAIT_FOR(frameHtml(WbCtrl::SearchFrame).contains(u"<DIV id=ioxStatus>"_s + status), Wait);

    // The code went into the field as it stands, and the page ran nothing of it.
    QVariant state;
    // Frame 1 is the search frame. Reading the title as well shows whether the quoted code was
    // run, since it would have changed the title.
    m_main->WebBrowser1->runIsolated(u"[window.frames[1].document.getElementById('ioCode').value, document.title]"_s,
        [&state](const QVariant &v) { state = v; });
    WAIT_FOR(state.isValid(), Wait);
    QCOMPARE(state.toList().value(0).toString(), code);
    QCOMPARE(state.toList().value(1).toString(), u"基準点成果等閲覧サービス"_s);

    const QStringList requests = searchRequests(*m_sim);
    if (request.isEmpty()) {
        QVERIFY2(requests.isEmpty(), qPrintable(requests.join(u' ')));
    } else {
        QCOMPARE(requests.size(), 1);
        QVERIFY2(requests.first().contains(u"&Data="_s + request + u"&ptyp=SbyCode"_s), qPrintable(requests.first()));
    }
}

// An ID that is empty or contains anything like a quote gives an empty script and an error text. A
// valid ID is put into the script as a quoted string and leaves the error empty.
void TestBrowser::searchScriptNeedsRequestId()
{
    QString error;
    QVERIFY(WbCtrl::searchScript(QString(), &error).isEmpty());
    QVERIFY2(error.contains(u"search_request_id"_s) && error.contains(u"endpoints.ini"_s), qPrintable(error));
    // Cleared between the calls so that each check sees only the message of its own call.
    error.clear();
    QVERIFY(WbCtrl::searchScript(u"12\"+alert(1)+\""_s, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(WbCtrl::searchScript(RequestId, &error).contains(u"\"1234567890123456\""_s));
    QVERIFY(error.isEmpty());
}

void TestBrowser::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // The words with which the simulator ends its log line for a login request.
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("shown");

    QTest::newRow("stored credentials") << User << Password << u"login-ok"_s << u"ログインしました"_s;
    QTest::newRow("wrong password") << User << u"wrong"_s << u"login-failed"_s
                                    << u"ユーザーIDまたはパスワードが正しくありません"_s;
    QTest::newRow("empty boxes still submit")
        << QString() << QString() << u"login-failed"_s << u"ユーザーIDまたはパスワードが正しくありません"_s;
}

void TestBrowser::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, note);
    QFETCH(QString, shown);

    // The credentials are typed into the fields of the settings window, and the button click below
    // has to pick them up from there.
    m_app->setup->Edit2->setText(user);
    m_app->setup->MaskEdit1->setText(password);
    m_main->PageControl1->setCurrentWidget(m_main->TabSheet2);
    QTest::mouseClick(m_main->BitBtn12, Qt::LeftButton);

    // pLogin() runs, then the ログイン cell is clicked: two submissions.
    WAIT_FOR(m_sim->requests().filter(u"POST /datums/Login.ashx 200"_s).size() == 2, Wait);
    for (const QString &line : m_sim->requests().filter(u"Login.ashx"_s)) {
        QVERIFY2(line.endsWith(note), qPrintable(line));
        // The password must not turn up in the request log. The empty one is exempt because every
        // string contains the empty string.
        QVERIFY(password.isEmpty() || !line.contains(password));
    }
    WAIT_FOR(frameHtml(WbCtrl::LoginFrame).contains(u"<TD id=ioxLogin>"_s + shown), Wait);
    QCOMPARE(m_errors, QStringList());
}

void TestBrowser::details_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("searchFrame"); // expected in the search frame, or empty
    QTest::addColumn<QString>("resultFrame"); // expected in the result frame, or empty
    QTest::addColumn<QString>("error");

    const GsiSim::Station &s = station(5);
    // The name is searched in lower case, so it is found only if the comparison ignores case.
    QTest::newRow("name of a station, other letter case") << s.name.toLower() << QString() << s.elCode << QString();
    // The heading row takes part in the search. 名称 matches the heading of column 23, and the code
    // sent is then the heading text of column 21, which is not 13 characters long.
    QTest::newRow("header name searches the header's code")
        << u"名称"_s << u"基準点コードは１３桁です"_s << QString() << QString();
    QTest::newRow("name not in the catalogue")
        << u"どこにもない"_s << QString() << QString() << u"一覧に名称が「どこにもない」の基準点がありません。"_s;
}

void TestBrowser::details()
{
    QFETCH(QString, name);
    QFETCH(QString, searchFrame);
    QFETCH(QString, resultFrame);
    QFETCH(QString, error);

    const GsiSim::Station &s = station(5);
    // The first row is a decoy with another name and an unknown code, so the station's code can
    // only come from the second row.
    setCatalogue({ { s.prefecture, u"EL00000000000"_s, u"別局"_s }, { s.prefecture, s.elCode, s.name } });
    m_main->PageControl1->setCurrentWidget(m_main->TabSheet2);
    m_main->Edit9->setText(name);
    QTest::mouseClick(m_main->BitBtn11, Qt::LeftButton);

    if (!error.isEmpty()) {
        QCOMPARE(m_errors, QStringList { error });
        // A request that should not exist cannot be awaited, so events run for a moment to give a
        // wrong one time to show up.
        EventWait::pump(300);
        QCOMPARE(searchRequests(*m_sim), QStringList());
        return;
    }
    if (!searchFrame.isEmpty())
        WAIT_FOR(frameHtml(WbCtrl::SearchFrame).contains(searchFrame), Wait);
    if (!resultFrame.isEmpty())
        WAIT_FOR(frameHtml(WbCtrl::ResultFrame).contains(resultFrame), Wait);
    QCOMPARE(m_errors, QStringList());
}

void TestBrowser::tabShowFillsName()
{
    setCatalogue({ { u"茨城県"_s, u"EL1"_s, u"つくば１"_s }, { u"茨城県"_s, u"EL2"_s, u"つくば２"_s } });
    m_main->PageControl1->setCurrentWidget(m_main->TabSheet1);
    // Selects grid row 2, the second station. Showing the other tab must copy the name from this
    // row and not from the first.
    m_main->StringGrid2->setCurrentCell(3, 2);
    m_main->PageControl1->setCurrentWidget(m_main->TabSheet2);
    QCOMPARE(m_main->Edit9->text(), u"つくば２"_s);

    StringGrid *catalogue = m_main->catalogueGrid();
    // Without the 名称 heading the name column cannot be found, and switching tabs must report that.
    catalogue->setCell(23, 0, u"名前"_s);
    m_main->PageControl1->setCurrentWidget(m_main->TabSheet1);
    m_main->PageControl1->setCurrentWidget(m_main->TabSheet2);
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // later tests would inherit the broken heading.
    catalogue->setCell(23, 0, u"名称"_s);
    QCOMPARE(m_errors, QStringList { u"一覧の見出し行に「名称」の列がありません。"_s });
}

void TestBrowser::pageLoadBeep_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("beeps");
    QTest::newRow("before any lookup") << 0 << false;
    QTest::newRow("after a lookup") << 1 << true;
}

void TestBrowser::pageLoadBeep()
{
    QFETCH(int, flag);
    QFETCH(bool, beeps);
    m_main->state().pageLoadBeep = flag;
    // init() has already loaded the page with the flag at 0, so the spy counts only the load
    // started below.
    QSignalSpy beeped(m_main, &TMain::pageLoadBeeped);
    openService(*m_sim);
    if (beeps) {
        WAIT_FOR(beeped.size() == 4, Wait); // the top page and its three frames
    } else {
        EventWait::pump(300);
        QCOMPARE(beeped.size(), 0);
    }
}

void TestBrowser::lookupFillsFoundRowsOnly()
{
    const GsiSim::Station &a = station(10);
    const GsiSim::Station &b = station(200);
    // Rows 1 and 4 exist in the service, row 3 has an unknown code, and row 2 must be passed over
    // without a request.
    setCatalogue({ { a.prefecture, a.elCode, a.name }, { u"東京都"_s, u"XX00000000000"_s, u"非対象"_s },
        { u"千葉県"_s, u"EL00000000000"_s, u"不明局"_s }, { b.prefecture, b.elCode, b.name } });
    StringGrid *catalogue = m_main->catalogueGrid();
    // Recorded first, since the final check expects each column at this width or wider, never
    // narrower.
    QList<int> widthsBefore;
    for (int c = 0; c < catalogue->columnCount(); ++c)
        widthsBefore << catalogue->columnWidth(c);
    // A known width for the first panel fixes where the progress bar must lie: 300 plus a gap of 2
    // gives x = 302.
    m_main->setStatusPanelWidth(0, 300);

    auto done = std::make_shared<DoneSpy>();
    m_main->startSurveyLookup(done->callback());
    QVERIFY(m_main->surveyLookupRunning());
    QCOMPARE(m_main->PageControl1->currentWidget(), m_main->TabSheet2);
    QProgressBar *bar = m_main->JvProgressBar1;
    QCOMPARE(bar->parentWidget(), m_main->StatusBar1);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->geometry().topLeft(), QPoint(302, 2));
    QCOMPARE(bar->width(), m_main->statusPanelWidth(1));
    // The bar counts all four data rows, including the one that is passed over.
    QCOMPARE(bar->maximum(), 4);

    WAIT_FOR(done->calls == 1, 4 * Wait);
    // A single empty string means one call without an error. A code that is not found does not
    // make the lookup fail.
    QCOMPARE(done->errors, QStringList { QString() });
    QVERIFY(!m_main->surveyLookupRunning());
    QCOMPARE(bar->value(), 4);

    // The log shows the newest row at the top. Row 2 has no line because it was never looked up.
    const QStringList prefix { u"4 "_s + b.prefecture + u' ' + b.name, u"3 千葉県 不明局"_s,
        u"1 "_s + a.prefecture + u' ' + a.name };
    QCOMPARE(logLines(), prefix);
    QCOMPARE(searchRequests(*m_sim).size(), 3);
    QCOMPARE(m_main->state().pageLoadBeep, 1);

    const int halfEm = m_main->catalogueHalfEm();
    // Builds the expected widths from the values of both found rows. A column grows only when a
    // value needs more room than it already had.
    QList<int> widths = widthsBefore;
    for (const auto &[row, s] : { std::pair { 1, &a }, std::pair { 4, &b } }) {
        // Columns 0 and 1 keep their filler even in a found row, because the answer has no value
        // for them.
        QCOMPARE(catalogue->cell(0, row), u"keep0"_s);
        QCOMPARE(catalogue->cell(1, row), u"keep1"_s);
        for (const auto &item : s->survey.items()) {
            const int column = m_main->state().columnIndex(item.first);
            QCOMPARE(catalogue->cell(column, row), item.second);
            widths[column] = qMax(widths[column], Cp932::cellWidth(item.second, halfEm));
        }
        QCOMPARE(catalogue->cell(23, row), s->name);
    }
    // Neither the skipped row nor the unknown one may lose any of its earlier contents.
    for (int row : { 2, 3 }) {
        for (int c = 0; c < 20; ++c)
            QCOMPARE(catalogue->cell(c, row), u"keep%1"_s.arg(c));
    }
    for (int c = 0; c < catalogue->columnCount(); ++c)
        QCOMPARE(catalogue->columnWidth(c), widths.at(c));
}

void TestBrowser::lookupOpensServicePageFirst()
{
    m_main->WebBrowser1->navigate(QUrl(u"data:text/html;charset=utf-8,<p>other site</p>"_s));
    // Both conditions are needed: an empty frame list could also belong to a page still loading,
    // and the address shows that the other page has arrived.
    WAIT_FOR(walk(false).frames.isEmpty() && m_main->WebBrowser1->url().scheme() == u"data", Wait);
    const GsiSim::Station &s = station(20);
    setCatalogue({ { s.prefecture, s.elCode, s.name } });

    auto done = std::make_shared<DoneSpy>();
    m_main->startSurveyLookup(done->callback());
    WAIT_FOR(done->calls == 1, 4 * Wait);
    QCOMPARE(done->errors, QStringList { QString() });
    // The lookup has gone back to the service by itself before it searched.
    QCOMPARE(m_main->WebBrowser1->url(), m_sim->url(u"/datums/"_s));
    QCOMPARE(m_main->catalogueGrid()->cell(3, 1), s.name);
}

void TestBrowser::staleNotFoundDoesNotEndNextRow()
{
    // The slow service leaves the first row's "not found" standing while it works on the
    // second row's search.
    openService(*m_slow);
    const GsiSim::Station &s = station(30);
    setCatalogue({ { u"千葉県"_s, u"EL00000000000"_s, u"不明局"_s }, { s.prefecture, s.elCode, s.name } });

    auto done = std::make_shared<DoneSpy>();
    m_main->startSurveyLookup(done->callback());
    WAIT_FOR(done->calls == 1, 4 * Wait);
    QCOMPARE(done->errors, QStringList { QString() });
    // If the old message were taken as the answer for row 2, this cell would still hold its
    // filler.
    QCOMPARE(m_main->catalogueGrid()->cell(3, 2), s.name);
    QCOMPARE(m_main->catalogueGrid()->cell(9, 2), s.survey.latitude);
    QCOMPARE(logLines().size(), 2);
}

void TestBrowser::rowTimeOutCountsAsNotFound()
{
    openService(*m_mute);
    const GsiSim::Station &s = station(40);
    setCatalogue({ { s.prefecture, s.elCode, s.name } });

    QElapsedTimer clock;
    clock.start();
    auto done = std::make_shared<DoneSpy>();
    m_main->startSurveyLookup(done->callback());
    WAIT_FOR(done->calls == 1, RowSeconds * 1000 + Wait);
    // The lower bound shows that the row really used up its 3 seconds and did not end early on
    // some other sign.
    QVERIFY(clock.elapsed() >= RowSeconds * 1000);
    QCOMPARE(done->errors, QStringList { QString() });
    const QStringList lines = logLines();
    // The row has its own line, and the one at the top names row 1 and says that no answer came.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(u"1 "_s) && lines.first().contains(u"応答がない"_s), qPrintable(lines.first()));
    QCOMPARE(m_main->catalogueGrid()->cell(3, 1), u"keep3"_s);
    // The timed-out row is not asked for a second time.
    QCOMPARE(searchRequests(*m_mute).size(), 1);
}

void TestBrowser::stopEndsLookup()
{
    openService(*m_mute);
    setCatalogue({ { u"千葉県"_s, u"EL00000000001"_s, u"局１"_s }, { u"千葉県"_s, u"EL00000000002"_s, u"局２"_s } });

    auto done = std::make_shared<DoneSpy>();
    m_main->startSurveyLookup(done->callback());
    // A second start must call its own callback with an error and leave the running lookup alone.
    auto second = std::make_shared<DoneSpy>();
    m_main->startSurveyLookup(second->callback());
    WAIT_FOR(second->calls == 1, Wait);
    QVERIFY(!second->errors.first().isEmpty()); // refused while the first runs

    // The first log line shows that the lookup has begun with a row, so the stop lands in the
    // middle of its work.
    WAIT_FOR(logLines().size() == 1, Wait);
    m_main->stopSurveyLookup();
    // Checked without running events in between: stopSurveyLookup() must call done before it
    // returns. Stopping counts as a normal end, with an empty error.
    QCOMPARE(done->calls, 1);
    QCOMPARE(done->errors, QStringList { QString() });
    QVERIFY(!m_main->surveyLookupRunning());
    // Gives leftover timers and answers a chance to fire. Neither a second done nor a line for the
    // next row may follow.
    EventWait::pump(500);
    QCOMPARE(done->calls, 1);
    QCOMPARE(logLines().size(), 1);
}

void TestBrowser::closingWindowEndsLookup()
{
    openService(*m_mute);
    setCatalogue({ { u"千葉県"_s, u"EL00000000001"_s, u"局１"_s } });

    auto done = std::make_shared<DoneSpy>();
    m_main->startSurveyLookup(done->callback());
    WAIT_FOR(logLines().size() == 1, Wait);
    // Closing must be accepted during a lookup, and done must have been called by the time close()
    // returns.
    QVERIFY(m_main->close());
    QCOMPARE(done->calls, 1);
    QVERIFY(!m_main->surveyLookupRunning());
}

int main(int argc, char *argv[])
{
    // The browser engine shares its drawing context with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Created after the attribute, which has no effect once an application object exists. The test
    // object follows it and is therefore destroyed first.
    QApplication app(argc, argv);
    TestBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browser.moc"
