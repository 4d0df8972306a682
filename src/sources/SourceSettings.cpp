/*
 * Keeps the data source settings of the program folder in an INI file and turns them into what a
 * run uses: a DataSource, an account, a proxy, transfer limits and output formats. The stored
 * choice of source comes first, then the one in the endpoints files, then the classic source, and
 * resolve() makes a DataSource of the result. Every load and save opens its own QSettings, so the
 * state they share is the file on disk. At program start, startNotes() has to move a damaged file
 * aside before anything else reads it. Passwords are sealed through PasswordProtector before they
 * are written, and failures are thrown as Error.
 */
#include "sources/SourceSettings.h"

#include "settings/PasswordProtector.h"
#include "core/AppConfig.h"
#include "core/Error.h"
#include "core/KeepAside.h"
#include "core/ShownText.h"
#include "sources/DataSources.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

namespace SourceSettings {

namespace {

// The settings file and the endpoints files use the same section name, which lets readChoice()
// serve both.
const QString Group = QStringLiteral("data_source");

QString filePath(const QString &programFolder) { return QDir(programFolder).filePath(FileName); }

// True when a save must leave the sealed password in the file alone: it did not open here and no
// new one was entered. An empty password that was readable gives false, so clearing a password on
// purpose does overwrite the old one.
bool keepsSlot(const QString &password, bool unreadable) { return unreadable && password.isEmpty(); }

// QSettings gives a comma list as a QStringList and a single entry as a QString.
QStringList listValue(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    // A missing or blank entry becomes an empty list, not a list holding one empty string, which
    // would count as a template.
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? QStringList() : QStringList { text };
}

// The caller must have entered the Group section first, as the keys are read relative to it. An
// empty name in the result means that the file chooses no source; callers test for that before
// falling back.
Choice readChoice(const QSettings &settings)
{
    Choice choice;
    choice.name = settings.value(QStringLiteral("name")).toString().trimmed();
    choice.observationTemplate = settings.value(QStringLiteral("template")).toString().trimmed();
    choice.navigationTemplates = listValue(settings, QStringLiteral("navigation_templates"));
    // A template alone names a custom source.
    if (choice.name.isEmpty() && !choice.observationTemplate.isEmpty())
        choice.name = DataSources::Custom;
    return choice;
}

// Why the bytes are no settings file of ours; empty when they are one.
QString damageOf(const QByteArray &bytes)
{
    // A file of nothing but whitespace counts as damaged too, although QSettings would read it
    // without complaint as having no settings.
    if (bytes.trimmed().isEmpty())
        return QStringLiteral("空のファイルです");
    // The decoder notes invalid bytes while it converts, so hasError() tells something only after
    // the conversion below has run.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return QStringLiteral("UTF-8 の文字ではないバイトがあります");
    // Splitting at the line feed alone is enough for Windows line ends, as trimmed() takes off the
    // carriage return that is left.
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        // A byte order mark is no whitespace to trimmed(). Left in place it would hide the opening
        // bracket of a section line, and a good file would be called damaged.
        if (line.startsWith(QChar(0xfeff)))
            line.remove(0, 1);
        // Zero bytes are valid UTF-8 and pass the decoder, so a file filled with them is caught
        // only here. Tabs are allowed.
        for (const QChar c : std::as_const(line)) {
            if (c.unicode() < 0x20 && c != u'\t')
                return QStringLiteral("制御文字があります");
        }
        const bool group = line.startsWith(u'[') && line.endsWith(u']');
        const bool comment = line.startsWith(u';') || line.startsWith(u'#');
        // The key must have at least one character: "name=x" has its equals sign at 4 and passes,
        // "=x" at 0 and "name" at -1 are refused. The message quotes at most 40 characters of the
        // line.
        if (!line.isEmpty() && !group && !comment && line.indexOf(u'=') <= 0)
            return QStringLiteral("設定の行ではない「%1」があります").arg(ShownText::outside(line.left(40)));
    }
    return {};
}

} // namespace

// Returns the note for the user, or an empty string when the file is absent, cannot be opened or
// is in order. After a damaged file was moved away, it makes sure that a source is still chosen.
// Throws Error when the replacement cannot be written.
QString keepAsideIfDamaged(const QString &programFolder, const QDateTime &when)
{
    const QString path = filePath(programFolder);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {}; // nothing there, or nothing this could read either
    // Kijun writes a few hundred bytes; a file far larger is no settings file of ours.
    constexpr qint64 MaxBytes = 1024 * 1024;
    // One byte more than the limit is enough to tell a file that is too large without reading all
    // of it: 1,048,576 bytes are still examined, 1,048,577 are refused.
    const QByteArray bytes = file.read(MaxBytes + 1);
    // Closed before the move below, since Windows does not rename a file that is still held open
    // this way.
    file.close();
    const QString problem = bytes.size() > MaxBytes ? QStringLiteral("大きすぎます") : damageOf(bytes);
    if (problem.isEmpty())
        return {};
    const QString keptAs = KeepAside::move(path, QStringLiteral("damaged"), when);
    QString text = QStringLiteral("データ配信元の設定ファイル「%1」は壊れているため読み込めませんでした（%2）。")
                       .arg(QDir::toNativeSeparators(path), problem);
    // Without a copy kept aside nothing is written here, so the damaged file is not overwritten
    // and its contents can still be rescued by hand.
    if (keptAs.isEmpty()) {
        return text
            + QStringLiteral("壊れたファイルを別名で残すことができませんでした。"
                             "フォルダーの書き込み権限を確認してください。");
    }
    text += QStringLiteral("壊れたファイルは「%1」として残しました。").arg(QDir::toNativeSeparators(keptAs));
    // The settings file is gone from its place by now, so loadChoice() will fall through to the
    // endpoints files. When they name a source, nothing needs to be written.
    if (const QString named = readEndpoints(programFolder).choice.name; !named.isEmpty())
        return text + QStringLiteral("データ配信元は endpoints.ini の指定どおり %1 で始まります。").arg(named);
    // With no name stored here, loadChoice() would end at the classic source. The new file holds
    // only the name; account, proxy and the other sections start empty.
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(Group + QStringLiteral("/name"), DataSources::Sftp401);
    // QSettings otherwise writes at a later time of its own. Only after sync() does status() tell
    // whether the file could be written, which is why each save here calls them in this order.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Error(
            text + QStringLiteral("データ配信元の設定を保存できません: %1").arg(QDir::toNativeSeparators(path)));
    return text
        + QStringLiteral("データ配信元は、新しく入れたときと同じ %1 で始まります。"
                         "アカウントなどは「設定」の「データ配信元」で入力し直して下さい。")
              .arg(DataSources::Sftp401);
}

// An empty choice.name in the result means that no endpoints file names a source; the host is then
// still usable. If the first file gives a source and a host and the second only a host, the result
// is the first file's source with the second file's host.
Endpoints readEndpoints(const QString &programFolder)
{
    Endpoints endpoints;
    endpoints.host = DataSources::DefaultHost;
    // The executable's file, then the user's (when the user's folder is in use): a source
    // the user's file names replaces the other's whole, a host alone only the host.
    for (const QString &path : AppConfig::endpointsFiles(programFolder)) {
        if (!QFileInfo::exists(path))
            continue;
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(Group);
        // The choice is taken over as a unit because the templates belong to the name: merging key
        // by key could pair one file's source with the other's templates.
        const Choice choice = readChoice(settings);
        if (!choice.name.isEmpty())
            endpoints.choice = choice;
        const QString host = settings.value(QStringLiteral("host")).toString().trimmed();
        if (!host.isEmpty())
            endpoints.host = host;
    }
    return endpoints;
}

// A settings file that exists but names no source, for example one holding only transfer settings,
// does not end the search: the endpoints files are asked next, then the classic source is taken.
Choice loadChoice(const QString &programFolder)
{
    if (QFileInfo::exists(filePath(programFolder))) {
        QSettings settings(filePath(programFolder), QSettings::IniFormat);
        settings.beginGroup(Group);
        const Choice stored = readChoice(settings);
        if (!stored.name.isEmpty())
            return stored;
    }
    Choice choice = readEndpoints(programFolder).choice;
    if (choice.name.isEmpty())
        choice.name = DataSources::Classic;
    return choice;
}

// A missing file gives an empty account and no error. The password has three states: no slot
// leaves it empty and readable, a slot that opens fills it, and a slot that does not open leaves
// it empty with passwordUnreadable set. That flag is what later keeps save() from overwriting the
// slot.
Account loadAccount(const QString &programFolder)
{
    Account account;
    if (!QFileInfo::exists(filePath(programFolder)))
        return account;
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("account"));
    account.user = settings.value(QStringLiteral("user")).toString();
    const QString slot = settings.value(QStringLiteral("password")).toString();
    if (!slot.isEmpty()) {
        const std::optional<QString> password = PasswordProtector().reveal(slot);
        account.password = password.value_or(QString());
        account.passwordUnreadable = !password;
    }
    return account;
}

QString unreadablePasswordText(Speaker speaker)
{
    QString text = QStringLiteral(
        "保存されているデータ配信元のパスワードは、このコンピューターでは読めません (設定を別のユーザーか別の"
        "コンピューターから移したか、設定ファイルが壊れています)。このままではサーバーに接続しません。"
        "「設定」の「データ配信元」でパスワードを入力し直して下さい。");
    if (speaker == Speaker::CommandLine)
        text += QStringLiteral("または --password-env でパスワードを入れた環境変数の名前を指定して下さい。");
    return text;
}

QString unreadableProxyPasswordText(Speaker speaker)
{
    QString text = QStringLiteral(
        "保存されているプロキシのパスワードは、このコンピューターでは読めません (設定を別のユーザーか別の"
        "コンピューターから移したか、設定ファイルが壊れています)。このままではプロキシに接続しません。"
        "「設定」の「データ配信元」の「転送」で、プロキシのパスワードを入力し直して下さい。");
    if (speaker == Speaker::CommandLine)
        text += QStringLiteral("または --proxy と --proxy-password-env でプロキシを指定して下さい。");
    return text;
}

// The new key appears only in the command line text, where it has to be typed as the option's
// value; in the window the user removes the old key instead.
QString changedKeyAdvice(Speaker speaker, const QString &newKey)
{
    if (speaker == Speaker::CommandLine)
        return QStringLiteral("公表されていれば、公表された指紋と同じか確かめてから --trust-host-key %1 を付けて"
                              "実行し直して下さい。")
            .arg(newKey);
    return QStringLiteral("公表されていれば、設定 → ホスト鍵 で古い鍵を削除して下さい。");
}

// Decides once what a folder without any chosen source starts with. A source named in the settings
// file or the endpoints files ends the matter, so a user's choice is never replaced. Returns a
// note only for a folder holding the earlier program's data file, and writes only for a new
// installation.
QString settleStartingSource(const QString &programFolder, bool newInstallation)
{
    if (QFileInfo::exists(filePath(programFolder))) {
        QSettings stored(filePath(programFolder), QSettings::IniFormat);
        stored.beginGroup(Group);
        if (!readChoice(stored).name.isEmpty())
            return {};
    }
    if (!readEndpoints(programFolder).choice.name.isEmpty())
        return {};
    // Tested before newInstallation, so a folder with this file stays with the classic source and
    // gets the note even when the caller reports a new installation.
    if (QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("SORAFUNE.dat")))) {
        return QStringLiteral("データ配信元は以前のとおり「%1」ですが、国土地理院は現在この形式でデータを"
                              "配信していません。今日のデータを取得するには、「設定」の「データ配信元」で"
                              "「%2」を選び、電子基準点データ提供サービスのユーザー名とパスワードを"
                              "入力して下さい。")
            .arg(DataSources::shownName(DataSources::Classic), DataSources::shownName(DataSources::Sftp401));
    }
    // Neither the old data file nor a new installation: nothing is written or said, and
    // loadChoice() goes on giving the classic source.
    if (!newInstallation)
        return {};
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.setValue(Group + QStringLiteral("/name"), DataSources::Sftp401);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Error(QStringLiteral("データ配信元の設定を保存できません: %1")
                        .arg(QDir::toNativeSeparators(filePath(programFolder))));
    return {};
}

// Collects everything the user should hear at program start. Each Error becomes a note, and the
// two try blocks are separate so that a failure in handling a damaged file does not suppress the
// notes about source, account and proxy.
QStringList startNotes(const QString &programFolder, bool newInstallation, const QString &saveFolder)
{
    QStringList notes;
    try {
        // First: what follows reads the file.
        if (const QString damaged = keepAsideIfDamaged(programFolder); !damaged.isEmpty())
            notes << damaged;
    } catch (const Error &error) {
        notes << error.text();
    }
    if (saveFolder.trimmed().isEmpty())
        notes << QStringLiteral(
            "保存フォルダーが決まっていません。「設定」の「ファイル保存フォルダ名」で選んで下さい。");
    try {
        // Has to come before chosenSource(), which reads the name that this call may just have
        // stored.
        const QString earlier = settleStartingSource(programFolder, newInstallation);
        if (!earlier.isEmpty())
            notes << earlier;
        // Throws when the stored name is unknown or a custom source lacks its template; the
        // handler below then asks the user to choose again, and the account and proxy checks are
        // passed over.
        const DataSource source = chosenSource(programFolder);
        if (source.needsAccount && !hasAccount(programFolder))
            notes << QStringLiteral("データ配信元「%1」のアカウントがまだありません。「設定」の「データ配信元」で、"
                                    "電子基準点データ提供サービスのユーザー名とパスワードを入力して下さい。")
                         .arg(DataSources::shownName(source.name));
        // Settings copied from another computer: said at once, not only at the first press.
        if (hasAccount(programFolder) && loadAccount(programFolder).passwordUnreadable)
            notes << unreadablePasswordText(Speaker::Window);
        // A stored proxy password matters only in manual mode with a user set, the same condition
        // under which proxyFor() refuses to go on, so the note does not appear for a password that
        // would not be used.
        const ProxySetting proxy = loadProxy(programFolder);
        if (proxy.mode == ProxySetting::Mode::Manual && proxy.passwordUnreadable && !proxy.user.trimmed().isEmpty())
            notes << unreadableProxyPasswordText(Speaker::Window);
    } catch (const Error &error) {
        notes << error.text() + QStringLiteral(" 「設定」の「データ配信元」で選び直して下さい。");
    }
    return notes;
}

// Looks at the user name alone and does not open the password. An account whose password is
// unreadable therefore counts as present, and startNotes() reports it as unreadable instead of
// missing.
bool hasAccount(const QString &programFolder)
{
    if (!QFileInfo::exists(filePath(programFolder)))
        return false;
    const QSettings settings(filePath(programFolder), QSettings::IniFormat);
    return !settings.value(QStringLiteral("account/user")).toString().trimmed().isEmpty();
}

void save(const QString &programFolder, const Choice &choice, const Account &account)
{
    // Sealed first: a password that cannot be sealed must not leave the old file half rewritten.
    const QString slot = PasswordProtector().protect(account.password);
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.beginGroup(Group);
    settings.setValue(QStringLiteral("name"), choice.name);
    if (choice.name == DataSources::Custom) {
        settings.setValue(QStringLiteral("template"), choice.observationTemplate);
        settings.setValue(QStringLiteral("navigation_templates"), choice.navigationTemplates);
    } else {
        // Templates of an earlier custom source must not stay behind: should the name ever be
        // missing, readChoice() would take a leftover template for a custom source.
        settings.remove(QStringLiteral("template"));
        settings.remove(QStringLiteral("navigation_templates"));
    }
    settings.endGroup();
    settings.beginGroup(QStringLiteral("account"));
    settings.setValue(QStringLiteral("user"), account.user);
    // A stored password that does not open here stays as it is until a new one is entered:
    // it may still open where it was sealed.
    if (!keepsSlot(account.password, account.passwordUnreadable))
        settings.setValue(QStringLiteral("password"), slot);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Error(QStringLiteral("データ配信元の設定を保存できません: %1")
                        .arg(QDir::toNativeSeparators(filePath(programFolder))));
}

Transfers loadTransfers(const QString &programFolder)
{
    Transfers transfers;
    if (!QFileInfo::exists(filePath(programFolder)))
        return transfers;
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("transfers"));
    bool ok = false;
    // A missing entry or one that is no number leaves ok false and the default in place. A number
    // is held to the range: 9 becomes 4, 0 becomes 1.
    const int parallel = settings.value(QStringLiteral("parallel")).toInt(&ok);
    // A hand-edited value beyond the limit is held to it: GSI's service is shared.
    if (ok)
        transfers.parallel = qBound(1, parallel, 4);
    transfers.refetch = settings.value(QStringLiteral("refetch"), false).toBool();
    return transfers;
}

void saveTransfers(const QString &programFolder, const Transfers &transfers)
{
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("transfers"));
    // Bounded on writing as well as on reading, so the file never receives a value outside 1 to 4
    // from here.
    settings.setValue(QStringLiteral("parallel"), qBound(1, transfers.parallel, 4));
    settings.setValue(QStringLiteral("refetch"), transfers.refetch);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Error(
            QStringLiteral("転送の設定を保存できません: %1").arg(QDir::toNativeSeparators(filePath(programFolder))));
}

Output loadOutput(const QString &programFolder)
{
    Output output;
    if (!QFileInfo::exists(filePath(programFolder)))
        return output;
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("output"));
    output.keepHourly = settings.value(QStringLiteral("keep_hourly"), false).toBool();
    settings.beginGroup(QStringLiteral("format"));
    // The keys of the nested section become the keys of the map, so any name found there is taken
    // over without checking that such a source exists.
    for (const QString &name : settings.childKeys()) {
        WindowFiles::Format format;
        // A hand-edited value Kijun does not know leaves the files as served.
        if (WindowFiles::parseFormat(settings.value(name).toString(), &format))
            output.formats.insert(name, format);
    }
    return output;
}

void saveOutput(const QString &programFolder, const Output &output)
{
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("output"));
    settings.setValue(QStringLiteral("keep_hourly"), output.keepHourly);
    // Clears the whole nested section first. Writing only the current entries would leave those
    // dropped from the map in the file, and loadOutput() would bring them back.
    settings.remove(QStringLiteral("format"));
    settings.beginGroup(QStringLiteral("format"));
    for (auto it = output.formats.cbegin(); it != output.formats.cend(); ++it)
        settings.setValue(it.key(), WindowFiles::formatText(it.value()));
    settings.endGroup();
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Error(QStringLiteral("出力形式の設定を保存できません: %1")
                        .arg(QDir::toNativeSeparators(filePath(programFolder))));
}

namespace {

// The position of each word must equal the number of its ProxySetting::Mode value, since
// loadProxy() casts index to mode and saveProxy() mode to index. Reordering either side alone
// would change the meaning of stored settings.
const char *const ProxyModes[] = { "none", "system", "manual", "environment" };

} // namespace

ProxySetting loadProxy(const QString &programFolder)
{
    ProxySetting proxy;
    if (!QFileInfo::exists(filePath(programFolder)))
        return proxy;
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("proxy"));
    // Case and surrounding blanks do not matter, so " Manual " is read as manual. A word that
    // matches none of the three leaves the mode at its default.
    const QString mode = settings.value(QStringLiteral("mode")).toString().trimmed().toLower();
    // The window offers three ways; the environment is kijun-cli's own.
    for (int i = 0; i < 3; ++i) {
        if (mode == QLatin1String(ProxyModes[i]))
            proxy.mode = ProxySetting::Mode(i);
    }
    proxy.address = settings.value(QStringLiteral("address")).toString().trimmed();
    proxy.user = settings.value(QStringLiteral("user")).toString();
    const QString slot = settings.value(QStringLiteral("password")).toString();
    if (!slot.isEmpty()) {
        const std::optional<QString> password = PasswordProtector().reveal(slot);
        proxy.password = password.value_or(QString());
        proxy.passwordUnreadable = !password;
    }
    return proxy;
}

// In manual mode the address is parsed before the file is opened for writing, so an unusable one
// throws and leaves the stored settings as they were. For the other modes address, user and
// password are stored as given, ready for a later switch back to manual.
void saveProxy(const QString &programFolder, const ProxySetting &proxy)
{
    ProxySetting stored = proxy;
    if (proxy.mode == ProxySetting::Mode::Manual) {
        // Only the address is checked here: a password that does not open is kept below.
        ProxySetting address = proxy;
        // Cleared only in this copy, as proxyFor() would otherwise throw for the unreadable
        // password. The flag in stored stays set and is what protects the sealed slot further
        // down.
        address.passwordUnreadable = false;
        const std::optional<ProxyServer> server = proxyFor(address, QStringLiteral("sftp"), DataSources::DefaultHost);
        // A user and password typed into the address go into their own fields: the
        // address is stored in clear, the password only sealed.
        stored.address = QStringLiteral("http://%1").arg(server->hostPort());
        // Filled from the parsed result: with the user field empty, a user and password inside the
        // address end up here. With the field filled, proxyFor() has already put the fields'
        // values in their place, so those from the address are dropped.
        stored.user = server->user;
        stored.password = server->password;
    }
    const QString slot = PasswordProtector().protect(stored.password);
    QSettings settings(filePath(programFolder), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("proxy"));
    // The environment mode is stored as "none", because loadProxy() does not read the fourth word
    // back.
    const int mode = proxy.mode == ProxySetting::Mode::Environment ? 0 : int(proxy.mode);
    settings.setValue(QStringLiteral("mode"), QString::fromLatin1(ProxyModes[mode]));
    settings.setValue(QStringLiteral("address"), stored.address.trimmed());
    settings.setValue(QStringLiteral("user"), stored.user.trimmed());
    if (!keepsSlot(stored.password, stored.passwordUnreadable))
        settings.setValue(QStringLiteral("password"), slot);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Error(QStringLiteral("プロキシの設定を保存できません: %1")
                        .arg(QDir::toNativeSeparators(filePath(programFolder))));
}

// An empty result without an Error means that no proxy is to be used. Scheme and host matter only
// to the system and environment lookups; a manual proxy applies whatever the server.
std::optional<ProxyServer> proxyFor(const ProxySetting &setting, const QString &scheme, const QString &host)
{
    QString error;
    std::optional<ProxyServer> proxy;
    switch (setting.mode) {
    case ProxySetting::Mode::None:
        return std::nullopt;
    case ProxySetting::Mode::System:
        proxy = Proxy::fromSystem(scheme, host, &error);
        break;
    case ProxySetting::Mode::Environment:
        proxy = Proxy::fromEnvironment(scheme, host, Proxy::processEnvironment, &error);
        break;
    case ProxySetting::Mode::Manual:
        proxy = Proxy::parse(setting.address, &error);
        if (proxy) {
            // The user and password of the fields win over any written into the address.
            if (!setting.user.trimmed().isEmpty()) {
                // Reached only when the user field is filled. With an empty field the stored
                // password is not used, so its being unreadable does no harm; otherwise the run
                // ends here instead of trying a login with an empty password.
                if (setting.passwordUnreadable)
                    throw Error(unreadableProxyPasswordText(Speaker::Window));
                proxy->user = setting.user.trimmed();
                proxy->password = setting.password;
            }
        }
        break;
    }
    // All three lookups report through the same string, so this one test turns the failure of any
    // of them into an Error.
    if (!error.isEmpty())
        throw Error(error);
    return proxy;
}

// The host is passed on only for built-in sources; a custom source takes its addresses from its
// templates alone. An unknown name is refused with the list of valid ones, not replaced by a
// default.
DataSource resolve(const Choice &choice, const QString &host)
{
    const QString name = choice.name.isEmpty() ? DataSources::Classic : choice.name;
    if (name == DataSources::Custom) {
        if (choice.observationTemplate.isEmpty())
            throw Error(QStringLiteral("任意のデータ配信元には観測データのアドレスの書式を指定して下さい。"));
        return DataSources::custom(
            choice.observationTemplate, DataSources::parseNavigationTemplates(choice.navigationTemplates));
    }
    if (const auto source = DataSources::builtIn(name, host))
        return *source;
    throw Error(QStringLiteral("データ配信元「%1」はありません。次のどれかを指定して下さい: %2")
                    .arg(name, DataSources::builtInNames().join(QStringLiteral("、"))));
}

DataSource chosenSource(const QString &programFolder)
{
    return resolve(loadChoice(programFolder), readEndpoints(programFolder).host);
}

DataSource fromNameOrTemplate(
    const QString &nameOrTemplate, const QStringList &navigationTemplates, const QString &programFolder)
{
    Choice choice;
    // A "://" marks an address template, anything else is taken as a source name. With a name the
    // navigation templates are ignored, and so is the choice stored in the settings file; only the
    // host still comes from the endpoints files.
    if (nameOrTemplate.contains(QStringLiteral("://"))) {
        choice.name = DataSources::Custom;
        choice.observationTemplate = nameOrTemplate;
        choice.navigationTemplates = navigationTemplates;
    } else {
        choice.name = nameOrTemplate;
    }
    return resolve(choice, readEndpoints(programFolder).host);
}

} // namespace SourceSettings
