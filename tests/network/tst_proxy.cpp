// The proxy settings as written by users and by the environment: what is taken, what is
// refused, and which hosts go direct.
#include "network/Proxy.h"

#include <QHash>
#include <QTest>

namespace {

QStringList variables(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *item : list)
        result << QString::fromUtf8(item);
    return result;
}

} // namespace

class TestProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void display();
    void bypasses_data();
    void bypasses();
    void environment_data();
    void environment();
};

void TestProxy::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("host and port") << "http://proxy.example.jp:8080" << true << "proxy.example.jp" << 8080 << ""
                                   << "";
    QTest::newRow("no scheme") << "10.0.0.1:3128" << true << "10.0.0.1" << 3128 << ""
                               << "";
    QTest::newRow("curl's default port") << "http://proxy" << true << "proxy" << 1080 << ""
                                         << "";
    QTest::newRow("trailing slash") << "http://proxy:8080/" << true << "proxy" << 8080 << ""
                                    << "";
    QTest::newRow("user") << "http://taro@proxy:8080" << true << "proxy" << 8080 << "taro"
                          << "";
    QTest::newRow("user and encoded password")
        << "http://taro:p%40ss%3Aw@proxy:8080" << true << "proxy" << 8080 << "taro"
        << "p@ss:w";
    QTest::newRow("IPv6") << "http://[::1]:3128" << true << "::1" << 3128 << ""
                          << "";
    QTest::newRow("upper-case scheme") << "HTTP://proxy:8080" << true << "proxy" << 8080 << ""
                                       << "";
    QTest::newRow("empty") << "  " << false << "" << 0 << ""
                           << "";
    QTest::newRow("socks") << "socks5://proxy:1080" << false << "" << 0 << ""
                           << "";
    QTest::newRow("https proxy") << "https://proxy:443" << false << "" << 0 << ""
                                 << "";
    QTest::newRow("a path") << "http://proxy:8080/pac.js" << false << "" << 0 << ""
                            << "";
    QTest::newRow("port out of range") << "http://proxy:70000" << false << "" << 0 << ""
                                       << "";
    QTest::newRow("no host") << "http://:8080" << false << "" << 0 << ""
                             << "";
}

void TestProxy::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString error;
    const std::optional<ProxyServer> proxy = Proxy::parse(text, &error);
    QCOMPARE(proxy.has_value(), ok);
    if (!ok) {
        QVERIFY(error.contains(QStringLiteral("プロキシ")));
        return;
    }
    QFETCH(int, port);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QCOMPARE(proxy->host, host);
    QCOMPARE(int(proxy->port), port);
    QCOMPARE(proxy->user, user);
    QCOMPARE(proxy->password, password);
}

// What logs and messages show of a proxy never holds its password.
void TestProxy::display()
{
    const ProxyServer proxy = *Proxy::parse(QStringLiteral("http://taro:himitsu@proxy:8080"));
    QCOMPARE(proxy.display(), QStringLiteral("http://taro@proxy:8080"));
    QCOMPARE(Proxy::parse(QStringLiteral("http://[::1]:3128"))->display(), QStringLiteral("http://[::1]:3128"));
}

void TestProxy::bypasses_data()
{
    QTest::addColumn<QString>("noProxy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("bypassed");

    QTest::newRow("star") << "*"
                          << "terras.gsi.go.jp" << true;
    QTest::newRow("exact") << "terras.gsi.go.jp"
                           << "terras.gsi.go.jp" << true;
    QTest::newRow("domain") << "gsi.go.jp"
                            << "terras.gsi.go.jp" << true;
    QTest::newRow("leading dot") << ".gsi.go.jp"
                                 << "terras.gsi.go.jp" << true;
    QTest::newRow("not a suffix of a label") << "si.go.jp"
                                             << "terras.gsi.go.jp" << false;
    QTest::newRow("list with spaces") << "localhost, 127.0.0.1 ,.go.jp"
                                      << "terras.gsi.go.jp" << true;
    QTest::newRow("case") << "GSI.GO.JP"
                          << "Terras.gsi.go.jp" << true;
    QTest::newRow("entry with port") << "terras.gsi.go.jp:22"
                                     << "terras.gsi.go.jp" << true;
    QTest::newRow("address exact") << "127.0.0.1"
                                   << "127.0.0.1" << true;
    QTest::newRow("address is no domain") << "0.0.1"
                                          << "127.0.0.1" << false;
    QTest::newRow("other host") << "example.jp"
                                << "terras.gsi.go.jp" << false;
}

void TestProxy::bypasses()
{
    QFETCH(QString, noProxy);
    QFETCH(QString, host);
    QFETCH(bool, bypassed);
    QCOMPARE(Proxy::bypasses(noProxy, host), bypassed);
}

void TestProxy::environment_data()
{
    QTest::addColumn<QStringList>("variables"); // name=value
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("expected"); // display(), empty: direct, "!": refused

    QTest::newRow("nothing set") << QStringList() << "sftp"
                                 << "";
    QTest::newRow("https_proxy for sftp") << variables({ "https_proxy=http://a:1" }) << "sftp"
                                          << "http://a:1";
    QTest::newRow("HTTPS_PROXY upper case") << variables({ "HTTPS_PROXY=http://a:1" }) << "sftp"
                                            << "http://a:1";
    QTest::newRow("lower case first") << variables({ "https_proxy=http://a:1", "HTTPS_PROXY=http://b:2" }) << "sftp"
                                      << "http://a:1";
    QTest::newRow("all_proxy") << variables({ "ALL_PROXY=http://c:3" }) << "sftp"
                               << "http://c:3";
    QTest::newRow("scheme's own before all_proxy")
        << variables({ "all_proxy=http://c:3", "https_proxy=http://a:1" }) << "sftp"
        << "http://a:1";
    QTest::newRow("http_proxy for http") << variables({ "http_proxy=http://h:8" }) << "http"
                                         << "http://h:8";
    QTest::newRow("HTTP_PROXY is not read") << variables({ "HTTP_PROXY=http://h:8" }) << "http"
                                            << "";
    QTest::newRow("http_proxy is not for sftp") << variables({ "http_proxy=http://h:8" }) << "sftp"
                                                << "";
    QTest::newRow("ftp_proxy for ftp") << variables({ "ftp_proxy=http://f:21" }) << "ftp"
                                       << "http://f:21";
    QTest::newRow("no_proxy exempts") << variables({ "https_proxy=http://a:1", "no_proxy=.go.jp" }) << "sftp"
                                      << "";
    QTest::newRow("NO_PROXY exempts") << variables({ "all_proxy=http://a:1", "NO_PROXY=*" }) << "sftp"
                                      << "";
    QTest::newRow("no_proxy for others") << variables({ "https_proxy=http://a:1", "no_proxy=localhost" }) << "sftp"
                                         << "http://a:1";
    QTest::newRow("socks refused") << variables({ "all_proxy=socks5://s:1080" }) << "sftp"
                                   << "!";
}

void TestProxy::environment()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, scheme);
    QFETCH(QString, expected);
    QHash<QString, QString> values;
    for (const QString &variable : variables)
        values.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QString error;
    const std::optional<ProxyServer> proxy = Proxy::fromEnvironment(
        scheme, QStringLiteral("terras.gsi.go.jp"), [&](const QString &name) { return values.value(name); }, &error);
    if (expected == QLatin1String("!")) {
        QVERIFY(!proxy);
        QVERIFY2(error.contains(QStringLiteral("all_proxy")), qPrintable(error));
        return;
    }
    QVERIFY(error.isEmpty());
    QCOMPARE(proxy ? proxy->display() : QString(), expected);
}

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
