#!/usr/bin/env bash
# zorvant-flatten.exe under Wine moving a file to another volume (two drive letters on two Linux
# filesystems), traced with strace on the program and on the wineserver, which makes the file calls
# for it: the copy is written under a temporary name only, made durable, given the final name by a
# rename, and only then is the source removed.
# Usage: across_trace_test.sh FLATTEN_EXE WORK_DIR
set -euo pipefail
exe=$1 work=$2
source "$(dirname "$0")/other_volume.sh"
mkdir -p "$work/src/d"
destination=$(mktemp -d "$other/across.XXXXXX")
cleanup() {
  [ -z "${server_trace_pid:-}" ] || kill "$server_trace_pid" 2> /dev/null || true
  [ -z "${client_trace_pid:-}" ] || kill "$client_trace_pid" 2> /dev/null || true
  rm -rf "$destination"
}
trap cleanup EXIT
head -c 300000 /dev/urandom > "$work/src/d/far.bin"
cp "$work/src/d/far.bin" "$work/expected.bin"

# The wineserver of this prefix makes the opens, renames and removals; it runs in the directory named
# after the prefix's device and inode. One is started (persistent) if none runs yet.
server_dir=$(printf 'server-%x-%x' $(stat -L -c '%d %i' "$WINEPREFIX"))
find_server() {
  for proc in /proc/[0-9]*; do
    case $(cat "$proc/comm" 2> /dev/null) in wineserver*) ;; *) continue ;; esac
    [ "$(basename "$(readlink "$proc/cwd" 2> /dev/null)")" = "$server_dir" ] && { echo "${proc#/proc/}"; return; }
  done
}
server=$(find_server)
if [ -z "$server" ]; then
  timeout 60 wineserver -p || true
  server=$(find_server)
fi
[ -n "$server" ] || skip "no wineserver of this prefix to trace"

calls=openat,open,creat,rename,renameat,renameat2,unlink,unlinkat,link,linkat,fsync,fdatasync,sync_file_range,write,pwrite64,writev,pwritev
strace -f -y -ttt -e trace=$calls -o "$work/server.trace" -p "$server" 2> "$work/server.attach" &
server_trace_pid=$!
# Go on only once strace holds the server (it says so on attaching), never after a guessed delay.
until grep -q "attached" "$work/server.attach" 2> /dev/null || ! kill -0 "$server_trace_pid" 2> /dev/null; do
  sleep 0.05
done
kill -0 "$server_trace_pid" 2> /dev/null || { cat "$work/server.attach"; skip "strace cannot attach to the wineserver"; }

windows() { printf 'Z:%s' "${1//\//\\}"; }
target=$(printf '%s%s' "$ZORVANT_WIN32_OTHER_VOLUME" "$(basename "$destination")")
strace -f -y -ttt -qq -e trace=$calls -o "$work/client.trace" \
  sh -c 'timeout -k 10 120 wine "$0" "$1" "$2" > /dev/null 2> "$3.errors"; echo $? > "$3.status"' \
  "$exe" "$(windows "$work/src")" "$target" "$work/run" &
client_trace_pid=$!
# Programs Wine starts for the prefix can outlive the run under the trace: the run's own end counts.
while [ ! -s "$work/run.status" ] && kill -0 "$client_trace_pid" 2> /dev/null; do
  sleep 0.05
done
kill "$client_trace_pid" 2> /dev/null || true
wait "$client_trace_pid" 2> /dev/null || true
client_trace_pid=""
kill "$server_trace_pid" 2> /dev/null || true
wait "$server_trace_pid" 2> /dev/null || true
server_trace_pid=""

status=$(cat "$work/run.status")
[ "$status" = 0 ] || { cat "$work/run.errors"; echo "FAIL: the run ended with $status"; exit 1; }
cmp "$work/expected.bin" "$destination/far.bin" || { echo "FAIL: the moved file does not hold its bytes"; exit 1; }
[ ! -e "$work/src/d/far.bin" ] || { echo "FAIL: the source stayed"; exit 1; }

# Both traces in time order; the wineserver's calls stand for the program that asked for them.
sort -k2,2n "$work/server.trace" "$work/client.trace" > "$work/calls"
final="/$(basename "$destination")/far.bin"
awk -v final="$final" -v dir="/$(basename "$destination")/" -v source="$work/src/d/far.bin" '
  function fail(why) { print "FAIL: " why; failed = 1; exit 1 }
  # The temporary the copy is created under, beside the final name.
  # (Other programs traced on the same wineserver make temporaries of their own elsewhere.)
  !temporary && /openat\(/ && /O_CREAT/ && index($0, dir ".zorvant-copy-") {
    temporary = $0; sub(/.*\/\.zorvant-copy-/, "", temporary); sub(/[">].*/, "", temporary)
    temporary = ".zorvant-copy-" temporary; created = NR; next
  }
  # Anything opened for writing, created or written under the final name is a partial file in sight.
  (/openat\(|open\(|creat\(/) && index($0, final "\"") && /O_CREAT|O_WRONLY|O_RDWR|O_TRUNC/ { fail("the final name was opened for writing: " $0) }
  (/ write\(| pwrite64\(| writev\(| pwritev\(/) && index($0, final ">") { fail("a write went to the final name: " $0) }
  temporary && !flushed && (/fsync\(|fdatasync\(/) && index($0, temporary ">") { flushed = NR; next }
  temporary && /rename/ && index($0, temporary "\"") && index($0, final "\"") && / = 0$/ {
    if (!flushed) fail("the copy was given its name before it was made durable")
    placed = NR; next
  }
  /unlink/ && index($0, "\"" source "\"") && / = 0$/ {
    if (!placed) fail("the source was removed before its copy stood under its name")
    removed = NR
  }
  END {
    if (failed) exit 1
    if (!temporary) { print "FAIL: no temporary was created beside the final name"; exit 1 }
    if (!flushed) { print "FAIL: the copy was never made durable"; exit 1 }
    if (!placed) { print "FAIL: the copy was never renamed to its final name"; exit 1 }
    if (!removed) { print "FAIL: the source was never removed"; exit 1 }
    print "PASS: created " temporary ", flushed it, renamed it to its name, then removed the source"
  }' "$work/calls"
rm -rf "$work"
