#pragma once

#include "core/DownloadTypes.h"
#include "network/HostKey.h"
#include "network/Proxy.h"
#include "network/SshConnection.h"
#include "sources/DayFolder.h"
#include "sources/SourceSettings.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class ProxyTunnel;

// How to reach a source's SFTP or FTP server.
struct ServerAccess
{
    QString scheme = QStringLiteral("sftp"); // sftp, ftp or ftps
    QString host;
    quint16 port = 22;
    QString user;
    QString password; // never logged, never shown
    std::optional<ProxyServer> proxy; // nothing: straight
    int timeoutSeconds = 30;

    // The server of a source's observation template ("sftp://host[:port]/…", ftp, ftps);
    // the account and proxy are left to the caller.
    static ServerAccess of(const DataSource &source);
    // Whether the server is reached by FTP (or FTPS), which has no host key.
    bool isFtp() const { return scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps"); }
    // Whether a source's server is one a check can reach (sftp, ftp, ftps).
    static bool canCheck(const DataSource &source);
};

// A connection test and a day-folder listing against a source's SFTP or FTP server, in
// stages, on a thread of its own (the SSH and FTP calls block; the window never waits). The connection
// test runs six stages in order and reports each as it ends: the name, the connection
// (straight or through the proxy), the host key, the login, the listing of the day's
// folder and what it holds. A listing runs the first four quietly and then lists each day
// folder once. Reports and the end come as signals on the thread that owns the object.
//
// A host key not trusted yet is put to hostKeyQuestion() and the stage waits for
// answerHostKey(); a key that differs from the one trusted is refused without a question.
// FTP has no host key: that stage reports as not applying (FTPS: the server's certificate,
// checked by TLS, stands in its place).
//
// Threads: every public method runs on the thread that owns the object, and so does every
// member here. run(), open(), openFtp(), report() and end() are the check's thread's; they
// reach the owner only by posting to it. The host-key check is called on the check's thread
// (on a copy of the store, HostKeyStore::checker()). What the two threads share is the
// check's Work: cancel() reaches its tunnel, SSH connection and FTP listing through their
// own cancel(), which may come from any thread; Work::mutex guards the answer to a host-key
// question, and is never held with another lock. The SSH connection is closed on the
// check's thread, unless a listing keeps its login: it then goes open to the owner with the
// end (takeLogin()). The destructor cancels and joins the thread.
class ServerCheck : public QObject
{
    Q_OBJECT

public:
    enum class Stage { Name = 1, Connection, HostKey, Login, Folder, Contents };
    Q_ENUM(Stage)

    // What stopped the check, as kijun-cli's exit code reads it: the server not reached or
    // at fault (1), or something the user has to put right (2).
    enum class Fault {
        None,
        Unreachable, // name, connection, or the server behind the proxy
        Server, // the server or the folder
        Proxy, // the proxy refused (407, CONNECT refused)
        HostKey, // unknown (and not trusted) or changed
        Account, // the login refused, or no account given
        Cancelled,
    };
    Q_ENUM(Fault)

    struct StageReport
    {
        Stage stage = Stage::Name;
        bool passed = false;
        QString text; // one line, Japanese; never a password
        QString advice; // what to do, for a failed stage
        bool applies = true; // false: the stage has no meaning for this server (FTP's host key)
        // A failed stage in which the server stopped answering (for the stall time): another
        // try may go through.
        bool stalled = false;
    };

    // Decides on the server's key: "host:port" and "SHA256:…". Trusted goes on; Unknown puts
    // the key to hostKeyQuestion(); Changed refuses it (trustedKey names the one trusted).
    using KeyVerdict = HostKeyVerdict;
    using HostKeyCheck = ::HostKeyCheck;

    explicit ServerCheck(QObject *parent = nullptr);
    // Cancels what runs and waits for the thread.
    ~ServerCheck() override;

    void setHostKeyCheck(HostKeyCheck check) { m_keyCheck = std::move(check); }
    // Who says the advice (the window or kijun-cli), for a changed host key.
    void setSpeaker(SourceSettings::Speaker speaker) { m_speaker = speaker; }

    // A listing's SSH login, kept when the listing went through so that a transfer carries
    // on over it instead of logging in again.
    struct Login
    {
        std::unique_ptr<SshConnection> connection; // nullptr: none kept
        SshConnection::Endpoint endpoint;
        std::optional<ProxyServer> proxy;
    };
    // Whether a listing that went through keeps its SFTP login for takeLogin() (off: closed).
    void setKeepLogin(bool keep) { m_keepLogin = keep; }
    // The login the last listing kept (once); an untaken one is closed at the next start.
    Login takeLogin() { return std::exchange(m_login, {}); }

    // The connection test of source on gpsDay. False while a check runs.
    bool startTest(const ServerAccess &access, const DataSource &source, const QDate &gpsDay);
    // Lists the day folders of source for gpsDays (each once). False while a check runs.
    bool startListing(const ServerAccess &access, const DataSource &source, const QList<QDate> &gpsDays);
    void cancel();
    bool isRunning() const { return m_running; }
    void answerHostKey(bool trust);

    // The fault of the last check (None when it went through).
    Fault fault() const { return m_fault; }
    // A warning about the host key of the last check's server (it signs with SHA-1 only,
    // SshConnection::sha1Warning()); empty when none. The connection test says it in its
    // host-key stage as well.
    QString hostKeyWarning() const { return m_keyWarning; }
    // The exit code kijun-cli ends with for a fault: 0, 1 or 2.
    static int exitCode(Fault fault);

Q_SIGNALS:
    void stageFinished(const ServerCheck::StageReport &report);
    // An unknown key; the check waits for answerHostKey().
    void hostKeyQuestion(const QString &hostId, const QString &fingerprint);
    // One day folder listed (startListing); missing when the folder is not on the server.
    void dayListed(const DayFolder &folder, bool missing);
    void finished(ServerCheck::Fault fault);

private:
    struct Work;
    void run(std::shared_ptr<Work> work);
    // Stages 1 to 4; reports each when report is set. False when one failed.
    bool open(Work &work, bool reportPassed);
    // Stages 2 to 4 for an FTP or FTPS server.
    bool openFtp(Work &work, bool reportPassed);
    void report(Work &work, Stage stage, bool passed, const QString &text, const QString &advice = {},
        bool always = true, bool applies = true);
    void end(Work &work, Fault fault);
    bool start(std::shared_ptr<Work> work);

    HostKeyCheck m_keyCheck;
    std::thread m_thread;
    bool m_running = false;
    Fault m_fault = Fault::None;
    QString m_keyWarning;
    SourceSettings::Speaker m_speaker = SourceSettings::Speaker::Window;
    std::shared_ptr<Work> m_work;
    bool m_keepLogin = false;
    Login m_login;
};

Q_DECLARE_METATYPE(ServerCheck::StageReport)
