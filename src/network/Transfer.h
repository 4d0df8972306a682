#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "network/Proxy.h"

class QNetworkAccessManager;

// How one HTTP request ended, as far as the caller needs it to judge the answer.
struct TransferOutcome
{
    bool answered = false; // a status line arrived
    int status = 0;
    QString reasonPhrase;
    QString location; // the Location header, as sent
    std::optional<qint64> contentLength;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    qint64 received = 0; // body bytes handed to the sink

    bool stalled = false; // no data for the stall interval
    bool tooLarge = false; // the body passed the size cap (announced or received)
    bool sinkFailed = false; // the sink refused a chunk (a write that failed)

    // A redirect as the client saw it: a 3xx answer other than 304, or any answer that names
    // a redirect target, except 201 (whose Location names what was created).
    bool isRedirect() const;
    // A 2xx answer that is not a redirect: its body is the resource.
    bool isSuccess() const { return answered && status >= 200 && status <= 299 && !isRedirect(); }
    // The body arrived as long as announced (or no length was announced).
    bool bodyComplete() const { return !contentLength || *contentLength == received; }
};

// The one owner of HTTP transfers: every request of the program goes through a client of
// this kind, which gives it one life cycle. A transfer without data for the stall interval
// is aborted, a body past the size cap is aborted, and an aborted or broken connection is
// never handed to the next request (Qt would reuse a connection stuck in an endless
// answer). Redirects are never followed, and no proxy is used unless one is set: the
// servers are reached as their addresses say. One transfer at a time; the result arrives through a callback, never
// inside the call that started it.
class TransferClient : public QObject
{
    Q_OBJECT

public:
    // Receives the body chunk by chunk; returns false when the chunk could not be kept
    // (the transfer is then aborted with sinkFailed).
    using Sink = std::function<bool(const char *data, qint64 size)>;
    using Done = std::function<void(const TransferOutcome &outcome)>;

    enum class BodyPolicy {
        SuccessOnly, // error pages and redirect bodies are skipped, not handed to the sink
        Always, // every body goes to the sink
    };

    struct Options
    {
        int stallSeconds = 60;
        qint64 maxBodyBytes = -1; // no cap when negative
        BodyPolicy body = BodyPolicy::SuccessOnly;
        qint64 readBufferBytes = 0; // what Qt buffers ahead of the sink; 0 = unbounded
    };

    explicit TransferClient(QObject *parent = nullptr);
    ~TransferClient() override;

    // Session cookies, kept for the client's life.
    void keepCookies();
    // The HTTP proxy the requests go through; nothing (the default): straight, whatever the
    // system's settings say.
    void setProxy(const std::optional<ProxyServer> &proxy);

    // Starts a request; a transfer still running is dropped without its callback. done runs
    // exactly once, from the event loop, unless stop() comes first.
    void head(const QNetworkRequest &request, const Options &options, Done done);
    void get(const QNetworkRequest &request, const Options &options, Sink sink, Done done);

    // Aborts a running transfer without calling its done. Safe when idle.
    void stop();
    bool isRunning() const { return !m_reply.isNull(); }

    // The stall interval in force for the current or last transfer, in seconds.
    int stallSeconds() const { return qMax(1, m_options.stallSeconds); }

private:
    void start(QNetworkReply *reply, const Options &options, Sink sink, Done done);
    void readBody();
    void abortTransfer();
    void replyFinished();
    void dropReply();

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    Options m_options;
    Sink m_sink;
    Done m_done;
    TransferOutcome m_outcome;
    QTimer m_stallTimer;
    std::unique_ptr<char[]> m_buffer;
};
