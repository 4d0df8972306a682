/*
 * Resolves the options shared by the commands that reach a server into a ServerTarget: source,
 * account, host key and proxy. What the command line gives comes first, and stored settings fill
 * in the source and account. refusesPasswords works on the raw arguments and belongs before
 * parsing; the other functions that take Options need them already parsed. Bad combinations and
 * missing values are thrown as Error, which the calling command turns into a message and exit
 * code.
 */
#include "cli/ServerOptions.h"

#include "core/AppConfig.h"
#include "core/Error.h"
#include "sources/HostKeyStore.h"

#include <QDateTime>
#include <QUrl>

namespace Cli {

namespace {

// An unset variable is an error that names it, so a mistyped name does not turn into an empty
// password. A variable that is set but empty returns empty text.
QString environmentValue(const QString &variable)
{
    if (!qEnvironmentVariableIsSet(variable.toLocal8Bit().constData()))
        throw Error(QStringLiteral("環境変数 %1 が設定されていません。").arg(variable));
    return qEnvironmentVariable(variable.toLocal8Bit().constData());
}

} // namespace

// Which of the two lists holds a name decides how parseOptions reads it: names here take a value,
// from after an equals sign or from the next argument, while those in serverFlagOptions() refuse
// one. A command adds its own names to a copy, as list() does.
const QStringList &serverValueOptions()
{
    static const QStringList names = { QStringLiteral("--source"), QStringLiteral("--navigation"),
        QStringLiteral("--user"), QStringLiteral("--password-env"), QStringLiteral("--trust-host-key"),
        QStringLiteral("--proxy"), QStringLiteral("--proxy-password-env") };
    return names;
}

const QStringList &serverFlagOptions()
{
    static const QStringList names = { QStringLiteral("--no-proxy"), QStringLiteral("--from-settings") };
    return names;
}

QString serverOptionsHelp()
{
    return QStringLiteral(
        "  --source              データ配信元: 組み込みの名前か、アドレスの書式 (省略時は「設定」のもの)\n"
        "  --user                アカウントのユーザー名 (省略時は「設定」で登録したもの)\n"
        "  --password-env        パスワードを入れた環境変数の名前 (省略時は「設定」で登録したもの)\n"
        "  --trust-host-key      確認済みの SFTP サーバーのホスト鍵の指紋。一致すれば信頼して記録します\n"
        "  --proxy               HTTP プロキシ http://[ユーザー名@]ホスト名:ポート番号\n"
        "  --proxy-password-env  プロキシのパスワードを入れた環境変数の名前\n"
        "  --no-proxy            プロキシを使わずに直接接続します\n"
        "  --from-settings       プロキシを「設定」のものにします\n"
        "プロキシの指定がなければ、curl と同じ環境変数 (https_proxy、all_proxy、no_proxy、\n"
        "大文字も可) に従います。パスワードはコマンドラインに直接書くことはできません。\n");
}

bool refusesPasswords(const QStringList &args, const QString &usage, Streams io)
{
    for (const QString &arg : args) {
        for (const QLatin1String option : { QLatin1String("--password"), QLatin1String("--proxy-password") }) {
            // Matches the whole name or the name with an equals sign, so --password-env passes
            // although it begins with --password. The message repeats only the option, not the
            // value typed, and "%1-env" turns --proxy-password into --proxy-password-env.
            if (arg == option || arg.startsWith(option + u'=')) {
                io.err << QStringLiteral("パスワードはコマンドラインでは受け付けません。"
                                         "%1-env で環境変数の名前を指定して下さい。\n\n")
                              .arg(option)
                       << usage;
                return true;
            }
        }
    }
    return false;
}

// The first that applies wins: --no-proxy, --proxy, --from-settings, then the environment.
// --from-settings beside either of the first two therefore has no effect.
SourceSettings::ProxySetting proxySetting(const Options &options, const QString &programFolder)
{
    using Mode = SourceSettings::ProxySetting::Mode;
    const bool given = options.has(QStringLiteral("--proxy"));
    if (given && options.has(QStringLiteral("--no-proxy")))
        throw Error(QStringLiteral("--proxy と --no-proxy は一緒に指定できません。"));
    // The variable's password goes with the address in --proxy; without one it would be dropped
    // silently, so the combination is refused.
    if (options.has(QStringLiteral("--proxy-password-env")) && !given)
        throw Error(QStringLiteral("--proxy-password-env は --proxy と一緒に指定して下さい。"));
    SourceSettings::ProxySetting setting;
    if (options.has(QStringLiteral("--no-proxy"))) {
        setting.mode = Mode::None;
        return setting;
    }
    if (given) {
        QString error;
        const std::optional<ProxyServer> proxy = Proxy::parse(options.value(QStringLiteral("--proxy")), &error);
        if (!proxy)
            throw Error(QStringLiteral("--proxy: %1").arg(error));
        if (!proxy->password.isEmpty())
            throw Error(QStringLiteral("プロキシのパスワードはコマンドラインでは受け付けません。"
                                       "--proxy-password-env で環境変数の名前を指定して下さい。"));
        setting.mode = Mode::Manual;
        // Rebuilt from host and port alone; the user name travels in its own field.
        setting.address = QStringLiteral("http://%1").arg(proxy->hostPort());
        setting.user = proxy->user;
        if (options.has(QStringLiteral("--proxy-password-env")))
            setting.password = environmentValue(options.value(QStringLiteral("--proxy-password-env")));
        return setting;
    }
    if (options.has(QStringLiteral("--from-settings"))) {
        const SourceSettings::ProxySetting stored = SourceSettings::loadProxy(programFolder);
        // An unreadable password matters only where it would be used: for a manual proxy with a
        // user name. In other cases the stored setting is returned as it is.
        if (stored.mode == Mode::Manual && stored.passwordUnreadable && !stored.user.trimmed().isEmpty())
            throw Error(SourceSettings::unreadableProxyPasswordText(SourceSettings::Speaker::CommandLine));
        return stored;
    }
    // Only the mode is set here; serverTarget() hands it to proxyFor() with the server's scheme
    // and host.
    setting.mode = Mode::Environment;
    return setting;
}

// The order matters: the source gives the access, the access gets its timeout and account, and the
// proxy comes last because it depends on the access's scheme and host.
ServerTarget serverTarget(const Options &options, const QString &programFolder)
{
    ServerTarget target;
    // The --navigation values are read only together with --source, all of them in the order
    // given; the source chosen in the settings is taken without them.
    target.source = options.has(QStringLiteral("--source"))
        ? SourceSettings::fromNameOrTemplate(
            options.value(QStringLiteral("--source")), options.all(QStringLiteral("--navigation")), programFolder)
        : SourceSettings::chosenSource(programFolder);
    if (!ServerAccess::canCheck(target.source)) {
        throw Error(QStringLiteral("データ配信元「%1」は SFTP・FTP の配信元ではありません。"
                                   "SFTP の配信元 (gsi-sftp-4.01 など) か ftp:// の書式を --source で指定して下さい。")
                        .arg(target.source.name));
    }
    target.access = ServerAccess::of(target.source);

    const QString key = options.value(QStringLiteral("--trust-host-key"));
    // has() is asked too, because key is also empty when the option is absent, and absence has to
    // pass.
    if (options.has(QStringLiteral("--trust-host-key")) && !HostKeyStore::isFingerprint(key))
        throw Error(QStringLiteral("--trust-host-key には SHA256: で始まる指紋を指定して下さい: %1").arg(key));
    target.confirmedKey = key;
    const AppConfig config = AppConfig::load(programFolder);
    target.hostKeyFile = config.hostKeyFile;
    // A server that stops answering ends a check or a listing as it ends a fetch.
    target.access.timeoutSeconds = config.transferStallSeconds;

    // The stored password belongs to the stored user only.
    const SourceSettings::Account stored = SourceSettings::loadAccount(programFolder);
    // With --user naming someone other than the stored user and no --password-env, the password
    // stays empty: SFTP is then refused below, while FTP goes on without one.
    target.access.user = options.has(QStringLiteral("--user")) ? options.value(QStringLiteral("--user")) : stored.user;
    if (options.has(QStringLiteral("--password-env")))
        target.access.password = environmentValue(options.value(QStringLiteral("--password-env")));
    else if (target.access.user == stored.user) {
        // With no stored user there is no account to read, so an unreadable password is passed
        // over here and SFTP gets the message about the missing account instead.
        if (stored.passwordUnreadable && !stored.user.isEmpty())
            throw Error(SourceSettings::unreadablePasswordText(SourceSettings::Speaker::CommandLine));
        target.access.password = stored.password;
    }
    // An FTP server may take anonymous logins; SFTP always needs the account.
    if (!target.access.isFtp() && (target.access.user.isEmpty() || target.access.password.isEmpty())) {
        throw Error(QStringLiteral("データ配信元「%1」にはアカウントが必要です。"
                                   "「設定」で登録するか、--user と --password-env を指定して下さい。")
                        .arg(target.source.name));
    }
    target.access.proxy
        = SourceSettings::proxyFor(proxySetting(options, programFolder), target.access.scheme, target.access.host);
    return target;
}

ServerCheck::HostKeyCheck hostKeyCheck(const ServerTarget &target)
{
    // An empty path selects the default store. The confirmed key goes to the checker as it is,
    // empty when --trust-host-key was not given.
    const HostKeyStore store = target.hostKeyFile.isEmpty() ? HostKeyStore() : HostKeyStore(target.hostKeyFile);
    return store.checker(target.confirmedKey);
}

QDate dateOption(const Options &options)
{
    // Yesterday is the latest day that is over in Japan. Today has to be asked for by name, and
    // refuseFutureDay() lets it through.
    if (!options.has(QStringLiteral("--date")))
        return japanToday().addDays(-1);
    const std::optional<QDate> date = exactDate(options.value(QStringLiteral("--date")));
    if (!date)
        throw Error(QStringLiteral("--date は YYYY-MM-DD の形で指定して下さい: %1")
                        .arg(options.value(QStringLiteral("--date"))));
    refuseFutureDay(QStringLiteral("--date"), *date);
    return *date;
}

} // namespace Cli
