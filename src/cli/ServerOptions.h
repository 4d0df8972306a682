#pragma once

#include "cli/Commands.h"
#include "cli/Options.h"
#include "core/DownloadTypes.h"
#include "sources/ServerCheck.h"
#include "sources/SourceSettings.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The options of the commands that reach a data source's server (fetch, check, list): the
// source, the account, a host key confirmed another way, and the proxy. Passwords are read
// from environment variables only.
namespace Cli {

// --source, --navigation, --user, --password-env, --trust-host-key, --proxy,
// --proxy-password-env.
const QStringList &serverValueOptions();
// --no-proxy, --from-settings.
const QStringList &serverFlagOptions();

// The help lines of those options.
QString serverOptionsHelp();

// A password put on the command line (--password, --proxy-password) is refused with usage
// after the message: true when one was.
bool refusesPasswords(const QStringList &args, const QString &usage, Streams io);

// The proxy the options ask for: none with --no-proxy, the one of --proxy (its password from
// the variable --proxy-password-env names), the one stored in 設定 with --from-settings, else
// curl's environment variables (all_proxy, https_proxy, no_proxy). Throws Error.
SourceSettings::ProxySetting proxySetting(const Options &options, const QString &programFolder);

// What a command needs to reach a server.
struct ServerTarget
{
    DataSource source;
    ServerAccess access;
    QString confirmedKey; // --trust-host-key
    QString hostKeyFile; // the trusted keys (empty: the user's own)
};

// The source (--source, else the one chosen in 設定), its server, the account (--user and
// --password-env, else the one stored) and the proxy. Throws Error for a source that is no
// SFTP source, a missing account or a bad option.
ServerTarget serverTarget(const Options &options, const QString &programFolder);

// The host-key check of a command line: the trusted keys, and a key confirmed with
// --trust-host-key, which is trusted (and kept) when the server shows it.
ServerCheck::HostKeyCheck hostKeyCheck(const ServerTarget &target);

// --date YYYY-MM-DD, or yesterday in Japan when not given. Throws Error.
QDate dateOption(const Options &options);

} // namespace Cli
