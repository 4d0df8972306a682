/*
 * Prints each built-in data source with its description and address templates, after filling in
 * the host from the settings. It contacts no server.
 */
#include "cli/Commands.h"

#include "cli/ProgramFolder.h"
#include "sources/DataSources.h"
#include "sources/SourceSettings.h"

int Cli::sources(const QStringList &args, Streams io)
{
    // Help is looked for first, so it is shown even when other arguments stand beside it.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        io.out << QStringLiteral(
            "使い方: kijun-cli sources\n\n"
            "組み込みのデータ配信元の名前と、ファイルのアドレスの書式を一覧します。\n"
            "書式の記号: %Y 年 (4 桁)、%y 年 (2 桁)、%n 通日 (3 桁)、%s / %S 観測点番号 (小文字 / 大文字)、\n"
            "%H 時を表す文字 a～x (GPS 時刻)、%w 時間帯の数字 0～8、%% 文字 %\n");
        return Done;
    }
    if (!args.isEmpty()) {
        io.err << QStringLiteral("sources コマンドにはオプションがありません: %1\n").arg(args.join(u' '));
        return Refused;
    }
    const QString host = SourceSettings::readEndpoints(programFolder()).host;
    for (const QString &name : DataSources::builtInNames()) {
        // The result is dereferenced unchecked, which relies on builtIn knowing every name that
        // builtInNames returns.
        const DataSource source = *DataSources::builtIn(name, host);
        io.out << name << QStringLiteral("  ") << DataSources::description(name) << u'\n';
        for (const QString &line : DataSources::describeTemplates(source))
            io.out << QStringLiteral("    ") << line << u'\n';
    }
    io.out << QStringLiteral(
        "\n--source にはこれらの名前か、アドレスの書式 (https、sftp、ftp、ftps、http) を指定できます。\n");
    return Done;
}
