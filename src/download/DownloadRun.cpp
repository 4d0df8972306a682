/*
 * Fetches the observation archives of a list of stations over HTTP, one at a time, and unpacks
 * each into the save folder. start() sends a HEAD request to see that the server answers; after a
 * short pause the stations are asked for one by one, each giving an 'o' and then an 'n' archive. A
 * fault of one archive is reported and the run goes on, while an unreachable server or unusable
 * folder ends it through failRun(). Signal receivers may stop the run or delete the object, so
 * m_generation, raised by start() and stop(), tells whether work in hand still belongs to the
 * current run.
 */
#include "DownloadRun.h"

#include "download/ArchiveExtractor.h"
#include "download/DayCodes.h"
#include "download/RunReport.h"
#include "download/SaveFolder.h"
#include "network/Transfer.h"
#include "core/Error.h"
#include "core/ShownText.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QPointer>

namespace {

const QByteArray AgentString = QByteArrayLiteral("Gozilla/4.0 (compatible; Tessela 22)");
const QByteArray AcceptedTypes = QByteArrayLiteral("text/html, */*");

// Bounds what the network layer buffers for a reply that the file cannot take as fast as
// it arrives; the body is read out on every readyRead anyway.
constexpr qint64 ReadBufferBytes = 256 * 1024;

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", AgentString);
    request.setRawHeader("Accept", AcceptedTypes);
    // The archives are gzip files themselves: they must arrive as stored, never decoded
    // by the network layer on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    // Keeps the exchange on HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// What the answer to one request amounted to.
ArchiveResult::Outcome outcomeOf(const TransferOutcome &o, bool head)
{
    using Outcome = ArchiveResult::Outcome;
    // The order of the tests decides the outcome: a stall or a failed write also leaves the
    // transfer incomplete, and would otherwise be taken for a broken connection.
    if (o.stalled)
        return Outcome::Stalled;
    if (o.sinkFailed || o.tooLarge)
        return Outcome::Failed;
    if (!o.answered)
        return Outcome::Failed; // no answer at all
    // A redirect is not followed here. One to an address containing "404.htm" is the server's way
    // of saying no and counts as Failed; any other counts as Empty.
    if (o.isRedirect())
        return DownloadRun::IdHTTP1Redirect(o.location) ? Outcome::Empty : Outcome::Failed;
    if (o.error != QNetworkReply::NoError || o.status < 200 || o.status > 299)
        return o.status == 404 ? Outcome::Missing : Outcome::Failed;
    // A HEAD answer has no body, so a 2xx status is enough.
    if (head)
        return Outcome::Received;
    if (!o.bodyComplete())
        return Outcome::Failed; // broken off midway
    return o.received > 0 ? Outcome::Received : Outcome::Empty;
}

// Gives the reason shown for an outcome, empty for Received. Failed covers several causes, which
// are told apart after the switch; the last text is left for a 2xx answer without a network error
// whose body did not arrive whole. Texts that come from the server pass through ShownText::outside
// before they are shown.
QString errorTextOf(const TransferOutcome &o, ArchiveResult::Outcome outcome, int stallSeconds, const QString &file,
    const QString &writeError)
{
    using Outcome = ArchiveResult::Outcome;
    switch (outcome) {
    case Outcome::Received:
        return {};
    case Outcome::Stalled:
        return QStringLiteral("%1 秒以上応答がありません").arg(stallSeconds);
    case Outcome::Empty:
        return QStringLiteral("データが届きませんでした");
    case Outcome::Missing:
        return QStringLiteral("サーバーにファイルがありません（HTTP %1）").arg(o.status);
    case Outcome::Failed:
        break;
    }
    if (o.sinkFailed)
        return SaveFolder::writeFailure(QFileInfo(file).absolutePath(), writeError);
    if (o.tooLarge)
        return QStringLiteral("ファイルが大きすぎます");
    if (o.isRedirect())
        return QStringLiteral("HTTP %1、転送先 %2").arg(o.status).arg(ShownText::outside(o.location));
    if (o.answered && (o.status < 200 || o.status > 299))
        return QStringLiteral("HTTP %1 %2").arg(o.status).arg(ShownText::outside(o.reasonPhrase)).trimmed();
    if (!o.answered || o.error != QNetworkReply::NoError)
        return ShownText::outside(o.errorString);
    return QStringLiteral("転送が途中で切れました");
}

} // namespace

DownloadRun::DownloadRun(const AppConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_transfer(new TransferClient(this))
{
    m_transfer->keepCookies();
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, &DownloadRun::beginStations);
}

// The transfer client is a child object and is still alive here, so stop() can end the transfer
// and remove the partial file.
DownloadRun::~DownloadRun() { stop(); }

void DownloadRun::setProxy(const std::optional<ProxyServer> &proxy)
{
    // Kept here as well, because preflightFinished() needs it to name the proxy in its message.
    m_proxy = proxy;
    m_transfer->setProxy(proxy);
}

// True when the target is not the server's "not found" page. outcomeOf() uses this to choose
// between Empty and Failed.
bool DownloadRun::IdHTTP1Redirect(const QString &target) { return !target.contains(QLatin1String("404.htm")); }

// The ranges are written out so that only ASCII letters and digits pass. QChar's own letter test
// would let other scripts through; separators, dots and percent signs fail here too.
bool DownloadRun::isSafeStationId(const QString &id)
{
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (!alnum)
            return false;
    }
    return true;
}

// Station "0228", day "350", window "0", year 2026 and kind 'o' give "02283500.26o.gz": the year
// is padded to four digits and its last two are used.
QString DownloadRun::archiveName(
    const QString &stationId, const QString &dayCode, const QString &window, int year, QChar kind)
{
    const QString yyyy = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    return stationId + dayCode + window + QLatin1Char('.') + yyyy.mid(2, 2) + kind + QLatin1String(".gz");
}

QUrl DownloadRun::archiveAddress(const QUrl &server, int year, const QString &dayCode, const QString &archiveName)
{
    QUrl url = server;
    // The path takes the full year: "/data/GPS_products/2026/350/02283500.26o.gz". Scheme, host
    // and port come from the configured server; its own path, query and fragment are dropped.
    url.setPath(QStringLiteral("/data/GPS_products/%1/%2/%3")
                    .arg(QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')), dayCode, archiveName));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

bool DownloadRun::TAR32(const QString &archivePath) { return ArchiveExtractor::extractArchive(archivePath); }

bool DownloadRun::start(const DownloadRequest &request)
{
    if (isRunning())
        return false;
    // Called for the Error it throws on an unusable folder. It stands before any member changes,
    // so a refused start leaves the object as it was.
    SaveFolder::usable(request.saveFolder ? request.saveFolder() : QString());
    m_request = request;
    ++m_generation;
    m_report.reset();
    m_proxyRefused = false;
    m_phase = Phase::Preflight;
    sendPreflight();
    return true;
}

// Ends the run without emitting finished or failed. Raising the generation first makes advances
// already queued by scheduleAdvance() do nothing when they arrive.
void DownloadRun::stop()
{
    ++m_generation;
    m_pauseTimer.stop();
    m_transfer->stop();
    discardLocalFile();
    m_phase = Phase::Idle;
}

// Asks the request anew at each call and falls back to today when it gives no valid date.
QDate DownloadRun::observationDate() const
{
    QDate date = m_request.date ? m_request.date() : QDate();
    return date.isValid() ? date : QDate::currentDate();
}

void DownloadRun::sendPreflight()
{
    QUrl url = m_config.gnssDataServer;
    url.setPath(QStringLiteral("/index.html"));
    url.setQuery(QString());
    url.setFragment(QString());
    TransferClient::Options options;
    options.stallSeconds = m_config.transferStallSeconds;
    m_transfer->head(requestFor(url), options, [this](const TransferOutcome &o) { preflightFinished(o); });
}

void DownloadRun::preflightFinished(const TransferOutcome &o)
{
    const ArchiveResult::Outcome outcome = outcomeOf(o, true);
    // For a HEAD request, Empty can only mean a redirect that does not lead to the 404 page. The
    // server did answer, so the run goes on.
    if (outcome == ArchiveResult::Outcome::Received || outcome == ArchiveResult::Outcome::Empty) {
        m_phase = Phase::Pause;
        m_pauseTimer.start(qMax(0, m_pauseMs));
        return;
    }

    QString reason;
    if (outcome == ArchiveResult::Outcome::Stalled)
        reason = QStringLiteral("%1 秒以上応答がありません").arg(m_transfer->stallSeconds());
    else if (o.isRedirect())
        reason = QStringLiteral("HTTP %1、転送先 %2").arg(o.status).arg(ShownText::outside(o.location));
    else if (o.status != 0)
        reason = QStringLiteral("HTTP %1 %2").arg(o.status).arg(ShownText::outside(o.reasonPhrase));
    else
        reason = ShownText::outside(o.errorString);
    const QString host = m_config.gnssDataServer.toString(QUrl::RemovePath | QUrl::RemoveQuery);
    // The office's proxy saying no is its own fault, not the server's. GSI's server asks for
    // no credentials, so a 401 through a proxy is the proxy's too (tinyproxy answers so).
    const bool credentials
        = o.status == 407 || o.status == 401 || o.error == QNetworkReply::ProxyAuthenticationRequiredError;
    // Blames the proxy only when one is set; without it, a 401 falls through to the message about
    // the server. m_proxyRefused is set before failRun(), so it already holds when failed is
    // emitted, and it stays until the next start().
    if (m_proxy
        && (credentials || o.error == QNetworkReply::ProxyConnectionRefusedError
            || o.error == QNetworkReply::ProxyNotFoundError || o.error == QNetworkReply::ProxyConnectionClosedError
            || o.error == QNetworkReply::ProxyTimeoutError)) {
        m_proxyRefused = credentials;
        failRun(QStringLiteral("プロキシ %1 を通して GNSSデータサーバー %2 に接続できません。"
                               "設定 → 転送 → プロキシを確かめて下さい。\n（%3）")
                    .arg(m_proxy->display(), host, reason.trimmed()));
        return;
    }
    failRun(QStringLiteral("GNSSデータサーバー %1 に接続できません。\n（%2）").arg(host, reason.trimmed()));
}

void DownloadRun::beginStations()
{
    // The day code and the window are fixed here for the whole run; the year is asked again
    // at every archive.
    try {
        m_dayCode = dayCodesFor(QDateTime(observationDate(), QTime(0, 0))).dayOfYear;
    } catch (const Error &e) {
        failRun(e.text());
        return;
    }
    m_window = QString::number(m_request.window ? m_request.window() : 0);
    m_phase = Phase::Fetching;
    nextStation();
}

// Stations are pulled from the request one at a time, when their turn comes, so the list may still
// change during the run. No station means the run is complete.
void DownloadRun::nextStation()
{
    const std::optional<StationRef> station = m_request.nextStation ? m_request.nextStation() : std::nullopt;
    if (!station) {
        finishRun();
        return;
    }
    m_station = *station;
    FetchStation();
}

void DownloadRun::FetchStation()
{
    m_kind = QLatin1Char('o');
    FetchArchive();
}

// Starts the transfer of the archive given by m_station and m_kind. It either ends the run,
// reports a refused station and moves on, or leaves the rest to archiveTransferred().
void DownloadRun::FetchArchive()
{
    const int year = observationDate().year();
    const QString name = archiveName(m_station.id, m_dayCode, m_window, year, m_kind);
    m_address = archiveAddress(m_config.gnssDataServer, year, m_dayCode, name);

    if (!isSafeStationId(m_station.id)) {
        // An id that could leave the save folder or change the request is never sent.
        ArchiveResult result;
        result.station = m_station;
        result.kind = m_kind;
        result.outcome = ArchiveResult::Outcome::Failed;
        result.errorText = QStringLiteral("局番号「%1」はファイル名に使えません").arg(m_station.id);
        // The run goes on with the 'n' archive of the same station, which is refused in the same
        // way, so one bad id gives two failed lines. No file has been opened at this point, so
        // there is none to discard.
        if (reportArchive(result))
            scheduleAdvance();
        return;
    }

    QString folder;
    try {
        // Checked again for every archive, since the folder setting or the folder itself may have
        // changed since start().
        folder = SaveFolder::usable(m_request.saveFolder ? m_request.saveFolder() : QString());
    } catch (const Error &e) {
        failRun(e.text());
        return;
    }
    m_localFile.setFileName(QDir(folder).filePath(name));
    // Unbuffered: a full disk shows at the write of the chunk that does not fit, not at a
    // close whose failure would go unseen.
    if (!m_localFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString path = QDir::toNativeSeparators(m_localFile.fileName());
        // The name is cleared before failRun(), whose stop() would otherwise remove whatever file
        // of that name could not be opened.
        m_localFile.setFileName(QString());
        failRun(QStringLiteral("ファイル「%1」を作成できません。").arg(path));
        return;
    }

    Q_EMIT fileStarted(QStringLiteral("%1 %2 (%3)").arg(m_station.name, RunReport::kindName(QString(m_kind)), name));

    TransferClient::Options options;
    options.stallSeconds = m_config.transferStallSeconds;
    options.maxBodyBytes = MaxArchiveBytes;
    options.readBufferBytes = ReadBufferBytes;
    // The first callback writes each chunk; returning false for a short write makes the transfer
    // end as a failed sink. The second runs once the transfer is over.
    m_transfer->get(
        requestFor(m_address), options,
        [this](const char *data, qint64 size) { return m_localFile.write(data, size) == size; },
        [this](const TransferOutcome &o) { archiveTransferred(o); });
}

void DownloadRun::archiveTransferred(const TransferOutcome &o)
{
    // Taken before the close, which may clear it.
    const QString writeError = m_localFile.errorString();
    // Closed before reportArchive(), which opens the archive again by name to unpack it.
    m_localFile.close();
    ArchiveResult result;
    result.station = m_station;
    result.kind = m_kind;
    result.address = m_address.toString(QUrl::RemoveUserInfo);
    result.outcome = outcomeOf(o, false);
    result.bytes = o.received;
    result.errorText = errorTextOf(o, result.outcome, m_transfer->stallSeconds(), m_localFile.fileName(), writeError);
    // The run was stopped or this object deleted by a receiver. No member may be touched now;
    // stop() has already discarded the file.
    if (!reportArchive(result))
        return;
    // Removes the .gz whatever the outcome. The file unpacked from it has its own name and stays.
    discardLocalFile();
    scheduleAdvance();
}

// Emits the log line, unpacks a received archive, then emits archiveFinished with the result. The
// caller must return at once without touching members when this gives false.
bool DownloadRun::reportArchive(ArchiveResult &result)
{
    const RunReport::Line line = m_report.archive(result);
    if (!emitLine(line.text, line.colour))
        return false;
    if (result.outcome == ArchiveResult::Outcome::Received) {
        const QString archive = m_localFile.fileName();
        // A failed unpacking leaves the outcome at Received and localFile unset, which is how a
        // receiver can notice it.
        if (TAR32(archive)) {
            const QFileInfo info(archive);
            // completeBaseName() drops just the last suffix, so "02283500.26o.gz" becomes
            // "02283500.26o", the name the extractor wrote.
            result.localFile = info.dir().filePath(info.completeBaseName());
        }
    }
    const QPointer<DownloadRun> self(this);
    const quint64 generation = m_generation;
    Q_EMIT archiveFinished(result);
    // The pointer is tested first, so m_generation is not read from a deleted object.
    return self && generation == m_generation;
}

void DownloadRun::scheduleAdvance()
{
    // Through the event loop, so that a long row of refused stations neither deepens the
    // stack nor keeps the window from repainting.
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation && m_phase == Phase::Fetching)
            advance();
    });
}

// The 'n' archive is tried whatever became of the 'o' archive.
void DownloadRun::advance()
{
    if (m_kind == QLatin1Char('o')) {
        m_kind = QLatin1Char('n');
        FetchArchive();
    } else {
        nextStation();
    }
}

void DownloadRun::finishRun()
{
    for (const RunReport::Line &line : m_report.closing()) {
        if (!emitLine(line.text, line.colour))
            return;
    }
    // Idle before the signal, so that a receiver of finished already finds the run over.
    m_phase = Phase::Idle;
    Q_EMIT finished();
}

void DownloadRun::failRun(const QString &text)
{
    // Cleans up first and emits last, because a receiver may start a new run or delete this
    // object.
    stop();
    Q_EMIT failed(text);
}

bool DownloadRun::emitLine(const QString &text, LogColour colour)
{
    // A receiver may stop the run (the window closing) or even delete this object.
    const QPointer<DownloadRun> self(this);
    const quint64 generation = m_generation;
    Q_EMIT logLine(text, colour);
    return self && generation == m_generation;
}

// A non-empty name in m_localFile marks a file this run created and must remove. Clearing it
// afterwards makes a second call do nothing, so stop() can follow a finished archive without harm.
void DownloadRun::discardLocalFile()
{
    if (m_localFile.isOpen())
        m_localFile.close();
    if (!m_localFile.fileName().isEmpty()) {
        m_localFile.remove();
        m_localFile.setFileName(QString());
    }
}
