#!/usr/bin/env bash
# End to end under a window manager: the real zorvant, framed by jwm on an X server of its own at the
# given dots per inch (the desktop's Xft.dpi), opens framed at its client size, not full-screen, stands
# centred on the screen by its outer (framed) size, as the placement formula asks, and Alt+F4 closes it.
# Usage: placement_e2e.sh ZORVANT DPI CLIENT_WIDTH CLIENT_HEIGHT
set -euo pipefail

program=$1 # the zorvant binary
dpi=$2     # what the desktop tells programs in Xft.dpi
client_width=$3 client_height=$4
skip=77 # the exit status CTest reads as a skipped test

command -v jwm >/dev/null || { echo "placement_e2e: skipped: no jwm window manager installed"; exit "$skip"; }

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "placement_e2e: $*" >&2; exit 1; }

. "$(dirname "$0")/xsession.sh"
start_xvfb

# A window manager with title bars and frames, and nothing else started; Alt+F4 is its key binding (as in
# its system configuration), not the window's: on X the window manager turns it into a close request.
cat >"$work/jwmrc" <<'RC'
<?xml version="1.0"?>
<JWM>
  <WindowStyle><Font>fixed</Font></WindowStyle>
  <Key mask="A" key="F4">close</Key>
</JWM>
RC
jwm -f "$work/jwmrc" >"$work/jwm.log" 2>&1 &
wm_pid=$!
# Up once it has named its check window on the root and that window names itself back (the window
# managers' own sign of readiness), and has announced the frame extents: a program started earlier would
# take the display for one without a window manager's frame. A loaded machine only makes this slower, so
# it is waited for as long as jwm runs (CTest's timeout bounds it); jwm ending first is a failure.
wm_ready() {
  local check
  check=$(timeout 5 xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  check=${check##* }
  [[ $check == 0x* ]] || return 1
  timeout 5 xprop -id "$check" -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q " $check\$" || return 1
  timeout 5 xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_FRAME_EXTENTS'
}
until wm_ready; do
  kill -0 "$wm_pid" 2>/dev/null || fail "jwm ended before it was ready: $(cat "$work/jwm.log")"
  sleep 0.1
done
# The desktop's resources, as a session's settings daemon or xrdb leaves them on the root window: set
# while jwm holds the display open, since the server clears them when its last client goes.
timeout 5 xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")" ||
  fail "the root window's resources could not be set"

mkdir "$work/tree"
(cd "$work/tree" && unset QT_QPA_PLATFORM && exec "$program") >"$work/zorvant.log" 2>&1 &
app_pid=$!
title='ZORVANTディレクトリプログラム'
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n1) ||
  fail "the window did not appear: $(cat "$work/zorvant.log")"

# The frame is the window manager's window that holds ours; its outer size includes its X border.
frame_geometry() {
  local frame
  frame=$(xwininfo -id "$window" -tree | awk '/Parent window id/ {print $4}')
  xwininfo -id "$frame" | awk '
    /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} /Border width/ {b = $NF}
    END {print x - b, y - b, w + 2 * b, h + 2 * b}'
}
centred() {
  read -r left top width height < <(frame_geometry)
  [ "$width" -gt "$client_width" ] && [ "$height" -gt "$client_height" ] || return 1
  [ "$left" -eq $(((1280 - width) / 2)) ] && [ "$top" -eq $(((1024 - height) / 2)) ]
}
if ! wait_for 30 centred; then
  read -r left top width height < <(frame_geometry)
  fail "the ${width}x${height} frame stands at $left,$top; centred it stands at $(((1280 - width) / 2)),$(((1024 - height) / 2))"
fi
read -r left top width height < <(frame_geometry)

# Framed at its client size, once placed: a window whose size hints the manager took for a request to
# fill the screen would stand unframed at the size of the screen.
geometry=$(timeout 10 xdotool getwindowgeometry "$window")
state=$(timeout 10 xprop -id "$window" _NET_WM_STATE)
echo "$geometry"
echo "$state"
hints=$(timeout 10 xprop -id "$window" WM_NORMAL_HINTS)
if grep -q _NET_WM_STATE_FULLSCREEN <<<"$state"; then
  fail "the window opened full-screen: $hints"
fi
# Fixed-size hints: the minimum and maximum the client size, and no resize increment beside them, which
# some managers read as a window that fills the screen.
grep -q "minimum size: $client_width by $client_height\$" <<<"$hints" &&
  grep -q "maximum size: $client_width by $client_height\$" <<<"$hints" &&
  ! grep -q "resize increment" <<<"$hints" || fail "the size hints are not fixed at the client size: $hints"
grep -q "Geometry: ${client_width}x${client_height}\$" <<<"$geometry" ||
  fail "the client is not ${client_width}x${client_height}: $geometry"

# Alt+F4 on the active window: the window manager asks it to close, and the program ends with status 0.
timeout 10 xdotool windowactivate --sync "$window" || fail "the window could not be activated"
timeout 10 xdotool key alt+F4
gone() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for 30 gone || fail "Alt+F4 did not close the window"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status after Alt+F4: $(cat "$work/zorvant.log")"
echo "placement_e2e: passed at $dpi dpi; the ${width}x${height} frame stands at $left,$top"
