#include "sources/SourceRun.h"

#include "download/ArchiveExtractor.h"
#include "download/DownloadRun.h"
#include "core/Error.h"
#include "core/SharedTables.h"

#include <QDateTime>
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
    const QList<QDate> days = request.days();
    if (days.isEmpty()) {
        throw Error(QStringLiteral("観測日の範囲が正しくありません。終了日は開始日以降、"
                                   "期間は %1 日以内で選んで下さい。")
                        .arg(DownloadRequest::MaxDays));
    }
    m_saveFolder = DownloadRun::usableSaveFolder(request.saveFolder());

    m_request = request;
    m_days = days;
    m_window = qBound(0, request.window(), SharedTables::TimeWindowCount - 1);
    // An unknown token is refused here, before anything is fetched.
    DataSources::expand(source.observationTemplate, QStringLiteral("0000"), m_days.first(), u'a', m_window);
    for (const QString &navigation : source.navigationTemplates)
        DataSources::expand(navigation, QStringLiteral("0000"), m_days.first(), u'a', m_window);

    m_jobs = { { QStringLiteral("o"), source.observationTemplate } };
    for (auto it = source.navigationTemplates.cbegin(); it != source.navigationTemplates.cend(); ++it) {
        // GPS navigation first, as the classic run fetches o then n.
        const bool gps = it.key() == u"n" || it.key() == u"N";
        m_jobs.insert(gps ? 1 : m_jobs.size(), { it.key(), it.value() });
    }
    m_daySlots.clear();
    for (const QDate &day : std::as_const(m_days))
        m_daySlots << DataSources::fileSlots(source, day, m_window);

    m_transfers.clear();
    m_transfers.resize(size_t(m_parallel));
    for (size_t i = 0; i < m_transfers.size(); ++i) {
        // One session each: every session keeps its own connection (and SSH login) to the host.
        auto session = std::make_unique<CurlSession>();
        connect(session.get(), &CurlSession::finished, this,
            [this, i](const CurlResult &result) { transferFinished(int(i), result); });
        session->setHostKeyCheck([this](const QString &hostId, const QString &fingerprint, QString *trustedKey) {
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
        m_transfers[i].session = std::move(session);
    }

    ++m_generation;
    m_running = true;
    m_waitingForAnswer = false;
    m_verified = false;
    m_pendingTransfer = -1;
    m_failure = Failure::None;
    m_fileCount = 0;
    m_failedCount = 0;
    m_keptCount = 0;
    m_done = 0;
    m_planned = 0;
    m_bytes = 0;
    m_stations.clear();
    m_open.clear();
    m_nextGroup = 0;
    m_nextSlot = 0;
    m_reportGroup = 0;
    m_retry.clear();

    if (m_days.size() == 1) {
        const QString note = crossingNote(m_days.first());
        if (!note.isEmpty())
            Q_EMIT logLine(note, LogColour::Black);
    }
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation || !m_running)
            return;
        collectStations();
        pump();
    });
    return true;
}

QString SourceRun::crossingNote(const QDate &day) const
{
    if (m_request.source.split == DataSource::Split::WindowDigit)
        return {};
    const QList<DataSources::FileSlot> hours = DataSources::windowHours(day, m_window);
    if (hours.last().gpsDay == day)
        return {};
    // The files are filed by GPS day, which ends at 08:59:30 Japan time.
    return QStringLiteral("時間帯 %1 (%2) は GPS 時刻では翌日 %3 (通日 %4) にかかるため、"
                          "その日のフォルダーのファイルも取得します。")
        .arg(m_window)
        .arg(SharedTables::timeWindowLabel(m_window), hours.last().gpsDay.toString(QStringLiteral("yyyy/MM/dd")))
        .arg(hours.last().gpsDay.dayOfYear(), 3, 10, QChar(u'0'));
}

void SourceRun::collectStations()
{
    // Every day fetches the same stations, so they are all asked for at the start.
    while (m_request.nextStation) {
        std::optional<StationRef> station = m_request.nextStation();
        if (!station)
            break;
        if (station->name.isEmpty())
            station->name = station->id;
        m_stations << *station;
    }
    for (const StationRef &station : std::as_const(m_stations)) {
        if (!DataSources::isSafeStationId(station.id))
            continue;
        for (const QList<DataSources::FileSlot> &files : std::as_const(m_daySlots))
            m_planned += int(files.size() * m_jobs.size());
    }
    Q_EMIT progress(0, m_planned, 0);
}

void SourceRun::stop()
{
    ++m_generation;
    for (Transfer &transfer : m_transfers) {
        if (transfer.session)
            transfer.session->abort();
        transfer.group = -1;
    }
    m_running = false;
    m_waitingForAnswer = false;
}

void SourceRun::cancel()
{
    // What arrived whole is reported before the rest is dropped, so the log and the
    // results name every file the run leaves behind.
    flush();
    if (!m_running)
        return;
    QString where;
    if (m_reportGroup < groupCount()) {
        const QDate day = m_days.at(dayOf(m_reportGroup));
        where = QStringLiteral("%1 %2 %3 のところで")
                    .arg(day.toString(QStringLiteral("yyyy/MM/dd")), m_stations.at(stationOf(m_reportGroup)).name,
                        m_jobs.at(jobOf(m_reportGroup)).kind);
    }
    const int done = m_done;
    const int planned = m_planned;
    // Files that arrived whole after a station and kind still under way are reported too:
    // the rerun keeps them, so the log must name them.
    for (Transfer &transfer : m_transfers) {
        transfer.session->abort();
        transfer.group = -1;
    }
    const QMap<int, Group> open = m_open;
    for (auto it = open.cbegin(); it != open.cend() && m_running; ++it) {
        if (it->waiting == 0)
            report(it.key(), *it);
    }
    stop();
    Q_EMIT logLine(QStringLiteral("%1取得を中止しました (%2/%3 ファイル)。転送中だったファイルは削除しました。"
                                  "もう一度「データ取得」を押すと、まだ無いファイルだけを取得します。")
                       .arg(where)
                       .arg(done)
                       .arg(planned),
        LogColour::Red);
}

int SourceRun::activeCount() const
{
    int active = 0;
    for (const Transfer &transfer : m_transfers)
        active += transfer.group >= 0 ? 1 : 0;
    return active;
}

bool SourceRun::retire(int index)
{
    int working = 0;
    for (const Transfer &transfer : m_transfers)
        working += transfer.retired ? 0 : 1;
    if (working <= 1)
        return false;
    // The account got in before: a server that limits the connections per account refuses
    // one more. The file goes over the connections that work, and the run keeps them.
    Transfer &transfer = m_transfers[size_t(index)];
    transfer.retired = true;
    m_retry.append({ transfer.group, transfer.slot });
    transfer.group = -1;
    Q_EMIT logLine(
        QStringLiteral("サーバーが接続をこれ以上受け付けないため、同時に転送するファイルを %1 に減らしました。")
            .arg(working - 1),
        LogColour::Black);
    pump();
    return true;
}

void SourceRun::pump()
{
    while (m_running && !m_waitingForAnswer) {
        // Until one transfer has got past the host key and the login, one at a time: a
        // question or a refused password comes once, not once per connection.
        int limit = 0;
        for (const Transfer &transfer : m_transfers)
            limit += transfer.retired ? 0 : 1;
        if (!m_verified)
            limit = 1;
        if (activeCount() >= limit)
            break;
        std::pair<int, int> next;
        if (!m_retry.isEmpty()) {
            next = m_retry.takeFirst();
        } else if (advanceCursor()) {
            next = { m_nextGroup, m_nextSlot++ };
        } else {
            break;
        }
        for (Transfer &transfer : m_transfers) {
            if (transfer.group < 0 && !transfer.retired) {
                transfer.group = next.first;
                transfer.slot = next.second;
                dispatch(transfer);
                break;
            }
        }
    }
    if (m_running)
        flush();
}

bool SourceRun::advanceCursor()
{
    while (m_nextGroup < groupCount()) {
        if (!m_open.contains(m_nextGroup) && m_nextGroup >= m_reportGroup)
            openGroup(m_nextGroup);
        const auto it = m_open.constFind(m_nextGroup);
        const int files = int(m_daySlots.at(dayOf(m_nextGroup)).size());
        if (it != m_open.cend() && !it->kept && !it->unusable && m_nextSlot < files)
            return true;
        ++m_nextGroup;
        m_nextSlot = 0;
    }
    return false;
}

void SourceRun::openGroup(int group)
{
    Group state;
    const StationRef &station = m_stations.at(stationOf(group));
    const int files = int(m_daySlots.at(dayOf(group)).size());
    if (!DataSources::isSafeStationId(station.id)) {
        state.unusable = true;
    } else if (!m_refetch) {
        try {
            m_saveFolder = DownloadRun::usableSaveFolder(m_request.saveFolder());
        } catch (const Error &) {
            // Reported by the transfer that needs the folder.
        }
        const QDate date = m_days.at(dayOf(group));
        const QString &kind = m_jobs.at(jobOf(group)).kind;
        state.kept = WindowFiles::allComplete(m_saveFolder, station.id, date, nameWindow(), kind, m_windowFormat);
        // A window joined from fewer hours than it has is fetched again for the rest.
        const QList<DataSources::FileSlot> &hours = m_daySlots.at(dayOf(group));
        if (state.kept && m_request.source.split == DataSource::Split::Hourly && kind == u"o" && !hours.isEmpty()) {
            const auto startOf = [](const DataSources::FileSlot &slot) {
                return QDateTime(slot.gpsDay, QTime(slot.hour.unicode() - u'a', 0), Qt::UTC);
            };
            const QString path
                = QDir(m_saveFolder)
                      .filePath(WindowFiles::names(station.id, date, nameWindow(), kind, m_windowFormat).first());
            state.kept = WindowFiles::coversSpan(path, startOf(hours.first()), startOf(hours.last()).addSecs(3600));
        }
    }
    if (state.kept) {
        m_done += files;
        Q_EMIT progress(m_done, m_planned, m_bytes);
    } else if (!state.unusable) {
        state.results.resize(files);
        state.waiting = files;
    }
    m_open.insert(group, state);
}

QString SourceRun::address(int group, int slot) const
{
    const DataSources::FileSlot &file = m_daySlots.at(dayOf(group)).at(slot);
    return DataSources::expand(
        m_jobs.at(jobOf(group)).addressTemplate, m_stations.at(stationOf(group)).id, file.gpsDay, file.hour, m_window);
}

void SourceRun::dispatch(Transfer &transfer)
{
    CurlRequest request;
    try {
        // Read at every file, as the classic run does: the user may change it meanwhile.
        m_saveFolder = DownloadRun::usableSaveFolder(m_request.saveFolder());
        transfer.address = address(transfer.group, transfer.slot);
        request.url = QUrl(transfer.address);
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
    transfer.storedFile = request.targetFile;
    transfer.session->fetch(request);
}

QString SourceRun::slotLabel(const DataSources::FileSlot &slot) const
{
    if (slot.jstHour >= 0)
        return QStringLiteral("%1時").arg(slot.jstHour);
    return slot.gpsDay.toString(QStringLiteral("yyyy/MM/dd"));
}

void SourceRun::transferFinished(int index, const CurlResult &result)
{
    if (!m_running)
        return;
    Transfer &transfer = m_transfers[size_t(index)];
    if (transfer.group < 0)
        return;
    using Status = CurlResult::Status;
    switch (result.status) {
    case Status::HostKeyUnknown:
        // The other connections (if any) finish their files; no new one starts until answered.
        m_waitingForAnswer = true;
        m_pendingTransfer = index;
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
    case Status::NoConnection:
        if (m_verified && retire(index))
            return;
        break;
    default:
        break;
    }
    switch (result.status) {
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
    m_verified = true;

    const int group = transfer.group;
    const int slot = transfer.slot;
    transfer.group = -1;
    ArchiveResult archive;
    archive.station = m_stations.at(stationOf(group));
    archive.kind = m_jobs.at(jobOf(group)).kind;
    archive.hour = m_daySlots.at(dayOf(group)).at(slot).hour;
    archive.address = DataSources::shownAddress(transfer.address);
    archive.bytes = result.bytes;
    archive.outcome = store(result, transfer.storedFile, archive);
    Group &state = m_open[group];
    state.results[slot] = archive;
    --state.waiting;
    ++m_done;
    m_bytes += result.bytes;
    Q_EMIT progress(m_done, m_planned, m_bytes);
    pump();
}

ArchiveResult::Outcome SourceRun::store(const CurlResult &result, const QString &storedFile, ArchiveResult &archive)
{
    using Outcome = ArchiveResult::Outcome;
    using Status = CurlResult::Status;
    archive.errorText = outcomeText(result.status);
    switch (result.status) {
    case Status::Received:
        archive.errorText.clear();
        archive.localFile = storedFile;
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

void SourceRun::flush()
{
    while (m_running && m_reportGroup < groupCount()) {
        const auto it = m_open.constFind(m_reportGroup);
        if (it == m_open.cend() || it->waiting > 0)
            break;
        const Group state = *it;
        m_open.erase(it);
        report(m_reportGroup++, state);
    }
    if (m_running && m_reportGroup >= groupCount() && activeCount() == 0)
        finishRun();
}

void SourceRun::report(int group, const Group &state)
{
    const int day = dayOf(group);
    const QDate date = m_days.at(day);
    if (m_days.size() > 1 && stationOf(group) == 0 && jobOf(group) == 0) {
        Q_EMIT logLine(QStringLiteral("■ %1 (通日 %2)")
                           .arg(date.toString(QStringLiteral("yyyy/MM/dd")))
                           .arg(date.dayOfYear(), 3, 10, QChar(u'0')),
            LogColour::Black);
        const QString note = crossingNote(date);
        if (!note.isEmpty())
            Q_EMIT logLine(note, LogColour::Black);
    }
    const StationRef &station = m_stations.at(stationOf(group));
    const Job &job = m_jobs.at(jobOf(group));
    if (state.unusable) {
        // Said once, not once per kind and day.
        if (day == 0 && jobOf(group) == 0) {
            ++m_failedCount;
            Q_EMIT logLine(
                QStringLiteral("%1 [失敗] 観測点番号「%2」は使えません").arg(station.name, station.id), LogColour::Red);
        }
        return;
    }
    const QString prefix = station.name + u' ' + job.kind + u' ';
    if (state.kept) {
        const QStringList names = WindowFiles::names(station.id, date, nameWindow(), job.kind, m_windowFormat);
        m_keptCount += int(m_daySlots.at(day).size());
        Q_EMIT logLine(prefix
                + QStringLiteral("[取得済み] (%1 が保存フォルダーにあるため、取得しません)")
                      .arg(names.join(QStringLiteral("・"))),
            LogColour::Black);
        return;
    }

    QStringList stored;
    QStringList missingLabels;
    QStringList failedLabels;
    QString lastError;
    const QList<DataSources::FileSlot> &files = m_daySlots.at(day);
    for (qsizetype i = 0; i < state.results.size(); ++i) {
        const ArchiveResult &archive = *state.results.at(i);
        if (archive.outcome == ArchiveResult::Outcome::Received) {
            ++m_fileCount;
            stored << archive.localFile;
        } else {
            ++m_failedCount;
            if (archive.outcome == ArchiveResult::Outcome::Missing)
                missingLabels << slotLabel(files.at(i));
            else
                failedLabels << slotLabel(files.at(i)) + QStringLiteral(": ") + archive.errorText;
            lastError = archive.errorText;
        }
        Q_EMIT archiveFinished(archive);
        if (!m_running)
            return; // stopped by a receiver
    }

    const int total = int(files.size());
    const int got = int(stored.size());
    KindOutcome outcome;
    if (got > 0 && m_processor)
        outcome = m_processor({ station, job.kind, m_request.source.split, stored, date, m_window });
    const QString count = total > 1 ? QStringLiteral(" %1/%2").arg(got).arg(total) : QString();
    QStringList gaps;
    if (!missingLabels.isEmpty())
        gaps << missingLabels.join(QStringLiteral("・")) + QStringLiteral("なし");
    gaps << failedLabels;
    if (got == total) {
        Q_EMIT logLine(prefix + QStringLiteral("[成功]") + count, LogColour::Black);
    } else if (got > 0) {
        Q_EMIT logLine(
            prefix + QStringLiteral("[一部]") + count + QStringLiteral(" (%1)").arg(gaps.join(QStringLiteral("、"))),
            LogColour::Black);
    } else {
        const QString reason = failedLabels.isEmpty() ? QStringLiteral("ファイルがありません")
                                                      : (total > 1 ? gaps.join(QStringLiteral("、")) : lastError);
        Q_EMIT logLine(prefix + QStringLiteral("[失敗]") + count + QStringLiteral(" (%1)").arg(reason), LogColour::Red);
    }
    for (const QString &line : std::as_const(outcome.notes))
        Q_EMIT logLine(QStringLiteral("　") + line, LogColour::Black);
    if (!outcome.error.isEmpty()) {
        ++m_failedCount;
        Q_EMIT logLine(QStringLiteral("　%1 %2 [失敗] %3").arg(station.name, job.kind, outcome.error), LogColour::Red);
    }
}

void SourceRun::finishRun()
{
    m_running = false;
    if (m_fileCount > 0) {
        Q_EMIT logLine(QStringLiteral("%1 個のファイルを取得しました。").arg(m_fileCount), LogColour::Green);
    } else if (m_keptCount > 0 && m_failedCount == 0) {
        Q_EMIT logLine(QStringLiteral("すべてのファイルが保存フォルダーにあるため、取得するものはありませんでした。"),
            LogColour::Green);
    } else {
        Q_EMIT logLine(QStringLiteral("ファイルを一つも取得できませんでした。"
                                      "日付、時間帯、観測点とデータ配信元を確かめて下さい。"),
            LogColour::Red);
    }
    Q_EMIT finished();
}

void SourceRun::failRun(const QString &text, Failure failure)
{
    stop();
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
    if (m_pendingTransfer >= 0 && m_transfers[size_t(m_pendingTransfer)].group >= 0)
        dispatch(m_transfers[size_t(m_pendingTransfer)]);
    m_pendingTransfer = -1;
    pump();
}
