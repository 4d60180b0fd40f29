#!/usr/bin/env bash
# End to end: input given while a run holds the window is not acted on once the run ends. The run is held
# at the engine's renames by strace; meanwhile the left root entry and GO are double-clicked with xdotool.
# Afterwards the window must stand open in the done state, its left column unchanged.
set -euo pipefail

program=$1   # the zorvant binary
artefacts=$2 # where the screenshots are kept
skip=77      # the exit status CTest reads as a skipped test
mkdir -p "$artefacts"

command -v strace >/dev/null || { echo "input_e2e: skipped: no strace installed"; exit "$skip"; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "input_e2e: $*" >&2; exit 1; }

# Tracing another process may be refused here (a container without ptrace).
strace -f -o /dev/null true 2>/dev/null || { echo "input_e2e: skipped: strace cannot trace here"; exit "$skip"; }

. "$(dirname "$0")/xsession.sh"
start_xvfb

tree="$work/tree"
mkdir -p "$tree/sub" "$tree/other"
printf 'alpha\n' >"$tree/sub/a.txt"
printf 'charlie\n' >"$tree/other/c.txt"

# Every rename is held a second at its entry: the run lasts while the clicks are made.
(cd "$tree" && unset QT_QPA_PLATFORM &&
  exec strace -f -o "$work/strace.log" -e trace=renameat2 -e inject=renameat2:delay_enter=1500000 "$program") \
  >"$work/zorvant.log" 2>&1 &
strace_pid=$!

title='ZORVANTディレクトリプログラム'
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n1) ||
  fail "the window did not appear: $(cat "$work/zorvant.log")"
app_pid=$(timeout 10 xdotool getwindowpid "$window") || fail "no process for the window"
settled_screenshot "$artefacts/input-before.png"

# The program's main thread stopped by strace at the entry of renameat2 (x86-64: 316, i386: 353,
# arm64 and others: 276): the run is under way and holds the window.
renaming() {
  local state number
  state=$(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null) || return 1
  number=$(awk '{print $1}' "/proc/$app_pid/syscall" 2>/dev/null) || return 1
  [ "$state" = t ] && case "$number" in 316|353|276) true ;; *) false ;; esac
}

moved() { [ -f "$tree/a.txt" ] && [ -f "$tree/c.txt" ]; }

# GO is the button at 232,304 sized 89x49; the left directory list's root entry is its first 16-pixel row.
timeout 10 xdotool mousemove --window "$window" 276 328 click 1
wait_for 30 renaming || fail "the run was never seen at a rename: $(cat "$work/strace.log")"
timeout 10 xdotool mousemove --window "$window" 60 40 click --repeat 2 --delay 80 1
timeout 10 xdotool mousemove --window "$window" 276 328 click --repeat 2 --delay 80 1
# Still inside the run when the clicks have gone: otherwise this test shows nothing.
! moved ||
  fail "the run ended before the clicks were made; hold the renames longer"

wait_for 30 moved || fail "the files were not moved: $(ls -R "$tree")"
alive() { kill -0 "$app_pid" 2>/dev/null; }
settled_screenshot "$artefacts/input-after.png"
alive || fail "the double-click on GO made during the run closed the window after it"

# Both columns were opened on the tree and stay there: the left one did not follow the double-click
# on its root, so it looks exactly as the right one (the button has the focus, neither list).
timeout 30 import -window "$window" "$work/window.png"
convert "$work/window.png" -crop 202x346+16+8 +repage "$work/left.png"
convert "$work/window.png" -crop 202x346+336+8 +repage "$work/right.png"
differing=$(compare -metric AE "$work/left.png" "$work/right.png" null: 2>&1) || true
[ "$differing" = 0 ] || fail "the left column changed after the run: $differing pixels differ from the right one"
[ "$(readlink "/proc/$app_pid/cwd")" = "$tree" ] || fail "a list entered $(readlink "/proc/$app_pid/cwd")"

# In the done state ("終了"), one press closes the window and ends the program with status 0.
timeout 10 xdotool mousemove --window "$window" 276 328 click 1
wait_for 30 eval '! alive' || fail "the press after the run did not close the window"
status=0
wait "$strace_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/zorvant.log")"
echo "input_e2e: passed; screenshots in $artefacts"
