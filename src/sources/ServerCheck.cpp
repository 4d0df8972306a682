/*
 * Connects to a data source's server on a thread of its own, stage by stage, either to test the
 * settings or to list day folders. start() hands a shared Work to run(), which calls open() (and
 * openFtp() for FTP and FTPS) for the name, connection, key and login, then lists the days.
 * Results go back as calls queued to the owner's thread, where the signals are emitted, and end()
 * posts the last of them. An unknown host key halts the thread until answerHostKey() or cancel()
 * wakes it.
 */
#include "sources/ServerCheck.h"

#include "core/ShownText.h"

#include "network/FtpListing.h"
#include "network/ProxyTunnel.h"
#include "network/SshConnection.h"
#include "sources/HostKeyStore.h"

#include <QUrl>

#include <atomic>

namespace {

// A connection refused or never answered: a wrong address or port of the server is as
// likely as the office's firewall.
const QString FirewallAdvice
    = QStringLiteral("サーバーのアドレスとポート番号 (%1) が正しいか確かめて下さい (設定 → データ配信元)。"
                     "正しければ、事務所のファイアウォールがポート %1 への接続を止めている可能性があります。"
                     "ネットワーク管理者に確認するか、設定 → 転送 でプロキシを指定して下さい。");

// A message with the transport's words in brackets, when there are any.
QString withDetail(const QString &text, const QString &detail)
{
    return detail.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, detail);
}

} // namespace

ServerAccess ServerAccess::of(const DataSource &source)
{
    // Fills in what the address template tells: scheme, host and port. The account, proxy and
    // timeout are left for the caller to set before a check starts.
    ServerAccess access;
    const QUrl url(source.observationTemplate);
    access.scheme = url.scheme().toLower();
    access.host = url.host();
    const int defaultPort = access.scheme == QLatin1String("ftp") ? 21
        : access.scheme == QLatin1String("ftps")                  ? 990
                                                                  : 22;
    access.port = quint16(url.port(defaultPort));
    return access;
}

bool ServerAccess::canCheck(const DataSource &source)
{
    const QString scheme = QUrl(source.observationTemplate).scheme().toLower();
    return scheme == QLatin1String("sftp") || scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps");
}

// What one check works with, shared by the owner's thread and the check's. Both hold it by
// shared_ptr, so it outlives whichever lets go first. The fields set before the thread starts are
// not changed by the owner afterwards; cancelled is atomic, and answer is guarded by mutex.
struct ServerCheck::Work
{
    ServerAccess access;
    DataSource source;
    QList<QDate> days;
    bool test = false;
    HostKeyCheck keyCheck;

    ProxyTunnel tunnel;
    // On the heap so that end() can move the open connection into m_login while the rest of Work
    // is dropped.
    std::unique_ptr<SshConnection> ssh = std::make_unique<SshConnection>();
    SshConnection::Endpoint endpoint; // of the login, for a listing's connection handed on
    FtpListing ftp;
    std::atomic<bool> cancelled { false };
    bool stalled = false; // the SSH connection's last failure was a stall (the check's thread only)
    QString keyWarning; // the check's thread's until it ends, then the owner's
    bool keepLogin = false; // setKeepLogin() as the check started
    std::mutex mutex;
    std::condition_variable answered;
    // Empty while the question is open; false is a refusal, which is why a plain bool would not
    // do.
    std::optional<bool> answer;
};

ServerCheck::ServerCheck(QObject *parent)
    : QObject(parent)
{
    // Lets these types travel as arguments of queued signal connections.
    qRegisterMetaType<ServerCheck::StageReport>();
    qRegisterMetaType<ServerCheck::Fault>();
    qRegisterMetaType<DayFolder>();
}

ServerCheck::~ServerCheck()
{
    // The cancel comes first because the thread may be waiting for an answer or for the network,
    // and join() would then wait with it. Destroying a std::thread that is still joinable would
    // end the program.
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

int ServerCheck::exitCode(Fault fault)
{
    // 1 stands for trouble at the server or on the way, or a cancel; 2 for what the user has to
    // settle first: the proxy, the host key or the account.
    switch (fault) {
    case Fault::None:
        return 0;
    case Fault::Unreachable:
    case Fault::Server:
    case Fault::Cancelled:
        return 1;
    case Fault::Proxy:
    case Fault::HostKey:
    case Fault::Account:
        return 2;
    }
    return 1;
}

bool ServerCheck::startTest(const ServerAccess &access, const DataSource &source, const QDate &gpsDay)
{
    auto work = std::make_shared<Work>();
    work->access = access;
    work->source = source;
    work->days = { gpsDay };
    work->test = true;
    return start(work);
}

bool ServerCheck::startListing(const ServerAccess &access, const DataSource &source, const QList<QDate> &gpsDays)
{
    auto work = std::make_shared<Work>();
    work->access = access;
    work->source = source;
    work->days = gpsDays;
    return start(work);
}

bool ServerCheck::start(std::shared_ptr<Work> work)
{
    // m_running falls on the owner's thread, in the call end() posts, so a new check is refused
    // until the old one's result has been delivered.
    if (m_running)
        return false;
    // The last thread has posted its end but may not have returned yet. It must be joined before
    // m_thread is assigned again, since assigning over a joinable std::thread ends the program.
    if (m_thread.joinable())
        m_thread.join();
    // Copied as the check starts: later changes to the owner's settings count for the next check,
    // and the thread does not read members the owner may be changing.
    work->keyCheck = m_keyCheck;
    work->keepLogin = m_keepLogin;
    // A login kept from the last check and not taken by now is dropped here.
    m_login = {};
    m_running = true;
    m_fault = Fault::None;
    m_work = work;
    // The thread holds its own reference to work, so the m_work.reset() in end()'s posted call
    // cannot free it under run().
    m_thread = std::thread([this, work] { run(work); });
    return true;
}

void ServerCheck::cancel()
{
    // Before the first start and after a delivered end there is nothing to cancel.
    if (!m_work)
        return;
    // Set before the connections are broken off: when a blocked call then returns with an error,
    // the thread finds the flag and ends as Cancelled instead of blaming the server.
    m_work->cancelled = true;
    m_work->tunnel.cancel();
    m_work->ssh->cancel();
    m_work->ftp.cancel();
    {
        // Taking the lock keeps the wake-up from falling between the waiting thread's look at its
        // condition and its going to sleep.
        std::lock_guard lock(m_work->mutex);
        m_work->answer = false;
    }
    m_work->answered.notify_all();
}

void ServerCheck::answerHostKey(bool trust)
{
    if (!m_work)
        return;
    {
        // An answer given while no question is open has no effect: the next question clears it
        // before it is asked.
        std::lock_guard lock(m_work->mutex);
        m_work->answer = trust;
    }
    m_work->answered.notify_all();
}

void ServerCheck::report(
    Work &work, Stage stage, bool passed, const QString &text, const QString &advice, bool always, bool applies)
{
    // A listing passes false for always on its passed stages, so it stays quiet until something
    // fails. After a cancel even failures are dropped, as they come from the cancel itself.
    if (!always || work.cancelled)
        return;
    const StageReport report { stage, passed, text, advice, applies, !passed && work.stalled };
    // Queued, so the signal comes on the owner's thread and in the order of the stages. The report
    // is captured by value because the caller's texts are gone by then.
    QMetaObject::invokeMethod(
        this, [this, report] { Q_EMIT stageFinished(report); }, Qt::QueuedConnection);
}

void ServerCheck::end(Work &work, Fault fault)
{
    // A cancel outranks the fault the caller found, which is likely just its consequence.
    const Fault shown = work.cancelled ? Fault::Cancelled : fault;
    // The SSH connection is closed here, on the thread that used it, unless a transfer is to
    // carry on over it: then it goes to the owner open, with the end.
    const bool keep
        = shown == Fault::None && work.keepLogin && !work.test && !work.access.isFtp() && work.ssh->isOpen();
    if (!keep)
        work.ssh->close();
    QMetaObject::invokeMethod(
        this,
        [this, shown, keep] {
            // The state is settled before finished() is emitted, so a slot may start the next
            // check at once. Were m_work reset after the signal, it would drop that new check's
            // work.
            m_running = false;
            m_fault = shown;
            // The thread wrote keyWarning before posting this call, so it can be read here without
            // a lock.
            m_keyWarning = m_work ? m_work->keyWarning : QString();
            // The thread is past its last use of the connection.
            if (keep && m_work)
                m_login = { std::move(m_work->ssh), m_work->endpoint, m_work->access.proxy };
            m_work.reset();
            Q_EMIT finished(shown);
        },
        Qt::QueuedConnection);
}

// Returns true with a logged-in connection ready for listing. Each false return comes after end()
// has been called, so the caller must just leave and not end the check again.
bool ServerCheck::open(Work &work, bool reportPassed)
{
    const ServerAccess &access = work.access;
    const bool viaProxy = access.proxy && access.proxy->isSet();
    // The same "host:port" serves as the key for the host key lookup, in the question to the user
    // and in the messages.
    const QString target = HostKeyStore::hostId(access.host, access.port);

    // 1. The name: the proxy's when there is one (the proxy then resolves the server's).
    const QString name = viaProxy ? access.proxy->host : access.host;
    const QStringList addresses = work.tunnel.resolve(name, access.timeoutSeconds);
    // A stalled lookup is told apart from a name that does not exist: the advice differs, and
    // stalled goes out with the report.
    if (addresses.isEmpty() && work.tunnel.error() == ProxyTunnel::Error::NameStalled) {
        work.stalled = true;
        report(work, Stage::Name, false,
            QStringLiteral("%1%2 の名前の解決が %3 秒で終わりません")
                .arg(viaProxy ? QStringLiteral("プロキシ ") : QString(), name)
                .arg(qMax(1, access.timeoutSeconds)),
            QStringLiteral("ネットワークにつながっているか、名前解決 (DNS) の設定を確かめて下さい。"));
        // Called after report(), so the owner gets the failed stage before finished().
        end(work, Fault::Unreachable);
        return false;
    }
    if (addresses.isEmpty()) {
        report(work, Stage::Name, false,
            viaProxy
                ? QStringLiteral("プロキシ %1 の名前が見つかりません (%2)")
                      .arg(name, ShownText::outside(work.tunnel.detail()))
                : QStringLiteral("%1 の名前が見つかりません (%2)").arg(name, ShownText::outside(work.tunnel.detail())),
            viaProxy ? QStringLiteral("プロキシのアドレスを確かめて下さい (設定 → 転送)。")
                     : QStringLiteral("ネットワークにつながっているか、サーバー名が正しいか確かめて下さい。"
                                      "インターネットに出るのにプロキシが要る事務所では、プロキシを指定して下さい。"));
        end(work, Fault::Unreachable);
        return false;
    }
    // Three addresses at most, to keep the line short for a server with many.
    const QString shownAddresses = addresses.mid(0, 3).join(QStringLiteral(", "));
    report(work, Stage::Name, true,
        viaProxy ? QStringLiteral("プロキシ %1 → %2 (サーバー名はプロキシが解決します)").arg(name, shownAddresses)
                 : QStringLiteral("%1 → %2").arg(name, shownAddresses),
        {}, reportPassed);
    // libcurl makes its own connection for FTP; the lookup above lets a wrong name show up as its
    // own stage first.
    if (access.isFtp())
        return openFtp(work, reportPassed);

    // 2. The connection, straight or through the proxy's tunnel.
    const qintptr socket = viaProxy ? work.tunnel.open(*access.proxy, access.host, access.port, access.timeoutSeconds)
                                    : work.tunnel.connectDirect(access.host, access.port, access.timeoutSeconds);
    if (socket < 0) {
        if (work.cancelled) {
            end(work, Fault::Cancelled);
            return false;
        }
        // Unreachable unless the proxy itself turned us away. The distinction reaches exitCode():
        // a proxy wanting a password gives 2, a server that does not answer gives 1.
        Fault fault = Fault::Unreachable;
        QString advice;
        switch (work.tunnel.error()) {
        case ProxyTunnel::Error::ProxyAuthentication:
            fault = Fault::Proxy;
            advice = QStringLiteral("プロキシのユーザー名とパスワードを確かめて下さい (設定 → 転送 → プロキシ)。");
            break;
        case ProxyTunnel::Error::ProxyRefused:
            fault = Fault::Proxy;
            advice = QStringLiteral("プロキシがポート %1 への接続 (CONNECT) を許していません。"
                                    "ネットワーク管理者に許可を依頼して下さい。")
                         .arg(access.port);
            break;
        case ProxyTunnel::Error::TargetUnreachable:
            advice = QStringLiteral("サーバーが止まっているか、アドレスが違います。時間をおいて試して下さい。");
            break;
        default:
            advice = viaProxy ? QStringLiteral("プロキシのアドレスとポート番号を確かめて下さい (設定 → 転送)。")
                              : FirewallAdvice.arg(access.port);
        }
        report(work, Stage::Connection, false, work.tunnel.errorText(), advice);
        end(work, fault);
        return false;
    }
    report(work, Stage::Connection, true,
        viaProxy ? QStringLiteral("プロキシ %1 を通して %2 に接続しました").arg(access.proxy->display(), target)
                 : QStringLiteral("%1 に接続しました").arg(target),
        {}, reportPassed);

    // 3. and 4. The host key, then the login. No password leaves before the key is trusted.
    KeyVerdict verdict = KeyVerdict::Unknown;
    bool keyAccepted = false;
    bool asked = false;
    QString trustedKey;
    const bool hasUser = !access.user.isEmpty();
    // Called from within ssh->open() with the server's fingerprint, on the check's thread, so the
    // connection waits while the user decides. It returns true when the key is trusted and there
    // is a user name to log in with; keyAccepted keeps the key's part apart, so that a missing
    // user name is not reported as a key problem.
    const auto check = [&](const QString &fingerprint) {
        verdict = work.keyCheck ? work.keyCheck(target, fingerprint, &trustedKey) : KeyVerdict::Unknown;
        // Just an unknown key is put to the user. A changed one is refused without a question and
        // reported below with both fingerprints.
        if (verdict == KeyVerdict::Unknown && !work.cancelled) {
            asked = true;
            {
                std::lock_guard lock(work.mutex);
                // Cleared before the question is posted: a stale answer must not count for this
                // key, and a quick new one must not be wiped.
                work.answer.reset();
            }
            QMetaObject::invokeMethod(
                this, [this, target, fingerprint] { Q_EMIT hostKeyQuestion(target, fingerprint); },
                Qt::QueuedConnection);
            std::unique_lock lock(work.mutex);
            // The condition is looked at again after each wake-up, so a spurious one does not pass
            // for an answer.
            work.answered.wait(lock, [&] { return work.answer.has_value() || work.cancelled; });
            // A yes counts for this check's verdict; nothing is stored here.
            if (work.answer.value_or(false) && !work.cancelled)
                verdict = KeyVerdict::Trusted;
        }
        keyAccepted = verdict == KeyVerdict::Trusted;
        return keyAccepted && hasUser;
    };
    SshConnection::Endpoint endpoint;
    endpoint.host = access.host;
    endpoint.port = access.port;
    endpoint.user = access.user;
    endpoint.password = access.password;
    endpoint.timeoutSeconds = access.timeoutSeconds;
    work.endpoint = endpoint;
    // SSH runs over the socket connected above, which is how it gets through the proxy's tunnel.
    const bool opened = work.ssh->open(endpoint, check, socket);
    if (work.cancelled) {
        end(work, Fault::Cancelled);
        return false;
    }
    // How far open() came is read from what it left behind: no key means it broke off before the
    // key exchange showed one, a key that was not accepted means the check stopped it, and
    // anything later belongs to the login.
    const QString key = work.ssh->hostKey();
    // Set anew after the attempt, so that the failure reports below carry the stall with them.
    work.stalled = !opened && work.ssh->error() == SshConnection::Error::Stalled;
    if (!opened && key.isEmpty()) {
        // It broke off before the key was shown: the agreement on algorithms, or no SSH server.
        const QString negotiation = ShownText::outside(SshConnection::negotiationText(work.ssh->errorDetail()));
        report(work, Stage::HostKey, false,
            negotiation.isEmpty()
                ? withDetail(QStringLiteral("SSH の接続を始められません"), ShownText::outside(work.ssh->errorDetail()))
                : QStringLiteral("サーバーと接続の方式を取り決められません: %1").arg(negotiation),
            QStringLiteral("サーバーのアドレスとポート番号を確かめて下さい。続くときは配信元に問い合わせて下さい。"));
        end(work, Fault::Server);
        return false;
    }
    if (!keyAccepted) {
        // trustedKey was filled in by the key check for this case, so the message can show both
        // fingerprints side by side.
        if (verdict == KeyVerdict::Changed) {
            report(work, Stage::HostKey, false,
                QStringLiteral("サーバー %1 のホスト鍵が信頼した鍵と違います。今回の鍵: %2、信頼した鍵: %3")
                    .arg(target, key, trustedKey),
                QStringLiteral("配信元が鍵の変更を公表していなければ接続しないで下さい (なりすましの恐れがあります)。")
                    + SourceSettings::changedKeyAdvice(m_speaker, key));
        } else {
            report(work, Stage::HostKey, false,
                QStringLiteral("初めて接続するサーバー %1 です。鍵の指紋: %2").arg(target, key),
                QStringLiteral("配信元が公表している指紋と同じか確かめてから信頼して下さい "
                               "(kijun-cli では --trust-host-key %1)。")
                    .arg(key));
        }
        end(work, Fault::HostKey);
        return false;
    }
    // Not a failure: the warning is added to the passed stage and also kept in work, since a
    // listing does not report passed stages. end() hands it to the owner.
    if (work.ssh->signsWithSha1())
        work.keyWarning = SshConnection::sha1Warning(target);
    report(work, Stage::HostKey, true,
        (asked ? QStringLiteral("新しい鍵を確かめて信頼しました (%1)").arg(key)
               : QStringLiteral("信頼した鍵と一致しました (%1)").arg(key))
            + (work.keyWarning.isEmpty() ? QString() : QStringLiteral("。") + work.keyWarning),
        {}, reportPassed);
    // Comes after the key's report, so a test without a user name still shows whether the key is
    // trusted. The connection was not opened in this case, because the check returned false.
    if (!hasUser) {
        report(work, Stage::Login, false, QStringLiteral("ユーザー名が入力されていません"),
            QStringLiteral("国土地理院のデータ提供サービスで登録したユーザー名とパスワードを入力して下さい。"));
        end(work, Fault::Account);
        return false;
    }
    if (!opened) {
        // A refusal is the account's fault (exit code 2); a connection that broke during the login
        // is the server's (1).
        if (work.ssh->error() == SshConnection::Error::LoginDenied) {
            report(work, Stage::Login, false, QStringLiteral("ユーザー %1 のログインを断られました").arg(access.user),
                QStringLiteral("ユーザー名とパスワードを確かめて下さい。国土地理院は 1 か月使われなかった"
                               "アカウントを削除します。削除されたときは登録し直して下さい。"));
            end(work, Fault::Account);
        } else {
            // The stage is named: the login itself, or the start of SFTP after it.
            QString text = QStringLiteral("ログインの途中で接続が切れました");
            if (work.ssh->stage() == SshConnection::Stage::SftpStart)
                text = QStringLiteral("ユーザー %1 でログインしましたが、SFTP を始められませんでした").arg(access.user);
            else if (work.stalled)
                text = QStringLiteral("ログインの途中でサーバーの応答が止まりました");
            report(work, Stage::Login, false, withDetail(text, ShownText::outside(work.ssh->errorDetail())),
                QStringLiteral("時間をおいて試して下さい。続くときは配信元に問い合わせて下さい。"));
            end(work, Fault::Server);
        }
        return false;
    }
    report(
        work, Stage::Login, true, QStringLiteral("ユーザー %1 でログインしました").arg(access.user), {}, reportPassed);
    return true;
}

// The FTP and FTPS side of open(), with the same contract: false means end() has been called. One
// libcurl call does the work, and its error is then spread over the stages so that the owner sees
// the same sequence as for SFTP.
bool ServerCheck::openFtp(Work &work, bool reportPassed)
{
    const ServerAccess &access = work.access;
    const bool viaProxy = access.proxy && access.proxy->isSet();
    const bool secure = access.scheme == QLatin1String("ftps");
    const QString target = HostKeyStore::hostId(access.host, access.port);
    FtpListing::Endpoint endpoint;
    endpoint.secure = secure;
    endpoint.host = access.host;
    endpoint.port = access.port;
    endpoint.user = access.user;
    endpoint.password = access.password;
    endpoint.proxy = access.proxy;
    endpoint.timeoutSeconds = access.timeoutSeconds;
    // libcurl connects and logs in in one go; its error tells which stage stopped it.
    const bool opened = work.ftp.open(endpoint);
    if (work.cancelled) {
        end(work, Fault::Cancelled);
        return false;
    }
    const QString detail = ShownText::outside(work.ftp.detail());
    // The error is read just after a failure; a successful open counts as None whatever ftp still
    // holds.
    const FtpListing::Error error = opened ? FtpListing::Error::None : work.ftp.error();
    const QString proxyName = viaProxy ? access.proxy->display() : QString();
    switch (error) {
    case FtpListing::Error::NameNotFound:
    case FtpListing::Error::NoConnection:
        report(work, Stage::Connection, false,
            viaProxy ? QStringLiteral("プロキシ %1 を通して %2 に接続できません (%3)").arg(proxyName, target, detail)
                     : QStringLiteral("%1 に接続できません (%2)").arg(target, detail),
            viaProxy ? QStringLiteral("プロキシのアドレスとポート番号を確かめて下さい (設定 → 転送)。")
                     : FirewallAdvice.arg(access.port));
        end(work, Fault::Unreachable);
        return false;
    case FtpListing::Error::ProxyAuthentication:
        report(work, Stage::Connection, false,
            QStringLiteral("プロキシ %1 が認証を求めて接続を断りました (%2)")
                .arg(proxyName)
                .arg(work.ftp.proxyStatus()),
            QStringLiteral("プロキシのユーザー名とパスワードを確かめて下さい (設定 → 転送 → プロキシ)。"));
        end(work, Fault::Proxy);
        return false;
    case FtpListing::Error::ProxyRefused:
        report(work, Stage::Connection, false,
            QStringLiteral("プロキシ %1 が %2 への接続を断りました (%3)")
                .arg(proxyName, target)
                .arg(work.ftp.proxyStatus()),
            QStringLiteral("プロキシがポート %1 への接続 (CONNECT) を許していません。"
                           "ネットワーク管理者に許可を依頼して下さい。")
                .arg(access.port));
        end(work, Fault::Proxy);
        return false;
    case FtpListing::Error::TargetUnreachable:
        report(work, Stage::Connection, false,
            QStringLiteral("プロキシ %1 がサーバー %2 に届きません (%3)")
                .arg(proxyName, target)
                .arg(work.ftp.proxyStatus()),
            QStringLiteral("サーバーが止まっているか、アドレスが違います。時間をおいて試して下さい。"));
        end(work, Fault::Unreachable);
        return false;
    case FtpListing::Error::Failed:
    case FtpListing::Error::Missing:
        report(work, Stage::Connection, false,
            QStringLiteral("%1 の FTP サーバーと通信を始められません (%2)").arg(target, detail),
            QStringLiteral("サーバーのアドレスとポート番号を確かめて下さい。続くときは配信元に問い合わせて下さい。"));
        end(work, Fault::Server);
        return false;
    // A bad certificate or a refused login proves that the connection itself stood, so the
    // connection is reported as passed first and the failure follows under its own stage.
    case FtpListing::Error::None:
    case FtpListing::Error::Certificate:
    case FtpListing::Error::LoginDenied:
    case FtpListing::Error::Cancelled:
        break;
    }
    report(work, Stage::Connection, true,
        viaProxy ? QStringLiteral("プロキシ %1 を通して %2 に接続しました").arg(proxyName, target)
                 : QStringLiteral("%1 に接続しました").arg(target),
        {}, reportPassed);

    // 3. FTP has no host key; FTPS's certificate, checked by TLS, takes its place.
    if (error == FtpListing::Error::Certificate) {
        report(work, Stage::HostKey, false,
            QStringLiteral("サーバー %1 の証明書を確かめられません (%2)").arg(target, detail),
            QStringLiteral("なりすましの恐れがあるため接続しません。サーバー名が配信元の公表どおりか確かめ、"
                           "続くときは配信元に問い合わせて下さい。"));
        // The same fault as an untrusted SSH key, as both mean the server's identity is not
        // established.
        end(work, Fault::HostKey);
        return false;
    }
    if (secure) {
        report(work, Stage::HostKey, true, QStringLiteral("FTPS: サーバーの証明書を確かめました"), {}, reportPassed);
    } else {
        // Passed, but with applies false, so the owner can show the stage as not applicable rather
        // than as a check that succeeded.
        report(work, Stage::HostKey, true,
            QStringLiteral(
                "対象外: FTP にはホスト鍵がありません (SFTP だけで確かめる段階です)。"
                "FTP はパスワードを暗号化せずに送ります。配信元が FTPS か SFTP を用意していれば、そちらを使って下さい"),
            {}, reportPassed, false);
    }

    // 4. The login (anonymous when no user is given).
    if (error == FtpListing::Error::LoginDenied) {
        // An empty user name is a valid anonymous login here, unlike SFTP, where it ends the
        // check.
        report(work, Stage::Login, false,
            access.user.isEmpty() ? QStringLiteral("匿名 (anonymous) のログインを断られました")
                                  : QStringLiteral("ユーザー %1 のログインを断られました").arg(access.user),
            QStringLiteral("ユーザー名とパスワードを確かめて下さい。国土地理院は 1 か月使われなかった"
                           "アカウントを削除します。削除されたときは登録し直して下さい。"));
        end(work, Fault::Account);
        return false;
    }
    report(work, Stage::Login, true,
        access.user.isEmpty() ? QStringLiteral("匿名 (anonymous) でログインしました")
                              : QStringLiteral("ユーザー %1 でログインしました").arg(access.user),
        {}, reportPassed);
    return true;
}

// The body of the check's thread. Each way out passes through end() once, here or inside open();
// without that m_running would stay set and no further check could start.
void ServerCheck::run(std::shared_ptr<Work> work)
{
    if (!open(*work, work->test))
        return;
    for (const QDate &day : std::as_const(work->days)) {
        // Empty when the source has no folder per day. Then neither listing branch runs, listed
        // and missing both stay false, and the day ends in the folder failure below.
        const QString address = DayFolder::address(work->source, day);
        const QString path = QUrl(address).path();
        DayFolder folder(work->source, day);
        int entries = 0;
        // The names go into the day's inventory as they arrive: the folder is never held whole.
        bool listed = false;
        bool missing = false;
        QString detail;
        if (!address.isEmpty() && work->access.isFtp()) {
            // NLST names files and folders alike; a folder's name is no file of the source.
            listed = work->ftp.list(path, [&](const QString &name) {
                // Counts each name the server sends, subfolders included, so the total may exceed
                // the observation files: 10 files and 2 folders are shown as 12 件.
                ++entries;
                folder.add(name);
            });
            // A missing folder is an answer about the day, not a breakdown, and is kept apart from
            // other failures.
            missing = !listed && work->ftp.error() == FtpListing::Error::Missing;
            detail = ShownText::outside(work->ftp.detail());
        } else if (!address.isEmpty()) {
            listed = work->ssh->list(path, [&](const SshConnection::Entry &entry) {
                ++entries;
                // SFTP tells folders from files and gives sizes; both are absent from the FTP
                // names above.
                if (!entry.folder)
                    folder.add(entry.name, entry.size);
            });
            missing = !listed && work->ssh->error() == SshConnection::Error::Missing;
            work->stalled = !listed && work->ssh->error() == SshConnection::Error::Stalled;
            detail = ShownText::outside(work->ssh->errorDetail());
        }
        // Looked at before the result is judged, since a listing broken off by the cancel looks
        // like a server failure.
        if (work->cancelled) {
            end(*work, Fault::Cancelled);
            return;
        }
        // A day listed in part is not handed on. The days before it have already gone to the
        // owner, and the ones after it are not tried.
        if (!listed && !missing) {
            report(*work, Stage::Folder, false,
                address.isEmpty()
                    ? QStringLiteral("この配信元のファイルは日ごとのフォルダーにまとまっていないため、一覧できません")
                    : withDetail(QStringLiteral("フォルダー %1 を一覧できません").arg(path), detail),
                QStringLiteral("時間をおいて試して下さい。続くときは配信元に問い合わせて下さい。"));
            end(*work, Fault::Server);
            return;
        }
        if (!work->test) {
            // folder is captured by value, since the local one is gone with the next turn of the
            // loop. A missing day goes out too, flagged, and the listing carries on with the next.
            QMetaObject::invokeMethod(
                this, [this, folder, missing] { Q_EMIT dayListed(folder, missing); }, Qt::QueuedConnection);
            continue;
        }
        // 5. and 6. The day's folder and what it holds.
        if (missing) {
            // For a test a missing folder is a failure, as the chosen day was to show that data
            // can be found.
            report(*work, Stage::Folder, false, QStringLiteral("フォルダー %1 がサーバーにありません").arg(path),
                QStringLiteral(
                    "その日のデータがまだ公開されていないか、配信元のフォルダー構成が変わった可能性があります。"
                    "前の日を指定して試して下さい。"));
            end(*work, Fault::Server);
            return;
        }
        report(
            *work, Stage::Folder, true, QStringLiteral("フォルダー %1 を一覧しました (%2 件)").arg(path).arg(entries));
        const bool hourly = work->source.split == DataSource::Split::Hourly;
        // Names came but none was recognised as a station's file: a folder with 5 unrelated names
        // passes the folder stage with 5 件 and fails here.
        if (folder.stations().isEmpty()) {
            report(*work, Stage::Contents, false, QStringLiteral("フォルダーに観測点のファイルがありません"),
                QStringLiteral(
                    "その日のデータがまだ公開されていないか、配信元のファイル名の付け方が変わった可能性があります。"));
            end(*work, Fault::Server);
            return;
        }
        report(*work, Stage::Contents, true,
            QStringLiteral("観測点 %1 か所、%2 %3 個")
                .arg(folder.stations().size())
                .arg(hourly ? QStringLiteral("1 時間ファイル") : QStringLiteral("観測ファイル"))
                .arg(folder.observationCount()));
    }
    // Reached when no day stopped the check. Missing days in a listing do not count as a fault, so
    // it may end with None though no folder was found.
    end(*work, Fault::None);
}
