/*
 * Runs one HTTP request at a time over a QNetworkAccessManager and reports its end through one
 * outcome. head() and get() drop the previous reply, start() wires up the new one, readBody()
 * passes the body on to the sink in chunks, and replyFinished() fills in m_outcome and calls the
 * done callback. A stall, a body over the cap or a refusing sink first sets its flag in m_outcome
 * and then ends the transfer through abortTransfer(). The reply's slots compare it with m_reply,
 * so a dropped one has no effect.
 */
#include "Transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>

namespace {

constexpr qint64 CopyChunkBytes = 64 * 1024;

// A reply whose HTTP answer was read to its end leaves its connection fit for reuse; any
// other end (abort, time-out, network or protocol failure) may leave it in the middle of
// an answer.
bool leavesCleanConnection(const QNetworkReply *reply)
{
    // Qt reports a 404 or a 500 as an error too, though the answer was whole; the two ranges let
    // such content and server errors through.
    const QNetworkReply::NetworkError e = reply->error();
    return e == QNetworkReply::NoError
        || (e >= QNetworkReply::ContentAccessDenied && e < QNetworkReply::ProtocolUnknownError)
        || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

} // namespace

bool TransferOutcome::isRedirect() const
{
    if (!answered)
        return false;
    if (status >= 300 && status <= 399 && status != 304)
        return true;
    // Location makes any status but 201 a redirect, even a 200; with 201 it names the resource
    // created. readBody() applies the same test while the body arrives, so the two must change
    // together.
    return status != 201 && !location.isNull();
}

TransferClient::TransferClient(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        if (!m_reply)
            return;
        // Set before the abort, since that may call done with the outcome before it returns.
        m_outcome.stalled = true;
        abortTransfer();
    });
}

TransferClient::~TransferClient() { stop(); }

void TransferClient::setProxy(const std::optional<ProxyServer> &proxy)
{
    if (!proxy || !proxy->isSet()) {
        m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    m_network->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, proxy->host, proxy->port, proxy->user, proxy->password));
}

// Puts in a new, empty jar, so cookies gathered before the call are gone.
void TransferClient::keepCookies() { m_network->setCookieJar(new QNetworkCookieJar(m_network)); }

void TransferClient::head(const QNetworkRequest &request, const Options &options, Done done)
{
    // A transfer still running ends without its done being called: dropReply() cuts its signals
    // and start() overwrites the callback.
    dropReply();
    QNetworkRequest r(request);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    start(m_network->head(r), options, nullptr, std::move(done));
}

void TransferClient::get(const QNetworkRequest &request, const Options &options, Sink sink, Done done)
{
    dropReply();
    QNetworkRequest r(request);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    start(m_network->get(r), options, std::move(sink), std::move(done));
}

void TransferClient::start(QNetworkReply *reply, const Options &options, Sink sink, Done done)
{
    m_reply = reply;
    m_options = options;
    m_sink = std::move(sink);
    m_done = std::move(done);
    m_outcome = TransferOutcome();
    // A bounded buffer makes Qt stop reading from the network while the sink lags behind; with 0
    // or less the setting is left alone.
    if (options.readBufferBytes > 0)
        reply->setReadBufferSize(options.readBufferBytes);
    // At least one second: an interval of 0 would report a stall at once. The timer starts again
    // with the headers and with every piece of body.
    m_stallTimer.setInterval(qMax(1, options.stallSeconds) * 1000);

    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (m_reply != reply)
            return;
        m_stallTimer.start();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An answer announcing more than the cap is refused before its body arrives.
        if (length.isValid() && m_options.maxBodyBytes >= 0 && length.toLongLong() > m_options.maxBodyBytes) {
            m_outcome.tooLarge = true;
            abortTransfer();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (m_reply == reply)
            readBody();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (m_reply == reply)
            replyFinished();
    });
    m_stallTimer.start();
}

void TransferClient::readBody()
{
    if (!m_reply || !m_reply->isOpen())
        return;
    m_stallTimer.start();
    QNetworkReply *reply = m_reply;
    bool accept = m_sink && !m_outcome.tooLarge && !m_outcome.sinkFailed;
    if (accept && m_options.body == BodyPolicy::SuccessOnly) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.toInt();
        const bool redirect
            = (code >= 300 && code <= 399 && code != 304) || (code != 201 && reply->hasRawHeader("Location"));
        accept = status.isValid() && code >= 200 && code <= 299 && !redirect;
    }
    if (!accept) {
        // Unwanted bytes are still taken out, because a full, bounded buffer would hold up the
        // rest of the answer. They do not count in received.
        reply->skip(reply->bytesAvailable());
        return;
    }
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(CopyChunkBytes);
    while (reply->bytesAvailable() > 0) {
        const qint64 n = reply->read(m_buffer.get(), CopyChunkBytes);
        if (n <= 0)
            break;
        m_outcome.received += n;
        // Checked before the sink sees the chunk. With a cap of 100000, a second full chunk brings
        // received to 131072 and is refused; the sink has had 65536 bytes. A negative cap means no
        // limit.
        if (m_options.maxBodyBytes >= 0 && m_outcome.received > m_options.maxBodyBytes) {
            m_outcome.tooLarge = true;
            abortTransfer();
            return;
        }
        if (!m_sink(m_buffer.get(), n)) {
            m_outcome.sinkFailed = true;
            // Nothing may touch the reply after this: the abort has finished the transfer, and
            // done may have run.
            abortTransfer();
            return;
        }
    }
}

void TransferClient::abortTransfer()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    reply->abort();
    // An aborted connection may sit in the middle of an answer that never ends.
    m_network->clearConnectionCache();
    // abort() normally reports finished() at once; should it not, the transfer still ends here.
    if (m_reply == reply)
        replyFinished();
}

void TransferClient::replyFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // The abort of a reply closes it, in which case readBody() returns at once.
    readBody(); // whatever is still buffered belongs to the body
    if (m_reply != reply)
        return; // readBody aborted and finished the transfer already

    TransferOutcome &o = m_outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    o.answered = status.isValid();
    o.status = status.toInt();
    o.reasonPhrase = QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    o.location = reply->hasRawHeader("Location") ? QString::fromLatin1(reply->rawHeader("Location")) : QString();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        o.contentLength = length.toLongLong();
    o.error = reply->error();
    o.errorString = reply->errorString();

    dropReply();
    // Emptied before the call, so done runs once, and a callback that a new transfer sets from
    // inside it is not wiped afterwards.
    const Done done = std::exchange(m_done, nullptr);
    m_sink = nullptr;
    if (done)
        done(o);
}

void TransferClient::stop()
{
    // The callbacks go first, so a stopped transfer reports nothing.
    m_done = nullptr;
    m_sink = nullptr;
    dropReply();
}

void TransferClient::dropReply()
{
    m_stallTimer.stop();
    if (QNetworkReply *reply = m_reply.data()) {
        // Cleared and disconnected before the abort, which would otherwise call replyFinished()
        // from in here.
        m_reply = nullptr;
        reply->disconnect(this);
        const bool running = reply->isRunning();
        if (running)
            reply->abort();
        // Dropping the cached connections makes the next request open a new one instead of reading
        // the rest of an old answer.
        if (running || !leavesCleanConnection(reply))
            m_network->clearConnectionCache();
        // Deleted later, since this may run inside one of the reply's own signals.
        reply->deleteLater();
    }
}
