// kijun-cli: the program's work without its windows, for scripts and scheduled jobs.
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ProgramFolder.h"
#include "core/ProcessDefaults.h"
#include "download/QtMessageLog.h"

#include <QCoreApplication>

namespace {

// The command names listed here are matched by hand to the ones main() compares, so a new command
// needs a line here and a branch there. The text is UTF-16, hence QString::fromUtf16() wherever it
// is printed.
const char16_t *const Usage = u"使い方: kijun-cli コマンド [オプション…]\n"
                              u"\n"
                              u"コマンド:\n"
                              u"  fetch     電子基準点のデータを取得します\n"
                              u"  check     データ配信元のサーバーに接続できるかを段階ごとに確かめます\n"
                              u"  list      サーバーにある観測データを観測点ごとに一覧します\n"
                              u"  sources   組み込みのデータ配信元と、そのアドレスの書式を一覧します\n"
                              u"  decode    Compact RINEX を RINEX に戻します\n"
                              u"  join      同じ観測点の RINEX ファイルを一つにつなぎます\n"
                              u"  convert   RINEX のバージョンを変換します\n"
                              u"  nearest   指定した地点に近い電子基準点を一覧します\n"
                              u"\n"
                              u"各コマンドの説明: kijun-cli コマンド --help\n"
                              u"版と設定の保存先: kijun-cli --version\n";

} // namespace

// The first argument alone decides what runs: help and version are answered here, while a command
// name hands the remaining arguments to its function, whose result becomes the exit code.
int main(int argc, char *argv[])
{
    ProcessDefaults::apply();
    QtMessageLog::install();
    QCoreApplication app(argc, argv);
    // Set before any command runs, because Qt builds its standard data and cache paths from the
    // application name.
    QCoreApplication::setApplicationName(QStringLiteral("kijun"));

    Cli::Console console;
    QTextStream &out = console.out();
    QTextStream &err = console.err();
    const Cli::Streams io { out, err };

    QStringList args = app.arguments().mid(1);
    // The empty list is tested first, since first() needs an element. Help that was asked for goes
    // to out and ends with Done; a bare call gets the same text on err and ends with Refused.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        (args.isEmpty() ? err : out) << QString::fromUtf16(Usage);
        return args.isEmpty() ? Cli::Refused : Cli::Done;
    }
    if (args.first() == QLatin1String("--version")) {
        // Says where the settings are, so that a script or a support call can tell which
        // copy's files a command would use.
        const AppConfig config = AppConfig::load(Cli::programLocation());
        out << QStringLiteral("kijun-cli %1\n").arg(QStringLiteral(KIJUN_VERSION)) << config.folderDescription()
            << u'\n';
        // The folder line is already printed by now, so out names the folder even when it cannot
        // be used.
        if (!config.folderProblem.isEmpty()) {
            err << config.folderProblem << u'\n';
            return Cli::Refused;
        }
        return Cli::Done;
    }
    // Taking the name off leaves the command only its own arguments: "join a b" passes { "a", "b"
    // }.
    const QString command = args.takeFirst();
    if (command == QLatin1String("fetch"))
        return Cli::fetch(args, io);
    if (command == QLatin1String("check"))
        return Cli::check(args, io);
    if (command == QLatin1String("list"))
        return Cli::list(args, io);
    if (command == QLatin1String("sources"))
        return Cli::sources(args, io);
    if (command == QLatin1String("decode"))
        return Cli::decode(args, io);
    if (command == QLatin1String("join"))
        return Cli::join(args, io);
    if (command == QLatin1String("convert"))
        return Cli::convert(args, io);
    if (command == QLatin1String("nearest"))
        return Cli::nearest(args, io);
    // Names are compared exactly, letter case included, so "Fetch" ends here too.
    err << QStringLiteral("不明なコマンドです: %1\n\n").arg(command) << QString::fromUtf16(Usage);
    return Cli::Refused;
}
