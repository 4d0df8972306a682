#include "DownloadRun.h"

#include "download/ArchiveExtractor.h"
#include "download/DayCodes.h"
#include "shell/Error.h"
#include "shell/RunState.h"
#include "shell/StringGrid.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const QByteArray AgentString = QByteArrayLiteral("Gozilla/4.0 (compatible; Tessela 22)");
const QByteArray AcceptedTypes = QByteArrayLiteral("text/html, */*");
const QString Mark = QStringLiteral("○");

// Bounds what the network layer buffers for a reply that the file cannot take as fast as
// it arrives; the body is read out on every readyRead anyway.
constexpr qint64 ReadBufferBytes = 256 * 1024;
constexpr qint64 CopyChunkBytes = 64 * 1024;

constexpr int NameColumn = 1;
constexpr int NumberColumn = 2;
constexpr int MarkColumn = 3;

int httpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString redirectTarget(const QNetworkReply *reply) { return QString::fromLatin1(reply->rawHeader("Location")); }

// A redirect as the client saw it: a 3xx answer other than 304, or any answer that names a
// redirect target, except 201 (whose Location names what was created).
bool isRedirect(const QNetworkReply *reply)
{
    const int status = httpStatus(reply);
    if (status >= 300 && status <= 399 && status != 304)
        return true;
    return status != 201 && reply->hasRawHeader("Location");
}

} // namespace

DownloadRun::DownloadRun(const AppConfig &config, RunState &state, const StringGrid *grid,
    std::function<QDate()> observationDate, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_state(state)
    , m_grid(grid)
    , m_observationDate(std::move(observationDate))
    , m_network(new QNetworkAccessManager(this))
{
    m_network->setCookieJar(new QNetworkCookieJar(m_network));
    // The server is reached directly, as the archives' addresses say.
    m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(qMax(1, m_config.transferStallSeconds) * 1000);
    connect(&m_stallTimer, &QTimer::timeout, this, &DownloadRun::stallTimedOut);
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, &DownloadRun::beginStations);
}

DownloadRun::~DownloadRun() { stop(); }

bool DownloadRun::IdHTTP1Redirect(const QString &target) { return !target.contains(QLatin1String("404.htm")); }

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

QString DownloadRun::archiveName(
    const QString &stationId, const QString &dayCode, const QString &window, int year, QChar kind)
{
    const QString yyyy = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    return stationId + dayCode + window + QLatin1Char('.') + yyyy.mid(2, 2) + kind + QLatin1String(".gz");
}

QString DownloadRun::usableSaveFolder(const QString &saveFolder)
{
    if (saveFolder.trimmed().isEmpty()) {
        throw Error(QStringLiteral("保存フォルダーが設定されていません。"
                                   "「設定」で保存フォルダーを指定して下さい。"));
    }
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(saveFolder));
    // A relative folder would depend on the working directory, and a drive or file-system
    // root is never a place for downloaded files.
    if (QDir::isRelativePath(folder) || QDir(folder).isRoot()) {
        throw Error(QStringLiteral("保存フォルダー「%1」は使用できません。"
                                   "「設定」で別のフォルダーを指定して下さい。")
                        .arg(saveFolder));
    }
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("保存フォルダー「%1」を作成できません。").arg(saveFolder));
    return folder;
}

void DownloadRun::TAR32(const QString &archivePath) { ArchiveExtractor::extractArchive(archivePath); }

bool DownloadRun::start()
{
    if (isRunning())
        return false;
    usableSaveFolder(m_state.saveFolder);
    ++m_generation;
    m_fileCount = 0;
    m_nextRow = 1;
    m_phase = Phase::Preflight;
    sendPreflight();
    return true;
}

void DownloadRun::stop()
{
    ++m_generation;
    m_pauseTimer.stop();
    dropReply();
    discardLocalFile();
    m_phase = Phase::Idle;
}

void DownloadRun::sendRequest(const QByteArray &verb, const QUrl &url, FinishHandler onFinished)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", AgentString);
    request.setRawHeader("Accept", AcceptedTypes);
    // The archives are gzip files themselves: they must arrive as stored, never decoded
    // by the network layer on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply *reply = verb == "HEAD" ? m_network->head(request) : m_network->get(request);
    reply->setReadBufferSize(ReadBufferBytes);
    m_reply = reply;
    m_onFinished = onFinished;
    m_stalled = false;
    m_writeFailed = false;
    m_received = 0;
    connect(reply, &QNetworkReply::metaDataChanged, &m_stallTimer, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::readyRead, this, &DownloadRun::readBody);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (m_reply == reply)
            (this->*m_onFinished)();
    });
    m_stallTimer.start();
}

void DownloadRun::readBody()
{
    if (!m_reply || !m_reply->isOpen())
        return;
    m_stallTimer.start();
    const int status = httpStatus(m_reply);
    const bool acceptBody = status >= 200 && status <= 299 && !isRedirect(m_reply);
    if (!acceptBody || !m_localFile.isOpen() || m_writeFailed) {
        // Error pages and redirect bodies are not the archive.
        m_reply->skip(m_reply->bytesAvailable());
        return;
    }
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(CopyChunkBytes);
    while (m_reply->bytesAvailable() > 0) {
        const qint64 n = m_reply->read(m_buffer.get(), CopyChunkBytes);
        if (n <= 0)
            break;
        m_received += n;
        if (m_received > MaxArchiveBytes || m_localFile.write(m_buffer.get(), n) != n) {
            m_writeFailed = true;
            abortTransfer();
            return;
        }
    }
}

void DownloadRun::abortTransfer()
{
    QNetworkReply *reply = m_reply;
    reply->abort();
    // An aborted connection may sit in the middle of an answer that never ends; Qt would hand
    // it to the next request, which would then fail the same way.
    m_network->clearConnectionCache();
    // abort() normally reports finished() at once; should it not, the request still ends here.
    if (m_reply == reply)
        (this->*m_onFinished)();
}

void DownloadRun::stallTimedOut()
{
    if (!m_reply)
        return;
    m_stalled = true;
    abortTransfer();
}

DownloadRun::Outcome DownloadRun::outcomeOf(QNetworkReply *reply, bool head) const
{
    if (m_stalled)
        return Outcome::Stalled;
    if (m_writeFailed)
        return Outcome::Failed;
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return Outcome::Failed; // no answer at all
    if (isRedirect(reply))
        return IdHTTP1Redirect(redirectTarget(reply)) ? Outcome::Empty : Outcome::Failed;
    const int status = httpStatus(reply);
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        return Outcome::Failed;
    if (head)
        return Outcome::Received;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != m_received)
        return Outcome::Failed; // broken off midway
    return m_received > 0 ? Outcome::Received : Outcome::Empty;
}

void DownloadRun::sendPreflight()
{
    QUrl url = m_config.gnssDataServer;
    url.setPath(QStringLiteral("/index.html"));
    url.setQuery(QString());
    url.setFragment(QString());
    sendRequest("HEAD", url, &DownloadRun::preflightFinished);
}

void DownloadRun::preflightFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    const Outcome outcome = outcomeOf(reply, true);
    if (outcome == Outcome::Received || outcome == Outcome::Empty) {
        dropReply();
        m_phase = Phase::Pause;
        m_pauseTimer.start(qMax(0, m_pauseMs));
        return;
    }

    QString reason;
    const int status = httpStatus(reply);
    if (outcome == Outcome::Stalled)
        reason = QStringLiteral("%1 秒以上応答がありません").arg(m_stallTimer.interval() / 1000);
    else if (isRedirect(reply))
        reason = QStringLiteral("HTTP %1、転送先 %2").arg(status).arg(redirectTarget(reply));
    else if (status != 0)
        reason
            = QStringLiteral("HTTP %1 %2")
                  .arg(status)
                  .arg(QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
    else
        reason = reply->errorString();
    const QString host = m_config.gnssDataServer.toString(QUrl::RemovePath | QUrl::RemoveQuery);
    failRun(QStringLiteral("GNSSデータサーバー %1 に接続できません。\n（%2）").arg(host, reason.trimmed()));
}

void DownloadRun::beginStations()
{
    // The day code and the window are fixed here for the whole run; the year is read again
    // at every archive.
    QDate date = m_observationDate ? m_observationDate() : QDate();
    if (!date.isValid())
        date = QDate::currentDate();
    try {
        m_dayCode = dayCodesFor(QDateTime(date, QTime(0, 0))).dayOfYear;
    } catch (const Error &e) {
        failRun(e.text());
        return;
    }
    m_window = QString::number(m_state.timeWindowIndex);
    m_phase = Phase::Fetching;
    nextStation();
}

void DownloadRun::nextStation()
{
    // Rows are read only now, so marks changed and rows deleted meanwhile take effect.
    const StringGrid *grid = m_grid.data();
    int row = m_nextRow;
    while (grid && row < grid->rowCount() && grid->cell(MarkColumn, row) != Mark)
        ++row;
    if (!grid || row >= grid->rowCount()) {
        finishRun();
        return;
    }
    m_nextRow = row + 1;
    m_stationId = grid->cell(NumberColumn, row).right(4);
    m_stationName = grid->cell(NameColumn, row);
    FetchStation();
}

void DownloadRun::FetchStation()
{
    m_kind = QLatin1Char('o');
    FetchArchive();
}

void DownloadRun::FetchArchive()
{
    QDate date = m_observationDate ? m_observationDate() : QDate();
    if (!date.isValid())
        date = QDate::currentDate();
    const int year = date.year();
    const QString name = archiveName(m_stationId, m_dayCode, m_window, year, m_kind);

    if (!isSafeStationId(m_stationId)) {
        // An id that could leave the save folder or change the request is never sent.
        if (emitLine(m_stationName + QLatin1Char(' ') + m_kind + QStringLiteral(" [失敗]"), LogColour::Red))
            scheduleAdvance();
        return;
    }

    QString folder;
    try {
        folder = usableSaveFolder(m_state.saveFolder);
    } catch (const Error &e) {
        failRun(e.text());
        return;
    }
    m_localFile.setFileName(QDir(folder).filePath(name));
    // Unbuffered: a full disk shows at the write of the chunk that does not fit, not at a
    // close whose failure would go unseen.
    if (!m_localFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString path = QDir::toNativeSeparators(m_localFile.fileName());
        m_localFile.setFileName(QString());
        failRun(QStringLiteral("ファイル「%1」を作成できません。").arg(path));
        return;
    }

    QUrl url = m_config.gnssDataServer;
    url.setPath(QStringLiteral("/data/GPS_products/%1/%2/%3")
                    .arg(QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')), m_dayCode, name));
    url.setQuery(QString());
    url.setFragment(QString());
    sendRequest("GET", url, &DownloadRun::archiveFinished);
}

void DownloadRun::archiveFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    readBody(); // whatever is still buffered belongs to the file
    const Outcome outcome = outcomeOf(reply, false);
    dropReply();
    m_localFile.close();
    const QString path = m_localFile.fileName();

    const bool received = outcome == Outcome::Received;
    const QString line = m_stationName + QLatin1Char(' ') + m_kind
        + (received ? QStringLiteral(" [成功]") : QStringLiteral(" [失敗]"));
    if (!emitLine(line, received ? LogColour::Black : LogColour::Red))
        return;
    if (received) {
        ++m_fileCount;
        TAR32(path);
    }
    discardLocalFile();
    scheduleAdvance();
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
    if (m_fileCount != 0) {
        if (!emitLine(QString::number(m_fileCount) + QStringLiteral("個のファイルを処理しました"), LogColour::Black))
            return;
    } else {
        const QString advice[] = {
            QStringLiteral("インターネット上に指定"),
            QStringLiteral("のファイルがありません"),
            QStringLiteral("当日でなければ時間指定"),
            QStringLiteral("を０に指定して下さい。"),
        };
        for (const QString &text : advice) {
            if (!emitLine(text, LogColour::Green))
                return;
        }
    }
    m_phase = Phase::Idle;
    Q_EMIT finished();
}

void DownloadRun::failRun(const QString &text)
{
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

void DownloadRun::dropReply()
{
    m_stallTimer.stop();
    if (QNetworkReply *reply = m_reply.data()) {
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning()) {
            reply->abort();
            m_network->clearConnectionCache();
        }
        reply->deleteLater();
    }
}

void DownloadRun::discardLocalFile()
{
    if (m_localFile.isOpen())
        m_localFile.close();
    if (!m_localFile.fileName().isEmpty()) {
        m_localFile.remove();
        m_localFile.setFileName(QString());
    }
}
