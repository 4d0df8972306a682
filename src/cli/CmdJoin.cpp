/*
 * Joins RINEX files of one station into a single file, either observation or navigation data.
 * isObservation() tells the kind from each file's beginning, and files of both kinds together are
 * refused before anything is written. Observations are joined by WindowAssembler with a temporary
 * work folder, navigation records by NavigationMerger into a QSaveFile. Wrong arguments end with
 * Refused, while an Error thrown after that ends with SomeFailed.
 */
#include "cli/Commands.h"
#include "cli/Options.h"

#include "crinex/CompactRinexDecoder.h"
#include "crinex/PackedReader.h"
#include "rinex/GzipReader.h"
#include "rinex/NavigationMerger.h"
#include "rinex/ObsReader.h"
#include "rinex/ObservationJoiner.h"
#include "core/Error.h"
#include "core/ShownText.h"
#include "sources/WindowAssembler.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

const char16_t *const Help
    = u"使い方: kijun-cli join ファイル… --out 出力ファイル\n"
      u"\n"
      u"同じ観測点の RINEX ファイル (1 時間ごとのファイルなど) を一つにつなぎます。\n"
      u"観測データ (RINEX 2/3/4) なら、最初のファイルのヘッダーに続けてエポックを時刻順に書き、\n"
      u"二つのファイルにある同じエポックは一度だけ書きます。TIME OF FIRST OBS と\n"
      u"TIME OF LAST OBS はデータに合わせます。航法データなら、すべての記録を時刻順に\n"
      u"一度ずつ書きます。観測データと航法データのどちらかは自動で判別します。\n"
      u"gzip で圧縮されたファイル (.gz) も Compact RINEX (.YYd、.crx) もそのまま読めます。\n"
      u"Compact RINEX は .Z、.bz2、.zip（ファイル一つ）で圧縮されたものも読めます。\n"
      u"\n"
      u"  --out ファイル   つないだ結果を書くファイル (必須)\n"
      u"\n"
      u"終了コード: 0 完了 / 1 読めないファイルがあった / 2 指定の誤り\n";

// Whether the file is observation data; throws Error when it is not RINEX at all.
bool isObservation(const QString &path)
{
    // Compact RINEX in the packings only its decoder unpacks: decoded on the way, where a
    // content that is not Compact RINEX is refused.
    {
        // The block closes the file again before InputFile opens the same path. A file that cannot
        // be opened here falls through and is left to InputFile.
        QFile raw(path);
        if (raw.open(QIODevice::ReadOnly) && PackedReader::sniff(raw) != PackedReader::Packing::None
            && !CompactRinexDecoder::decodedName(QFileInfo(path).fileName()).isEmpty())
            return true;
    }
    Rinex::InputFile file(path);
    // The limit of 1024 bytes keeps a binary file without line breaks from being read in whole.
    QByteArray line = file.device()->readLine(1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    double version = 0;
    char type = ' ';
    char system = ' ';
    // Asked before readVersionLine(), because Compact RINEX starts with a line of its own ahead of
    // the RINEX header.
    if (line.contains("CRINEX VERS"))
        return true; // Compact RINEX, decoded on the way
    if (!Rinex::readVersionLine(line, &version, &type, &system))
        throw Error(QStringLiteral("%1 は RINEX のファイルではありません。").arg(path));
    // Any other type letter sends the file down the navigation path.
    return type == 'O';
}

} // namespace

int Cli::join(const QStringList &args, Streams io)
{
    Options options;
    if (const std::optional<int> end
        = readOptions(args, { QStringLiteral("--out") }, true, QString::fromUtf16(Help), io, &options))
        return *end;
    const QStringList files = options.files;
    const QString outPath = options.value(QStringLiteral("--out"));
    if (files.isEmpty() || outPath.isEmpty()) {
        io.err << QString::fromUtf16(Help);
        return Refused;
    }
    for (const QString &f : files) {
        // Absolute paths are compared, so with /data as the current folder a.rnx and /data/a.rnx
        // count as the same file. Without this test the output could replace a file that is still
        // to be read.
        if (QFileInfo(f).absoluteFilePath() == QFileInfo(outPath).absoluteFilePath()) {
            io.err << QStringLiteral("出力ファイルが入力ファイル %1 と同じです。\n").arg(f);
            return Refused;
        }
    }
    try {
        // first() needs a non-empty list, which the test above guarantees.
        bool observation = isObservation(files.first());
        for (const QString &f : files) {
            if (isObservation(f) != observation)
                throw Error(QStringLiteral("観測データと航法データは一緒につなげません: %1").arg(f));
        }
        if (observation) {
            // Compact RINEX hours are decoded on the way, as a run does with the hours it fetched.
            QTemporaryDir work;
            // The work folder is removed when this branch is left, also when an Error is thrown.
            if (!work.isValid())
                throw Error(QStringLiteral("作業用のフォルダーを作れません: %1").arg(work.errorString()));
            const Rinex::JoinResult r = WindowAssembler::joinObservations(files, work.path(), outPath);
            io.out << QStringLiteral("%1 ファイルをつなぎ、エポック %2 件を %3 に書きました (%4 から %5)。\n")
                          .arg(files.size())
                          .arg(r.epochsWritten)
                          .arg(outPath, r.first.shownText(), r.last.shownText());
            if (r.duplicatesSkipped > 0)
                io.out << QStringLiteral("重なっていたエポック %1 件は一度だけ書きました。\n").arg(r.duplicatesSkipped);
            for (const Rinex::JoinGap &g : r.gaps)
                io.out << QStringLiteral("データの欠け: %1 から %2 まで\n").arg(g.from.shownText(), g.to.shownText());
            for (const QString &f : r.emptyFiles)
                io.out << QStringLiteral("エポックのないファイル: %1\n").arg(f);
        } else {
            // QSaveFile writes to a temporary file and puts it in place only at commit(). If
            // merge() throws, an output file from an earlier run stays as it was.
            QSaveFile out(outPath);
            if (!out.open(QIODevice::WriteOnly))
                throw Error(QStringLiteral("%1 に書き込めません: %2").arg(outPath, out.errorString()));
            const Rinex::NavMergeResult r = Rinex::NavigationMerger::merge(files, &out);
            // Write errors that happened during the merge also show up here, since commit() fails
            // after them.
            if (!out.commit())
                throw Error(QStringLiteral("%1 に書き込めません: %2").arg(outPath, out.errorString()));
            io.out << QStringLiteral("%1 ファイルの航法データ %2 件を %3 に書きました (重複 %4 件を除きました)。\n")
                          .arg(files.size())
                          .arg(r.recordsWritten)
                          .arg(outPath)
                          .arg(r.duplicatesSkipped);
        }
    } catch (const Error &e) {
        io.err << ShownText::line(e.text()) << '\n';
        return SomeFailed;
    }
    return Done;
}
