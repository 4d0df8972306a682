/*
 * Decides which folder the program works in and builds its configuration from built-in defaults
 * overlaid with endpoints.ini files. locate() picks the folder by trying to write in it and
 * returns a Location; load() then fills the defaults for that folder and reads the files over them
 * in order, so a later file wins key by key. An unusable value leaves the earlier one standing,
 * and a folder that cannot be written is reported in the result instead of stopping the start.
 */
#include "AppConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>

namespace {
// The station-list page's host has no known public address: the reserved .invalid name
// fails at once with a clear message instead of reaching somebody else's server.
const QString PlaceholderStationListServer = QStringLiteral("http://station-list.invalid");

// "2,10,30" (QSettings gives a list for a value with commas): the pauses in seconds, at
// most MaxRetries of an hour each; the fallback for anything else.
QList<int> retrySeconds(const QVariant &value, const QList<int> &fallback)
{
    constexpr int MaxRetries = 10;
    QStringList items = value.toStringList();
    // A value that arrives as one string, such as a quoted "2,10,30", is still uncut and is split
    // here.
    if (items.size() == 1)
        items = items.first().split(QLatin1Char(','));
    QList<int> pauses;
    for (const QString &item : std::as_const(items)) {
        // A lone empty value means no retries. An empty item among others, as in "2,,10", fails
        // toInt() below and brings the fallback instead.
        if (item.trimmed().isEmpty() && items.size() == 1)
            return {};
        bool ok = false;
        const int v = item.trimmed().toInt(&ok);
        // One bad item rejects the whole list, so "2,x,30" never becomes a shortened one. 0 is
        // allowed: try again without a pause.
        if (!ok || v < 0 || v > 3600)
            return fallback;
        pauses << v;
    }
    // Eleven pauses or more give the fallback; the list is not cut to ten.
    return pauses.size() <= MaxRetries ? pauses : fallback;
}

} // namespace

AppConfig AppConfig::defaults(const QString &programFolder)
{
    AppConfig c;
    // Must come before programFile() below, which builds the path of choices.ini from this member.
    c.programFolder = QDir::cleanPath(programFolder);
    c.gnssDataServer = QUrl(QStringLiteral("http://terras.gsi.go.jp"));
    c.stationListServer = QUrl(PlaceholderStationListServer);
    c.surveyService = QUrl(QStringLiteral("http://sokuseikagis1.gsi.go.jp"));
    c.searchRequestId.clear(); // no known value: searching says so until it is set
    c.mapTiles = defaultMapTiles();
    c.choicesFile = c.programFile(QStringLiteral("choices.ini"));
    return c;
}

namespace {

// A file can be made in folder (created when missing). Asked of the file system itself:
// permission bits say nothing of Windows' access lists or of a read-only mount.
bool canWriteIn(const QString &folder)
{
    // mkpath() also succeeds for a folder that already exists. One created here stays, even if the
    // probe then fails.
    if (!QDir().mkpath(folder))
        return false;
    // The X's become a unique name, so two starts at once do not collide, and the file is removed
    // when probe goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".kijun-probe-XXXXXX")));
    return probe.open();
}

// Brings paths to one form so that they can be compared as strings. An empty path stays empty,
// which locate() relies on.
QString clean(const QString &folder) { return QDir::cleanPath(QDir::fromNativeSeparators(folder)); }

// Reads one endpoints.ini over c: only the keys it names change.
void readEndpoints(AppConfig &c, const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    const QSettings ini(path, QSettings::IniFormat);
    // Missing, blank and unparsable addresses all keep the fallback, so an address cannot be
    // emptied from the file.
    auto url = [&ini](const char *key, const QUrl &fallback) {
        const QString value = ini.value(QLatin1String("endpoints/") + QLatin1String(key)).toString().trimmed();
        const QUrl parsed(value);
        return value.isEmpty() || !parsed.isValid() ? fallback : parsed;
    };
    // Zero counts as unusable, like a negative number or text: "0" keeps the value in force and
    // does not switch a wait off.
    auto seconds = [&ini](const char *key, int fallback) {
        bool ok = false;
        const int v = ini.value(QLatin1String("endpoints/") + QLatin1String(key)).toInt(&ok);
        return ok && v > 0 ? v : fallback;
    };
    // Each call passes the current value as its fallback; this is what lets a second file change
    // some keys and keep the rest from the first.
    c.gnssDataServer = url("gnss_data_server", c.gnssDataServer);
    c.stationListServer = url("station_list_server", c.stationListServer);
    c.surveyService = url("survey_service", c.surveyService);
    // Unlike the addresses, a key present but empty clears the value, and
    // searchRequestIdIsPlaceholder() is then true.
    c.searchRequestId
        = ini.value(QStringLiteral("endpoints/search_request_id"), c.searchRequestId).toString().trimmed();
    // Present but empty turns the tiles off (an office without internet access).
    if (ini.contains(QStringLiteral("endpoints/map_tiles")))
        c.mapTiles = ini.value(QStringLiteral("endpoints/map_tiles")).toString().trimmed();
    c.transferStallSeconds = seconds("transfer_stall_seconds", c.transferStallSeconds);
    // Without this test a missing key would read as an empty list, which means no retries, and the
    // default pauses would be lost.
    if (ini.contains(QStringLiteral("endpoints/transfer_retry_seconds")))
        c.transferRetrySeconds
            = retrySeconds(ini.value(QStringLiteral("endpoints/transfer_retry_seconds")), c.transferRetrySeconds);
    c.pageWaitSeconds = seconds("page_wait_seconds", c.pageWaitSeconds);
    c.lookupRowSeconds = seconds("lookup_row_seconds", c.lookupRowSeconds);
}

} // namespace

AppConfig AppConfig::load(const QString &programFolder)
{
    AppConfig c = defaults(programFolder);
    // No Location is given here, so the folder stands in for the executable's, and folderKind
    // keeps its initial Program.
    c.executableFolder = c.programFolder;
    for (const QString &file : endpointsFiles(c.programFolder))
        readEndpoints(c, file);
    return c;
}

AppConfig AppConfig::load(const Location &location)
{
    AppConfig c = defaults(location.folder);
    c.folderKind = location.kind;
    c.executableFolder = clean(location.executableFolder);
    c.newInstallation = location.newInstallation;
    c.folderProblem = location.problem;
    // For the other two kinds both paths stay empty, which selects the user's own log and cache
    // folders.
    if (location.kind == FolderKind::Program) {
        c.runLogFolder = c.programFile(QStringLiteral("logs"));
        c.tileCacheFolder = c.programFile(QStringLiteral("tiles"));
    }
    // Only the user's folder is combined with the executable's file. A chosen folder is read
    // alone, so an endpoints.ini beside the executable has no effect there.
    const QStringList files = location.kind == FolderKind::User
        ? endpointsFiles(c.executableFolder, c.programFolder)
        : QStringList { c.programFile(QStringLiteral("endpoints.ini")) };
    for (const QString &file : files)
        readEndpoints(c, file);
    return c;
}

// The first match wins: the chosen folder, then the executable's, then the user's. The marker is
// checked before canWriteIn(), so no probe file is made beside an installed program.
AppConfig::Location AppConfig::locate(
    const QString &executableFolder, const QString &chosenFolder, const QString &userFolder)
{
    Location l;
    l.executableFolder = clean(executableFolder);
    if (!chosenFolder.isEmpty()) {
        l.kind = FolderKind::Chosen;
        l.folder = clean(chosenFolder);
    } else if (!QFileInfo::exists(QDir(l.executableFolder).filePath(installedMarker()))
        && canWriteIn(l.executableFolder)) {
        l.kind = FolderKind::Program;
        l.folder = l.executableFolder;
    } else {
        l.kind = FolderKind::User;
        l.folder = clean(userFolder);
    }
    // The executable's folder was just written; the others are created here when missing.
    if (l.kind != FolderKind::Program && (l.folder.isEmpty() || !canWriteIn(l.folder))) {
        // Only the message is set: folder and kind stay as chosen, and the start goes on with
        // them.
        l.problem = QStringLiteral("設定を保存するフォルダー「%1」を作成できないか、書き込めません。\n"
                                   "この起動で変えた設定と基準点の一覧は保存できません。\n"
                                   "フォルダーの権限を確かめるか、環境変数 KIJUN_PROGRAM_FOLDER で"
                                   "書き込めるフォルダーを指定して下さい。")
                        .arg(QDir::toNativeSeparators(l.folder));
    }
    // Assumed new until one of the kept files is found; a single one is enough.
    l.newInstallation = true;
    for (const QString &name : keptFileNames()) {
        if (QFileInfo::exists(QDir(l.folder).filePath(name)))
            l.newInstallation = false;
    }
    return l;
}

AppConfig::Location AppConfig::locateForThisProgram()
{
    // An unset variable gives an empty string, which locate() takes as no folder chosen.
    // applicationDirPath() needs the application object to exist.
    return locate(QCoreApplication::applicationDirPath(), qEnvironmentVariable("KIJUN_PROGRAM_FOLDER"), userFolder());
}

// For an executable in /usr/bin this resolves to /usr/share/kijun/installed.
QString AppConfig::installedMarker() { return QStringLiteral("../share/kijun/installed"); }

QStringList AppConfig::keptFileNames()
{
    // The names each subsystem declares for its own file (SettingsFile, CatalogueStore,
    // SourceSettings); a test holds them equal.
    return { QStringLiteral("SORAFUNE.dat"), QStringLiteral("Kijyun.dat"), QStringLiteral("DATASOURCE.ini") };
}

QStringList AppConfig::endpointsFiles(const QString &executableFolder, const QString &folder)
{
    const QString name = QStringLiteral("endpoints.ini");
    const QString own = QDir(clean(folder)).filePath(name);
    const QString beside = QDir(clean(executableFolder)).filePath(name);
    // When both folders are the same, the file is listed once and not read twice.
    return beside == own ? QStringList { own } : QStringList { beside, own };
}

QStringList AppConfig::endpointsFiles(const QString &folder)
{
    // Without an application object the executable's folder is unknown, so only the given folder's
    // file is listed.
    if (QCoreApplication::instance() && clean(folder) == clean(userFolder()))
        return endpointsFiles(QCoreApplication::applicationDirPath(), folder);
    return { QDir(clean(folder)).filePath(QStringLiteral("endpoints.ini")) };
}

QString AppConfig::folderDescription() const
{
    const QString shown = QDir::toNativeSeparators(programFolder);
    switch (folderKind) {
    case FolderKind::Program:
        return QStringLiteral("設定と一覧の保存先: %1（プログラムのフォルダー）").arg(shown);
    case FolderKind::User:
        return QStringLiteral("設定と一覧の保存先: %1（ユーザーのフォルダー）").arg(shown);
    case FolderKind::Chosen:
        return QStringLiteral("設定と一覧の保存先: %1（KIJUN_PROGRAM_FOLDER で指定）").arg(shown);
    }
    // Reached only by a value outside the three kinds. The switch has no default, so a compiler
    // can warn when a new kind is left out.
    return shown;
}

QString AppConfig::defaultMapTiles()
{
    return QStringLiteral("https://cyberjapandata.gsi.go.jp/xyz/std/{z}/{x}/{y}.png");
}

QString AppConfig::programFile(const QString &fileName) const { return QDir(programFolder).filePath(fileName); }

bool AppConfig::stationListServerIsPlaceholder() const
{
    // Compares the address itself, so an endpoints.ini that spells out the placeholder counts as
    // unset too.
    return stationListServer == QUrl(PlaceholderStationListServer);
}

bool AppConfig::searchRequestIdIsPlaceholder() const { return searchRequestId.isEmpty(); }
