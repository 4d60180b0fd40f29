#!/usr/bin/env bash
# zorvant.exe under Wine with a given number of drives: each drive selector's list drops down with a row
# for every drive, up to 8 rows, a scroll bar only beyond 8, at 96 and at 144 pixels per inch.
# Leaves dropped-96.png and dropped-144.png in the session directory.
# Usage: drives_window_test.sh ZORVANT.EXE PROBE.EXE SESSION_DIR DRIVES
set -euo pipefail
exe=$(realpath "$1") probe_exe=$(realpath "$2") session_dir=$3 wanted=$4
mkdir -p "$session_dir"
session_dir=$(cd "$session_dir" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

# The prefix's own C: and Z: (the root), and as many more as asked for, each a directory of its own.
drives=()
letters=(d e f g h i j k l m n o p q r s t u v w x y)
[ "$wanted" -ge 2 ] && [ "$wanted" -le $((${#letters[@]} + 2)) ] || { echo "usage: DRIVES from 2 to 24" >&2; exit 2; }
for letter in "${letters[@]:0:$((wanted - 2))}"; do
  rm -rf "$session_dir/drive-$letter"
  mkdir -p "$session_dir/drive-$letter"
  drives+=("$letter=$session_dir/drive-$letter")
done
mkdir -p "$session_dir/start"
# shellcheck source=wine_session.sh
source "$here/wine_session.sh"

probe() { w wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
rows=$((wanted < 8 ? wanted : 8))
scroll_bar=$((wanted > 8 ? 1 : 0))
for ppi in 96 144; do
  w wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ppi" /f >/dev/null
  (cd "$session_dir/start" && exec timeout -k 5 120 wine "$exe") >"$session_dir/zorvant.log" 2>&1 &
  zorvant_pid=$!
  probe layout >/dev/null || session_fail "the window did not appear: $(cat "$session_dir/zorvant.log")"
  for selector in DriveComboBox1 DriveComboBox2; do
    dropped=$(probe dropped "$selector")
    echo "$ppi ppi, $selector: $dropped"
    read -r _ _ shown _ count _ bar _ height _ row <<<"$dropped"
    check "$ppi ppi, $selector: $wanted drives listed (got ${count:-none})" [ "${count:-}" = "$wanted" ]
    check "$ppi ppi, $selector: $rows rows shown (got ${shown:-none})" [ "${shown:-}" = "$rows" ]
    check "$ppi ppi, $selector: whole rows only" [ "${height:-0}" = "$((rows * ${row:-0}))" ]
    check "$ppi ppi, $selector: a scroll bar only beyond 8 drives" [ "${bar:-}" = "$scroll_bar" ]
  done
  # The list as a click drops it, kept for the eye.
  xdotool mousemove --sync $(probe point DriveComboBox1) click 1
  probe listshown || session_fail "the dropped list did not appear"
  screenshot "$session_dir/dropped-$ppi.png"
  xdotool key Escape
  probe close
  for _ in $(seq 100); do kill -0 "$zorvant_pid" 2>/dev/null || break; sleep 0.2; done
  wait "$zorvant_pid" || true
done
w wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
[ "$failures" -eq 0 ] && echo "PASS: the drive lists with $wanted drives"
exit $((failures > 0))
