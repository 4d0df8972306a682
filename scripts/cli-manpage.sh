#!/usr/bin/env bash
# Writes the manual page kijun-cli(1) from the program's own help: the command list of
# `kijun-cli --help` and each command's `--help`, so that the page cannot drift from them.
#   bash scripts/cli-manpage.sh KIJUN-CLI OUT VERSION DATE
set -euo pipefail

cli="$1" out="$2" version="$3" date="$4"
export LC_ALL=C.UTF-8

# Text as roff reads it: backslashes and minus signs literal, no line taken for a request.
roff() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

usage="$("$cli" --help)"
commands="$(printf '%s\n' "$usage" | sed -n '/^コマンド:/,/^$/{s/^  \([a-z][a-z-]*\)  *\(.*\)$/\1\t\2/p}')"
if [ -z "$commands" ]; then
  echo "cli-manpage: no command list in the output of $cli --help" >&2
  exit 1
fi

{
  printf '.TH KIJUN\\-CLI 1 "%s" "Kijun %s" "ユーザーコマンド"\n' "$date" "$version"
  # Japanese lines have no spaces: left-aligned, as justifying them cannot be done.
  printf '.ad l\n'
  printf '.SH 名前\nkijun\\-cli \\- 電子基準点データ取得のコンソール版\n'
  printf '.SH 書式\n.B kijun\\-cli\n.I コマンド\n.RI [ オプション… ]\n.br\n.B kijun\\-cli \\-\\-version\n'
  printf '.SH 説明\n'
  printf '.B kijun\\-cli\n'
  printf 'は、ウィンドウのプログラム\n.BR kijun (1)\n'
  printf 'と同じ処理をスクリプトや定時の取得から行うコンソールのプログラムです。\n'
  printf '設定はウィンドウと同じフォルダーから読みます（\n.B \\-\\-version\nで表示されます）。\n'
  printf '.PP\n.nf\n'
  printf '%s\n' "$usage" | roff
  printf '.fi\n.SH コマンド\n'
  while IFS=$'\t' read -r name summary; do
    printf '.SS %s\n' "$name"
    printf '%s\n' "$summary" | roff
    printf '.PP\n.nf\n'
    "$cli" "$name" --help | roff
    printf '.fi\n'
  done <<<"$commands"
  printf '.SH 終了コード\n'
  printf '.TP\n0\nすべて済みました。\n'
  printf '.TP\n1\n一部のファイルを取得できませんでした。\n'
  printf '.TP\n2\n使い方、アカウント、ホスト鍵、設定の保存先の問題で実行しませんでした。\n'
  printf '.SH 環境変数\n.TP\n.B KIJUN_PROGRAM_FOLDER\n設定を読むフォルダーを指定します。\n'
  printf '.SH 関連項目\n.BR kijun (1)\n'
} >"$out.tmp"
mv "$out.tmp" "$out"
