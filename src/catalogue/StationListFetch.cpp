#include "StationListFetch.h"

#include "StationListImport.h"

#include <QNetworkRequest>

namespace StationListImport {

namespace {

constexpr qint64 ReadBufferBytes = 256 * 1024;

} // namespace

StationListFetch::StationListFetch(QObject *parent)
    : QObject(parent)
    , m_transfer(new TransferClient(this))
{
}

StationListFetch::~StationListFetch() = default;

bool StationListFetch::isRunning() const { return m_transfer->isRunning(); }

void StationListFetch::FetchPage(const QUrl &address, int stallSeconds)
{
    m_transfer->stop();
    m_body.clear();
    m_address = address;

    QNetworkRequest request(address);
    // The size bound and the length check count the bytes as sent.
    request.setRawHeader("Accept-Encoding", "identity");
    TransferClient::Options options;
    options.stallSeconds = stallSeconds;
    options.maxBodyBytes = MaxPageBytes;
    // The cap is checked as the body is read out here; what the network layer may buffer
    // ahead of that is bounded too, or a server faster than this thread fills the memory
    // before the cap is seen (on Windows, where Qt delivers the reply's data only once no
    // socket message is waiting, a server on the same thread did so within seconds).
    options.readBufferBytes = ReadBufferBytes;
    options.body = TransferClient::BodyPolicy::Always;
    m_transfer->get(
        request, options,
        [this](const char *data, qint64 size) {
            m_body.append(data, size);
            return true;
        },
        [this](const TransferOutcome &outcome) { pageFinished(outcome); });
}

void StationListFetch::stop()
{
    if (!m_transfer->isRunning())
        return;
    m_transfer->stop();
    m_body = QByteArray();
    FetchResult result;
    // The error text stays empty, so ok() is false through this flag alone and the receiver can
    // end quietly.
    result.stopped = true;
    Q_EMIT finished(result);
}

// The order of the tests picks the message: the size limit first, then the HTTP status, then
// stalls and connection errors, and completeness last. A 404 whose body also broke off is reported
// as HTTP 404.
void StationListFetch::pageFinished(const TransferOutcome &o)
{
    FetchResult result;
    const QString address = m_address.toString();
    const int status = o.status;

    if (o.tooLarge) {
        result.error = QStringLiteral("基準点一覧のページが大きすぎるため読込を中止しました"
                                      "（%1 MB を超えています）。\n%2")
                           .arg(MaxPageBytes / (1024 * 1024))
                           .arg(address);
    } else if (o.answered && status >= 300 && status <= 399) {
        // The address and the target go in through one arg() call, so a percent escape in the
        // address is not taken for the next placeholder.
        result.error = QStringLiteral("基準点一覧のページを取得できませんでした。"
                                      "サーバーが別のアドレスを示しました（HTTP %1）。\n%2\n転送先: %3")
                           .arg(status)
                           .arg(address, o.location);
    } else if (o.answered && (status < 200 || status > 299)) {
        result.error = QStringLiteral("基準点一覧のページを取得できませんでした。"
                                      "サーバーがエラーを返しました（HTTP %1 %2）。\n%3")
                           .arg(status)
                           .arg(o.reasonPhrase, address);
    } else if (o.stalled) {
        result.error = QStringLiteral("基準点一覧のページを取得できませんでした。"
                                      "サーバーの応答が途絶えました。\n%1")
                           .arg(address);
    } else if (o.error != QNetworkReply::NoError || !o.answered) {
        result.error = QStringLiteral("基準点一覧のページを取得できませんでした。"
                                      "接続を確認して下さい。\n%1\n（%2）")
                           .arg(address, o.errorString);
    } else if (!o.bodyComplete()) {
        result.error = QStringLiteral("基準点一覧のページが途中で切れました。"
                                      "もう一度読み込んで下さい。\n%1")
                           .arg(address);
    }
    // Settled before the signal, because a receiver may call takePage() from inside its slot.
    if (!result.ok())
        m_body = QByteArray();
    Q_EMIT finished(result);
}

} // namespace StationListImport
