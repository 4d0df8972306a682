/*
 * Rewrites RINEX files as version 3.02 or 2.11 into one output folder. The command line is checked
 * before the first conversion, and a wrong or missing option ends with Refused. Each file is then
 * converted by itself: RinexConversion hands back a report, which is turned into lines on the two
 * streams, and a failed file is counted while the others still go on.
 */
#include "cli/Commands.h"
#include "cli/Options.h"

#include "rinex/RinexConversion.h"
#include "core/ShownText.h"

namespace {

const char16_t *const Help
    = u"使い方: kijun-cli convert --rinex 3.02|2.11 ファイル… --out フォルダー\n"
      u"\n"
      u"RINEX の観測データと航法データ (RINEX 2/3/4、gzip 圧縮のままでも可) を\n"
      u"RINEX 3.02 または 2.11 に変換します。\n"
      u"  3.02: ファイル名はそのまま。3.02 にない観測コードや衛星システムは除きます。\n"
      u"  2.11: 観測コードを 2 文字の観測種別に置き換え、ファイル名は ssssdddf.yyo の形。\n"
      u"        航法データは衛星システムごとのファイル (.yyn GPS, .yyg GLONASS,\n"
      u"        .yyl Galileo, .yyq QZSS, .yyh SBAS) に分けます。\n"
      u"除いたものは件数とともに表示します。RINEX 2 のファイルは 2.11 ではバージョンだけを直し、\n"
      u"3.02 では変換せずにそのまま保存します。\n"
      u"\n"
      u"  --rinex 版       3.02 または 2.11 (必須)\n"
      u"  --out フォルダー  変換したファイルを書くフォルダー (必須)\n"
      u"\n"
      u"終了コード: 0 完了 / 1 変換できないファイルがあった / 2 指定の誤り\n";

} // namespace

int Cli::convert(const QStringList &args, Streams io)
{
    Options options;
    if (const std::optional<int> end = readOptions(
            args, { QStringLiteral("--out"), QStringLiteral("--rinex") }, true, QString::fromUtf16(Help), io, &options))
        return *end;
    const QStringList files = options.files;
    const QString outFolder = options.value(QStringLiteral("--out"));
    const QString version = options.value(QStringLiteral("--rinex"));
    Rinex::Target target = Rinex::Target::Rinex302;
    // An empty version is let through here, so that a missing --rinex gets the full help below
    // instead of a complaint about its value. The initial Rinex302 is therefore never used for a
    // conversion unless it was asked for.
    if (!version.isEmpty() && !Rinex::RinexConversion::parseTarget(version, &target)) {
        io.err << QStringLiteral("--rinex には 3.02 か 2.11 を指定してください (指定: %1)。\n").arg(version);
        return Refused;
    }
    if (files.isEmpty() || outFolder.isEmpty() || version.isEmpty()) {
        io.err << QString::fromUtf16(Help);
        return Refused;
    }
    int failed = 0;
    for (const QString &f : files) {
        const Rinex::ConversionReport r = Rinex::RinexConversion::convertFile(f, target, outFolder);
        if (!r.ok()) {
            io.err << ShownText::line(r.error) << '\n';
            ++failed;
            continue;
        }
        // One input can give several files, as navigation data split by satellite system does for
        // 2.11, so each gets its own line.
        for (const QString &w : r.filesWritten)
            io.out << QStringLiteral("%1 → %2\n").arg(f, w);
        for (const QString &n : r.notes)
            io.out << QStringLiteral("  %1\n").arg(ShownText::line(n));
    }
    return failed > 0 ? SomeFailed : Done;
}
