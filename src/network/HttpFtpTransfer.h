#pragma once

#include "network/FileTransfer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <thread>

class ProxyTunnel;
class QSocketNotifier;

// Fetches files over http, https, ftp and ftps, one at a time, through libcurl's multi
// interface driven by Qt's event loop (socket notifiers and a timer), so that no call
// waits. The connection to a server is kept for the next file; one that failed in the
// middle of a file is not. The server's (or the proxy's) name is looked up beforehand,
// within the stall time, on a thread of its own: libcurl's own wait for the resolver has
// no end that can be set.
//
// Threads: every method runs on the thread that owns the object, and so do libcurl's
// callbacks and every member. The lookup thread only resolves and posts its answer here
// (it touches no member); it is joined on this thread before the next lookup and in the
// destructor. No mutex: nothing is shared between the two.
class HttpFtpTransfer : public FileTransfer
{
    Q_OBJECT

public:
    explicit HttpFtpTransfer(QObject *parent = nullptr);
    ~HttpFtpTransfer() override;

    bool fetch(const TransferRequest &request) override;
    void abort() override;
    bool isBusy() const override { return m_busy; }

private:
    friend struct CurlCallbacks;

    void watchSocket(qintptr socket, int what);
    void drive(qintptr socket, int flags);
    void collectFinished();
    TransferResult resultOf(int curlCode);
    void finishLater(const TransferResult &result);
    void configure(const TransferRequest &request);
    // Looks the name libcurl connects to up (once per object), then starts libcurl on it;
    // a lookup that fails or outlasts the stall time ends the transfer as NoConnection.
    void lookUpThen(quint64 generation);
    void start();
    // Ends the lookup thread (a lookup under way is left to end alone).
    void joinLookup();
    void createMulti();
    // Closes every kept connection (the next transfer opens a new one).
    void dropConnections();
    // Starts the current transfer again from nothing.
    void restart();

    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    void *m_multi = nullptr;
    void *m_easy = nullptr;
    QHash<qintptr, Watch> m_watches;
    QTimer m_timer;
    // Drives the transfer now and then, whatever the sockets say (see the constructor).
    QTimer m_watchdog;

    bool m_busy = false;
    quint64 m_generation = 0;
    TransferRequest m_request;
    // The file being received: libcurl's write callback writes it.
    std::shared_ptr<IncomingFile> m_file;
    bool m_loginRetried = false;
    QByteArray m_errorBuffer;
    // Names looked up for libcurl: "name:port" → addresses (see lookUpThen()), and the list
    // libcurl takes them from (a curl_slist).
    QHash<QString, QStringList> m_resolved;
    void *m_resolveList = nullptr;
    std::thread m_lookupThread;
    std::weak_ptr<ProxyTunnel> m_lookup;
};
