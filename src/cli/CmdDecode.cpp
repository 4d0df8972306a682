/*
 * Turns Compact RINEX files back into plain RINEX, beside each source file or in the --out folder.
 * The folder and the file names are checked in a first pass, so a wrong argument ends the command
 * before anything is written. The second pass decodes file by file; an Error from one is printed
 * and counted, and the rest still go on. Both passes take the target's name from
 * CompactRinexDecoder::decodedName(), which the first has already found to be non-empty.
 */
#include "cli/Commands.h"
#include "cli/Options.h"

#include "crinex/CompactRinexDecoder.h"
#include "core/Error.h"
#include "core/ShownText.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char16_t *const Help
    = u"使い方: kijun-cli decode ファイル… [--out フォルダー]\n"
      u"\n"
      u"Compact RINEX（Hatanaka 圧縮）の観測ファイルを RINEX に戻します。\n"
      u"扱えるファイル: .crx、.YYd と、それを圧縮した .gz、.Z、.bz2、.zip（ファイル一つの zip）\n"
      u"  （.crx.gz、.YYd.Z など）\n"
      u"できるファイルの名前: .crx → .rnx、.YYd → .YYo（大文字・小文字は元のまま）\n"
      u"\n"
      u"オプション:\n"
      u"  --out フォルダー  できたファイルを置くフォルダー（省略時は元のファイルと同じフォルダー）\n"
      u"  --help            この説明を表示します\n"
      u"\n"
      u"終了コード: 0 すべて完了、1 戻せなかったファイルがある、2 使い方の誤り\n";

} // namespace

int Cli::decode(const QStringList &args, Streams io)
{
    Options options;
    if (const std::optional<int> end
        = readOptions(args, { QStringLiteral("--out") }, true, QString::fromUtf16(Help), io, &options))
        return *end;
    const QStringList files = options.files;
    const QString outDir = options.value(QStringLiteral("--out"));
    if (files.isEmpty()) {
        io.err << QStringLiteral("戻すファイルを指定してください。\n\n") << QString::fromUtf16(Help);
        return Refused;
    }
    // An empty outDir means --out was left out and is fine; a folder that was named must exist, as
    // it is not created here.
    if (!outDir.isEmpty() && !QFileInfo(outDir).isDir()) {
        io.err << QStringLiteral("出力先のフォルダー %1 がありません。\n").arg(outDir);
        return Refused;
    }
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        if (CompactRinexDecoder::decodedName(info.fileName()).isEmpty()) {
            io.err << QStringLiteral(
                "%1 は Compact RINEX のファイル名（.crx、.YYd、またはその .gz、.Z、.bz2、.zip）ではありません。\n")
                          .arg(file);
            return Refused;
        }
    }

    int failed = 0;
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        // Without --out the result goes to the source file's folder, not the current one:
        // data/site.crx.gz becomes site.rnx in data.
        const QDir dir(outDir.isEmpty() ? info.absolutePath() : outDir);
        const QString target = dir.filePath(CompactRinexDecoder::decodedName(info.fileName()));
        try {
            const CompactRinexDecoder::Summary summary = CompactRinexDecoder::decodeFile(file, target);
            io.out << QStringLiteral("%1 → %2（RINEX %3、%4 エポック）\n")
                          .arg(file, QDir::toNativeSeparators(target), summary.rinexVersion)
                          .arg(summary.epochs);
        } catch (const Error &error) {
            io.err << ShownText::line(error.text()) << QLatin1Char('\n');
            ++failed;
        }
    }
    io.out.flush();
    io.err.flush();
    return failed == 0 ? Done : SomeFailed;
}
