#!/usr/bin/env bash
# zorvant where no display can be opened: one line that says what it needs and what works without one,
# exit status 1, and nothing of the toolkit's abort.
# Usage: nodisplay_test.sh ZORVANT
set -euo pipefail
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

# A display number no server listens on: its socket is looked for and not found.
free=4999
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done

# Each row: what the environment holds beside the variables cleared.
rows=("" "DISPLAY=:$free" "QT_QPA_PLATFORM=xcb" "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=none-$free")
for row in "${rows[@]}"; do
    status=0
    # shellcheck disable=SC2086 # the row is a list of assignments
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $row XDG_RUNTIME_DIR="$(mktemp -d)" \
        "$program" 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] || fail "[$row] exit status $status, not 1: $err"
    grep -q '^zorvant: the window needs a display' <<<"$err" || fail "[$row] no word of the display: $err"
    grep -q 'zorvant-flatten does the same run without one' <<<"$err" || fail "[$row] no word of zorvant-flatten: $err"
    ! grep -q 'Reinstalling' <<<"$err" || fail "[$row] the toolkit's abort still speaks: $err"
done
echo "nodisplay: all checks passed"
