/*
 * Lists the reference stations nearest to one site, as tab-separated rows. The site comes from
 * exactly one of three options: a latitude and longitude, plane coordinates, or the header of a
 * receiver's observation file. Once it is known, the catalogue in the program folder is read if
 * there is a usable one, combined with the built-in positions and searched. Explanations on out
 * begin with #, so a script can skip them, and errors go to err with Refused.
 */
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/ProgramFolder.h"

#include "catalogue/CatalogueStore.h"
#include "geo/NearestStations.h"
#include "geo/SiteInput.h"
#include "core/StringGrid.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace {

const char16_t *const Help
    = u"使い方: kijun-cli nearest (--point 緯度,経度 | --plane 系,X,Y | --rover ファイル) [--count N]\n"
      u"\n"
      u"指定した地点に近い電子基準点を、近い順に一覧します。\n"
      u"\n"
      u"  --point 緯度,経度   度 (35.658099) または度分秒 (35°39′29″.1572、353929.1572 など)\n"
      u"  --plane 系,X,Y      平面直角座標系の系番号 (1～19) と X、Y (メートル)\n"
      u"  --rover ファイル    受信機の RINEX 観測ファイル (2.x、3.x、4.x。gzip、Compact RINEX も可)。\n"
      u"                      APPROX POSITION XYZ の位置を使い、観測の日付と時間帯も示します\n"
      u"  --count N           一覧する基準点の数 (既定 4、1～100)\n"
      u"\n"
      u"プログラムのフォルダーに一覧 (Kijyun.dat) があれば、画面と同じくその名称と緯度・経度を使います\n"
      u"(読むだけで、ファイルは変えません)。\n"
      u"\n"
      u"出力: 局番、距離 (km)、方位角 (度、北から右回り)、方向 をタブ区切りで一行ずつ。\n"
      u"「#」で始まる行は説明です。\n"
      u"終了コード: 0 一覧できた、2 指定やファイルに誤りがある\n";

// The window's catalogue, so that both list the same names and positions. It is only read:
// a damaged file stays where it is (the window moves it aside on its next start), and the
// list then comes from the built-in positions with a note on standard error.
std::unique_ptr<StringGrid> readCatalogue(QTextStream &err)
{
    const QString path = QDir(Cli::programFolder()).filePath(CatalogueStore::FileName);
    QFile file(path);
    // No catalogue is an ordinary case and gives null without a note; the notes are for a file
    // that exists but can't be used.
    if (!file.exists())
        return nullptr;
    // Reports the reason and returns a null pointer, which converts to an empty unique_ptr, so
    // each failed check below can return its result directly.
    const auto unused = [&err, &path](const QString &why) {
        err << QStringLiteral("一覧 %1 は使えないため、組み込みの位置だけで探します: %2\n")
                   .arg(QDir::toNativeSeparators(path), why);
        return nullptr;
    };
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > CatalogueFile::MaxFileBytes)
        return unused(QStringLiteral("ファイルが大きすぎます。"));
    if (!file.open(QIODevice::ReadOnly))
        return unused(file.errorString());
    const CatalogueFile::ParseResult parsed = CatalogueFile::parse(file.readAll());
    if (!parsed.ok())
        return unused(parsed.problem);
    // The grid is made only after parsing succeeded, so the caller gets either a filled grid,
    // which it then owns, or null.
    auto grid = std::make_unique<StringGrid>(CatalogueFile::ColumnCount, 2, 1, 1);
    CatalogueFile::apply(parsed.image, *grid);
    return grid;
}

} // namespace

int Cli::nearest(const QStringList &args, Streams io)
{
    Options options;
    const QString point = QStringLiteral("--point");
    const QString plane = QStringLiteral("--plane");
    const QString rover = QStringLiteral("--rover");
    const QString countOption = QStringLiteral("--count");
    if (const std::optional<int> end
        = readOptions(args, { point, plane, rover, countOption }, false, QString::fromUtf16(Help), io, &options))
        return *end;
    // Used when --count is absent. A given count must be a whole number from 1 to 100; 0, 101 and
    // "4x" are all refused.
    int count = NearestStations::DefaultCount;
    if (options.has(countOption)) {
        bool ok = false;
        count = options.value(countOption).toInt(&ok);
        if (!ok || count < 1 || count > 100) {
            io.err
                << QStringLiteral("--count は 1 から 100 の数で指定してください: %1\n").arg(options.value(countOption));
            return Refused;
        }
    }
    // Each option present adds 1, so none gives 0 and --point with --plane gives 2, and both are
    // refused. The same option given twice still adds 1, and its last value is used.
    const int sites = int(options.has(point)) + int(options.has(plane)) + int(options.has(rover));
    if (sites != 1) {
        io.err << QStringLiteral("--point、--plane、--rover のどれか一つで地点を指定してください。\n\n")
               << QString::fromUtf16(Help);
        return Refused;
    }

    Geodesy::LatLon site;
    if (options.has(rover)) {
        // An empty plan means the file could not be used, and error then says why. It must be
        // tested before plan is dereferenced below.
        const NearestStations::RoverResult plan = NearestStations::planFromRover(options.value(rover));
        if (!plan.plan) {
            io.err << plan.error << u'\n';
            return Refused;
        }
        // A reference into plan, so it is valid only as long as plan is in this block.
        const RoverFile::Info &info = plan.plan->rover;
        // The search takes latitude and longitude only; the height is just shown in the line
        // below.
        site = { info.position.lat, info.position.lon };
        io.out << QStringLiteral("# 観測点: %1 緯度 %2 経度 %3 楕円体高 %4 m\n")
                      .arg(info.markerName.isEmpty() ? QStringLiteral("(名前なし)") : info.markerName,
                          SiteInput::formatDms(site.lat), SiteInput::formatDms(site.lon))
                      .arg(info.position.height, 0, 'f', 1);
        io.out << QStringLiteral("# 日付 %1 時間帯 %2\n")
                      .arg(plan.plan->choice.date.toString(QStringLiteral("yyyy/MM/dd")))
                      .arg(plan.plan->choice.window);
        // The reason explains how the date and the time window were chosen from the observations.
        io.out << QStringLiteral("# ") << plan.plan->choice.reason << u'\n';
    } else {
        // Exactly one option is present and it is not --rover, so without --point it must be
        // --plane.
        const SiteInput::Result r = options.has(point) ? SiteInput::fromPointText(options.value(point))
                                                       : SiteInput::fromPlaneText(options.value(plane));
        if (!r.position) {
            io.err << r.error << u'\n';
            return Refused;
        }
        site = *r.position;
        io.out << QStringLiteral("# 地点: 緯度 %1 経度 %2\n")
                      .arg(SiteInput::formatDms(site.lat), SiteInput::formatDms(site.lon));
    }

    io.out << QStringLiteral("# 局番\t名称\t距離(km)\t方位角(度)\t方向\n");
    // Read only after the site was accepted, so a wrong site is reported without catalogue notes
    // mixed in.
    const std::unique_ptr<StringGrid> catalogue = readCatalogue(io.err);
    // catalogue.get() is null when there is no usable catalogue, and the built-in positions then
    // serve alone. The unique_ptr keeps the grid alive during the search.
    const QVector<NearestStations::Neighbour> list
        = NearestStations::nearest(stationsWithCatalogue(StationPositions::builtIn(), catalogue.get()), site, count);
    for (const NearestStations::Neighbour &n : list) {
        // QString::number writes a decimal point whatever the locale. Kilometres have three
        // decimals, so 12.3456 is shown as 12.346. The direction name is taken from the unrounded
        // azimuth, not from the one-decimal figure shown before it.
        io.out << n.station.id << u'\t' << n.station.name << u'\t' << QString::number(n.kilometres, 'f', 3) << u'\t'
               << QString::number(n.azimuth, 'f', 1) << u'\t' << NearestStations::directionName(n.azimuth) << u'\n';
    }
    io.out.flush();
    return Done;
}
