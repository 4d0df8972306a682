// The transfer client's life cycle against a loopback server that answers as each case
// says: the size cap (announced and counted), the stall timer, a sink that refuses, bodies
// of error pages, redirects never followed, and stuck connections never reused.
#include "network/Transfer.h"

#include "FakeHttpServer.h"
#include "TinyproxyServer.h"

#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using Then = FakeHttpServer::Answer::Then;

// QFETCH and addColumn() carry the values of a data table in a QVariant, so both column types need
// a metatype. The macro has to stand outside any namespace and ahead of the first use of the type.
Q_DECLARE_METATYPE(FakeHttpServer::Answer)
Q_DECLARE_METATYPE(TransferClient::BodyPolicy)

namespace {

struct Fetched
{
    TransferOutcome outcome;
    // Holds what the sink accepted, so a refused chunk leaves no trace here.
    QByteArray body;
};

// One GET through the client; the sink keeps the body, or refuses from the byte refuseAt on.
std::optional<Fetched> fetch(
    TransferClient &client, const QUrl &url, TransferClient::Options options, qint64 refuseAt = -1)
{
    auto fetched = std::make_shared<Fetched>();
    bool done = false;
    client.get(
        QNetworkRequest(url), options,
        [fetched, refuseAt](const char *data, qint64 size) {
            // A chunk is refused whole, never split. With refuseAt 4 and the 13 bytes of "archive
            // bytes" in one chunk, 0 + 13 > 4 holds and the body stays empty. The default of -1
            // turns the check off.
            if (refuseAt >= 0 && fetched->body.size() + size > refuseAt)
                return false;
            fetched->body.append(data, size);
            return true;
        },
        [fetched, &done](const TransferOutcome &o) {
            fetched->outcome = o;
            done = true;
        });
    // Waiting here runs the event loop, without which neither callback could fire. 30 seconds
    // outlast the stall limits of 1 and 10 seconds used below, so an empty result means that the
    // final callback did not come, not that the transfer failed.
    if (!QTest::qWaitFor([&done] { return done; }, 30000))
        return std::nullopt;
    return *fetched;
}

} // namespace

class TestTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with outcomes() by the _data suffix and runs that slot once per row.
    void outcomes_data();
    void outcomes();
    void brokenConnectionIsNotReused();
    void stopEndsWithoutCallback();
    void throughTheProxy();
};

void TestTransfer::outcomes_data()
{
    QTest::addColumn<FakeHttpServer::Answer>("answer");
    QTest::addColumn<TransferClient::BodyPolicy>("policy");
    QTest::addColumn<qint64>("refuseAt");
    QTest::addColumn<QString>("expected"); // the outcome's flags in short
    QTest::addColumn<QByteArray>("body"); // what the sink kept; "*" for at most the cap

    const auto policy = TransferClient::BodyPolicy::SuccessOnly;
    const QByteArray ok = FakeHttpServer::response(200, "archive bytes");
    QTest::newRow("whole body") << FakeHttpServer::Answer { ok, Then::Close, {} } << policy << qint64(-1)
                                << u"200 complete"_s << QByteArray("archive bytes");
    // Three bytes are sent, but the announced 5000000 exceed the cap of 1048576 set in outcomes().
    // The empty body expected here means that the header alone must end the transfer, before the
    // sink sees "abc".
    QTest::newRow("announced past the cap")
        << FakeHttpServer::Answer { "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\nabc", Then::Hold, {} } << policy
        << qint64(-1) << u"too large"_s << QByteArray();
    // No length is announced, so the cap can be noticed just by counting: 16 blocks of 64 KiB make
    // up exactly 1 MiB. How much the sink has kept by then depends on how the chunks fall, hence
    // "*".
    QTest::newRow("endless body passes the cap") << FakeHttpServer::Answer {
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", Then::Endless, QByteArray(64 * 1024, 'x')
    } << policy << qint64(-1) << u"too large"_s << QByteArray("*");
    QTest::newRow("silent server stalls")
        << FakeHttpServer::Answer { {}, Then::Hold, {} } << policy << qint64(-1) << u"stalled"_s << QByteArray();
    // Same bytes as "cut short" below, but the connection is held open instead of closed, so the
    // expected result is a stall. The bytes that came before it stay with the sink.
    QTest::newRow("body stops midway stalls")
        << FakeHttpServer::Answer { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", Then::Hold, {} } << policy
        << qint64(-1) << u"stalled"_s << QByteArray("abc");
    QTest::newRow("sink refuses") << FakeHttpServer::Answer { ok, Then::Close, {} } << policy << qint64(4)
                                  << u"sink failed"_s << QByteArray();
    // SuccessOnly keeps the page away from the sink, while the status is still reported.
    QTest::newRow("error page skipped") << FakeHttpServer::Answer { FakeHttpServer::response(404, "not here"),
        Then::Close, {} } << policy << qint64(-1)
                                        << u"404"_s << QByteArray();
    QTest::newRow("error page kept when asked")
        << FakeHttpServer::Answer { FakeHttpServer::response(404, "not here"), Then::Close, {} }
        << TransferClient::BodyPolicy::Always << qint64(-1) << u"404"_s << QByteArray("not here");
    // The .invalid domain is reserved and does not resolve, so following the redirect could not
    // end in this result.
    QTest::newRow("redirect not followed")
        << FakeHttpServer::Answer { FakeHttpServer::redirect("http://elsewhere.invalid/x.gz"), Then::Close, {} }
        << policy << qint64(-1) << u"redirect http://elsewhere.invalid/x.gz"_s << QByteArray();
    // Status 200 still counts as success; it is bodyComplete() that must notice 3 bytes out of
    // 100.
    QTest::newRow("cut short") << FakeHttpServer::Answer { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc",
        Then::Close, {} } << policy
                               << qint64(-1) << u"200 incomplete"_s << QByteArray("abc");
}

void TestTransfer::outcomes()
{
    QFETCH(FakeHttpServer::Answer, answer);
    QFETCH(TransferClient::BodyPolicy, policy);
    QFETCH(qint64, refuseAt);
    QFETCH(QString, expected);
    QFETCH(QByteArray, body);

    FakeHttpServer server([&](const QByteArray &) { return answer; });
    TransferClient client;
    TransferClient::Options options;
    // Each stalling row waits this long, so it is kept to a second.
    options.stallSeconds = 1;
    options.maxBodyBytes = 1024 * 1024;
    options.body = policy;
    const auto fetched = fetch(client, server.url(), options, refuseAt);
    QVERIFY(fetched);
    const TransferOutcome &o = fetched->outcome;
    // The flags are turned into one string so that a failing row prints what happened. Their order
    // matters: a transfer that stalls midway has already been sent a 200 status line, and testing
    // the status first could report it as "200 incomplete".
    QString got;
    if (o.tooLarge)
        got = u"too large"_s;
    else if (o.stalled)
        got = u"stalled"_s;
    else if (o.sinkFailed)
        got = u"sink failed"_s;
    else if (o.isRedirect())
        got = u"redirect "_s + o.location;
    else if (o.isSuccess())
        got = QString::number(o.status) + (o.bodyComplete() ? u" complete"_s : u" incomplete"_s);
    else
        got = QString::number(o.status);
    QCOMPARE(got, expected);
    if (body == "*") {
        QVERIFY(fetched->body.size() <= options.maxBodyBytes);
        // 64 times the cap leaves ample room for data sitting in socket buffers, yet a client that
        // went on reading would exceed it.
        QVERIFY(server.endlessBytesSent() < 64 * 1024 * 1024); // the transfer ended near the cap
    } else {
        QCOMPARE(fetched->body, body);
    }
    // Refused and oversized bodies are left out, since a chunk may arrive there without being
    // kept. For the skipped error page both sides must be 0, so its bytes are not counted as
    // received.
    if (refuseAt < 0 && !o.tooLarge)
        QCOMPARE(o.received, qint64(fetched->body.size()));
    QVERIFY(!client.isRunning());
}

// A connection left in the middle of an answer must not carry the next request, which would
// then fail the same way; a connection whose answer ended cleanly is kept.
void TestTransfer::brokenConnectionIsNotReused()
{
    // Counts requests across connections; the third one gets the broken answer.
    int request = 0;
    FakeHttpServer server([&](const QByteArray &) -> FakeHttpServer::Answer {
        ++request;
        if (request == 3) // a status line that never ends: no event reaches the client meanwhile
            return { "HTTP/1.1 200 ", Then::Endless, QByteArray(64 * 1024, 'x') };
        return { FakeHttpServer::response(200, "fine", {}, true), Then::KeepAlive, {} };
    });
    TransferClient client;
    TransferClient::Options options;
    options.stallSeconds = 1;
    QVERIFY(fetch(client, server.url(), options));
    QVERIFY(fetch(client, server.url(), options));
    QCOMPARE(server.connectionCount(), 1); // a clean answer keeps its connection
    // This request is expected to travel on the kept connection and spoil it. It counts as stalled
    // although the server goes on sending.
    const auto stalled = fetch(client, server.url(), options);
    QVERIFY(stalled && stalled->outcome.stalled);
    const auto after = fetch(client, server.url(), options);
    QVERIFY(after);
    QCOMPARE(after->outcome.status, 200);
    QCOMPARE(after->body, QByteArray("fine"));
    // Four requests over two connections: the first is left behind after the stall and the fourth
    // request opens the second.
    QCOMPARE(server.connectionCount(), 2);
}

void TestTransfer::stopEndsWithoutCallback()
{
    FakeHttpServer server([](const QByteArray &) { return FakeHttpServer::Answer { {}, Then::Hold, {} }; });
    TransferClient client;
    bool called = false;
    client.get(QNetworkRequest(server.url()), {}, nullptr, [&called](const TransferOutcome &) { called = true; });
    // stop() must meet a transfer that is under way, so the test first waits until the server has
    // the request. The server then stays silent, and no answer can end the transfer first.
    QVERIFY(QTest::qWaitFor([&server] { return !server.requests().isEmpty(); }, 10000));
    client.stop();
    QVERIFY(!client.isRunning());
    // Gives a callback that was already queued the chance to arrive and fail the test.
    QTest::qWait(100);
    QVERIFY(!called);
}

// The classic run's requests through tinyproxy: the body arrives as from the server, and a
// proxy that asks for credentials is told apart from the server's own answers.
void TestTransfer::throughTheProxy()
{
    if (const QString reason = TinyproxyServer::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    FakeHttpServer server([](const QByteArray &) {
        return FakeHttpServer::Answer { FakeHttpServer::response(200, "archive bytes"), Then::Close, {} };
    });
    TinyproxyServer proxy(TinyproxyServer::Mode::Tunnels, u"kanri"_s, u"pr0xy-Pass"_s);
    QVERIFY2(proxy.isReady(), qPrintable(proxy.errorString()));
    ProxyServer via = *Proxy::parse(proxy.url());
    via.user = u"kanri"_s;
    via.password = u"pr0xy-Pass"_s;

    TransferClient client;
    client.setProxy(via);
    TransferClient::Options options;
    options.stallSeconds = 10;
    auto fetched = fetch(client, server.url(), options, -1);
    QVERIFY(fetched);
    QVERIFY(fetched->outcome.isSuccess());
    QCOMPARE(fetched->body, QByteArray("archive bytes"));
    // The server can be reached directly too, so a client that ignored the proxy would pass the
    // checks above. The proxy's own log rules that out.
    QVERIFY(proxy.log().contains("GET http://127.0.0.1:"));

    via.password = u"wrong-Pass"_s;
    // The client is the same one, so this also fails if the accepted credentials are used again.
    client.setProxy(via);
    fetched = fetch(client, server.url(), options, -1);
    QVERIFY(fetched);
    QVERIFY(!fetched->outcome.isSuccess());
    QVERIFY2(fetched->outcome.error == QNetworkReply::ProxyAuthenticationRequiredError || fetched->outcome.status == 401
            || fetched->outcome.status == 407,
        qPrintable(fetched->outcome.errorString));
}

// Network code needs an event loop but no display, which the guiless main provides. The moc file
// is included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
