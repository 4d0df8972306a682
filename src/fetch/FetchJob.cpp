/*
 * Turns one request into a run on one of two engines and passes their signals on as its own.
 * start() reads the settings, picks the engine by the source, takes the save folder's lock and
 * returns; after that control comes back through engine signals, which lead to end() or, for the
 * classic engine, through classicDayFinished() to the next day. m_classicDays is the queue behind
 * that chain, and a classic run that breaks off empties it. m_lock is held from takeFolder() until
 * end(), stop(), cancel() or a start that does not come off.
 */
#include "fetch/FetchJob.h"

#include "core/Error.h"
#include "core/StringGrid.h"
#include "download/DownloadRun.h"
#include "download/RunLeftovers.h"
#include "download/RunLock.h"
#include "download/RunReport.h"
#include "download/SaveFolder.h"
#include "selection/SelectionRules.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceSettings.h"
#include "sources/WindowAssembler.h"

#include <QDir>
#include <QUrl>

FetchJob::FetchJob(const AppConfig &config, QObject *parent)
    : RunSignals(parent)
    , m_config(config)
    , m_classic(new DownloadRun(config, this))
    , m_sources(new SourceRun(this))
    , m_runLog(config.runLogFolder.isEmpty() ? RunLogFile::defaultFolder() : config.runLogFolder)
{
    connect(m_classic, &DownloadRun::logLine, this, &FetchJob::logLine);
    connect(m_classic, &DownloadRun::fileStarted, this, &FetchJob::fileStarted);
    // The failure is counted before the signal goes on, so a receiver that asks failedFileCount()
    // on a result already finds that result in it.
    connect(m_classic, &DownloadRun::archiveFinished, this, [this](const ArchiveResult &result) {
        m_lastFinished = result.station.name + u' ' + RunReport::kindName(result.kind);
        if (result.outcome != ArchiveResult::Outcome::Received)
            ++m_classicFailed;
        Q_EMIT archiveFinished(result);
    });
    connect(m_classic, &DownloadRun::finished, this, &FetchJob::classicDayFinished);
    // The queue and m_failure are settled before end(), because a receiver of failed() may read
    // failure() or start the next run at once.
    connect(m_classic, &DownloadRun::failed, this, [this](const QString &text) {
        m_classicDays.clear();
        m_failure = m_classic->proxyRefused() ? Failure::Proxy : Failure::Other;
        end(false, text);
    });

    connect(m_sources, &SourceRun::logLine, this, &FetchJob::logLine);
    connect(m_sources, &SourceRun::archiveFinished, this, &FetchJob::archiveFinished);
    connect(m_sources, &SourceRun::progress, this, &FetchJob::progress);
    connect(m_sources, &SourceRun::fileStarted, this, &FetchJob::fileStarted);
    connect(m_sources, &SourceRun::hostKeyQuestion, this, &FetchJob::hostKeyQuestion);
    // A source run covers the whole range, so its finish ends the job directly; the classic
    // engine's finish stands for one day.
    connect(m_sources, &SourceRun::finished, this, [this] { end(true); });
    connect(m_sources, &SourceRun::failed, this, [this](const QString &text) {
        m_failure = m_sources->failure();
        end(false, text);
    });
    // Lines sent out as logLine reach the disk through this connection. A text meant for the file
    // alone goes straight to writeLog().
    connect(this, &FetchJob::logLine, this, [this](const QString &text) { writeLog(text); });
}

// The engines are children of this object and are deleted by the QObject base, after m_lock and
// m_runLog are gone. Stopping them here happens while those members still exist.
FetchJob::~FetchJob() { stop(); }

bool FetchJob::isRunning() const { return m_classic->isRunning() || m_sources->isRunning(); }

bool FetchJob::start(const std::function<DownloadRequest()> &request)
{
    if (isRunning())
        return false;
    // Said once, before the source is read from it.
    if (const QString damaged = SourceSettings::keepAsideIfDamaged(m_config.programFolder); !damaged.isEmpty())
        Q_EMIT logLine(damaged, LogColour::Red);
    // This copy settles the days, the source and the folder. A source run uses it as it is, while
    // the classic run asks again for each day: a range of 3 days calls request() four times.
    DownloadRequest first = request();
    const QList<QDate> days = daysOf(first);
    if (first.source.name.isEmpty())
        first.source = SourceSettings::chosenSource(m_config.programFolder);
    const DataSource source = first.source;

    if (source.isClassic()) {
        // The classic run fetches one day; a range is that run once per day, one after the
        // other, so it keeps its one transfer at a time and its pause.
        m_request = [request, source] {
            DownloadRequest next = request();
            next.source = source;
            return next;
        };
        // A proxy that cannot be used stops the run before the folder is taken.
        const std::optional<ProxyServer> proxy
            = SourceSettings::proxyFor(m_overrides.proxy.value_or(SourceSettings::loadProxy(m_config.programFolder)),
                QStringLiteral("http"), m_config.gnssDataServer.host());
        takeFolder(first, source, days);
        m_classicDays = days;
        m_classicDayCount = int(days.size());
        m_classic->setProxy(proxy);
        // Comes after the lock, so a refused folder leaves the previous run's source() and
        // failure() readable, and before the engine starts, so no result of this run is wiped from
        // the count.
        begin(source);
        try {
            if (startClassicDay())
                return true;
        } catch (...) {
            // startClassicDay() has already taken the first day off the queue. The rest and the
            // lock are given up too, so that a later start() begins clean.
            m_classicDays.clear();
            releaseFolder();
            throw;
        }
        m_classicDays.clear();
        releaseFolder();
        return false;
    }
    // Throws for a password that cannot be opened, so it comes before takeFolder(), whose sweep
    // deletes files.
    prepareSourceRun(source);
    begin(source);
    m_sources->check(first);
    takeFolder(first, source, days);
    try {
        if (m_sources->start(first))
            return true;
    } catch (const Error &error) {
        // The caller gets this error as an exception and not as a log line, so it is put in the
        // file by hand.
        writeLog(error.text());
        releaseFolder();
        throw;
    }
    releaseFolder();
    return false;
}

// The order matters: the log learns the password before the first line is written, and leftovers
// are swept only under the lock.
void FetchJob::takeFolder(const DownloadRequest &request, const DataSource &source, const QList<QDate> &days)
{
    m_logFailed = false;
    const QString folder = SaveFolder::usable(request.saveFolder ? request.saveFolder() : QString());
    try {
        m_runLog.setSecrets({ account(m_config.programFolder, m_overrides).password });
    } catch (const Error &) {
        // The run itself says what is wrong with the account.
    }
    // Relies on a list that is not empty, which daysOf() ensures.
    QString range = days.first().toString(QStringLiteral("yyyy/MM/dd"));
    if (days.size() > 1)
        range += u'～' + days.last().toString(QStringLiteral("yyyy/MM/dd"));
    const QString starting = QStringLiteral("取得開始: データ配信元 %1、観測日 %2、時間帯 %3、保存フォルダー %4")
                                 .arg(source.name, range, QString::number(request.window ? request.window() : 0),
                                     QDir::toNativeSeparators(folder));
    // Kept in a local until it is taken, so a refusal drops it and leaves m_lock as it was.
    auto lock = std::make_unique<RunLock>(folder);
    if (!lock->tryTake()) {
        // The log file keeps the refused start; the window shows the refusal in its box.
        writeLog(starting);
        writeLog(lock->message());
        throw Error(lock->message());
    }
    m_lock = std::move(lock);
    // In the log box too: a slow first answer leaves the box empty otherwise.
    Q_EMIT logLine(starting, LogColour::Black);
    // With the lock held, the work files found here cannot belong to a run still going on. One
    // that cannot be deleted is reported in red and the run continues.
    const RunLeftovers::Swept swept = RunLeftovers::sweep(folder);
    if (!swept.removed.isEmpty()) {
        Q_EMIT logLine(QStringLiteral("途中で終わった前回の取得の作業ファイルを削除しました: %1")
                           .arg(swept.removed.join(QStringLiteral("、"))),
            LogColour::Black);
    }
    if (!swept.failed.isEmpty()) {
        Q_EMIT logLine(QStringLiteral("途中で終わった前回の取得の作業ファイルを削除できませんでした: %1")
                           .arg(swept.failed.join(QStringLiteral("、"))),
            LogColour::Red);
    }
}

// Does nothing when no lock is held, so the ways a run can end may each call it without asking.
void FetchJob::releaseFolder() { m_lock.reset(); }

void FetchJob::writeLog(const QString &text)
{
    // The write is tried for each line, even after an earlier failure; m_logFailed silences the
    // report, not the writing.
    if (m_runLog.write(text) || m_logFailed)
        return;
    // Said once in the window's log, never stopping the run.
    m_logFailed = true;
    // This signal comes back into writeLog() through the constructor's connection. The flag set
    // just before makes that inner call return instead of reporting for ever.
    Q_EMIT logLine(m_runLog.error(), LogColour::Red);
}

QList<QDate> FetchJob::daysOf(const DownloadRequest &request)
{
    const QList<QDate> days = request.days();
    if (days.isEmpty()) {
        throw Error(
            QStringLiteral("観測日の範囲が正しくありません。終了日は開始日以降、期間は %1 日以内で選んで下さい。")
                .arg(DownloadRequest::MaxDays));
    }
    return days;
}

void FetchJob::begin(const DataSource &source)
{
    m_source = source;
    m_failure = Failure::None;
    m_classicFailed = 0;
    m_lastFinished.clear();
}

void FetchJob::end(bool whole, const QString &errorText)
{
    // Let go before the signals: a receiver may start the next run into the folder.
    releaseFolder();
    // failed() carries the text to the window, so here it goes to the file alone.
    if (!whole)
        writeLog(errorText);
    if (whole)
        Q_EMIT finished();
    else
        Q_EMIT failed(errorText);
}

void FetchJob::prepareSourceRun(const DataSource &source)
{
    const QString &folder = m_config.programFolder;
    // Not refused below: a password given as an override, a user other than the stored one, an
    // empty user, or a web source that needs no login.
    const Account stored = account(folder, m_overrides);
    // The sealed text of a password that does not open is never sent in its place.
    if (stored.passwordUnreadable && !stored.user.isEmpty() && usesAccount(source))
        throw Error(SourceSettings::unreadablePasswordText(SourceSettings::Speaker::Window));
    m_sources->setAccount(stored.user, stored.password);
    m_sources->setHostKeyStore(HostKeyStore(m_config.hostKeyFile));
    m_sources->setConfirmedHostKey(m_overrides.confirmedHostKey);
    m_sources->setSpeaker(m_overrides.speaker);
    // An unreadable proxy password matters only for a manual proxy with a user; a user of nothing
    // but spaces counts as none.
    const SourceSettings::ProxySetting proxy = m_overrides.proxy.value_or(SourceSettings::loadProxy(folder));
    // Said before the folder is taken; SourceRun's proxyFor() would refuse it too, later.
    if (proxy.mode == SourceSettings::ProxySetting::Mode::Manual && proxy.passwordUnreadable
        && !proxy.user.trimmed().isEmpty())
        throw Error(SourceSettings::unreadableProxyPasswordText(SourceSettings::Speaker::Window));
    m_sources->setProxy(proxy);
    m_sources->setStallSeconds(m_config.transferStallSeconds);
    m_sources->setRetryPauses(m_config.transferRetrySeconds);
    const SourceSettings::Transfers transfers = SourceSettings::loadTransfers(folder);
    m_sources->setParallel(m_overrides.parallel.value_or(transfers.parallel));
    m_sources->setRefetch(m_overrides.refetch.value_or(transfers.refetch));
    const SourceSettings::Output output = SourceSettings::loadOutput(folder);
    // The window format and the processor are both fed from this one value, so they cannot
    // disagree about the output format.
    const WindowAssembler::Options assembly { m_overrides.format.value_or(output.formatFor(source.name)),
        m_overrides.keepHourly.value_or(output.keepHourly) };
    m_sources->setWindowFormat(assembly.format);
    m_sources->setKindProcessor(WindowAssembler::processor(assembly));
    m_sources->setKeepUnprocessed(assembly.keepHourly);
}

bool FetchJob::startClassicDay()
{
    // Taken off before the run, so an empty queue in classicDayFinished() means the last day is
    // done. The queue must not be empty here.
    const QDate day = m_classicDays.takeFirst();
    DownloadRequest request = m_request();
    // Tests the full count, not the queue: on the last day of a range the queue is empty, yet the
    // day still needs its heading and its own date.
    if (m_classicDayCount > 1) {
        request.date = [day] { return day; };
        request.lastDate = [] { return QDate(); };
        const RunReport::Line heading = RunReport::dayHeading(day);
        Q_EMIT logLine(heading.text, heading.colour);
        // Days done so far: on the second of 3 days one is left in the queue, so 3 - 1 - 1 = 1 of
        // 3.
        Q_EMIT progress(m_classicDayCount - int(m_classicDays.size()) - 1, m_classicDayCount, 0);
    }
    return m_classic->start(request);
}

void FetchJob::classicDayFinished()
{
    if (!m_classicDays.isEmpty()) {
        // start() returned long ago, so an Error thrown here has no caller to reach and is turned
        // into failed().
        try {
            if (startClassicDay())
                return;
        } catch (const Error &error) {
            m_classicDays.clear();
            m_failure = Failure::Other;
            end(false, error.text());
            return;
        }
    }
    end(true);
}

void FetchJob::stop()
{
    // Emptied first, so that a finish signalled while the engine stops could not start the next
    // day.
    m_classicDays.clear();
    m_classic->stop();
    m_sources->stop();
    releaseFolder();
}

void FetchJob::cancel()
{
    if (m_classic->isRunning()) {
        m_classicDays.clear();
        m_classic->stop();
        // m_lastFinished is empty when no file of this run has finished yet.
        const RunReport::Line line = RunReport::classicStopped(m_lastFinished);
        Q_EMIT logLine(line.text, line.colour);
    } else if (m_sources->isRunning()) {
        m_sources->cancel();
    }
    releaseFolder();
}

void FetchJob::answerHostKey(bool trust) { m_sources->answerHostKey(trust); }

// Goes by the source of the last begin(), not by which engine is running, so the count can still
// be read after the run.
int FetchJob::failedFileCount() const { return m_source.isClassic() ? m_classicFailed : m_sources->failedFileCount(); }

FetchJob::Account FetchJob::account(const QString &programFolder, const Overrides &overrides)
{
    const SourceSettings::Account stored = SourceSettings::loadAccount(programFolder);
    Account account;
    account.user = overrides.user.value_or(stored.user);
    // An override counts even when it is empty. Without one, the stored password goes only with
    // the stored user: overriding the user with another name gives an empty password, never the
    // other account's.
    if (overrides.password)
        account.password = *overrides.password;
    else if (account.user == stored.user) {
        account.password = stored.password;
        account.passwordUnreadable = stored.passwordUnreadable;
    }
    return account;
}

bool FetchJob::usesAccount(const DataSource &source)
{
    if (source.isClassic())
        return false;
    // An ftp address gives true, an https one false; an address without a scheme also counts as
    // one that logs in.
    const QString scheme = QUrl(source.observationTemplate).scheme().toLower();
    return scheme != u"http" && scheme != u"https";
}

FetchJob::StoredWindow FetchJob::storedWindow(const QString &programFolder)
{
    StringGrid selection(SelectionRules::ColumnCount, SelectionRules::RowCount, 1, 1);
    SelectionRules::setupGrid(selection);
    SettingsStore store(QDir(programFolder).filePath(SettingsFile::FileName));
    const std::optional<StoredSettings> values = store.load(selection);
    if (!store.damageNotice().isEmpty())
        throw Error(
            store.damageNotice() + QStringLiteral("\n観測点と保存フォルダーは --stations と --out で指定して下さい。"));
    if (!values) {
        throw Error(QStringLiteral("画面の設定ファイル %1 がありません。").arg(QDir::toNativeSeparators(store.path())));
    }
    StoredWindow window;
    window.saveFolder = values->saveFolder;
    // Hands out one station per call and nothing at the end. It works on the local grid, so it
    // must be used up before this function returns.
    const auto next = SelectionRules::markedStations(&selection);
    while (const std::optional<StationRef> station = next())
        window.stations << *station;
    return window;
}
