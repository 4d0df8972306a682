// kijun-cli list: what the server holds for a day and a time window, station by station.
#include "cli/Commands.h"

#include "cli/Options.h"
#include "cli/ProgramFolder.h"
#include "cli/ServerOptions.h"
#include "core/ShownText.h"
#include "core/Error.h"
#include "core/SharedTables.h"
#include "sources/SourceSettings.h"
#include "sources/DataSources.h"
#include "sources/DayFolder.h"
#include "sources/ServerCheck.h"

#include <QEventLoop>

namespace {

// The shared server options come from serverOptionsHelp(), so every command that appends it words
// them alike. The range 0～8 here is literal text, while list() checks --window against
// SharedTables::TimeWindowCount: a change to that count has to be carried into this text by hand.
QString usage()
{
    return QStringLiteral("使い方: kijun-cli list --source 名前|書式 --date YYYY-MM-DD [--window 0-8]\n"
                          "                       [--stations 番号[,番号…]] [アカウント・ホスト鍵・プロキシの指定]\n"
                          "\n"
                          "データ配信元のサーバーにある観測データを、日ごとのフォルダーの一覧から調べます。\n"
                          "観測点ごとに 1 行、観測点番号、時間帯のうちサーバーにあるファイルの数/あるはずの数、\n"
                          "ない時間の記号 (a～x) を出力します。\n"
                          "\n"
                          "  --date                 観測日 (日本時間、今日まで、省略時は昨日)\n"
                          "  --window               時間帯 0～8 (省略時は 0、一日)\n"
                          "  --stations             観測点番号 (4 桁か 6 桁、カンマ区切り)。省略時はすべて\n")
        + Cli::serverOptionsHelp()
        + QStringLiteral("\n終了コード: 0 一覧できた、1 サーバーに届かない・サーバーの問題、\n"
                         "2 アカウント・ホスト鍵・プロキシの拒否・指定の誤り。\n");
}

} // namespace

// Whatever can be refused from the command line and the settings is settled before the server is
// contacted. Station lines go to out only after the whole listing has ended without a fault;
// progress, advice and errors go to err, so out can be piped.
int Cli::list(const QStringList &args, Streams io)
{
    const QString help = usage();
    // Runs before the options are parsed: parseOptions would take --password=… for an unknown
    // option and echo the whole argument, value included.
    if (refusesPasswords(args, help, io))
        return Refused;
    Options options;
    if (const std::optional<int> end = readOptions(args,
            serverValueOptions()
                + QStringList { QStringLiteral("--date"), QStringLiteral("--window"), QStringLiteral("--stations") },
            false, help, io, &options, serverFlagOptions()))
        return *end;

    ServerTarget target;
    QDate date;
    int window = 0;
    QStringList stations;
    try {
        // Before the source is read from DATASOURCE.ini: a damaged one is no choice of classic.
        if (const QString damaged = SourceSettings::keepAsideIfDamaged(programFolder()); !damaged.isEmpty())
            io.err << damaged << u'\n';
        target = serverTarget(options, programFolder());
        date = dateOption(options);
        if (options.has(QStringLiteral("--window"))) {
            // An empty or non-numeric value leaves ok false and is refused like one out of range,
            // instead of passing as window 0.
            bool ok = false;
            window = options.value(QStringLiteral("--window")).toInt(&ok);
            if (!ok || window < 0 || window >= SharedTables::TimeWindowCount)
                throw Error(
                    QStringLiteral("--window は 0～%1 で指定して下さい。").arg(SharedTables::TimeWindowCount - 1));
        }
        // Empty parts are skipped and letters lowered: "0223,,KMS3" gives 0223 and kms3. Without
        // the option, or with commas alone, the list stays empty, which further down means every
        // station found.
        for (const QString &id : options.value(QStringLiteral("--stations")).split(u',', Qt::SkipEmptyParts)) {
            stations << stationNumber(id).toLower();
        }
        if (!DayFolder::canList(target.source))
            throw Error(QStringLiteral("データ配信元「%1」のファイルは日ごとのフォルダーにまとまっていないため、"
                                       "一覧できません。")
                            .arg(target.source.name));
    } catch (const Error &error) {
        io.err << error.text() << u'\n';
        return Refused;
    }

    const QList<DataSources::FileSlot> windowFiles = DataSources::fileSlots(target.source, date, window);
    // Several slots share a GPS day, and each folder is to be asked for once. A day in Japan
    // starts nine hours before the UTC day, so its files can lie in two GPS days' folders.
    QList<QDate> days;
    for (const DataSources::FileSlot &slot : windowFiles) {
        if (!days.contains(slot.gpsDay))
            days << slot.gpsDay;
    }

    ServerCheck check;
    check.setSpeaker(SourceSettings::Speaker::CommandLine);
    check.setHostKeyCheck(hostKeyCheck(target));
    QList<DayFolder> folders;
    QEventLoop loop;
    // The handlers are connected before startListing so that no report is missed. They capture
    // locals by reference and have loop as their context: loop is declared last, so it is
    // destroyed first and takes the connections with it.
    QObject::connect(&check, &ServerCheck::stageFinished, &loop, [&io](const ServerCheck::StageReport &report) {
        io.err << ShownText::line(report.text) << u'\n';
        if (!report.advice.isEmpty())
            io.err << QStringLiteral("対処: ") << ShownText::line(report.advice) << u'\n';
    });
    QObject::connect(&check, &ServerCheck::dayListed, &loop, [&](const DayFolder &folder, bool missing) {
        if (missing) {
            io.err << QStringLiteral("%1 のフォルダーはサーバーにありません (まだ公開されていないか、配信元の"
                                     "フォルダー構成が変わりました)。\n")
                          .arg(DataSources::shownAddress(DayFolder::address(target.source, folder.gpsDay())));
        }
        // A missing folder is kept as well, and the listing goes on: a day not on the server is
        // reported on err but does not by itself end the command here.
        folders << folder;
    });
    // There is nobody to ask on a command line, so an unconfirmed key is declined. A key gets
    // accepted through the check set above, from the trusted keys or --trust-host-key.
    QObject::connect(&check, &ServerCheck::hostKeyQuestion, &loop, [&check] { check.answerHostKey(false); });
    QObject::connect(&check, &ServerCheck::finished, &loop, &QEventLoop::quit);
    check.startListing(target.access, target.source, days);
    loop.exec();
    if (check.fault() != ServerCheck::Fault::None)
        return ServerCheck::exitCode(check.fault());

    // Without --stations the list is the union over all folders, so a station seen in only one of
    // two days still gets its line. Stations named by the user are printed even if no folder has
    // them.
    if (stations.isEmpty()) {
        for (const DayFolder &folder : std::as_const(folders)) {
            for (const QString &station : folder.stations()) {
                if (!stations.contains(station))
                    stations << station;
            }
        }
        // Folder order would otherwise decide the output order. The comparison is by character
        // code, so 0223 comes before kms3.
        std::sort(stations.begin(), stations.end());
        if (stations.isEmpty()) {
            io.err << QStringLiteral("この日のフォルダーに観測点のファイルはありません。\n");
            return SomeFailed;
        }
    }
    for (const QString &station : std::as_const(stations)) {
        const DayFolder::Presence presence = DayFolder::presence(folders, windowFiles, station);
        // A station's name is the server's: its file names give it.
        io.out << ShownText::outside(station) << u'\t' << presence.presentCount() << u'/' << presence.expectedCount();
        const QString missing = presence.missingHours();
        // The third field and its tab are left out when no hour is missing, so a reader of the
        // output must accept two or three fields.
        if (!missing.isEmpty())
            io.out << u'\t' << missing;
        io.out << u'\n';
    }
    // Missing hours are a result, not a failure: the exit code is 0 even when stations lack files.
    return Done;
}
