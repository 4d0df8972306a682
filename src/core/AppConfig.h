#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Where the program keeps its files and which outside servers it talks to. The shipped
// program finds its folder with locate() (see there) and reads the optional, read-only
// endpoints.ini; tests hand in a temporary folder and loopback servers.
struct AppConfig
{
    // Which folder holds the settings, the catalogue and the data source file.
    enum class FolderKind {
        Program, // the executable's own folder, writable: a copy unpacked anywhere, as always
        User, // the user's folder: an installed program, or an executable's folder not writable
        Chosen, // named by KIJUN_PROGRAM_FOLDER
    };

    // The folder a start uses and what is known of it before anything is read.
    struct Location
    {
        QString folder; // without a trailing separator
        FolderKind kind = FolderKind::Program;
        QString executableFolder; // where the program is; its endpoints.ini is read first
        // The folder held none of the program's files: the first start of this copy or user.
        bool newInstallation = false;
        // Empty, or the message (Japanese) that the folder can neither be created nor
        // written: what is changed in this start cannot be saved.
        QString problem;
    };

    // The folder in use (Location::folder); every file the program keeps lives there.
    QString programFolder; // without a trailing separator
    FolderKind folderKind = FolderKind::Program;
    QString executableFolder;
    bool newInstallation = false;
    QString folderProblem;
    QUrl gnssDataServer; // base URL, e.g. http://terras.gsi.go.jp
    QUrl stationListServer; // base URL of the station-list page's host
    QUrl surveyService; // base URL of the survey-results service
    QString searchRequestId;
    // {z}/{x}/{y} address of the 地図 tab's background tiles; empty: no tiles, the stations
    // on a plain ground.
    QString mapTiles;
    // Where the 地図 tab keeps the tiles it fetched; empty: the user's own cache folder
    // (TileCache::defaultFolder). A copy of its own keeps them in its folder (tiles).
    // Tests keep theirs in their temporary folder.
    QString tileCacheFolder;
    // Where the run log files go; empty: the user's log folder (RunLogFile::defaultFolder).
    // A copy of its own keeps them in its folder (logs), so that a copy on a USB stick leaves
    // nothing on the computers it is used on.
    QString runLogFolder;

    int transferStallSeconds = 60; // an archive transfer without data this long fails
    // Pauses before each new try of a file whose transfer broke off (a dropped connection, a
    // stall, a busy server): as many tries again as pauses. endpoints.ini's
    // transfer_retry_seconds, e.g. "2,10,30"; empty: no retries.
    QList<int> transferRetrySeconds { 2, 10, 30 };
    int pageWaitSeconds = 60; // longest wait for the embedded browser's page
    int lookupRowSeconds = 30; // longest wait for one station's survey results

    // The embedded browser refuses every host beyond loopback (set by the tests).
    bool loopbackOnly = false;

    // The trusted SFTP host keys; empty: the user's own store, for a copy of its own too: a
    // program folder may be shared (a network drive), and a key trusted there would be
    // trusted for everybody who starts that copy. Tests keep theirs in their temporary
    // folder.
    QString hostKeyFile;

    // The user's remembered choices (the time window and the days picked last): choices.ini
    // in the program folder in use, beside the settings (the user's folder for an installed
    // program, its own folder for a portable copy). Tests keep theirs in their temporary
    // folder.
    QString choicesFile;

    // GSI's standard map (地理院タイル), the default background of the 地図 tab.
    static QString defaultMapTiles();

    // Built-in defaults for a program kept in programFolder.
    static AppConfig defaults(const QString &programFolder);
    // The defaults, overridden by programFolder/endpoints.ini where it sets a key (and first
    // by the executable's when programFolder is the user's folder, see endpointsFiles()).
    static AppConfig load(const QString &programFolder);
    // The defaults, overridden by each of the location's endpoints.ini files in turn: what a
    // start uses.
    static AppConfig load(const Location &location);

    // The folder for a program whose executable is in executableFolder:
    // - chosenFolder (KIJUN_PROGRAM_FOLDER) when it is not empty;
    // - otherwise the executable's folder when a file can be made there and the program is
    //   not an installed one (no InstalledMarker beside it);
    // - otherwise userFolder, created when missing.
    // A folder that cannot be created or written is still returned, with the problem.
    static Location locate(const QString &executableFolder, const QString &chosenFolder, const QString &userFolder);
    // locate() for this process: its executable, KIJUN_PROGRAM_FOLDER and the user's folder.
    static Location locateForThisProgram();

    // The user's own folder for the program's files: ~/.local/share/kijun on Linux (the
    // data location of XDG_DATA_HOME), %APPDATA%\Kijun on Windows.
    static QString userFolder();

    // Relative to the executable's folder: the file the install rules put there, which tells
    // an installed program (/usr/bin, a per-user installation on Windows) from a copy of its
    // own, even where the installed program's folder happens to be writable.
    static QString installedMarker();

    // The files the program keeps in its folder (settings, catalogue, data source).
    static QStringList keptFileNames();

    // The endpoints.ini files read for a program using folder, in order, the later one's keys
    // winning: the executable's, then the user's, when the user's folder is in use.
    static QStringList endpointsFiles(const QString &executableFolder, const QString &folder);
    // endpointsFiles() for this process and a folder in use (the executable's folder is read
    // only when folder is the user's folder).
    static QStringList endpointsFiles(const QString &folder);

    // One line (Japanese) naming the folder in use and why, for the 説明 tab and --version.
    QString folderDescription() const;

    // Full path of a file in the program folder.
    QString programFile(const QString &fileName) const;

    // True while a setting still holds the built-in placeholder that has no real value.
    bool stationListServerIsPlaceholder() const;
    bool searchRequestIdIsPlaceholder() const;
};
