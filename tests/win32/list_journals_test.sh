#!/usr/bin/env bash
# zorvant-flatten.exe --list-journals under Wine: the journals in %LOCALAPPDATA%\zorvant, oldest first by
# the start their headers record, each with its run's SOURCE and DESTINATION; none while there are none.
# Usage: list_journals_test.sh FLATTEN_EXE WORK_DIR
set -euo pipefail
exe=$1 work=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${WINEPREFIX:-}" ] || skip "no Wine prefix: run through tools/test-windows"
[ -L "$WINEPREFIX/dosdevices/z:" ] || skip "the Wine prefix maps no Z: drive onto the Linux root"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
windows() { printf 'Z:%s' "${1//\//\\}"; }
run() { timeout -k 10 120 wine "$exe" "$@" 2>"$work/stderr" | tr -d '\r'; }
# A listed path: its backslashes doubled, as every list of the program writes them.
listed() { printf '%s' "${1//\\/\\\\}"; }

# The user's local application data as the program reads it, and its folder on the Linux side.
local=$(timeout 60 wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
[ -n "$local" ] && [ "$local" != "%LOCALAPPDATA%" ] || skip "Wine gives no LOCALAPPDATA"
folder=$(timeout 60 winepath -u "$local" 2>/dev/null)/zorvant
[ -n "$folder" ] || skip "winepath does not map $local"
rm -rf "$folder"
trap 'rm -rf "$folder"' EXIT

[ -z "$(run --list-journals)" ] || fail "a journal was listed where there is none"

# Two runs journaled there: the first under a name that sorts after the second's.
mkdir -p "$folder" "$work/src1/a" "$work/dst1" "$work/src2/b" "$work/dst2"
printf one >"$work/src1/a/one.txt"
printf two >"$work/src2/b/two.txt"
run -q --journal "$local\\zorvant\\b.journal" "$(windows "$work/src1")" "$(windows "$work/dst1")" >/dev/null ||
  fail "the first run failed: $(cat "$work/stderr")"
run -q --journal "$local\\zorvant\\a.journal" "$(windows "$work/src2")" "$(windows "$work/dst2")" >/dev/null ||
  fail "the second run failed: $(cat "$work/stderr")"
printf 'not a journal' >"$folder/notes.txt"

list=$(run --list-journals) || fail "--list-journals failed: $(cat "$work/stderr")"
expected="$(listed "$local\\zorvant\\b.journal")	$(listed "$(windows "$work/src1")")	$(listed "$(windows "$work/dst1")")
$(listed "$local\\zorvant\\a.journal")	$(listed "$(windows "$work/src2")")	$(listed "$(windows "$work/dst2")")"
[ "$list" = "$expected" ] || fail "listed:
$list
expected:
$expected"
echo "list_journals_test: passed"
