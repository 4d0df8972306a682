/*
 * Builds the Japanese plain text that TMain::buildHelpTab shows in the read-only box of the 説明
 * tab. A fixed manual comes first, and the overload taking the configuration adds a section on
 * where files are kept and how to remove them. The text is composed once, while the window is
 * being built, so it shows the paths as they stood then.
 */
#include "HelpText.h"

#include "catalogue/CatalogueStore.h"
#include "core/AppConfig.h"
#include "download/RunLogFile.h"
#include "geo/TileCache.h"
#include "settings/PasswordProtector.h"
#include "settings/SettingsFile.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceSettings.h"

#include <QDir>

namespace HelpText {

QString text()
{
    // Both places that read Ver%1 are filled by the single arg call, since arg replaces each
    // occurrence of the lowest-numbered marker. A percent sign followed by a digit elsewhere in
    // this text would count as a marker too. Adjacent literals join without a break, so a line
    // ends only where \n is written.
    return QStringLiteral(
        "電子基準点データ取得　Ver%1\n"
        "対象システム　Windows 10 / 11、Linux\n"
        "\n"
        "【概要】\n"
        "このソフトは、国土地理院の電子基準点データ提供サービスから、電子基準点の GNSS 観測データ"
        "（GPS のほか GLONASS、Galileo、準天頂衛星などの観測データと航法データ）をダウンロードする"
        "作業を簡単にするためのソフトです。選んだ日と時間帯のファイルを取得し、時間帯のファイル"
        "（ssssdddw.yyo など）にまとめて保存します。\n"
        "\n"
        "【データ配信元】\n"
        "「設定」の「データ配信元」で選びます。\n"
        "・国土地理院 SFTP (RINEX 4.01、1 時間ごと)（標準）: 1 時間ごとの RINEX 4.01 を SFTP で"
        "取得します。出力形式で RINEX 3.02 や 2.11 に変換できます。\n"
        "・国土地理院 SFTP (RINEX 3.02 / 2.11、1 日ごと): 1 日ごとのファイルを SFTP で取得します。\n"
        "・従来の HTTP 配信: 以前の HTTP 配信の形式です。現在のデータはこの形式では配信されていません。\n"
        "kijun-cli の --source や設定ファイルでは、それぞれ gsi-sftp-4.01、gsi-sftp-3.02、"
        "gsi-sftp-2.11、classic の名前を使います。\n"
        "SFTP の配信元には、国土地理院の「電子基準点データ提供サービス」への利用登録（ユーザー名と"
        "パスワード）が必要です。\n"
        "\n"
        "【使用方法】\n"
        "１．プログラムを任意のフォルダーに解凍します（インストーラーを使った場合は不要です）。\n"
        "２．プログラムを起動します。\n"
        "３．「設定」を押して、保存するファイルのフォルダーを設定します。\n"
        "４．同じ「設定」の「データ配信元」で、電子基準点データ提供サービスのユーザー名と"
        "パスワードを入力して「OK」を押します。\n"
        "５．「基本」タブの上の欄に電子基準点の番号（0223 や 950223）を入れるか、"
        "「近くの基準点」で現場の近くの局を探すか、「一覧」タブの表でダブルクリックして、"
        "取得する電子基準点を入れます。入れた局には○が付きます。\n"
        "６．「時間選択」と「日時選択」で取得するデータを選びます（「日時選択」の「期間」で"
        "何日分かをまとめて選べます）。\n"
        "７．「データ取得」を押します。\n"
        "\n"
        "以上でインターネット上からデータを取得して、保存フォルダーに保存します。"
        "初めての接続では、サーバーのホスト鍵を信頼するかを尋ねます。\n"
        "通常は５から７の操作だけで使用できます。選んだ時間帯と日付は次回の起動時にも残ります。\n"
        "取得の結果はログ欄に表示されます。ウィンドウを大きくすると、ログ欄や表も大きくなります。\n"
        "\n"
        "【更新履歴】\n"
        "Ver%1 までの主な変更です。\n"
        "2027/01/04  Windows 版（インストーラーと、フォルダーに展開して使う版）。"
        "Windows でも Linux と同じ試験を通しています。\n"
        "2027/01/03  SFTP の取得を速くしました（次のファイルを先に開き、読みながら解凍します）。\n"
        "2026/12/17  プロキシ（使わない・OS の設定に従う・指定する）、「設定」の「接続テスト」、"
        "FTP・FTPS の配信元、1 回のログインで 1 日分を取得。\n"
        "2026/12/16  国土地理院の SFTP 配信（RINEX 4.01 の 1 時間ファイル）からの取得と、"
        "RINEX 3.02・2.11 への変換、期間（複数日）の取得と中止・再開、近くの基準点と地図、"
        "配信状況、コンソール版 kijun-cli。\n"
        "\n"
        "【利用規約】\n"
        "このソフトはインターネット上のデータを取得しますので、データの形式（ファイル名の"
        "形式）が変更された場合は、このソフトも変更する必要があります。\n"
        "\n"
        "セキュリティソフトによっては、このソフトが警告の対象になる場合があります。"
        "その場合はこのソフトを検査の対象から除外して下さい。\n")
        .arg(QStringLiteral(KIJUN_VERSION));
}

namespace {

// For display only: on Windows C:/data/log becomes C:\data\log, elsewhere the path stays as it is.
QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

// An empty path in the configuration means the default of the class concerned, the same rule
// buildMapTab follows for the tile cache. Each piece has its markers filled before it is appended,
// so a folder name that happens to contain %1 is left alone by the later arg calls.
QString text(const AppConfig &config)
{
    // The same look-ups the program writes through, so that the text follows them.
    QString where = QStringLiteral("\n【ファイルの保存先と削除方法】\n") + config.folderDescription() + u'\n';
    where += QStringLiteral("（設定 %1、一覧 %2、データ配信元 %3 はこのフォルダーにあります）\n")
                 .arg(SettingsFile::FileName, CatalogueStore::FileName, SourceSettings::FileName);
    // FormCreate tests the same folder kind before it moves the choices file of earlier versions.
    if (config.folderKind == AppConfig::FolderKind::User)
        where
            += QStringLiteral("インストールしたプログラムのフォルダーには書き込まないため、設定と一覧はこのフォルダーに"
                              "保存します。プログラムを削除しても、このフォルダーのファイルは残ります。\n");
    if (!config.folderProblem.isEmpty())
        where += config.folderProblem + u'\n';
    where += QStringLiteral("前回の時間帯と日付: %1\n").arg(shown(config.choicesFile));
    where += QStringLiteral("信頼したホスト鍵: %1\n")
                 .arg(shown(config.hostKeyFile.isEmpty() ? HostKeyStore::defaultFilePath() : config.hostKeyFile));
    where += QStringLiteral("取得の記録（ログ）: %1\n")
                 .arg(shown(config.runLogFolder.isEmpty() ? RunLogFile::defaultFolder() : config.runLogFolder));
    where += QStringLiteral("地図の画像: %1\n")
                 .arg(shown(config.tileCacheFolder.isEmpty() ? TileCache::defaultFolder() : config.tileCacheFolder));
    // An empty path means there is no key file to name, and the line is left out.
    if (const QString key = PasswordProtector::defaultKeyFile(); !key.isEmpty())
        where += QStringLiteral("パスワードを暗号化する鍵: %1\n").arg(shown(key));
#ifdef Q_OS_WIN
    where += QStringLiteral("レジストリには、インストーラーがアンインストールの情報だけを書き込みます"
                            "（フォルダーに展開して使う場合は何も書き込みません）。\n");
#endif
    where += QStringLiteral("削除するには、プログラムを削除（インストーラーを使った場合はアンインストール）してから、"
                            "上のファイルとフォルダーを削除して下さい。\n");
    // The manual ends with a line break and the section starts with one, which leaves a blank line
    // between them.
    return text() + where;
}

} // namespace HelpText
