#!/usr/bin/env bash
# End to end: the real zorvant under Xvfb, GO pressed with xdotool, the files checked on disk, the window
# kept as screenshots, and the second press ending the program with status 0; then the journal the run
# left in the user's state directory, found by zorvant-flatten --list-journals, undone by its --undo,
# which puts the tree back as it was, byte for byte.
set -euo pipefail

program=$1   # the zorvant binary
artefacts=$2 # where the screenshots are kept
flatten=$3   # the zorvant-flatten binary
mkdir -p "$artefacts"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "window_e2e: $*" >&2; exit 1; }

. "$(dirname "$0")/xsession.sh"
start_xvfb

# The tree: files only in sub-directories of the directory the program starts in, so both columns open
# on it and GO flattens the tree into it.
tree="$work/tree"
mkdir -p "$tree/sub/deeper" "$tree/other"
printf 'alpha\n' >"$tree/sub/a.txt"
printf 'bravo bytes\000\001\002' >"$tree/sub/deeper/b.bin"
printf 'charlie\n' >"$tree/other/c.txt"
# Directories named in Shift-JIS bytes (テスト) and in bytes of no encoding: shown decoded and written
# out, browsed and emptied by their bytes.
shift_jis=$(printf '\x83\x65\x83\x58\x83\x67')
stray=$(printf 'x\x95')
mkdir "$tree/$shift_jis" "$tree/$stray"
printf 'delta\n' >"$tree/$shift_jis/d.txt"
printf 'echo\n' >"$tree/$stray/e.txt"

# The tree as it was, to hold the undone one against; the user's state directory is the test's own.
cp -a "$tree" "$work/before"
export XDG_STATE_HOME="$work/state"

# The test runner asks for the offscreen platform; the real program needs the X display.
(cd "$tree" && unset QT_QPA_PLATFORM && exec "$program") >"$work/zorvant.log" 2>&1 &
app_pid=$!

title='ZORVANTディレクトリプログラム'
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n1) ||
  fail "the window did not appear: $(cat "$work/zorvant.log")"
[ -n "$window" ] || fail "no window named $title"

# A task bar, a pager or a minimised window shows the icon name: the application's title, like the caption.
icon_name=$(timeout 10 xprop -id "$window" _NET_WM_ICON_NAME)
[ "$icon_name" = "_NET_WM_ICON_NAME(UTF8_STRING) = \"$title\"" ] || fail "the icon name is $icon_name"

# The window as it opens, once its first paint has landed; the picture is for the eye.
settled_screenshot "$artefacts/zorvant-window.png"
geometry=$(timeout 10 xdotool getwindowgeometry "$window")
echo "$geometry"
echo "$geometry" | grep -q 'Geometry: 551x360' || fail "the client is not 551x360: $geometry"

# GO is the button at 232,304 sized 89x49 in the window's client area.
press_go() { timeout 10 xdotool mousemove --window "$window" 276 328 click 1; }
press_go

moved() { [ -f "$tree/a.txt" ] && [ -f "$tree/b.bin" ] && [ -f "$tree/c.txt" ] && [ -f "$tree/d.txt" ] && [ -f "$tree/e.txt" ]; }
wait_for 30 moved || fail "the files were not moved: $(ls -R "$tree")"
[ "$(cat "$tree/a.txt")" = alpha ] || fail "a.txt changed"
cmp -s "$tree/b.bin" <(printf 'bravo bytes\000\001\002') || fail "b.bin changed"
[ -z "$(find "$tree" -mindepth 2 -type f)" ] || fail "files left beneath: $(find "$tree" -mindepth 2 -type f)"
[ -d "$tree/sub/deeper" ] && [ -d "$tree/other" ] && [ -d "$tree/$shift_jis" ] && [ -d "$tree/$stray" ] || fail "the emptied directories should stay"

# The done state ("終了" and the re-read lists), kept for the eye like the first picture.
settled_screenshot "$artefacts/zorvant-done.png"

# The second press closes the window and ends the program with status 0.
press_go
gone() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for 30 gone || fail "the program did not end after the second press"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/zorvant.log")"

# The run's one journal, listed with its SOURCE and DESTINATION (both columns opened on the tree).
"$flatten" --list-journals >"$work/journals" || fail "--list-journals failed: $(cat "$work/journals")"
[ "$(wc -l <"$work/journals")" -eq 1 ] || fail "not one journal listed: $(cat "$work/journals")"
IFS=$'\t' read -r journal source destination <"$work/journals"
[ "$source" = "$tree" ] && [ "$destination" = "$tree" ] || fail "the journal lists $source and $destination"
case $journal in "$XDG_STATE_HOME"/zorvant/*.journal) ;; *) fail "the journal is at $journal" ;; esac
# The command line puts every entry back.
"$flatten" --undo "$journal" >"$work/undo.log" 2>&1 || fail "the undo failed: $(cat "$work/undo.log")"
diff -r "$work/before" "$tree" >"$work/diff" 2>&1 || fail "the undone tree differs: $(cat "$work/diff")"
# The journal is kept, with the undo's note, until the user removes it.
[ -f "$journal" ] || fail "the journal went"
echo "window_e2e: passed; screenshots in $artefacts"
