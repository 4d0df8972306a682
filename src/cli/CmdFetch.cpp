#include "cli/Commands.h"

#include "cli/ProgramFolder.h"
#include "shell/Error.h"
#include "sources/DataSources.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceRun.h"
#include "sources/SourceSettings.h"

#include <QDir>
#include <QEventLoop>
#include <QMap>

namespace {

const char16_t *const FetchUsage
    = u"使い方: kijun-cli fetch --source 名前|書式 --stations 番号[,番号…] --date YYYY-MM-DD\n"
      u"                        --window 0-8 --out フォルダー [--user 名前] [--password-env 変数名]\n"
      u"                        [--trust-host-key SHA256:…] [--navigation 種類=書式 …]\n"
      u"\n"
      u"電子基準点の観測データと航法データを、指定した日と時間帯について取得し、フォルダーに保存します。\n"
      u"\n"
      u"  --source          データ配信元: 組み込みの名前 (kijun-cli sources で一覧) か、アドレスの書式\n"
      u"  --stations        観測点番号 (カンマ区切り)\n"
      u"  --date            観測日 (日本時間)\n"
      u"  --window          時間帯 0～8 (0 は 9:00～翌 8:59:30 の一日)\n"
      u"  --out             保存フォルダー (絶対パス)\n"
      u"  --user            アカウントのユーザー名 (省略時は「設定」で登録したもの)\n"
      u"  --password-env    パスワードを入れた環境変数の名前 (省略時は「設定」で登録したもの)\n"
      u"                    パスワードをコマンドラインに直接書くことはできません。\n"
      u"  --trust-host-key  確認済みの SFTP サーバーのホスト鍵の指紋。一致すれば信頼して記録します\n"
      u"  --navigation      書式を指定したときの航法データの書式 (例 n=sftp://…/%s%n0.%yn.gz、複数可)\n"
      u"\n"
      u"ファイルごとに 1 行を出力します。終了コード: 0 すべて取得、1 取得できないファイルあり、\n"
      u"2 指定の誤り・アカウント・ホスト鍵の問題。\n";

struct Options
{
    QMap<QString, QStringList> values;
    QString error;
};

Options parse(const QStringList &args)
{
    static const QStringList known = { QStringLiteral("source"), QStringLiteral("stations"), QStringLiteral("date"),
        QStringLiteral("window"), QStringLiteral("out"), QStringLiteral("user"), QStringLiteral("password-env"),
        QStringLiteral("trust-host-key"), QStringLiteral("navigation") };
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            options.error = QStringLiteral("余分な引数です: %1").arg(arg);
            return options;
        }
        arg = arg.mid(2);
        QString value;
        const qsizetype eq = arg.indexOf(u'=');
        if (eq >= 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        } else if (i + 1 < args.size()) {
            value = args.at(++i);
        } else {
            options.error = QStringLiteral("--%1 に値がありません。").arg(arg);
            return options;
        }
        if (arg == u"password") {
            options.error = QStringLiteral("パスワードはコマンドラインでは受け付けません。"
                                           "--password-env で環境変数の名前を指定して下さい。");
            return options;
        }
        if (!known.contains(arg)) {
            options.error = QStringLiteral("不明なオプションです: --%1").arg(arg);
            return options;
        }
        options.values[arg] << value;
    }
    for (const QString &required : { QStringLiteral("source"), QStringLiteral("stations"), QStringLiteral("date"),
             QStringLiteral("window"), QStringLiteral("out") }) {
        if (!options.values.contains(required)) {
            options.error = QStringLiteral("--%1 を指定して下さい。").arg(required);
            return options;
        }
    }
    return options;
}

QString one(const Options &options, const QString &name) { return options.values.value(name).value(0); }

QString statusWord(ArchiveResult::Outcome outcome)
{
    switch (outcome) {
    case ArchiveResult::Outcome::Received:
        return QStringLiteral("成功");
    case ArchiveResult::Outcome::Missing:
        return QStringLiteral("なし");
    default:
        return QStringLiteral("失敗");
    }
}

} // namespace

int Cli::fetch(const QStringList &args, Streams io)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        io.out << QString::fromUtf16(FetchUsage);
        return Done;
    }
    const Options options = parse(args);
    if (!options.error.isEmpty()) {
        io.err << options.error << QStringLiteral("\n\n") << QString::fromUtf16(FetchUsage);
        return Refused;
    }

    const QString folder = programFolder();
    SourceRun run;
    DownloadRequest request;
    try {
        const QString key = one(options, QStringLiteral("trust-host-key"));
        if (options.values.contains(QStringLiteral("trust-host-key")) && !HostKeyStore::isFingerprint(key))
            throw Error(QStringLiteral("--trust-host-key には SHA256: で始まる指紋を指定して下さい: %1").arg(key));
        const DataSource source = SourceSettings::fromNameOrTemplate(
            one(options, QStringLiteral("source")), options.values.value(QStringLiteral("navigation")), folder);

        QList<StationRef> stations;
        for (const QString &id : one(options, QStringLiteral("stations")).split(u',', Qt::SkipEmptyParts)) {
            if (!DataSources::isSafeStationId(id.trimmed()))
                throw Error(QStringLiteral("観測点番号「%1」は使えません。英数字で指定して下さい。").arg(id));
            stations.append({ id.trimmed(), id.trimmed() });
        }
        if (stations.isEmpty())
            throw Error(QStringLiteral("--stations に観測点番号を指定して下さい。"));
        const QDate date = QDate::fromString(one(options, QStringLiteral("date")), Qt::ISODate);
        if (!date.isValid())
            throw Error(QStringLiteral("--date は YYYY-MM-DD の形で指定して下さい: %1")
                            .arg(one(options, QStringLiteral("date"))));
        bool ok = false;
        const int window = one(options, QStringLiteral("window")).toInt(&ok);
        if (!ok || window < 0 || window > 8)
            throw Error(QStringLiteral("--window は 0～8 で指定して下さい。"));

        const SourceSettings::Account stored = SourceSettings::loadAccount(folder);
        QString user
            = options.values.contains(QStringLiteral("user")) ? one(options, QStringLiteral("user")) : stored.user;
        QString password;
        if (options.values.contains(QStringLiteral("password-env"))) {
            const QString variable = one(options, QStringLiteral("password-env"));
            if (!qEnvironmentVariableIsSet(variable.toLocal8Bit().constData()))
                throw Error(QStringLiteral("環境変数 %1 が設定されていません。").arg(variable));
            password = qEnvironmentVariable(variable.toLocal8Bit().constData());
        } else if (user == stored.user) {
            password = stored.password;
        }
        if (source.needsAccount && (user.isEmpty() || password.isEmpty())) {
            throw Error(QStringLiteral("データ配信元「%1」にはアカウントが必要です。"
                                       "「設定」で登録するか、--user と --password-env を指定して下さい。")
                            .arg(source.name));
        }
        run.setAccount(user, password);

        run.setConfirmedHostKey(key);

        request = DownloadRequest::fixed(stations, date, window,
            QDir::cleanPath(QDir::fromNativeSeparators(one(options, QStringLiteral("out")))), source);
    } catch (const Error &error) {
        io.err << error.text() << u'\n';
        return Refused;
    }

    QEventLoop loop;
    QObject::connect(&run, &SourceRun::archiveFinished, &run, [&io](const ArchiveResult &result) {
        io.out << statusWord(result.outcome) << u'\t'
               << (result.localFile.isEmpty() ? result.address : QDir::toNativeSeparators(result.localFile));
        if (!result.errorText.isEmpty())
            io.out << u'\t' << result.errorText;
        io.out << u'\n';
        io.out.flush();
    });
    QObject::connect(&run, &SourceRun::logLine, &run, [&io](const QString &text, LogColour) {
        io.err << text << u'\n';
        io.err.flush();
    });
    QObject::connect(&run, &SourceRun::hostKeyQuestion, &run, [&io, &run](const QString &host, const QString &key) {
        io.err << QStringLiteral("サーバー %1 のホスト鍵はまだ信頼されていません。\n"
                                 "  指紋: %2\n"
                                 "データ配信元が公表している指紋と同じであることを確かめてから、\n"
                                 "  --trust-host-key %2\n"
                                 "を付けて実行し直して下さい。\n")
                      .arg(host, key);
        QMetaObject::invokeMethod(
            &run, [&run] { run.answerHostKey(false); }, Qt::QueuedConnection);
    });
    int code = Done;
    QObject::connect(&run, &SourceRun::finished, &loop, [&] {
        code = run.failedFileCount() > 0 ? SomeFailed : Done;
        loop.quit();
    });
    QObject::connect(&run, &SourceRun::failed, &loop, [&](const QString &text) {
        io.err << text << u'\n';
        code = (run.failure() == SourceRun::Failure::Account || run.failure() == SourceRun::Failure::HostKey)
            ? Refused
            : SomeFailed;
        loop.quit();
    });
    try {
        run.start(request);
    } catch (const Error &error) {
        io.err << error.text() << u'\n';
        return Refused;
    }
    loop.exec();
    io.out.flush();
    return code;
}
