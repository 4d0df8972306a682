#include "sources/SourceRun.h"

#include "download/ArchiveExtractor.h"
#include "download/DownloadRun.h"
#include "shell/Error.h"
#include "shell/SharedTables.h"

#include <QDir>
#include <QTimer>

namespace {

bool isHttp(const QUrl &url) { return url.scheme().startsWith(QLatin1String("http"), Qt::CaseInsensitive); }

QString outcomeText(CurlResult::Status status)
{
    using Status = CurlResult::Status;
    switch (status) {
    case Status::Missing:
        return QStringLiteral("ファイルがありません");
    case Status::Empty:
        return QStringLiteral("空のファイルです");
    case Status::Stalled:
        return QStringLiteral("応答が止まりました");
    case Status::TooLarge:
        return QStringLiteral("ファイルが大きすぎます");
    case Status::WriteFailed:
        return QStringLiteral("保存フォルダーに書き込めません");
    case Status::Damaged:
        return QStringLiteral("ファイルが壊れています");
    default:
        return QStringLiteral("転送が途中で失敗しました");
    }
}

} // namespace

SourceRun::SourceRun(QObject *parent)
    : QObject(parent)
{
}

SourceRun::~SourceRun() = default;

void SourceRun::setAccount(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

bool SourceRun::start(const DownloadRequest &request)
{
    if (m_running)
        return false;
    const DataSource &source = request.source;
    if (source.needsAccount && m_user.isEmpty()) {
        throw Error(QStringLiteral("データ配信元「%1」からの取得にはアカウントが必要です。"
                                   "「設定」で国土地理院のデータ提供サービスに登録したユーザー名と"
                                   "パスワードを入力して下さい。")
                        .arg(source.name));
    }
    if (source.observationTemplate.isEmpty())
        throw Error(QStringLiteral("データ配信元「%1」にアドレスの書式がありません。").arg(source.name));
    if (!request.date().isValid())
        throw Error(QStringLiteral("観測日が正しくありません。日時選択で日付を選び直して下さい。"));
    m_saveFolder = DownloadRun::usableSaveFolder(request.saveFolder());

    m_request = request;
    m_date = request.date();
    m_window = qBound(0, request.window(), SharedTables::TimeWindowCount - 1);
    // An unknown token is refused here, before anything is fetched.
    DataSources::expand(source.observationTemplate, QStringLiteral("0000"), m_date, u'a', m_window);
    for (const QString &navigation : source.navigationTemplates)
        DataSources::expand(navigation, QStringLiteral("0000"), m_date, u'a', m_window);

    m_jobs = { { QStringLiteral("o"), source.observationTemplate } };
    for (auto it = source.navigationTemplates.cbegin(); it != source.navigationTemplates.cend(); ++it) {
        // GPS navigation first, as the classic run fetches o then n.
        const bool gps = it.key() == u"n" || it.key() == u"N";
        m_jobs.insert(gps ? 1 : m_jobs.size(), { it.key(), it.value() });
    }

    m_session = std::make_unique<CurlSession>();
    connect(m_session.get(), &CurlSession::finished, this, &SourceRun::transferFinished);
    m_session->setHostKeyCheck([this](const QString &hostId, const QString &fingerprint, QString *trustedKey) {
        // Runs inside libcurl: nothing may be thrown out of it.
        try {
            if (!m_confirmedKey.isEmpty() && fingerprint == m_confirmedKey) {
                m_hostKeys.trust(hostId, fingerprint);
                return CurlSession::KeyVerdict::Trusted;
            }
            switch (m_hostKeys.check(hostId, fingerprint)) {
            case HostKeyStore::Verdict::Trusted:
                return CurlSession::KeyVerdict::Trusted;
            case HostKeyStore::Verdict::Changed:
                *trustedKey = m_hostKeys.trusted(hostId);
                return CurlSession::KeyVerdict::Changed;
            case HostKeyStore::Verdict::Unknown:
                break;
            }
        } catch (...) {
        }
        return CurlSession::KeyVerdict::Unknown;
    });

    ++m_generation;
    m_running = true;
    m_waitingForAnswer = false;
    m_failure = Failure::None;
    m_fileCount = 0;
    m_failedCount = 0;

    if (source.split != DataSource::Split::WindowDigit) {
        const QList<DataSources::FileSlot> hours = DataSources::windowHours(m_date, m_window);
        if (hours.last().gpsDay != m_date) {
            // The files are filed by GPS day, which ends at 08:59:30 Japan time.
            Q_EMIT logLine(QStringLiteral("時間帯 %1 (%2) は GPS 時刻では翌日 %3 (通日 %4) にかかるため、"
                                          "その日のフォルダーのファイルも取得します。")
                               .arg(m_window)
                               .arg(SharedTables::timeWindowLabel(m_window),
                                   hours.last().gpsDay.toString(QStringLiteral("yyyy/MM/dd")))
                               .arg(hours.last().gpsDay.dayOfYear(), 3, 10, QChar(u'0')),
                LogColour::Black);
        }
    }
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation && m_running)
            nextStation();
    });
    return true;
}

void SourceRun::stop()
{
    ++m_generation;
    if (m_session)
        m_session->abort();
    m_running = false;
    m_waitingForAnswer = false;
}

void SourceRun::nextStation()
{
    const std::optional<StationRef> station = m_request.nextStation ? m_request.nextStation() : std::nullopt;
    if (!station) {
        finishRun();
        return;
    }
    m_station = *station;
    if (m_station.name.isEmpty())
        m_station.name = m_station.id;
    if (!DataSources::isSafeStationId(m_station.id)) {
        ++m_failedCount;
        Q_EMIT logLine(
            QStringLiteral("%1 [失敗] 観測点番号「%2」は使えません").arg(m_station.name, m_station.id), LogColour::Red);
        const quint64 generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation && m_running)
                nextStation();
        });
        return;
    }
    m_jobIndex = 0;
    m_slots = DataSources::fileSlots(m_request.source, m_date, m_window);
    m_slotIndex = 0;
    m_stored.clear();
    m_missingLabels.clear();
    m_failedLabels.clear();
    nextFile();
}

void SourceRun::nextFile()
{
    if (m_slotIndex >= m_slots.size()) {
        finishKind();
        return;
    }
    fetchCurrent();
}

QString SourceRun::currentAddress() const
{
    const DataSources::FileSlot &slot = m_slots.at(m_slotIndex);
    return DataSources::expand(m_jobs.at(m_jobIndex).addressTemplate, m_station.id, slot.gpsDay, slot.hour, m_window);
}

void SourceRun::fetchCurrent()
{
    CurlRequest request;
    try {
        // Read at every file, as the classic run does: the user may change it meanwhile.
        m_saveFolder = DownloadRun::usableSaveFolder(m_request.saveFolder());
        request.url = QUrl(currentAddress());
    } catch (const Error &error) {
        failRun(error.text(), Failure::Other);
        return;
    }
    if (!isHttp(request.url) && !m_user.isEmpty()) {
        request.user = m_user;
        request.password = m_password;
    }
    // Plain gzip is unpacked on the way; navigation tars stay as they arrived, for the step
    // that unpacks them safely.
    const QString remote = DataSources::remoteFileName(request.url.path());
    request.gunzip = remote.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive)
        && !remote.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive)
        && !ArchiveExtractor::extractedName(remote).isEmpty();
    request.targetFile = QDir(m_saveFolder).filePath(request.gunzip ? ArchiveExtractor::extractedName(remote) : remote);
    request.maxBytes = m_maxBytes;
    request.stallSeconds = m_stallSeconds;
    m_storedFile = request.targetFile;
    m_session->fetch(request);
}

QString SourceRun::slotLabel(const DataSources::FileSlot &slot) const
{
    if (slot.jstHour >= 0)
        return QStringLiteral("%1時").arg(slot.jstHour);
    return slot.gpsDay.toString(QStringLiteral("yyyy/MM/dd"));
}

void SourceRun::transferFinished(const CurlResult &result)
{
    if (!m_running)
        return;
    using Status = CurlResult::Status;
    switch (result.status) {
    case Status::HostKeyUnknown:
        m_waitingForAnswer = true;
        m_pendingKey = result;
        Q_EMIT hostKeyQuestion(result.hostId, result.hostKey);
        return;
    case Status::HostKeyChanged:
        failRun(QStringLiteral("サーバー %1 のホスト鍵が、信頼済みの鍵と違います。"
                               "信頼済み: %2 / 今回: %3。"
                               "別のサーバーに接続している恐れがあるため、取得を中止しました。"
                               "配信元が鍵を変更したと確認できた場合に限り、新しい鍵を信頼し直して下さい。")
                    .arg(result.hostId, result.trustedKey, result.hostKey),
            Failure::HostKey);
        return;
    case Status::LoginDenied:
        failRun(QStringLiteral("ユーザー名またはパスワードが違うため、サーバー %1 にログインできませんでした。"
                               "「設定」でアカウントを確かめて下さい。")
                    .arg(result.hostId),
            Failure::Account);
        return;
    case Status::NoConnection:
        failRun(QStringLiteral("サーバー %1 に接続できません。ネットワークの接続とデータ配信元の設定を確かめて下さい。")
                    .arg(result.hostId),
            Failure::Connection);
        return;
    default:
        break;
    }

    const DataSources::FileSlot &slot = m_slots.at(m_slotIndex);
    ArchiveResult archive;
    archive.station = m_station;
    archive.kind = m_jobs.at(m_jobIndex).kind;
    archive.hour = slot.hour;
    archive.address = DataSources::shownAddress(currentAddress());
    archive.bytes = result.bytes;
    archive.outcome = store(result, archive);
    if (archive.outcome == ArchiveResult::Outcome::Received) {
        ++m_fileCount;
        m_stored << archive.localFile;
    } else {
        ++m_failedCount;
        if (archive.outcome == ArchiveResult::Outcome::Missing)
            m_missingLabels << slotLabel(slot);
        else
            m_failedLabels << slotLabel(slot) + QStringLiteral(": ") + archive.errorText;
        m_lastError = archive.errorText;
    }
    Q_EMIT archiveFinished(archive);
    ++m_slotIndex;
    nextFile();
}

ArchiveResult::Outcome SourceRun::store(const CurlResult &result, ArchiveResult &archive)
{
    using Outcome = ArchiveResult::Outcome;
    using Status = CurlResult::Status;
    archive.errorText = outcomeText(result.status);
    switch (result.status) {
    case Status::Received:
        archive.errorText.clear();
        archive.localFile = m_storedFile;
        return Outcome::Received;
    case Status::Missing:
        return Outcome::Missing;
    case Status::Empty:
        return Outcome::Empty;
    case Status::Stalled:
        return Outcome::Stalled;
    case Status::Damaged:
        return Outcome::Failed;
    default:
        if (!result.detail.isEmpty())
            archive.errorText += QStringLiteral(" (%1)").arg(result.detail);
        return Outcome::Failed;
    }
}

void SourceRun::finishKind()
{
    const Job &job = m_jobs.at(m_jobIndex);
    const int total = int(m_slots.size());
    const int got = int(m_stored.size());
    QString note;
    if (got > 0 && m_processor) {
        const QString error = m_processor({ m_station, job.kind, m_request.source.split, m_stored });
        if (!error.isEmpty())
            note = QStringLiteral(" (%1)").arg(error);
    }
    const QString count = total > 1 ? QStringLiteral(" %1/%2").arg(got).arg(total) : QString();
    QStringList gaps;
    if (!m_missingLabels.isEmpty())
        gaps << m_missingLabels.join(QStringLiteral("・")) + QStringLiteral("なし");
    gaps << m_failedLabels;
    const QString prefix = m_station.name + u' ' + job.kind + u' ';
    if (got == total) {
        Q_EMIT logLine(prefix + QStringLiteral("[成功]") + count + note, LogColour::Black);
    } else if (got > 0) {
        Q_EMIT logLine(prefix + QStringLiteral("[一部]") + count
                + QStringLiteral(" (%1)").arg(gaps.join(QStringLiteral("、"))) + note,
            LogColour::Black);
    } else {
        const QString reason = m_failedLabels.isEmpty() ? QStringLiteral("ファイルがありません")
                                                        : (total > 1 ? gaps.join(QStringLiteral("、")) : m_lastError);
        Q_EMIT logLine(prefix + QStringLiteral("[失敗]") + count + QStringLiteral(" (%1)").arg(reason), LogColour::Red);
    }

    if (++m_jobIndex < m_jobs.size()) {
        m_slotIndex = 0;
        m_stored.clear();
        m_missingLabels.clear();
        m_failedLabels.clear();
        nextFile();
    } else {
        nextStation();
    }
}

void SourceRun::finishRun()
{
    m_running = false;
    if (m_fileCount > 0) {
        Q_EMIT logLine(QStringLiteral("%1 個のファイルを取得しました。").arg(m_fileCount), LogColour::Green);
    } else {
        Q_EMIT logLine(QStringLiteral("ファイルを一つも取得できませんでした。"
                                      "日付、時間帯、観測点とデータ配信元を確かめて下さい。"),
            LogColour::Red);
    }
    Q_EMIT finished();
}

void SourceRun::failRun(const QString &text, Failure failure)
{
    ++m_generation;
    if (m_session)
        m_session->abort();
    m_running = false;
    m_waitingForAnswer = false;
    m_failure = failure;
    Q_EMIT failed(text);
}

void SourceRun::answerHostKey(bool trust)
{
    if (!m_running || !m_waitingForAnswer)
        return;
    m_waitingForAnswer = false;
    if (!trust) {
        failRun(QStringLiteral("サーバー %1 のホスト鍵 (%2) を信頼しなかったため、取得を中止しました。")
                    .arg(m_pendingKey.hostId, m_pendingKey.hostKey),
            Failure::HostKey);
        return;
    }
    try {
        m_hostKeys.trust(m_pendingKey.hostId, m_pendingKey.hostKey);
    } catch (const Error &error) {
        failRun(error.text(), Failure::Other);
        return;
    }
    fetchCurrent();
}
