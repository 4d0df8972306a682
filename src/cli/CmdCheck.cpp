// kijun-cli check: the connection test of 設定, from the command line.
#include "cli/Commands.h"

#include "cli/Options.h"
#include "cli/ProgramFolder.h"
#include "cli/ServerOptions.h"
#include "core/ShownText.h"
#include "core/Error.h"
#include "sources/SourceSettings.h"
#include "sources/ServerCheck.h"

#include <QEventLoop>

namespace {

// The help is put together at run time because its middle part, the options shared with other
// server commands, comes from Cli::serverOptionsHelp(). The step numbers 1 to 6 in the text stand
// for the stages that stageName() names.
QString usage()
{
    return QStringLiteral("使い方: kijun-cli check [--source 名前|書式] [--date YYYY-MM-DD] [--user 名前]\n"
                          "                        [--password-env 変数名] [--trust-host-key SHA256:…]\n"
                          "                        [--proxy http://[ユーザー名@]ホスト名:ポート番号]\n"
                          "                        [--proxy-password-env 変数名] [--no-proxy] [--from-settings]\n"
                          "\n"
                          "データ配信元の SFTP サーバーに接続できるかを、順に確かめます:\n"
                          "  1 名前解決、2 接続 (直接またはプロキシ経由)、3 ホスト鍵、4 ログイン、\n"
                          "  5 その日のフォルダーの一覧、6 観測点と 1 時間ファイルの数。\n"
                          "段階ごとに 1 行を出力し、うまくいかなかった段階には対処を示します。\n"
                          "\n"
                          "  --date                 確かめる日 (省略時は日本時間の昨日、今日より後の日は不可)\n")
        + Cli::serverOptionsHelp()
        + QStringLiteral("\n終了コード: 0 すべての段階を通過、1 サーバーに届かない・サーバーかフォルダーの問題、\n"
                         "2 アカウント・ホスト鍵・プロキシの拒否・指定の誤り。\n");
}

// There is no default case, so a compiler that warns about unhandled enumerators can point at a
// newly added stage. A value without a case gives an empty name, and its line would then show the
// stage number alone.
QString stageName(ServerCheck::Stage stage)
{
    switch (stage) {
    case ServerCheck::Stage::Name:
        return QStringLiteral("名前解決");
    case ServerCheck::Stage::Connection:
        return QStringLiteral("接続");
    case ServerCheck::Stage::HostKey:
        return QStringLiteral("ホスト鍵");
    case ServerCheck::Stage::Login:
        return QStringLiteral("ログイン");
    case ServerCheck::Stage::Folder:
        return QStringLiteral("日のフォルダー");
    case ServerCheck::Stage::Contents:
        return QStringLiteral("ファイルの数");
    }
    return {};
}

} // namespace

int Cli::check(const QStringList &args, Streams io)
{
    const QString help = usage();
    // Looks at the raw arguments before readOptions() parses them; true ends the command with
    // Refused.
    if (refusesPasswords(args, help, io))
        return Refused;
    Options options;
    // A value in end means the command is over and carries its exit code; an empty one means the
    // options were filled and work goes on.
    if (const std::optional<int> end
        = readOptions(args, serverValueOptions() + QStringList { QStringLiteral("--date") }, false, help, io, &options,
            serverFlagOptions()))
        return *end;

    ServerTarget target;
    QDate day;
    try {
        // Before the source is read from DATASOURCE.ini: a damaged one is no choice of classic.
        if (const QString damaged = SourceSettings::keepAsideIfDamaged(programFolder()); !damaged.isEmpty())
            io.err << damaged << u'\n';
        target = serverTarget(options, programFolder());
        day = dateOption(options);
    } catch (const Error &error) {
        // Bad options and dates end here with Refused, before the connection test has been
        // started.
        io.err << error.text() << u'\n';
        return Refused;
    }

    ServerCheck check;
    check.setSpeaker(SourceSettings::Speaker::CommandLine);
    check.setHostKeyCheck(hostKeyCheck(target));
    QEventLoop loop;
    // applies is asked before passed, so a stage that was not needed shows [--] whatever its
    // passed flag holds.
    QObject::connect(&check, &ServerCheck::stageFinished, &loop, [&io](const ServerCheck::StageReport &report) {
        io.out << (!report.applies ? QStringLiteral("[--] ")
                : report.passed    ? QStringLiteral("[OK] ")
                                   : QStringLiteral("[NG] "))
               << int(report.stage) << u' ' << stageName(report.stage) << QStringLiteral(": ")
               << ShownText::line(report.text) << u'\n';
        if (!report.passed && !report.advice.isEmpty())
            io.out << QStringLiteral("     対処: ") << ShownText::line(report.advice) << u'\n';
        // Flushed after each stage, so that its line can be read while the next one is still
        // waiting for the server.
        io.out.flush();
    });
    // A key not trusted yet is not asked about here: the stage names it with its fingerprint.
    QObject::connect(&check, &ServerCheck::hostKeyQuestion, &loop, [&check] { check.answerHostKey(false); });
    // quit() acts only on a loop that is already running, so finished has to arrive after exec()
    // below has begun.
    QObject::connect(&check, &ServerCheck::finished, &loop, &QEventLoop::quit);
    io.out << QStringLiteral("%1 (%2) の %3 を確かめます")
                  .arg(target.source.name, target.access.host, day.toString(Qt::ISODate));
    if (target.access.proxy)
        io.out << QStringLiteral("、プロキシ %1 経由").arg(target.access.proxy->display());
    io.out << u'\n';
    io.out.flush();
    check.startTest(target.access, target.source, day);
    loop.exec();
    // The exit code follows the fault kept by the check, not the lines printed above.
    return ServerCheck::exitCode(check.fault());
}
