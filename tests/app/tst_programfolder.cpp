// Where the program keeps its files: the executable's folder for a copy of its own, the
// user's folder for an installed program or an executable's folder that takes no file,
// KIJUN_PROGRAM_FOLDER above both; endpoints.ini from the executable's folder and then the
// user's. Checked on AppConfig and on a copy of kijun-cli laid out as installed.
#include "CliRun.h"
#include "catalogue/CatalogueStore.h"
#include "core/AppConfig.h"
#include "settings/SettingsFile.h"
#include "sources/SourceSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The variable that moves the user's folder, and the folder's name below it.
#ifdef Q_OS_WIN
const QString UserBase = QStringLiteral("APPDATA");
const QString UserFolderName = QStringLiteral("Kijun");
#else
const QString UserBase = QStringLiteral("XDG_DATA_HOME");
const QString UserFolderName = QStringLiteral("kijun");
#endif

} // namespace

class TestProgramFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void locate_data();
    void locate();
    void newInstallation();
    void keptFilesAreTheSubsystemsFiles();
    void endpointsLayered();
    void installedCli_data();
    void installedCli();

private:
    // Shared by the rows of locate, which is why each row works below a folder letter of its own:
    // files left by one row must not change the result of the next.
    QTemporaryDir m_root;
};

void TestProgramFolder::locate_data()
{
    // Paths below the root: "exe" the executable's folder, "user" the user's folder. A
    // folder below a regular file ("file/…") can be neither created nor written, even by root.
    QTest::addColumn<QString>("exe");
    // Whether the marker of an installed program is put in place before locate is called.
    QTest::addColumn<bool>("installed");
    // Stands for KIJUN_PROGRAM_FOLDER; empty means that none is chosen.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("problem");

    // The kinds travel as int, which test columns and QCOMPARE take and print without further
    // declarations.
    const int program = int(AppConfig::FolderKind::Program);
    const int user = int(AppConfig::FolderKind::User);
    const int chosen = int(AppConfig::FolderKind::Chosen);
    QTest::newRow("a copy of its own") << "a/bin" << false << ""
                                       << "a/user" << program << "a/bin" << false;
    QTest::newRow("installed, folder writable") << "b/bin" << true << ""
                                                << "b/user" << user << "b/user" << false;
    // No marker here: only the failure to write in the executable's folder sends the program to
    // the user's.
    QTest::newRow("folder takes no file") << "file/bin" << false << ""
                                          << "c/user" << user << "c/user" << false;
    QTest::newRow("chosen over a copy") << "d/bin" << false << "d/chosen"
                                        << "d/user" << chosen << "d/chosen" << false;
    QTest::newRow("chosen over installed") << "e/bin" << true << "e/chosen"
                                           << "e/user" << chosen << "e/chosen" << false;
    // With no folder left to turn to, the user's folder is still the answer, and the problem text
    // tells that it cannot be used.
    QTest::newRow("user folder impossible") << "f/bin" << true << ""
                                            << "file/user" << user << "file/user" << true;
    // A chosen folder that fails is not quietly replaced: the result stays file/x with a problem,
    // although g/bin could be written.
    QTest::newRow("chosen impossible") << "g/bin" << false << "file/x"
                                       << "g/user" << chosen << "file/x" << true;
}

void TestProgramFolder::locate()
{
    QFETCH(QString, exe);
    QFETCH(bool, installed);
    QFETCH(QString, chosen);
    QFETCH(QString, user);
    QFETCH(int, kind);
    QFETCH(QString, folder);
    QFETCH(bool, problem);

    const QDir root(m_root.path());
    writeFile(root.filePath(QStringLiteral("file")), "a file, not a folder");
    if (!exe.startsWith(QLatin1String("file/")))
        QVERIFY(root.mkpath(exe));
    if (installed)
        writeFile(QDir::cleanPath(root.filePath(exe) + u'/' + AppConfig::installedMarker()), "installed\n");
    const QStringList exeBefore = QDir(root.filePath(exe)).entryList(QDir::AllEntries | QDir::Hidden);

    const AppConfig::Location l = AppConfig::locate(
        root.filePath(exe), chosen.isEmpty() ? QString() : root.filePath(chosen), root.filePath(user));
    QCOMPARE(int(l.kind), kind);
    QCOMPARE(l.folder, root.filePath(folder));
    QCOMPARE(l.executableFolder, root.filePath(exe));
    QCOMPARE(!l.problem.isEmpty(), problem);
    if (problem)
        QVERIFY2(l.problem.contains(QDir::toNativeSeparators(root.filePath(folder))), qPrintable(l.problem));
    else
        QVERIFY(QFileInfo(l.folder).isDir());
    // The check for a writable folder leaves nothing behind, and an installed program's
    // folder is not even tried.
    QCOMPARE(QDir(root.filePath(exe)).entryList(QDir::AllEntries | QDir::Hidden), exeBefore);

    const AppConfig c = AppConfig::load(l);
    QCOMPARE(c.programFolder, l.folder);
    QCOMPARE(c.programFile(QStringLiteral("SORAFUNE.dat")), l.folder + QStringLiteral("/SORAFUNE.dat"));
    QCOMPARE(c.folderProblem, l.problem);
    QVERIFY(c.folderDescription().contains(QDir::toNativeSeparators(l.folder)));
    // A copy of its own keeps its run logs and map images in its folder too; the others leave
    // them to the user's folders (empty: RunLogFile's and TileCache's defaults).
    const bool own = l.kind == AppConfig::FolderKind::Program;
    QCOMPARE(c.runLogFolder, own ? l.folder + QStringLiteral("/logs") : QString());
    QCOMPARE(c.tileCacheFolder, own ? l.folder + QStringLiteral("/tiles") : QString());
}

// An installation counts as new until one of the kept files lies in the program's folder.
void TestProgramFolder::newInstallation()
{
    QTemporaryDir exe;
    // Locates afresh on each call, so the answer follows the files as they come and go.
    const auto isNew = [&exe] { return AppConfig::locate(exe.path(), QString(), QString()).newInstallation; };
    QVERIFY(isNew());
    writeFile(exe.filePath(QStringLiteral("endpoints.ini")), "[endpoints]\n");
    QVERIFY(isNew()); // the administrator's file is no sign of a user's use
    // Each file is removed before the next is written, which proves that any one of them alone
    // ends the new state.
    for (const QString &name : AppConfig::keptFileNames()) {
        writeFile(exe.filePath(name), "x");
        QVERIFY2(!isNew(), qPrintable(name));
        QVERIFY(QFile::remove(exe.filePath(name)));
    }
}

// A file name changed in a subsystem but not in AppConfig, or the other way round, fails here. The
// lists are compared in order as well.
void TestProgramFolder::keptFilesAreTheSubsystemsFiles()
{
    QCOMPARE(AppConfig::keptFileNames(),
        QStringList({ SettingsFile::FileName, CatalogueStore::FileName, SourceSettings::FileName }));
}

// One key stands in both files, one only in the program's and one only in the user's, which shows
// the override and both ways of falling through.
void TestProgramFolder::endpointsLayered()
{
    QTemporaryDir root;
    const QString exe = root.filePath(QStringLiteral("bin"));
    const QString user = root.filePath(QStringLiteral("user"));
    writeFile(exe + QStringLiteral("/endpoints.ini"),
        "[endpoints]\ngnss_data_server=http://127.0.0.1:1001\nsearch_request_id=1111222233334444\n");
    writeFile(user + QStringLiteral("/endpoints.ini"),
        "[endpoints]\ngnss_data_server=http://127.0.0.1:2002\ntransfer_stall_seconds=7\n");

    // Filled by hand instead of by locate, so only the reading of the files is tested and the kind
    // can be changed with the folders left alone.
    AppConfig::Location l;
    l.executableFolder = exe;
    l.folder = user;
    l.kind = AppConfig::FolderKind::User;
    const AppConfig layered = AppConfig::load(l);
    QCOMPARE(layered.gnssDataServer, QUrl(QStringLiteral("http://127.0.0.1:2002"))); // the user's wins
    QCOMPARE(layered.searchRequestId, QStringLiteral("1111222233334444")); // only the program's has it
    QCOMPARE(layered.transferStallSeconds, 7);

    // A folder chosen by KIJUN_PROGRAM_FOLDER stands for the whole program: its file alone.
    l.kind = AppConfig::FolderKind::Chosen;
    // The same two files, but the one beside the executable is no longer read: its
    // search_request_id is gone and the placeholder is back.
    const AppConfig chosen = AppConfig::load(l);
    QCOMPARE(chosen.gnssDataServer, QUrl(QStringLiteral("http://127.0.0.1:2002")));
    QVERIFY(chosen.searchRequestIdIsPlaceholder());

    // The order is the order of reading: the user's file comes second and so wins.
    QCOMPARE(AppConfig::endpointsFiles(exe, user),
        QStringList({ exe + QStringLiteral("/endpoints.ini"), user + QStringLiteral("/endpoints.ini") }));
    // The same folder written with a slash at its end is recognised, and its file is named once,
    // not twice.
    QCOMPARE(AppConfig::endpointsFiles(exe, exe + u'/'), QStringList({ exe + QStringLiteral("/endpoints.ini") }));
}

void TestProgramFolder::installedCli_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("userIni");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("host");
    QTest::newRow("copy of its own") << false << true << "bin"
                                     << "exe.example";
    QTest::newRow("installed") << true << false << QStringLiteral("data/%1").arg(UserFolderName) << "exe.example";
    QTest::newRow("installed, user's file")
        << true << true << QStringLiteral("data/%1").arg(UserFolderName) << "user.example";
}

// kijun-cli copied into a folder of its own, or laid out as the install rules do (bin/ and
// share/kijun/installed), with the user's data folder in a temporary home.
void TestProgramFolder::installedCli()
{
    QFETCH(bool, installed);
    QFETCH(bool, userIni);
    QFETCH(QString, where);
    QFETCH(QString, host);

    QTemporaryDir root;
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("bin")));
    const QString cli = dir.filePath(QStringLiteral("bin/") + QFileInfo(QStringLiteral(KIJUN_CLI_PATH)).fileName());
    QVERIFY(QFile::copy(QStringLiteral(KIJUN_CLI_PATH), cli));
    if (installed)
        writeFile(dir.filePath(QStringLiteral("share/kijun/installed")), "installed\n");
    writeFile(dir.filePath(QStringLiteral("bin/endpoints.ini")), "[data_source]\nhost=exe.example\n");
    if (userIni)
        writeFile(dir.filePath(QStringLiteral("data/%1/endpoints.ini").arg(UserFolderName)),
            "[data_source]\nhost=user.example\n");

    const auto run = [&](const QStringList &args, const QString &dataHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KIJUN_PROGRAM_FOLDER"));
        env.insert(UserBase, QDir::toNativeSeparators(dataHome));
        env.insert(QStringLiteral("HOME"), root.path());
        return CliRun::run(cli, args, env, 30000);
    };

    const CliRun version = run({ QStringLiteral("--version") }, dir.filePath(QStringLiteral("data")));
    QCOMPARE(version.code, 0);
    QVERIFY2(version.out.startsWith(QStringLiteral("kijun-cli ")), qPrintable(version.out));
    QVERIFY2(version.out.contains(QDir::toNativeSeparators(dir.filePath(where))), qPrintable(version.out));
    QVERIFY2(version.out.contains(
                 installed ? QStringLiteral("ユーザーのフォルダー") : QStringLiteral("プログラムのフォルダー")),
        qPrintable(version.out));

    const CliRun sources = run({ QStringLiteral("sources") }, dir.filePath(QStringLiteral("data")));
    QCOMPARE(sources.code, 0);
    QVERIFY2(sources.out.contains(QStringLiteral("sftp://") + host + u'/'), qPrintable(sources.out));

    // An installed program whose user's folder can be neither made nor written says so.
    if (installed) {
        writeFile(dir.filePath(QStringLiteral("file")), "a file, not a folder");
        const CliRun blocked = run({ QStringLiteral("--version") }, dir.filePath(QStringLiteral("file")));
        QCOMPARE(blocked.code, 2);
        QVERIFY2(blocked.err.contains(QStringLiteral("書き込めません")), qPrintable(blocked.err));
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("bin/SORAFUNE.dat"))));
}

// No window is needed: AppConfig is called directly and kijun-cli is a process of its own.
QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
