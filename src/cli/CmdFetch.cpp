/*
 * Downloads observation and navigation data for the chosen stations, days and time window.
 * Cli::fetch first turns the options, and with --from-settings the stored settings, into a request
 * and a set of overrides; an Error on the way ends with Refused before the job starts. It then
 * connects the job's signals, starts the job and waits in an event loop. Results go to standard
 * output, while the log, the progress line and errors go to standard error. The handlers for
 * finished, failed and a stop signal set one shared exit code and leave the loop.
 */
#include "cli/Commands.h"

#include "cli/Console.h"
#include "cli/Options.h"
#include "cli/ProgramFolder.h"
#include "cli/ServerOptions.h"
#include "cli/StopSignals.h"
#include "core/ShownText.h"
#include "core/AppConfig.h"
#include "core/Error.h"
#include "download/QtMessageLog.h"
#include "download/SaveFolder.h"
#include "fetch/FetchJob.h"
#include "geo/StationNumbers.h"
#include "sources/DataSources.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceRun.h"
#include "sources/SourceSettings.h"
#include "core/SharedTables.h"
#include "sources/WindowFiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>

#include <csignal>
#include <cstdio>

namespace {

// The options described here have to agree with valueOptions() and flagOptions() below, which are
// what readOptions() is given.
const char16_t *const FetchUsage
    = u"使い方: kijun-cli fetch --source 名前|書式 --stations 番号[,番号…] --date YYYY-MM-DD[..YYYY-MM-DD]\n"
      u"                        --window 0-8 --out フォルダー [--user 名前] [--password-env 変数名]\n"
      u"                        [--trust-host-key SHA256:…] [--navigation 種類=書式 …]\n"
      u"                        [--yesterday | --days-ago N] [--from-settings] [--parallel N] [--refetch]\n"
      u"                        [--rinex as-served|3.02|2.11] [--keep-hourly]\n"
      u"                        [--proxy http://[ユーザー名@]ホスト名:ポート番号] [--proxy-password-env 変数名]\n"
      u"                        [--no-proxy]\n"
      u"\n"
      u"電子基準点の観測データと航法データを、指定した日と時間帯について取得し、フォルダーに保存します。\n"
      u"\n"
      u"  --source          データ配信元: 組み込みの名前 (kijun-cli sources で一覧) か、アドレスの書式\n"
      u"  --stations        観測点番号 (カンマ区切り、4 桁の 0223 か一覧の 6 桁の 950223)\n"
      u"  --date            観測日 (日本時間)。FROM..TO で最大 31 日の期間。今日より後の日は\n"
      u"                    指定できません。今日は、まだ公開されていない時間をログに書きます\n"
      u"                    (classic の配信元を除く)\n"
      u"  --yesterday       観測日を日本時間の昨日にします (毎朝の定時実行用)\n"
      u"  --days-ago        観測日を日本時間で N 日前にします\n"
      u"  --from-settings   観測点 (選択中の○)、データ配信元、アカウント、保存フォルダーを\n"
      u"                    画面の設定から取ります。ほかに指定したものが優先します\n"
      u"  --parallel        同時に転送するファイルの数 1～4 (既定 2)。国土地理院のサービスは\n"
      u"                    皆で共有しているため、大きくしすぎないで下さい\n"
      u"  --refetch         保存フォルダーにすでに揃っているファイルも取得し直します\n"
      u"  --window          時間帯 0～8 (0 は 9:00～翌 8:59:30 の一日)\n"
      u"  --out             保存フォルダー (絶対パス)。ないときは作成し、作成したことを\n"
      u"                    標準エラー出力に書きます\n"
      u"  --user            アカウントのユーザー名 (省略時は「設定」で登録したもの)\n"
      u"  --password-env    パスワードを入れた環境変数の名前 (省略時は「設定」で登録したもの)\n"
      u"                    パスワードをコマンドラインに直接書くことはできません。\n"
      u"  --trust-host-key  確認済みの SFTP サーバーのホスト鍵の指紋。一致すれば信頼して記録します\n"
      u"  --navigation      書式を指定したときの航法データの書式 (例 n=sftp://…/%s%n0.%yn.gz、複数可)\n"
      u"  --rinex           保存する RINEX のバージョン: as-served (配信のまま)、3.02、2.11\n"
      u"                    (省略時は「設定」の出力形式)\n"
      u"  --keep-hourly     1 時間ごとのファイルを、結合したファイルの横に残します\n"
      u"  --proxy           HTTP プロキシ (SFTP の接続もトンネル機能で通します)\n"
      u"  --proxy-password-env  プロキシのパスワードを入れた環境変数の名前\n"
      u"  --no-proxy        プロキシを使わずに直接接続します\n"
      u"                    どれもなければ curl と同じ環境変数 (https_proxy、all_proxy、no_proxy) に\n"
      u"                    従います。--from-settings では「設定」のプロキシを使います\n"
      u"\n"
      u"1 時間ごとに配信されるデータ (Compact RINEX) は展開して時間帯ごとの一つのファイル\n"
      u"(ssssdddw.yyo、航法データは ssssdddw.yyp) にまとめます。\n"
      u"\n"
      u"ファイルごとに 1 行を出力します。終了コード: 0 すべて取得、1 取得できないファイルあり、\n"
      u"2 指定の誤り・アカウント・ホスト鍵の問題。\n";

// The options of fetch: those with a value, and the flags.
const QStringList &valueOptions()
{
    // Names in this list are followed by a value, those in flagOptions() stand alone. The list is
    // built at the first call and kept, so the returned reference stays valid.
    static const QStringList names = { QStringLiteral("--source"), QStringLiteral("--stations"),
        QStringLiteral("--date"), QStringLiteral("--window"), QStringLiteral("--out"), QStringLiteral("--user"),
        QStringLiteral("--password-env"), QStringLiteral("--trust-host-key"), QStringLiteral("--navigation"),
        QStringLiteral("--days-ago"), QStringLiteral("--parallel"), QStringLiteral("--rinex"),
        QStringLiteral("--proxy"), QStringLiteral("--proxy-password-env") };
    return names;
}

const QStringList &flagOptions()
{
    static const QStringList names = { QStringLiteral("--yesterday"), QStringLiteral("--from-settings"),
        QStringLiteral("--refetch"), QStringLiteral("--keep-hourly"), QStringLiteral("--no-proxy") };
    return names;
}

// The first and last day a command line asks for; throws Error.
std::pair<QDate, QDate> daysAsked(const Cli::Options &options)
{
    // Each option present counts as 1, so only a sum of exactly 1 is accepted: --date together
    // with --yesterday gives 2 and is refused.
    const int ways = int(options.has(QStringLiteral("--date"))) + int(options.has(QStringLiteral("--yesterday")))
        + int(options.has(QStringLiteral("--days-ago")));
    if (ways == 0)
        throw Error(QStringLiteral("--date、--yesterday、--days-ago のどれかを指定して下さい。"));
    if (ways > 1)
        throw Error(QStringLiteral("--date、--yesterday、--days-ago はどれか一つだけ指定して下さい。"));
    // This form and --days-ago leave the second date null, while --date fills in both, even for a
    // single day. Whoever uses the pair has to accept either form.
    if (options.has(QStringLiteral("--yesterday")))
        // Japan's yesterday, whatever the computer's zone: a job run at 07:00 there means it.
        return { Cli::japanToday().addDays(-1), {} };
    if (options.has(QStringLiteral("--days-ago"))) {
        bool ok = false;
        const int ago = options.value(QStringLiteral("--days-ago")).toInt(&ok);
        // toInt() gives 0 for text that is no number, and 0 is a valid answer meaning today, so ok
        // has to be tested as well as the range.
        if (!ok || ago < 0 || ago > 36600)
            throw Error(QStringLiteral("--days-ago には 0 以上の日数を指定して下さい。"));
        return { Cli::japanToday().addDays(-ago), {} };
    }
    const QString text = options.value(QStringLiteral("--date"));
    const QStringList parts = text.split(QStringLiteral(".."));
    const std::optional<QDate> first = Cli::exactDate(parts.value(0));
    // A single day has one part and serves as its own last day. "2024-05-01.." has two parts, the
    // second empty, and so is not taken for a single day; a third part is refused by the size test
    // below.
    const std::optional<QDate> last = parts.size() == 2 ? Cli::exactDate(parts.value(1)) : first;
    if (parts.size() > 2 || !first || !last)
        throw Error(
            QStringLiteral("--date は YYYY-MM-DD か YYYY-MM-DD..YYYY-MM-DD の形で指定して下さい: %1").arg(text));
    // daysTo() gives the difference, while both end days count. With the 31 days named in the
    // help, 1 May to 31 May differs by 30 and passes, and 1 May to 1 June differs by 31 and is
    // refused.
    if (*last < *first || first->daysTo(*last) >= DownloadRequest::MaxDays) {
        throw Error(QStringLiteral("--date の期間は開始日から終了日まで %1 日以内で指定して下さい: %2")
                        .arg(DownloadRequest::MaxDays)
                        .arg(text));
    }
    // Checking the last day is enough, since the first is no later than it.
    Cli::refuseFutureDay(QStringLiteral("--date"), *last);
    return { *first, *last };
}

// One line on a terminal, rewritten in place: files, bytes and the time left.
class ProgressLine
{
public:
    explicit ProgressLine(QTextStream &err)
        : m_err(err)
        , m_onTerminal(Cli::Console::errorIsTerminal())
    {
        // The clock runs from construction, so the time spent on connecting and logging in also
        // counts in the estimate of the time left.
        m_clock.start();
    }

    void show(int done, int planned, qint64 bytes)
    {
        // When standard error goes to a file or a pipe nothing is drawn, which keeps carriage
        // returns and half lines out of a saved log. A planned count of 0 means there is no total
        // to show yet.
        if (!m_onTerminal || planned <= 0)
            return;
        QString text = QStringLiteral("取得中 %1/%2 ファイル  %3 MB")
                           .arg(done)
                           .arg(planned)
                           .arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
        if (done > 0 && done < planned) {
            // The time per finished file so far is applied to those still to come: 5 of 20 files
            // after 125 seconds gives 125 * 15 / 5 = 375 seconds, shown as 6:15. The condition
            // above keeps done from being 0 in the division.
            const qint64 left = m_clock.elapsed() / 1000 * (planned - done) / done;
            text += QStringLiteral("  残り約 %1:%2").arg(left / 60).arg(left % 60, 2, 10, QChar(u'0'));
        }
        write(text);
    }

    // Clears the line before other text goes to the terminal.
    void clear()
    {
        // A width of 0 means nothing is on the line, so repeated calls write nothing.
        if (m_onTerminal && m_width > 0)
            write(QString());
        m_width = 0;
    }

private:
    void write(const QString &text)
    {
        const qsizetype width = text.size();
        // The text is followed by blanks over the rest of the longer line before it, then written
        // again so that the cursor ends up right behind it. size() counts UTF-16 units, but a
        // Japanese character fills two columns, so the difference is doubled: going from 30 units
        // to 24 writes 12 blanks. qMax() keeps a growing line from asking for a negative number.
        m_err << u'\r' << text << QString(qMax<qsizetype>(0, m_width - width) * 2, u' ') << u'\r';
        if (!text.isEmpty())
            m_err << text;
        m_err.flush();
        m_width = width;
    }

    // Held by reference, so the stream has to outlive this object.
    QTextStream &m_err;
    bool m_onTerminal;
    // Length of the text now on the line, in UTF-16 units rather than columns; 0 when the line is
    // empty.
    qsizetype m_width = 0;
    QElapsedTimer m_clock;
};

QString statusWord(ArchiveResult::Outcome outcome)
{
    switch (outcome) {
    case ArchiveResult::Outcome::Received:
        return QStringLiteral("成功");
    case ArchiveResult::Outcome::Missing:
        return QStringLiteral("なし");
    // Whatever is neither received nor missing is shown as a failure, and that includes an outcome
    // added later.
    default:
        return QStringLiteral("失敗");
    }
}

// One line per file on standard output: what came of it and where it is.
void printResult(Cli::Streams io, const ArchiveResult &result)
{
    // The fields are separated by tabs: the status, then the saved file or, if there is none, the
    // address asked for, then the error text if there is one. Scripts that read this output depend
    // on the order.
    io.out << statusWord(result.outcome) << u'\t'
           << ShownText::line(result.localFile.isEmpty() ? result.address : QDir::toNativeSeparators(result.localFile));
    if (!result.errorText.isEmpty())
        io.out << u'\t' << ShownText::line(result.errorText);
    io.out << u'\n';
    // Flushed line by line, so that a program reading through a pipe learns of each file as soon
    // as it is done.
    io.out.flush();
}

QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("中断 (Ctrl+C)");
    case SIGTERM:
        return QStringLiteral("終了要求 (SIGTERM)");
#ifdef SIGHUP
    // Not every platform defines SIGHUP, Windows among them, hence the #ifdef around this case.
    case SIGHUP:
        return QStringLiteral("端末の切断 (SIGHUP)");
#endif
    default:
        return QStringLiteral("シグナル %1").arg(signalNumber);
    }
}

// The sentence says that files in transfer were deleted, so it belongs after the job has been
// cancelled. An empty lastFile means that no file had finished yet.
QString stopLine(int signalNumber, const QString &lastFile, bool refetch)
{
    const QString after
        = lastFile.isEmpty() ? QStringLiteral("最初のファイルが終わる前に") : QStringLiteral("%1 の後で").arg(lastFile);
    const QString next = refetch ? QStringLiteral("--refetch を付けて実行し直すと、すべてのファイルを取得し直します。")
                                 : QStringLiteral("もう一度実行すると、まだ無いファイルだけを取得します。");
    // All three texts go in through one arg() call, so a percent sign in a file name is not taken
    // for a placeholder.
    return QStringLiteral("%1を受けて、%2取得を止めました。転送中だったファイルは削除しました。%3")
        .arg(signalName(signalNumber), after, next);
}

} // namespace

int Cli::fetch(const QStringList &args, Streams io)
{
    // Made before anything else, so that a signal arriving while the settings are read or the
    // folder is created is caught too; the code around loop.exec() deals with it.
    StopSignals stops;
    const QString usage = QString::fromUtf16(FetchUsage);
    if (refusesPasswords(args, usage, io))
        return Refused;
    Options options;
    if (const std::optional<int> end = readOptions(args, valueOptions(), false, usage, io, &options, flagOptions()))
        return *end;
    // The window's settings give the source, the stations and the save folder.
    const bool fromSettings = options.has(QStringLiteral("--from-settings"));
    // --window is needed even with --from-settings, while the other three can come from the stored
    // settings. The day is not in this list because daysAsked() checks it.
    for (const QString &required : { QStringLiteral("--source"), QStringLiteral("--stations"),
             QStringLiteral("--window"), QStringLiteral("--out") }) {
        if (!options.has(required) && (!fromSettings || required == u"--window")) {
            io.err << QStringLiteral("%1 を指定して下さい。\n\n").arg(required) << usage;
            return Refused;
        }
    }

    const QString folder = programFolder();
    const AppConfig config = AppConfig::load(programLocation());
    QtMessageLog::setFolder(config.runLogFolder);
    FetchJob job(config);
    // Declared outside the try block because it is filled at its end and used by job.start()
    // further down. The lambda copies what it needs, since the locals it is made from are gone by
    // then.
    std::function<DownloadRequest()> request;
    try {
        // Before anything reads DATASOURCE.ini: a damaged one is no choice of classic.
        if (const QString damaged = SourceSettings::keepAsideIfDamaged(folder); !damaged.isEmpty())
            io.err << damaged << u'\n';
        FetchJob::Overrides overrides;
        const QString key = options.value(QStringLiteral("--trust-host-key"));
        if (options.has(QStringLiteral("--trust-host-key")) && !HostKeyStore::isFingerprint(key))
            throw Error(QStringLiteral("--trust-host-key には SHA256: で始まる指紋を指定して下さい: %1").arg(key));
        // Empty when --trust-host-key was not given, so no key counts as confirmed beforehand.
        overrides.confirmedHostKey = key;
        overrides.speaker = SourceSettings::Speaker::CommandLine;
        // Without --source this point is reached only with --from-settings, so the stored choice
        // is used only when it was asked for. --navigation can be given several times, hence
        // all().
        const DataSource source = options.has(QStringLiteral("--source"))
            ? SourceSettings::fromNameOrTemplate(
                options.value(QStringLiteral("--source")), options.all(QStringLiteral("--navigation")), folder)
            : SourceSettings::chosenSource(folder);

        QList<StationRef> stations;
        QString saveFolder = options.value(QStringLiteral("--out"));
        // Stored values only fill what the command line left out. Stations named in --stations
        // replace the stored ones and are not added to them.
        if (fromSettings) {
            const FetchJob::StoredWindow stored = FetchJob::storedWindow(folder);
            if (!options.has(QStringLiteral("--stations")))
                stations = stored.stations;
            if (saveFolder.isEmpty())
                saveFolder = stored.saveFolder;
            if (stations.isEmpty() && !options.has(QStringLiteral("--stations")))
                throw Error(QStringLiteral("画面の設定に○の付いた観測点がありません。"));
            if (saveFolder.isEmpty())
                throw Error(QStringLiteral("画面の設定に保存フォルダーがありません。--out で指定して下さい。"));
        }
        // Without --stations the value is empty, the loop does not run and the stored stations
        // stay as they are. Empty parts are skipped, so "0223,,0225" names two stations.
        for (const QString &id : options.value(QStringLiteral("--stations")).split(u',', Qt::SkipEmptyParts)) {
            // The catalogue's 6-digit number (950223) stands for its station's id (0223), as in
            // the window; it names the station in the log as typed.
            const QString number = Cli::stationNumber(id);
            // 950223 is stored with the id 0223 and the number 950223; 0223 serves as both. When
            // idOf() finds nothing, the number itself becomes the id.
            const QString fileId = number.size() == 6 ? StationNumbers::idOf(number) : QString();
            stations.append({ fileId.isEmpty() ? number : fileId, number });
        }
        // Reached when --stations was given but names nothing, as with a lone comma.
        if (stations.isEmpty())
            throw Error(QStringLiteral("--stations に観測点番号を指定して下さい。"));
        const auto [date, lastDate] = daysAsked(options);
        if (options.has(QStringLiteral("--parallel"))) {
            bool ok = false;
            const int parallel = options.value(QStringLiteral("--parallel")).toInt(&ok);
            if (!ok || parallel < 1 || parallel > SourceRun::MaxParallel)
                throw Error(QStringLiteral("--parallel は 1～%1 で指定して下さい。").arg(SourceRun::MaxParallel));
            overrides.parallel = parallel;
        }
        bool ok = false;
        const int window = options.value(QStringLiteral("--window")).toInt(&ok);
        // Window 0 is the whole day and toInt() also returns 0 on failure, so without the ok test
        // a mistyped window would fetch a full day.
        if (!ok || window < 0 || window >= SharedTables::TimeWindowCount)
            throw Error(QStringLiteral("--window は 0～%1 で指定して下さい。").arg(SharedTables::TimeWindowCount - 1));

        // Left unset when the option is missing, in which case the output format from the settings
        // applies, as the help says.
        if (options.has(QStringLiteral("--rinex"))) {
            WindowFiles::Format format = WindowFiles::Format::AsDelivered;
            if (!WindowFiles::parseFormat(options.value(QStringLiteral("--rinex")), &format)) {
                throw Error(QStringLiteral("--rinex は as-served、3.02、2.11 のどれかで指定して下さい: %1")
                                .arg(options.value(QStringLiteral("--rinex"))));
            }
            overrides.format = format;
        }
        if (options.has(QStringLiteral("--keep-hourly")))
            overrides.keepHourly = true;
        // The presence of the option is what counts: even --rinex as-served is refused for a
        // classic source.
        if (source.isClassic() && options.has(QStringLiteral("--rinex")))
            throw Error(QStringLiteral("classic のデータ配信元のファイル (RINEX 2) は、配信のまま保存します。"
                                       "--rinex を外して下さい。"));

        if (options.has(QStringLiteral("--user")))
            overrides.user = options.value(QStringLiteral("--user"));
        if (options.has(QStringLiteral("--password-env"))) {
            const QString variable = options.value(QStringLiteral("--password-env"));
            // Only a variable that does not exist is refused here, so that a mistyped name is
            // reported as such. One that is set but empty passes this test.
            if (!qEnvironmentVariableIsSet(variable.toLocal8Bit().constData()))
                throw Error(QStringLiteral("環境変数 %1 が設定されていません。").arg(variable));
            overrides.password = qEnvironmentVariable(variable.toLocal8Bit().constData());
        }
        // Looked up after user and password have gone into the overrides, so the two tests below
        // judge the account with them applied. The result serves these tests only; the job is
        // given the overrides.
        const FetchJob::Account account = FetchJob::account(folder, overrides);
        // Comes before the test for a missing account, so that a stored password that cannot be
        // read is reported as that and not as an account never registered.
        if (account.passwordUnreadable && !account.user.isEmpty() && FetchJob::usesAccount(source))
            throw Error(SourceSettings::unreadablePasswordText(SourceSettings::Speaker::CommandLine));
        if (source.needsAccount && (account.user.isEmpty() || account.password.isEmpty())) {
            throw Error(QStringLiteral("データ配信元「%1」にはアカウントが必要です。"
                                       "「設定」で登録するか、--user と --password-env を指定して下さい。")
                            .arg(source.name));
        }
        if (options.has(QStringLiteral("--refetch")))
            overrides.refetch = true;
        overrides.proxy = proxySetting(options, folder);
        // Handed over once the fields are filled, so further changes to overrides belong above
        // this line.
        job.setOverrides(overrides);

        const QString target = QDir::cleanPath(QDir::fromNativeSeparators(saveFolder));
        // A save folder that is not there is made, and the log says so: a mistyped --out
        // shows at once, not only when the files are looked for.
        const bool made = !QFileInfo(target).isDir();
        // The variable made has to be read before this call, because afterwards the folder is
        // there in either case. Creating it comes after the option checks, so a mistake in another
        // option leaves no new folder behind.
        SaveFolder::usable(target);
        if (made) {
            io.err << QStringLiteral("保存フォルダー「%1」がなかったため、作成しました。\n")
                          .arg(QDir::toNativeSeparators(target));
        }
        // Called anew for each day of a classic range: a request hands its stations out once.
        request = [=] { return DownloadRequest::fixed(stations, date, window, target, source, lastDate); };
    } catch (const Error &error) {
        io.err << error.text() << u'\n';
        return Refused;
    }

    QEventLoop loop;
    ProgressLine progress(io.err);
    QObject::connect(&job, &FetchJob::progress, &job, [&progress, &job](int done, int planned, qint64 bytes) {
        // A classic range counts days, not files: nothing to show on the line.
        if (!job.source().isClassic())
            progress.show(done, planned, bytes);
    });
    QObject::connect(
        &job, &FetchJob::archiveFinished, &job, [&io](const ArchiveResult &result) { printResult(io, result); });
    // The colour of a log line is ignored here. The progress line is cleared first, otherwise its
    // remains would stand behind a shorter log text.
    QObject::connect(&job, &FetchJob::logLine, &job, [&io, &progress](const QString &text, LogColour) {
        progress.clear();
        io.err << ShownText::line(text) << u'\n';
        io.err.flush();
    });
    QObject::connect(&job, &FetchJob::hostKeyQuestion, &job, [&io, &job](const QString &host, const QString &key) {
        io.err << QStringLiteral("サーバー %1 のホスト鍵はまだ信頼されていません。\n"
                                 "  指紋: %2\n"
                                 "データ配信元が公表している指紋と同じであることを確かめてから、\n"
                                 "  --trust-host-key %2\n"
                                 "を付けて実行し直して下さい。\n")
                      .arg(host, key);
        // Queued, so that the job gets the answer from the event loop after its own signal has
        // returned, not in the middle of emitting it. The answer is no: trust is given only by
        // running again with --trust-host-key.
        QMetaObject::invokeMethod(
            &job, [&job] { job.answerHostKey(false); }, Qt::QueuedConnection);
    });
    // Shared by the handlers below, which capture it by reference, and read once the loop has
    // ended.
    int code = Done;
    // Ctrl+C, SIGTERM, SIGHUP (caught from the start, see above): stopped as 中止 stops a run
    // in the window, then a line saying after which file.
    QString lastFile;
    // Follows each reported file, including those that were missing or failed; these have no local
    // file, so their name is taken from the address.
    QObject::connect(&job, &FetchJob::archiveFinished, &job, [&lastFile](const ArchiveResult &result) {
        lastFile = result.localFile.isEmpty() ? DataSources::remoteFileName(result.address)
                                              : QFileInfo(result.localFile).fileName();
    });
    // The order matters: the job is cancelled before the line says so, and code is set after that,
    // so a value written by the finished or failed handler during the cancel is replaced by the
    // signal's exit code.
    QObject::connect(&stops, &StopSignals::stopRequested, &loop, [&](int signalNumber) {
        progress.clear();
        if (job.isRunning())
            job.cancel();
        // The classic test stands first so that sourceRun() is not asked for in a classic run.
        io.err << stopLine(signalNumber, lastFile, !job.source().isClassic() && job.sourceRun()->refetch()) << u'\n';
        io.err.flush();
        code = stops.exitCode();
        stops.stopDone();
        loop.quit();
    });
    QObject::connect(&job, &FetchJob::finished, &loop, [&] {
        code = job.failedFileCount() > 0 ? SomeFailed : Done;
        loop.quit();
    });
    QObject::connect(&job, &FetchJob::failed, &loop, [&](const QString &text) {
        progress.clear();
        io.err << ShownText::line(text) << u'\n';
        // Account, host key and proxy failures need other options or settings before a new run can
        // succeed, hence Refused. Other failures count as SomeFailed, where simply running again
        // may help.
        code = (job.failure() == FetchJob::Failure::Account || job.failure() == FetchJob::Failure::HostKey
                   || job.failure() == FetchJob::Failure::Proxy)
            ? Refused
            : SomeFailed;
        loop.quit();
    });
    try {
        job.start(request);
    } catch (const Error &error) {
        io.err << error.text() << u'\n';
        return Refused;
    }
    // If a signal was already handled during start(), its quit() came before the loop was running
    // and had no effect; exec() would then wait for an end that is already past.
    if (stops.signalNumber() == 0)
        loop.exec();
    // A signal that came while the run's last step held the event loop still stops it: the
    // exit code says so, and the line names the last file.
    stops.takePending();
    progress.clear();
    io.out.flush();
    return code;
}
