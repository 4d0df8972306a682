#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include "network/Transfer.h"

#include <utility>

// The station-list page's fetch over HTTP; StationListImport.h reads what it brings.
namespace StationListImport {

// The outcome of one page fetch; on success the page waits in StationListFetch::takePage().
struct FetchResult
{
    QString error; // Japanese text for the user; empty on success
    bool stopped = false; // ended by stop(), not by a fault
    bool ok() const { return error.isEmpty() && !stopped; }
};

// Fetches the station-list page over plain HTTP through a transfer client of its own (no
// custom agent string, no redirects followed, nothing decoded on the way), without
// blocking: the result arrives through finished(). The body is bounded by MaxPageBytes.
class StationListFetch : public QObject
{
    Q_OBJECT

public:
    explicit StationListFetch(QObject *parent = nullptr);
    ~StationListFetch() override;

    // Starts a GET of the address; a fetch still running is dropped without a signal.
    // stallSeconds: a transfer without data this long fails.
    void FetchPage(const QUrl &address, int stallSeconds);
    // Aborts a running fetch; finished() then reports it as stopped. No-op when idle.
    void stop();
    bool isRunning() const;
    // The body of the last successful fetch, handed over so that only the caller holds it.
    QByteArray takePage() { return std::exchange(m_body, QByteArray()); }

Q_SIGNALS:
    void finished(const StationListImport::FetchResult &result);

private:
    void pageFinished(const TransferOutcome &outcome);

    TransferClient *m_transfer = nullptr;
    QByteArray m_body;
    QUrl m_address;
};

} // namespace StationListImport
