#!/usr/bin/env bash
# zorvant-flatten.exe under Wine moving a file to another volume while another program appends to it:
# held by strace at the flush of its copy, the file grows; it stays whole where it was, nothing of it
# is left at the destination, the message says why, and the summary counts no byte as copied. In
# English and in Japanese.
# Usage: changed_across_test.sh FLATTEN_EXE WORK_DIR
set -euo pipefail
exe=$1 work=$2
source "$(dirname "$0")/other_volume.sh"
destination=$(mktemp -d "$other/changed.XXXXXX")
trace_pid=""
cleanup() {
  [ -z "$trace_pid" ] || kill "$trace_pid" 2> /dev/null || true
  rm -rf "$destination"
}
trap cleanup EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }
target=$(printf '%s%s' "$ZORVANT_WIN32_OTHER_VOLUME" "$(basename "$destination")")
fsync_i386=118

# A thread strace holds (state t) at the entry of fsync, among those it traces; its id, or nothing.
held_at_fsync() {
  local task
  for task in /proc/[0-9]*/task/[0-9]*; do
    grep -qx "TracerPid:[[:space:]]*$trace_pid" "$task/status" 2> /dev/null || continue
    [ "$(awk '{ print $3 }' "$task/stat" 2> /dev/null)" = t ] || continue
    [ "$(cut -d' ' -f1 "$task/syscall" 2> /dev/null)" = "$fsync_i386" ] || continue
    echo "${task##*/}"
    return
  done
}

failures=0
# The language, the message's words, and the cause's words in it.
for language in "en_US.UTF-8|cannot move |it changed while it was copied|moved 0 entries, copied 0 B across filesystems" \
  "ja_JP.UTF-8|Cannot quentarix |コピー中に変更されました|0 件を移動し、0 Bをファイルシステムをまたいでコピーし"; do
  IFS='|' read -r locale moving cause summary <<< "$language"
  rm -rf "$work/src" "$work/run".*
  find "$destination" -mindepth 1 -delete
  mkdir -p "$work/src/logs"
  head -c 3000000 /dev/urandom > "$work/src/logs/grow.log"
  # The first flush of the run is its copy's, once the system's copy is whole and before it is checked.
  strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=5s:when=1 \
    sh -c 'LANG=$4 timeout -k 10 120 wine "$0" "$1" "$2" > /dev/null 2> "$3.errors"; echo $? > "$3.status"' \
    "$exe" "$(windows "$work/src")" "$target" "$work/run" "$locale" &
  trace_pid=$!
  held=""
  for ((i = 0; i < 1200; i++)); do
    [ ! -s "$work/run.status" ] || break
    held=$(held_at_fsync)
    [ -z "$held" ] || break
    sleep 0.05
  done
  [ -n "$held" ] || { cat "$work/run.errors" 2> /dev/null; echo "FAIL ($locale): never held at the copy's flush"; exit 1; }
  printf 'one more line\n' >> "$work/src/logs/grow.log"
  cp "$work/src/logs/grow.log" "$work/expected.log"
  [ "$(awk '{ print $3 }' "/proc/$held/stat" 2> /dev/null)" = t ] || { echo "FAIL ($locale): the run went on before the file grew"; exit 1; }
  wait "$trace_pid" || true
  trace_pid=""
  status=$(cat "$work/run.status")
  errors=$(cat "$work/run.errors")
  fail() { echo "$errors"; echo "FAIL ($locale): $*"; failures=$((failures + 1)); }
  source_path='Z:'"${work//\//\\}"'\src\logs\grow.log'
  [ "$status" = 1 ] || fail "the run ended with $status, not 1"
  grep -qxF "zorvant-flatten: $moving$source_path." <<< "$errors" || fail "no message naming the file that stays"
  grep -A1 -xF "zorvant-flatten: $moving$source_path." <<< "$errors" | tail -n1 | grep -qxF "zorvant-flatten: $cause" ||
    fail "no cause under the message"
  grep -qF "zorvant-flatten: $summary" <<< "$errors" || fail "the summary counts bytes that did not move"
  cmp -s "$work/expected.log" "$work/src/logs/grow.log" || fail "the file is not whole where it was"
  left=$(find "$destination" -mindepth 1)
  [ -z "$left" ] || fail "left in the destination: $left"
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS: a file grown during its copy stays whole, with the cause said and no byte counted, in both languages"
rm -rf "$work"
