#!/usr/bin/env bash
# zorvant-flatten.exe under Wine, a journaled move of three files to another volume killed at each of its
# flushes in turn (strace holds the program at the call and kills it there), then undone, or resumed and
# undone: every file is back at its source byte for byte, and no copy or temporary is left anywhere.
# Usage: killed_across_test.sh FLATTEN_EXE WORK_DIR
set -euo pipefail
exe=$1 work=$2
source "$(dirname "$0")/other_volume.sh"
destination=$(mktemp -d "$other/killed.XXXXXX")
trap 'rm -rf "$destination"' EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }
target=$(printf '%s%s' "$ZORVANT_WIN32_OTHER_VOLUME" "$(basename "$destination")")
run() { timeout -k 10 120 wine "$exe" "$@"; }

# Three files in two directories, each of several copy chunks.
files=(a/f1.bin a/f2.bin b/f3.bin)
for file in "${files[@]}"; do
  mkdir -p "$work/expected/$(dirname "$file")"
  head -c 300000 /dev/urandom > "$work/expected/$file"
done

fresh() {
  rm -rf "$work/src" "$work/J" "$work/"*.out
  find "$destination" -mindepth 1 -delete
  cp -r "$work/expected" "$work/src"
}

# Every file back at its source with its bytes; nothing of the run's left at either end.
check_back() {
  local case=$1 file left
  for file in "${files[@]}"; do
    cmp -s "$work/expected/$file" "$work/src/$file" || { echo "FAIL ($case): $file is not back byte for byte"; return 1; }
  done
  left=$(find "$destination" -mindepth 1)
  [ -z "$left" ] || { echo "FAIL ($case): left in the destination: $left"; return 1; }
  left=$(find "$work/src" -name '.zorvant-*')
  [ -z "$left" ] || { echo "FAIL ($case): left in the source: $left"; return 1; }
}

failures=0
cases=0
for mode in undo resume; do
  for ((n = 1; ; n++)); do
    fresh
    # Counted per thread: the n-th flush of any of the program's threads ends it. (In a shell of its own,
    # whose word on the kill goes nowhere.)
    status=$( (strace -f -qq -o /dev/null -e trace=fsync,fdatasync -e inject=fsync,fdatasync:signal=SIGKILL:when=$n \
      timeout -k 10 120 wine "$exe" --journal "$(windows "$work/J")" "$(windows "$work/src")" "$target" \
      > /dev/null 2> "$work/run.out"; echo $?) 2> /dev/null)
    # A run that was not killed has passed its last flush: every flush has been tried.
    [ "$status" -ne 0 ] || break
    [ "$status" -eq 137 ] || { cat "$work/run.out"; echo "FAIL (flush $n): the run ended with $status, not by the kill"; exit 1; }
    [ "$n" -lt 50 ] || { echo "FAIL: the run was still killed at flush $n"; exit 1; }
    cases=$((cases + 1))
    case=$mode" after the kill at flush $n"
    if [ "$mode" = resume ]; then
      status=0
      run --resume "$(windows "$work/J")" > /dev/null 2> "$work/resume.out" || status=$?
      [ "$status" -eq 0 ] || { cat "$work/resume.out"; echo "FAIL ($case): --resume ended with $status"; failures=$((failures + 1)); continue; }
    fi
    status=0
    run --undo "$(windows "$work/J")" > /dev/null 2> "$work/undo.out" || status=$?
    if [ "$status" -ne 0 ]; then
      cat "$work/undo.out"
      echo "FAIL ($case): --undo ended with $status"
      failures=$((failures + 1))
      continue
    fi
    check_back "$case" || { cat "$work/undo.out"; failures=$((failures + 1)); }
  done
done
[ "$cases" -gt 0 ] || { echo "FAIL: no flush of the run was killed"; exit 1; }
[ "$failures" -eq 0 ] || { echo "FAIL: $failures of $cases killed runs were not put back"; exit 1; }
echo "PASS: $cases killed runs put back, by an undo and by a resume and an undo"
rm -rf "$work"
