// The Web tab's face without the embedded browser: the panel that sends the user to their
// own browser, and the message of the import's lookup. The panel and the message run in
// every build; the window as a build without the web engine builds it runs only there.
#include "browser/BrowserController.h"
#include "browser/BrowserView.h"
#include "browser/NoBrowserPanel.h"
#include "widgets/ErrorBox.h"
#include "app/KijunApplication.h"
#include "core/RunState.h"
#include "core/StringGrid.h"
#include "app/TMain.h"

#include "GsiSim.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString NoBrowser = u"組み込みの Web ブラウザーがありません"_s;

// Stands in for the desktop's browser: every address QDesktopServices::openUrl is given
// for http or https comes here, and nothing is opened.
class DesktopBrowser : public QObject
{
    Q_OBJECT

public:
    DesktopBrowser()
    {
        for (const QString &scheme : { u"http"_s, u"https"_s })
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~DesktopBrowser() override
    {
        for (const QString &scheme : { u"http"_s, u"https"_s })
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestNoBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void panelShowsAndOpensAddress_data();
    void panelShowsAndOpensAddress();
    void addressThatDoesNotOpen();
    void lookupMessageOffersService_data();
    void lookupMessageOffersService();
    void webTabWithoutEngine();
    void importWithoutEngine();

private:
    DesktopBrowser m_desktop;
    QStringList m_errors;
    QStringList m_offers;
    bool m_accept = false;
};

void TestNoBrowser::init()
{
    m_desktop.opened.clear();
    m_errors.clear();
    m_offers.clear();
    m_accept = false;
    ErrorBox::setSink([this](const QString &text) { m_errors << text; });
    ErrorBox::setOfferSink([this](const QString &text) {
        m_offers << text;
        return m_accept;
    });
}

void TestNoBrowser::cleanup()
{
    ErrorBox::setSink({});
    ErrorBox::setOfferSink({});
}

void TestNoBrowser::panelShowsAndOpensAddress_data()
{
    QTest::addColumn<bool>("ownOpener");
    QTest::newRow("the desktop's browser") << false;
    QTest::newRow("an opener handed in") << true;
}

// The panel says there is no browser and why, shows the address, and its button opens
// exactly that address; it waits for an address before it can be pressed.
void TestNoBrowser::panelShowsAndOpensAddress()
{
    QFETCH(bool, ownOpener);
    NoBrowserPanel panel;
    QList<QUrl> handedIn;
    if (ownOpener) {
        panel.setOpener([&handedIn](const QUrl &url) {
            handedIn << url;
            return true;
        });
    }
    auto *button = panel.findChild<QPushButton *>(u"openInBrowserButton"_s);
    QVERIFY(button);
    QVERIFY(!button->isEnabled());

    const QUrl address(u"http://127.0.0.1:9/datums/"_s);
    panel.setAddress(address);
    QCOMPARE(panel.findChild<QLabel *>(u"serviceAddress"_s)->text(), address.toString());
    QVERIFY(panel.findChild<QLabel *>(u"noBrowserTitle"_s)->text().contains(NoBrowser));
    QVERIFY(panel.findChild<QLabel *>(u"noBrowserText"_s)->text().contains(OwnBrowser::reason()));
    QVERIFY(button->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(ownOpener ? handedIn : m_desktop.opened, QList<QUrl> { address });
    QCOMPARE(ownOpener ? m_desktop.opened : handedIn, QList<QUrl>());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

// An address the desktop does not take is named in the error box, to be opened by hand.
void TestNoBrowser::addressThatDoesNotOpen()
{
    NoBrowserPanel panel;
    panel.setOpener([](const QUrl &) { return false; });
    panel.setAddress(QUrl(u"http://127.0.0.1:9/datums/"_s));
    panel.openAddress();
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.at(0).contains(u"http://127.0.0.1:9/datums/"_s), qPrintable(m_errors.at(0)));
}

void TestNoBrowser::lookupMessageOffersService_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("ブラウザーで開く") << true;
    QTest::newRow("閉じる") << false;
}

// The message names what was not done, why, and the service's start page as configured;
// only the user's yes opens it.
void TestNoBrowser::lookupMessageOffersService()
{
    QFETCH(bool, accept);
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    BrowserController *browser = app.main->browserController();
    const QUrl start = browser->surveyStartPage();
    QCOMPARE(start, app.main->config().surveyService.resolved(QUrl(u"/datums/"_s)));

    m_accept = accept;
    browser->offerOwnBrowser(u"基準点成果の照会を行いませんでした。"_s);
    QCOMPARE(m_offers.size(), 1);
    const QString &text = m_offers.at(0);
    for (const QString &part : { u"基準点成果の照会を行いませんでした。"_s, OwnBrowser::reason(), start.toString() })
        QVERIFY2(text.contains(part), qPrintable(text));
    QCOMPARE(m_desktop.opened, accept ? QList<QUrl> { start } : QList<QUrl>());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

// Without the engine the panel fills the Web tab with the configured service's address,
// and the controls that drive the embedded page are gone.
void TestNoBrowser::webTabWithoutEngine()
{
    if (BrowserView::hasEngine())
        QSKIP("this build has the embedded browser");
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    TMain *w = app.main;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->PageControl1->setCurrentWidget(w->TabSheet2);

    auto *panel = w->WebBrowser1->findChild<NoBrowserPanel *>();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    const QUrl start = w->browserController()->surveyStartPage();
    QCOMPARE(panel->address(), start);
    QCOMPARE(w->WebBrowser1->geometry(), QRect(3, 3, 632, 536));
    for (QWidget *control : std::initializer_list<QWidget *> { w->Edit9, w->BitBtn11, w->BitBtn12 })
        QVERIFY2(!control->isVisible(), qPrintable(control->objectName()));

    QTest::mouseClick(panel->findChild<QPushButton *>(u"openInBrowserButton"_s), Qt::LeftButton);
    QCOMPARE(m_desktop.opened, QList<QUrl> { start });
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY(w->close());
}

// 基準点データ読込 without the engine: the station list comes in and the import ends as
// done; then one message says the lookup was left out and offers the service.
void TestNoBrowser::importWithoutEngine()
{
    if (BrowserView::hasEngine())
        QSKIP("this build has the embedded browser");
    GsiSimProcess sim({ u"--page-stations"_s, u"3"_s });
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path(), sim.baseUrl()));
    TMain *w = app.main;
    m_accept = true;

    w->BitBtn6->click();
    QVERIFY(QTest::qWaitFor([&] { return !m_offers.isEmpty(); }, 30000));
    QVERIFY(!w->catalogueImportRunning());
    QVERIFY(!w->surveyLookupRunning());
    QCOMPARE(app.state.statusWord, RunState::StatusImportDone);
    QCOMPARE(w->catalogueGrid()->rowCount(), 5);
    QCOMPARE(w->BitBtn6->text(), u"基準点データ読込"_s);

    QCOMPARE(m_offers.size(), 1);
    QVERIFY2(m_offers.at(0).contains(u"照会"_s), qPrintable(m_offers.at(0)));
    const QUrl start = sim.url(u"/datums/"_s);
    QCOMPARE(m_desktop.opened, QList<QUrl> { start });
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY(w->close());
}

QTEST_MAIN(TestNoBrowser)
#include "tst_nobrowser.moc"
