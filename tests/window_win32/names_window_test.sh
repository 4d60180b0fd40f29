#!/usr/bin/env bash
# zorvant.exe under Wine in a locale whose ANSI code page is given (932 or 1252): a directory named in
# Hangul, which neither code page can spell, is listed, opened and emptied through the window, and the
# error box shows such a path as it is; the window's own texts read right in either code page.
# Usage: names_window_test.sh ZORVANT.EXE PROBE.EXE SESSION_DIR LOCALE EXPECTED_CODE_PAGE
set -euo pipefail
exe=$(realpath "$1") probe_exe=$(realpath "$2") session_dir=$3 wine_lang=$4 code_page=$5
mkdir -p "$session_dir"
session_dir=$(cd "$session_dir" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

p=$session_dir/drive-p
rm -rf "$p"
mkdir -p "$p/src/한글" "$p/src/dst"
printf 'ga' >"$p/src/한글/가.txt"
printf 'new' >"$p/src/한글/나.txt"
printf 'old' >"$p/src/dst/나.txt"
drives=("p=$p")
# shellcheck source=wine_session.sh
source "$here/wine_session.sh"

probe() { w wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
has_line() { grep -qxF -- "$2" <<<"$1"; }
items() { probe items "$1" | cut -f1; }
list_is() { [ "$(items "$1")" = "$2" ]; }
eventually() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.3
  done
}
double_click_row() { # double_click_row LIST TEXT
  local row at
  row=$(probe row "$1" "$2") || { echo "no row '$2' in $1" >&2; return 1; }
  at=$(probe point "$1" "$row")
  xdotool mousemove --sync ${at} click --repeat 2 --delay 80 1
}
no_box() { has_line "$(probe errorbox 0)" no-box; }

acp=$(probe acp)
[ "$acp" = "$code_page" ] || session_skip "Wine under $wine_lang uses code page $acp, not $code_page"

(cd "$p/src" && exec timeout -k 5 300 wine "$exe") >"$session_dir/zorvant.log" 2>&1 &
zorvant_pid=$!
layout=$(probe layout) || session_fail "the window did not appear: $(cat "$session_dir/zorvant.log")"
check "the caption reads right in code page $acp" has_line "$layout" "title ZORVANTディレクトリプログラム"
check "GO's caption" [ "$(probe text Button1)" = GO ]
check "the labels' texts" [ "$(probe text Label3)" = ">>注意>>" ]
check "한글 listed with its UTF-8 bytes" has_line "$(probe items DirectoryListBox1)" $'  한글\ted959ceab880'
double_click_row DirectoryListBox1 한글
check "한글 opens: its files listed, in order" eventually 10 list_is FileListBox1 $'  가.txt\n  나.txt'
double_click_row DirectoryListBox2 dst
check "the right list opens dst" eventually 10 list_is FileListBox2 '  나.txt'
screenshot "$session_dir/names-$wine_lang.png"

# The taken name stops the run: the box shows the path as it is, titled, with its full stop.
xdotool mousemove --sync $(probe point Button1) click 1
box=$(probe errorbox 15) || true
echo "$box"
check "the box names the Hangul path as it is" grep -qF -- 'text ﾌｧｲﾙ P:\src\dst\나.txt を作成できません.' <<<"$box"
check "the box has the application's title" has_line "$box" "title ZORVANTディレクトリプログラム"
screenshot "$session_dir/names-box-$wine_lang.png"
xdotool key Return
check "the box goes with Return" eventually 10 no_box
check "the taken name is kept" [ "$(cat "$p/src/dst/나.txt")" = old ]
check "가.txt moved" [ "$(cat "$p/src/dst/가.txt" 2>/dev/null)" = ga ]

probe close
for _ in $(seq 100); do kill -0 "$zorvant_pid" 2>/dev/null || break; sleep 0.2; done
status=0
wait "$zorvant_pid" || status=$?
check "closed with status 0 (got $status)" [ "$status" = 0 ]
[ "$failures" -eq 0 ] && echo "PASS: names under $wine_lang"
exit $((failures > 0))
