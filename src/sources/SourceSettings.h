#pragma once

#include "core/DownloadTypes.h"
#include "network/Proxy.h"
#include "sources/WindowFiles.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The data source the user chose and the account for it. They live in a file of their own
// beside SORAFUNE.dat (whose layout stays as every earlier release wrote it); the password
// is sealed exactly as the survey service's password is. The optional, read-only
// endpoints.ini beside the program can name a source for scripted set-ups (group
// [data_source]) and move the built-in sources to another host.
namespace SourceSettings {

inline const QString FileName = QStringLiteral("DATASOURCE.ini");

struct Choice
{
    QString name; // a built-in name, "custom", or empty (classic)
    QString observationTemplate; // custom only
    QStringList navigationTemplates; // custom only, "kind=template"
};

struct Account
{
    QString user;
    QString password;
    // A password is stored but does not open on this computer (see PasswordProtector); the
    // password is then empty, and nothing may connect with this account until it is entered again.
    bool passwordUnreadable = false;
};

// What is said, before any connection, when a stored password does not open on this
// computer: where to enter it again, and for kijun-cli also how to hand it over instead.
enum class Speaker {
    Window,
    CommandLine,
};
QString unreadablePasswordText(Speaker speaker);
QString unreadableProxyPasswordText(Speaker speaker);
// What to do about a server whose host key differs from the one trusted, once the source
// has announced a new key: the window removes the old one in 設定, kijun-cli runs again
// with --trust-host-key and the new fingerprint.
QString changedKeyAdvice(Speaker speaker, const QString &newKey);

// endpoints.ini's [data_source] group: name, template, navigation_templates, and host (the
// host of the built-in sources, default terras.gsi.go.jp).
struct Endpoints
{
    Choice choice;
    QString host;
};
Endpoints readEndpoints(const QString &programFolder);

// A DATASOURCE.ini that is not the settings file it should be (empty, not UTF-8 text, lines
// that are neither "[group]" nor "key=value") would be read as no choice at all, and so as
// the classic source. Such a file is kept aside as "DATASOURCE.ini.damaged-…" and the folder
// starts from a new installation's setting (gsi-sftp-4.01, unless endpoints.ini names a
// source). Returns the message that says so, once: empty when the file is sound or not there.
// Throws Error when the new setting cannot be written.
QString keepAsideIfDamaged(const QString &programFolder, const QDateTime &when = QDateTime::currentDateTime());

// The stored choice, or endpoints.ini's when nothing is stored, or classic.
Choice loadChoice(const QString &programFolder);
// At start-up, for a folder where no source is chosen (neither DATASOURCE.ini nor
// endpoints.ini names one): a new installation starts on gsi-sftp-4.01, the one GSI serves
// today, stored at once so that it holds from then on; a folder an earlier release set up
// (SORAFUNE.dat there) keeps classic, and the returned note for the log says that today's
// data needs another source. Empty otherwise. Throws Error when the file cannot be written.
QString settleStartingSource(const QString &programFolder, bool newInstallation);

// What a user must still set before a data fetch can work, each with where to set it, for
// the log at start-up: the save folder (saveFolder empty), the data service's account of a
// source that needs one, and a stored password (the account's or the proxy's) that does not
// open on this computer; first the note of settleStartingSource(). Never throws: a source
// that cannot be used is one of the notes.
QStringList startNotes(const QString &programFolder, bool newInstallation, const QString &saveFolder);

// The stored account; the password unsealed (empty when none is stored or it does not open).
Account loadAccount(const QString &programFolder);
// Whether a user name is stored (the password is not unsealed for this).
bool hasAccount(const QString &programFolder);

// Writes the choice and the account. Throws Error when the file cannot be written or the
// password cannot be sealed; the password is never written in clear.
void save(const QString &programFolder, const Choice &choice, const Account &account);

// How a run transfers: files at once per host (1…4, default 2) and whether files already
// whole in the save folder are fetched again. Stored in the group [transfers].
struct Transfers
{
    int parallel = 2;
    bool refetch = false;
};
Transfers loadTransfers(const QString &programFolder);
// Throws Error when the file cannot be written.
void saveTransfers(const QString &programFolder, const Transfers &transfers);
inline int loadParallel(const QString &programFolder) { return loadTransfers(programFolder).parallel; }

// How connections reach the servers, stored in the group [proxy]: straight, through the
// proxy the operating system's settings name, or through one given here. The proxy's
// password is sealed as the account's is. kijun-cli has a fourth way, curl's environment
// variables, which is its default.
struct ProxySetting
{
    enum class Mode {
        None, // 使わない
        System, // OS の設定に従う
        Manual, // 指定する
        Environment, // curl's all_proxy / https_proxy / no_proxy (kijun-cli only)
    };
    Mode mode = Mode::None;
    QString address; // Manual: "http://host:port"
    QString user;
    QString password; // never shown, never logged
    bool passwordUnreadable = false; // as Account's: stored, but does not open here
};
ProxySetting loadProxy(const QString &programFolder);
// Throws Error when the file cannot be written or the password cannot be sealed; a
// Manual setting with an address that is no http proxy is refused before anything is written.
void saveProxy(const QString &programFolder, const ProxySetting &proxy);

// The proxy a connection of scheme ("sftp", "http", …) to host goes through by the setting;
// nothing when it goes straight. Throws Error (Japanese, naming プロキシ) for an address
// that is no http proxy, and for a proxy account whose stored password does not open here.
std::optional<ProxyServer> proxyFor(const ProxySetting &setting, const QString &scheme, const QString &host);

// What a run makes of the files it fetched, stored in the group [output]: the RINEX version
// of the window files per data source (as served, 3.02 or 2.11; baseline programs that read
// only older versions need a conversion), and whether the hourly files are kept beside the
// window files they were joined into.
struct Output
{
    QMap<QString, WindowFiles::Format> formats; // by source name; missing: as served
    bool keepHourly = false;

    WindowFiles::Format formatFor(const QString &sourceName) const
    {
        return formats.value(sourceName, WindowFiles::Format::AsDelivered);
    }
};
Output loadOutput(const QString &programFolder);
// Throws Error when the file cannot be written.
void saveOutput(const QString &programFolder, const Output &output);

// The source a choice stands for, with the built-in sources on the endpoints' host.
// Throws Error (Japanese) for an unknown name or an unusable custom template.
DataSource resolve(const Choice &choice, const QString &host);

// The source chosen for the program in programFolder (stored choice, endpoints.ini, classic).
DataSource chosenSource(const QString &programFolder);

// The source named on a command line: a built-in name or a custom template (with
// "kind=template" navigation entries). Throws Error.
DataSource fromNameOrTemplate(
    const QString &nameOrTemplate, const QStringList &navigationTemplates, const QString &programFolder);

} // namespace SourceSettings
