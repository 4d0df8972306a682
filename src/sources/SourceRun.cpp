#include "sources/SourceRun.h"

#include "core/Error.h"
#include "core/SharedTables.h"
#include "core/ShownText.h"
#include "download/SaveFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <exception>

namespace {

bool isHttp(const QUrl &url) { return url.scheme().startsWith(QLatin1String("http"), Qt::CaseInsensitive); }

QString outcomeText(TransferResult::Status status)
{
    using Status = TransferResult::Status;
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
    : RunSignals(parent)
{
    connect(&m_pool, &TransferPool::finished, this, &SourceRun::transferFinished);
    m_workers.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

// The workers' tasks end before the members they post to go.
SourceRun::~SourceRun() { endAssembly(); }

void SourceRun::setAccount(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void SourceRun::check(const DownloadRequest &request) const
{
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
}

bool SourceRun::start(const DownloadRequest &request)
{
    if (m_running)
        return false;
    check(request);
    const DataSource &source = request.source;
    const QList<QDate> days = request.days();
    m_saveFolder = SaveFolder::usable(request.saveFolder());
    m_plan = SourcePlan(source, days, qBound(0, request.window(), SharedTables::TimeWindowCount - 1));
    m_request = request;
    // A proxy setting that cannot be used stops the run before anything is sent.
    const QUrl server(source.observationTemplate);
    m_proxy = SourceSettings::proxyFor(m_proxySetting, server.scheme().toLower(), server.host());
    m_listed.clear();

    m_pool.open(m_parallel, m_hostKeys.checker(m_confirmedKey));

    ++m_generation;
    m_running = true;
    m_pendingTransfer = -1;
    m_failure = Failure::None;
    m_report.reset();
    m_done = 0;
    m_planned = 0;
    m_bytes = 0;
    m_open.clear();
    m_foundWhole.clear();
    m_nextGroup = 0;
    m_nextSlot = 0;
    m_reportGroup = 0;
    m_tries.clear();
    m_retryReady.clear();
    m_serverWait = false;
    m_serverTries = 0;
    m_keyWarned = false;
    m_listingTries = 0;
    m_assembling = 0;
    {
        const QMutexLocker lock(&m_assembledMutex);
        m_assembled.clear();
    }

    if (days.size() == 1) {
        const QDate next = m_plan.crossesInto(days.first());
        if (next.isValid() && !emitLine(RunReport::windowCrossesDay(m_plan.window(), next)))
            return true;
    }
    // Today's later hours (or a day not over yet) are not on the server: said before the
    // run counts them as missing.
    for (const QString &line : m_plan.notYetPublished(QDateTime::currentDateTimeUtc())) {
        if (!emitLine({ line, LogColour::Black }))
            return true;
    }
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation || !m_running)
            return;
        collectStations();
        if (m_listDays && DayFolder::canList(m_plan.source()))
            listDayFolders();
        else
            pump();
    });
    return true;
}

void SourceRun::listDayFolders()
{
    // Days a listing before this one (which stalled later) got whole are not asked for again.
    QList<QDate> gpsDays;
    for (int day = 0; day < m_plan.days().size(); ++day) {
        for (const DataSources::FileSlot &slot :
            DataSources::fileSlots(m_plan.source(), m_plan.days().at(day), m_plan.window())) {
            if (!gpsDays.contains(slot.gpsDay) && !m_listed.contains(slot.gpsDay))
                gpsDays << slot.gpsDay;
        }
    }
    if (gpsDays.isEmpty()) {
        pump();
        return;
    }
    if (!m_lister) {
        m_lister = new ServerCheck(this);
        m_lister->setKeepLogin(true);
        connect(m_lister, &ServerCheck::dayListed, this,
            [this](const DayFolder &folder, bool) { m_listed.insert(folder.gpsDay(), folder); });
        connect(m_lister, &ServerCheck::stageFinished, this, [this](const ServerCheck::StageReport &report) {
            if (!report.passed)
                m_listerFailure = report;
        });
        connect(m_lister, &ServerCheck::hostKeyQuestion, this, [this](const QString &hostId, const QString &key) {
            m_listerAsks = true;
            m_listerKeyHost = hostId;
            m_listerKey = key;
            Q_EMIT hostKeyQuestion(hostId, key);
        });
        connect(m_lister, &ServerCheck::finished, this, &SourceRun::listingFinished);
    }
    m_lister->setSpeaker(m_speaker);
    m_lister->setHostKeyCheck(m_hostKeys.checker(m_confirmedKey));
    ServerAccess access = ServerAccess::of(m_plan.source());
    access.user = m_user;
    access.password = m_password;
    access.proxy = m_proxy;
    access.timeoutSeconds = m_stallSeconds;
    m_listerFailure = {};
    // A listing of a run stopped a moment ago may still be ending: this run then asks for
    // its files one by one.
    if (!m_lister->startListing(access, m_plan.source(), gpsDays))
        pump();
}

void SourceRun::listingFinished(ServerCheck::Fault fault)
{
    if (!m_running)
        return;
    // The failure's text may end its sentence itself (the tunnel's does).
    QString text = m_listerFailure.text;
    if (!m_listerFailure.advice.isEmpty())
        text += (text.endsWith(u'。') ? QString() : QStringLiteral("。")) + m_listerFailure.advice;
    switch (fault) {
    case ServerCheck::Fault::None:
        warnOfHostKey(m_lister->hostKeyWarning());
        // The listing's login carries the first transfer: the run logs in once per connection.
        if (ServerCheck::Login login = m_lister->takeLogin(); login.connection)
            m_pool.adoptSshLogin(std::move(login.connection), login.endpoint, login.proxy);
        break;
    case ServerCheck::Fault::Cancelled:
        break;
    case ServerCheck::Fault::Server:
        // A listing that stalled is tried again as a stalled transfer is.
        if (m_listerFailure.stalled && retryListing())
            return;
        // A server that could not even be logged in to (no common algorithms, no SSH server)
        // would fail every file the same way: the run stops with the one message.
        if (m_listerFailure.stage < ServerCheck::Stage::Folder) {
            failRun(text, Failure::Connection);
            return;
        }
        // The days not listed have their files asked for one by one, as without a listing.
        if (!emitLine({ QStringLiteral("日ごとのフォルダーを一覧できなかったため、ファイルを一つずつ要求します (%1)")
                            .arg(m_listerFailure.text),
                LogColour::Black }))
            return;
        break;
    case ServerCheck::Fault::Proxy:
        failRun(text, Failure::Proxy);
        return;
    case ServerCheck::Fault::HostKey:
        failRun(text, Failure::HostKey);
        return;
    case ServerCheck::Fault::Account:
        failRun(text, Failure::Account);
        return;
    case ServerCheck::Fault::Unreachable:
        failRun(text, Failure::Connection);
        return;
    }
    pump();
}

bool SourceRun::retryListing()
{
    if (m_listingTries >= m_retryPauses.size())
        return false;
    const int pause = m_retryPauses.at(m_listingTries++);
    m_report.countRetry();
    if (!emitLine({ QStringLiteral("日ごとのフォルダーの一覧 再試行 %1/%2: %3。%4 秒後にもう一度一覧します。")
                        .arg(m_listingTries)
                        .arg(m_retryPauses.size())
                        .arg(m_listerFailure.text)
                        .arg(pause),
            LogColour::Black }))
        return true;
    const quint64 generation = m_generation;
    QTimer::singleShot(pause * 1000, this, [this, generation] {
        if (generation == m_generation && m_running)
            listDayFolders();
    });
    return true;
}

bool SourceRun::listedAbsent(int group, int file) const
{
    const DataSources::FileSlot &slot = m_plan.files(group).at(file);
    const auto folder = m_listed.constFind(slot.gpsDay);
    return folder != m_listed.cend() && !folder->has(m_plan.station(group).id, m_plan.kind(group), slot.hour);
}

qint64 SourceRun::listedSize(int group, int file) const
{
    const DataSources::FileSlot &slot = m_plan.files(group).at(file);
    const auto folder = m_listed.constFind(slot.gpsDay);
    return folder != m_listed.cend() ? folder->size(m_plan.station(group).id, m_plan.kind(group), slot.hour) : -1;
}

QString SourceRun::likelyNextAddress(qint64 *listedSize) const
{
    *listedSize = -1;
    // A file sent again comes first, and is not known here.
    if (!m_retryReady.isEmpty() || m_pool.hasWaiting())
        return {};
    // The rest of the group under way, else the first file of the groups after it that
    // will be fetched, judged as advanceCursor() will open them: a group of one file (a
    // daily file) names its successor too. Only a few groups on: a rerun may find many
    // whole, and each costs a look at the disk.
    constexpr int GroupsAhead = 3;
    int slot = m_nextSlot;
    for (int group = m_nextGroup; group < m_plan.groupCount() && group < m_nextGroup + GroupsAhead; ++group, slot = 0) {
        if (const auto it = m_open.constFind(group); it != m_open.cend()) {
            if (it->kept || it->unusable)
                continue;
        } else if (group < m_reportGroup || !m_plan.usable(group)) {
            continue;
        } else if (!m_refetch) {
            auto whole = m_foundWhole.find(group);
            if (whole == m_foundWhole.end())
                whole = m_foundWhole.insert(group, m_plan.isWhole(group, m_saveFolder, m_windowFormat));
            if (*whole)
                continue;
        }
        for (int file = slot; file < m_plan.fileCount(group); ++file) {
            if (listedAbsent(group, file))
                continue;
            try {
                const QString address = m_plan.address(group, file);
                *listedSize = this->listedSize(group, file);
                return address;
            } catch (const Error &) {
                return {};
            }
        }
    }
    return {};
}

bool SourceRun::skipUnlisted(int group, int file)
{
    if (!listedAbsent(group, file))
        return false;
    const DataSources::FileSlot &slot = m_plan.files(group).at(file);
    ArchiveResult archive;
    archive.station = m_plan.station(group);
    archive.kind = m_plan.kind(group);
    archive.hour = slot.hour;
    try {
        archive.address = DataSources::shownAddress(m_plan.address(group, file));
    } catch (const Error &) {
        return false;
    }
    archive.outcome = ArchiveResult::Outcome::Missing;
    archive.errorText = QStringLiteral("サーバーにありません");
    Group &state = m_open[group];
    state.results[file] = archive;
    if (--state.waiting == 0)
        assembleLater(group);
    ++m_done;
    Q_EMIT progress(m_done, m_planned, m_bytes);
    return true;
}

void SourceRun::collectStations()
{
    // Every day fetches the same stations, so they are all asked for at the start.
    QList<StationRef> stations;
    while (m_request.nextStation) {
        std::optional<StationRef> station = m_request.nextStation();
        if (!station)
            break;
        if (station->name.isEmpty())
            station->name = station->id;
        stations << *station;
    }
    m_plan.setStations(stations);
    m_planned = m_plan.plannedFiles();
    Q_EMIT progress(0, m_planned, 0);
}

void SourceRun::stop()
{
    ++m_generation;
    if (m_lister)
        m_lister->cancel();
    m_listerAsks = false;
    m_pool.abortAll();
    endAssembly();
    m_running = false;
}

void SourceRun::cancel()
{
    // What arrived whole is reported before the rest is dropped, so the log and the
    // results name every file the run leaves behind: the groups with the workers are
    // finished first.
    if (m_running) {
        m_workers.waitForDone();
        takeAssembled();
    }
    flush();
    if (!m_running)
        return;
    QString where;
    if (m_reportGroup < m_plan.groupCount()) {
        where = QStringLiteral("%1 %2 %3")
                    .arg(m_plan.date(m_reportGroup).toString(QStringLiteral("yyyy/MM/dd")),
                        m_plan.station(m_reportGroup).name, RunReport::kindName(m_plan.kind(m_reportGroup)));
    }
    const int done = m_done;
    const int planned = m_planned;
    // Files that arrived whole after a station and kind still under way are reported too:
    // the rerun keeps them, so the log must name them.
    m_pool.abortAll();
    const QMap<int, Group> open = m_open;
    // Hourly files that will never reach the processor: the window file they belong to is
    // not there, and a rerun fetches them again.
    QStringList unprocessed;
    if (m_processor && !m_keepUnprocessed && m_plan.source().split == DataSource::Split::Hourly) {
        for (const Group &group : open) {
            if (group.waiting == 0)
                continue;
            for (const std::optional<ArchiveResult> &archive : group.results) {
                if (archive && archive->outcome == ArchiveResult::Outcome::Received && !archive->localFile.isEmpty())
                    unprocessed << archive->localFile;
            }
        }
    }
    for (auto it = open.cbegin(); it != open.cend() && m_running; ++it) {
        if (it->waiting == 0)
            report(it.key(), *it);
    }
    stop();
    QStringList removed;
    for (const QString &file : std::as_const(unprocessed)) {
        if (QFile::remove(file) || !QFileInfo::exists(file))
            removed << QFileInfo(file).fileName();
    }
    if (!removed.isEmpty()) {
        const RunReport::Line line = RunReport::hourlyRemoved(removed);
        Q_EMIT logLine(line.text, line.colour);
    }
    Q_EMIT logLine(RunReport::sourceStopped(where, done, planned, m_refetch).text, LogColour::Red);
}

void SourceRun::pump()
{
    const int assemblyBound = AssemblyQueueFactor * m_workers.maxThreadCount();
    while (m_running && m_pool.hasRoom() && m_assembling < assemblyBound) {
        TransferPool::Work next;
        if (!m_retryReady.isEmpty()) {
            next = m_retryReady.takeFirst();
        } else if (!m_pool.takeWaiting(&next)) {
            if (!advanceCursor())
                break;
            next.group = m_nextGroup;
            next.file = m_nextSlot++;
            if (skipUnlisted(next.group, next.file))
                continue;
        }
        dispatch(next);
    }
    if (m_running)
        flush();
}

bool SourceRun::advanceCursor()
{
    while (m_nextGroup < m_plan.groupCount()) {
        if (!m_open.contains(m_nextGroup) && m_nextGroup >= m_reportGroup)
            openGroup(m_nextGroup);
        const auto it = m_open.constFind(m_nextGroup);
        if (it != m_open.cend() && !it->kept && !it->unusable && m_nextSlot < m_plan.fileCount(m_nextGroup))
            return true;
        ++m_nextGroup;
        m_nextSlot = 0;
    }
    return false;
}

void SourceRun::useSaveFolder(const QString &folder)
{
    // What was found whole was found in the folder before.
    if (folder != m_saveFolder)
        m_foundWhole.clear();
    m_saveFolder = folder;
}

void SourceRun::openGroup(int group)
{
    Group state;
    const int files = m_plan.fileCount(group);
    if (!m_plan.usable(group)) {
        state.unusable = true;
    } else if (!m_refetch) {
        try {
            useSaveFolder(SaveFolder::usable(m_request.saveFolder()));
        } catch (const Error &) {
            // Reported by the transfer that needs the folder.
        }
        const auto found = m_foundWhole.constFind(group);
        state.kept = found != m_foundWhole.cend() ? *found : m_plan.isWhole(group, m_saveFolder, m_windowFormat);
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

void SourceRun::dispatch(const TransferPool::Work &next, int connection)
{
    TransferPool::Work work = next;
    TransferRequest request;
    try {
        // Read at every file, as the classic run does: the user may change it meanwhile.
        useSaveFolder(SaveFolder::usable(m_request.saveFolder()));
        work.address = m_plan.address(work.group, work.file);
        request.url = QUrl(work.address);
    } catch (const Error &error) {
        failRun(error.text(), Failure::Other);
        return;
    }
    if (!isHttp(request.url) && !m_user.isEmpty()) {
        request.user = m_user;
        request.password = m_password;
    }
    const SourcePlan::Target target = SourcePlan::target(work.address);
    request.gunzip = target.gunzip;
    request.targetFile = QDir(m_saveFolder).filePath(target.fileName);
    request.maxBytes = m_maxBytes;
    request.stallSeconds = m_stallSeconds;
    request.proxy = m_proxy;
    request.listedSize = listedSize(work.group, work.file);
    // With one connection the next file is known: it is opened ahead while this one ends.
    // With more, any connection may take it, and an opening ahead would mostly be wasted.
    if (m_parallel == 1)
        request.likelyNext = QUrl(likelyNextAddress(&request.likelyNextListedSize));
    work.storedFile = request.targetFile;
    Q_EMIT fileStarted(QStringLiteral("%1 %2 %3 (%4)")
                           .arg(m_plan.station(work.group).name, RunReport::kindName(m_plan.kind(work.group)),
                               m_plan.label(work.group, work.file), DataSources::remoteFileName(work.address)));
    m_pool.start(work, request, connection);
}

void SourceRun::transferFinished(int connection, const TransferResult &result)
{
    if (!m_running)
        return;
    const TransferPool::Work work = m_pool.work(connection);
    if (work.group < 0)
        return;
    using Status = TransferResult::Status;
    if (result.sha1HostKey && !warnOfHostKey(SshConnection::sha1Warning(result.hostId)))
        return;
    switch (result.status) {
    case Status::HostKeyUnknown:
        // The other connections (if any) finish their files; no new one starts until answered.
        m_pool.hold(true);
        m_pendingTransfer = connection;
        m_pendingKey = result;
        Q_EMIT hostKeyQuestion(result.hostId, result.hostKey);
        return;
    case Status::HostKeyChanged:
        failRun(QStringLiteral("サーバー %1 のホスト鍵が、信頼済みの鍵と違います。"
                               "信頼済み: %2 / 今回: %3。"
                               "別のサーバーに接続している恐れがあるため、取得を中止しました。"
                               "配信元が鍵を変更したと確認できた場合に限り、新しい鍵を信頼し直して下さい。%4")
                    .arg(result.hostId, result.trustedKey, result.hostKey,
                        m_speaker == SourceSettings::Speaker::CommandLine
                            ? QStringLiteral("(kijun-cli では --trust-host-key %1 を付けて実行し直します。)")
                                  .arg(result.hostKey)
                            : QStringLiteral("(設定 → ホスト鍵 で古い鍵を削除します。)")),
            Failure::HostKey);
        return;
    case Status::Negotiation:
        failRun(QStringLiteral("サーバー %1 と通信方式を取り決められませんでした: %2。"
                               "サーバーが、このプログラムの使える方式を受け付けていません。"
                               "データ配信元の設定を確かめて下さい。")
                    .arg(result.hostId, ShownText::outside(result.detail)),
            Failure::Connection);
        return;
    case Status::NoConnection:
        // Every connection goes through the proxy: when it is gone, the run waits for it
        // once, whichever connection found out.
        if (result.proxyDown && m_pool.verified()) {
            if (waitForServer(connection, work, result))
                return;
            break;
        }
        [[fallthrough]];
    case Status::LoginDenied:
        if (m_pool.verified()) {
            // While the run waits for the server (or it has not answered since), a connection
            // that finds it gone too only hands its file back to the one wait.
            if (result.status == Status::NoConnection && (m_serverWait || m_serverTries > 0)
                && waitForServer(connection, work, result))
                return;
            if (const int working = m_pool.retire(connection); working > 0) {
                // A refused login after others got in: the server limits the connections.
                // A connection refused may as well be a server going away for everyone:
                // the words say only what happened.
                Q_EMIT logLine(result.status == Status::LoginDenied
                        ? QStringLiteral("サーバーが接続をこれ以上受け付けないため、"
                                         "同時に転送するファイルを %1 に減らしました。")
                              .arg(working)
                        : QStringLiteral(
                            "サーバー %1 に接続できなかったため、同時に転送するファイルを %2 に減らしました。")
                              .arg(result.hostId)
                              .arg(working),
                    LogColour::Black);
                pump();
                return;
            }
            // The last connection: the server or the line is gone for the moment. The run
            // waits for it once, not file by file.
            if (result.status == Status::NoConnection && waitForServer(connection, work, result))
                return;
        }
        break;
    case Status::Stalled:
    case Status::Failed:
        if (retryLater(connection, work, result))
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
    case Status::ProxyRefused:
        failRun(ShownText::outside(result.detail) + QStringLiteral("。取得を中止しました。"), Failure::Proxy);
        return;
    case Status::NoConnection:
        if (result.proxyDown) {
            failRun(ShownText::outside(result.detail)
                    + QStringLiteral("。プロキシが動いているか、設定 → 転送 のプロキシの指定を確かめて下さい。"),
                Failure::Connection);
            return;
        }
        failRun(QStringLiteral("サーバー %1 に接続できません。ネットワークの接続とデータ配信元の設定を確かめて下さい。")
                    .arg(result.hostId)
                + (m_proxy ? QStringLiteral(" (%1)").arg(ShownText::outside(result.detail)) : QString()),
            Failure::Connection);
        return;
    case Status::Failed:
        // The first connection failing before its file was asked for is the server's matter,
        // not the file's: once, not for every file. Later, a line cut while connecting
        // costs that file only.
        if (!result.beforeFile || m_pool.verified())
            break;
        failRun(QStringLiteral("サーバー %1 と SFTP の接続を始められませんでした (%2)。"
                               "ネットワークの接続とデータ配信元の設定を確かめて下さい。")
                    .arg(result.hostId, ShownText::outside(result.detail)),
            Failure::Connection);
        return;
    default:
        break;
    }
    m_pool.setVerified();
    m_pool.release(connection);
    // The server answered: a later loss of it gets the whole series of pauses again.
    m_serverTries = 0;

    ArchiveResult archive;
    archive.station = m_plan.station(work.group);
    archive.kind = m_plan.kind(work.group);
    archive.hour = m_plan.files(work.group).at(work.file).hour;
    archive.address = DataSources::shownAddress(work.address);
    archive.bytes = result.bytes;
    archive.outcome = decide(result, work.storedFile, archive);
    Group &state = m_open[work.group];
    state.results[work.file] = archive;
    if (--state.waiting == 0)
        assembleLater(work.group);
    ++m_done;
    m_bytes += result.bytes;
    Q_EMIT progress(m_done, m_planned, m_bytes);
    pump();
}

bool SourceRun::warnOfHostKey(const QString &warning)
{
    if (warning.isEmpty() || m_keyWarned)
        return true;
    m_keyWarned = true;
    return emitLine({ warning, LogColour::Red });
}

bool SourceRun::waitForServer(int connection, const TransferPool::Work &work, const TransferResult &result)
{
    if (!m_serverWait && m_serverTries >= m_retryPauses.size())
        return false;
    // The file goes first once the server is back; it is no try of its own.
    TransferPool::Work again;
    again.group = work.group;
    again.file = work.file;
    m_retryReady.prepend(again);
    m_pool.release(connection);
    if (m_serverWait)
        return true;
    m_serverWait = true;
    m_pool.hold(true);
    const int pause = m_retryPauses.at(m_serverTries++);
    m_report.countRetry();
    // The proxy's words name the proxy already.
    const QString detail = ShownText::outside(result.detail);
    const QString what = result.proxyDown ? detail
        : detail.isEmpty() ? QStringLiteral("サーバー %1 に接続できません").arg(result.hostId)
                           : QStringLiteral("サーバー %1 に接続できません (%2)").arg(result.hostId, detail);
    const RunReport::Line line { QStringLiteral("%1%2再試行 %3/%4: %5 秒後にもう一度接続します。")
                                     .arg(what, what.endsWith(u'。') ? QString() : QStringLiteral("。"))
                                     .arg(m_serverTries)
                                     .arg(m_retryPauses.size())
                                     .arg(pause),
        LogColour::Black };
    if (!emitLine(line))
        return true;
    const quint64 generation = m_generation;
    QTimer::singleShot(pause * 1000, this, [this, generation] {
        if (generation != m_generation || !m_running)
            return;
        m_serverWait = false;
        // The server was gone for every connection: those it refused on the way count again.
        m_pool.restoreRetired();
        // A question about the host key keeps the run held.
        if (m_pendingTransfer < 0)
            m_pool.hold(false);
        pump();
    });
    return true;
}

bool SourceRun::retryLater(int connection, const TransferPool::Work &work, const TransferResult &result)
{
    const quint64 key = quint64(work.group) << 32 | quint32(work.file);
    const int tries = m_tries.value(key);
    if (tries >= m_retryPauses.size())
        return false;
    m_tries.insert(key, tries + 1);
    m_report.countRetry();
    // Counted as a login, so that the other connections may open (see TransferPool).
    if (result.status != TransferResult::Status::NoConnection)
        m_pool.setVerified();
    m_pool.release(connection);
    const int pause = m_retryPauses.at(tries);
    QString reason = outcomeText(result.status);
    if (!result.detail.isEmpty())
        reason += QStringLiteral(" (%1)").arg(ShownText::outside(result.detail));
    const RunReport::Line line { QStringLiteral("%1 %2 %3 再試行 %4/%5: %6。%7 秒後にもう一度取得します。")
                                     .arg(m_plan.station(work.group).name, RunReport::kindName(m_plan.kind(work.group)),
                                         m_plan.label(work.group, work.file))
                                     .arg(tries + 1)
                                     .arg(m_retryPauses.size())
                                     .arg(reason)
                                     .arg(pause),
        LogColour::Black };
    if (!emitLine(line))
        return true;
    const quint64 generation = m_generation;
    TransferPool::Work again;
    again.group = work.group;
    again.file = work.file;
    QTimer::singleShot(pause * 1000, this, [this, generation, again] {
        if (generation != m_generation || !m_running)
            return;
        m_retryReady << again;
        pump();
    });
    // Meanwhile the connection takes the next file.
    pump();
    return true;
}

ArchiveResult::Outcome SourceRun::decide(
    const TransferResult &result, const QString &storedFile, ArchiveResult &archive)
{
    using Outcome = ArchiveResult::Outcome;
    using Status = TransferResult::Status;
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
    case Status::WriteFailed:
        // A full disk is named with the room left on it.
        archive.errorText = SaveFolder::writeFailure(QFileInfo(storedFile).absolutePath(), result.detail);
        return Outcome::Failed;
    default:
        if (!result.detail.isEmpty())
            archive.errorText += QStringLiteral(" (%1)").arg(ShownText::outside(result.detail));
        return Outcome::Failed;
    }
}

QStringList SourceRun::storedFiles(const Group &state)
{
    QStringList stored;
    for (const std::optional<ArchiveResult> &archive : state.results) {
        if (archive && archive->outcome == ArchiveResult::Outcome::Received)
            stored << archive->localFile;
    }
    return stored;
}

SourceRun::KindFiles SourceRun::kindFiles(int group, const QStringList &stored) const
{
    return { m_plan.station(group), m_plan.kind(group), m_plan.source().split, stored, m_plan.date(group),
        m_plan.window() };
}

void SourceRun::assembleLater(int group)
{
    const auto it = m_open.find(group);
    if (!m_processor || it == m_open.end() || it->kept || it->unusable || it->waiting > 0 || it->assembling
        || it->outcome)
        return;
    const QStringList stored = storedFiles(*it);
    if (stored.isEmpty())
        return;
    it->assembling = true;
    ++m_assembling;
    // The task holds copies: the run may be changed or started again meanwhile, and its
    // outcome is then dropped by the generation.
    const quint64 generation = m_generation;
    m_workers.start([this, generation, group, files = kindFiles(group, stored), processor = m_processor] {
        Assembled done { generation, group, {} };
        try {
            done.outcome = processor(files);
        } catch (const Error &error) {
            done.outcome.error = error.text();
        } catch (const std::exception &error) {
            done.outcome.error
                = QStringLiteral("ファイルをまとめられませんでした (%1)").arg(QString::fromLocal8Bit(error.what()));
        }
        bool first = false;
        {
            const QMutexLocker lock(&m_assembledMutex);
            first = m_assembled.isEmpty();
            m_assembled << std::move(done);
        }
        // One wake-up for the outcomes that come before the main thread takes them.
        if (first)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (takeAssembled())
                        pump();
                },
                Qt::QueuedConnection);
    });
}

bool SourceRun::takeAssembled()
{
    QList<Assembled> done;
    {
        const QMutexLocker lock(&m_assembledMutex);
        done.swap(m_assembled);
    }
    bool any = false;
    for (Assembled &assembled : done) {
        if (assembled.generation != m_generation)
            continue;
        --m_assembling;
        const auto it = m_open.find(assembled.group);
        if (it == m_open.end())
            continue;
        it->assembling = false;
        it->outcome = std::move(assembled.outcome);
        any = true;
    }
    return any;
}

void SourceRun::endAssembly()
{
    m_workers.clear();
    m_workers.waitForDone();
    {
        const QMutexLocker lock(&m_assembledMutex);
        m_assembled.clear();
    }
    m_assembling = 0;
}

void SourceRun::flush()
{
    while (m_running && m_reportGroup < m_plan.groupCount()) {
        const auto it = m_open.constFind(m_reportGroup);
        if (it == m_open.cend() || it->waiting > 0 || it->assembling)
            break;
        const Group state = *it;
        m_open.erase(it);
        report(m_reportGroup++, state);
    }
    if (m_running && m_reportGroup >= m_plan.groupCount() && m_pool.activeCount() == 0)
        finishRun();
}

bool SourceRun::emitLine(const RunReport::Line &line)
{
    // A receiver may stop the run (the window closing).
    const quint64 generation = m_generation;
    Q_EMIT logLine(line.text, line.colour);
    return m_running && generation == m_generation;
}

void SourceRun::report(int group, const Group &state)
{
    const int day = m_plan.dayOf(group);
    const QDate date = m_plan.date(group);
    m_report.setDay(date);
    if (m_plan.days().size() > 1 && m_plan.startsDay(group)) {
        if (!emitLine(RunReport::dayHeading(date)))
            return;
        const QDate next = m_plan.crossesInto(date);
        if (next.isValid() && !emitLine(RunReport::windowCrossesDay(m_plan.window(), next)))
            return;
    }
    const StationRef &station = m_plan.station(group);
    const QString &kind = m_plan.kind(group);
    if (state.unusable) {
        // Said once, not once per kind and day.
        if (day == 0 && m_plan.jobOf(group) == 0)
            emitLine(m_report.unusableStation(station));
        return;
    }
    if (state.kept) {
        emitLine(m_report.kept(station, kind, m_plan.windowFiles(group, m_windowFormat), m_plan.fileCount(group)));
        return;
    }

    RunReport::KindEntry entry;
    entry.station = station;
    entry.kind = kind;
    QList<ArchiveResult> results;
    for (const std::optional<ArchiveResult> &archive : state.results)
        results << *archive;
    // The step runs before the files' results go out: a file it cannot use is a failed
    // file, counted once and said so on its own line, not a received one and a failure more.
    // A worker ran it as soon as the files were in; here only when it was not handed out
    // (a processor set during the run).
    QList<bool> unusable(results.size(), false);
    std::optional<KindOutcome> outcome = state.outcome;
    if (const QStringList stored = storedFiles(state); !outcome && !stored.isEmpty() && m_processor)
        outcome = m_processor(kindFiles(group, stored));
    if (outcome) {
        entry.notes = outcome->notes;
        entry.processError = outcome->error;
        for (qsizetype i = 0; i < results.size() && !outcome->error.isEmpty(); ++i) {
            ArchiveResult &archive = results[i];
            if (archive.outcome != ArchiveResult::Outcome::Received
                || !outcome->failedFiles.contains(archive.localFile))
                continue;
            archive.outcome = ArchiveResult::Outcome::Failed;
            archive.errorText = outcome->error;
            archive.localFile.clear();
            unusable[i] = true;
        }
    }
    for (qsizetype i = 0; i < results.size(); ++i) {
        const ArchiveResult &archive = results.at(i);
        entry.files.append({ m_plan.label(group, int(i)), archive.outcome, archive.errorText, unusable.at(i) });
        Q_EMIT archiveFinished(archive);
        if (!m_running)
            return; // stopped by a receiver
    }
    for (const RunReport::Line &line : m_report.kind(entry)) {
        if (!emitLine(line))
            return;
    }
}

void SourceRun::finishRun()
{
    m_running = false;
    for (const RunReport::Line &line : m_report.closing())
        Q_EMIT logLine(line.text, line.colour);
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
    if (m_running && m_listerAsks) {
        m_listerAsks = false;
        if (trust) {
            try {
                m_hostKeys.trust(m_listerKeyHost, m_listerKey);
            } catch (const Error &error) {
                failRun(error.text(), Failure::Other);
                return;
            }
        }
        // A refusal ends the listing with the host key's fault, and the run with it.
        m_lister->answerHostKey(trust);
        return;
    }
    if (!m_running || m_pendingTransfer < 0)
        return;
    const int connection = m_pendingTransfer;
    m_pendingTransfer = -1;
    m_pool.hold(false);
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
    const TransferPool::Work work = m_pool.work(connection);
    if (work.group >= 0)
        dispatch(work, connection);
    pump();
}
