#!/usr/bin/env bash
# zorvant-flatten.exe under Wine in one locale moves names of every script with their exact names and
# bytes, lists them in UTF-8 to a pipe and words a failure in UTF-8 there; all checked from the Linux side.
# Usage: names_test.sh FLATTEN_EXE LOCALE EXPECTED_ANSI_CODE_PAGE WORK_DIR
set -euo pipefail
exe=$1 locale=$2 codepage=$3 work=$4
skip() { echo "SKIP: $*"; exit 77; }

[ -n "${WINEPREFIX:-}" ] || skip "no Wine prefix: run through tools/test-windows"
[ -L "$WINEPREFIX/dosdevices/z:" ] || skip "the Wine prefix maps no Z: drive onto the Linux root"
# Wine takes its ANSI code page from the Unix locale, which must exist (tools/test-windows builds it).
if [ ! -f "${LOCPATH:-/nonexistent}/$locale/LC_CTYPE" ] && ! locale -a 2>/dev/null | grep -qix "${locale%%.*}.utf-\?8"; then
  skip "the locale $locale is not built"
fi
export LANG=$locale
# The locale sets Wine's code page and the command line's language alike.
unset LC_ALL LC_MESSAGES

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
windows() { printf 'Z:%s' "${1//\//\\}"; }
run() { timeout -k 10 120 wine "$exe" "$@"; }

# The code page the names would have gone through before: confirms which locale this case is.
acp=$(timeout 60 wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -d '\r' |
      awk '$1 == "ACP" { print $3 }')
[ "$acp" = "$codepage" ] || skip "Wine under $locale gives the ANSI code page ${acp:-unknown}, not $codepage"

# A tree whose names no single ANSI code page can spell: café beside cafe (a best fit would take one
# for the other), emoji, Hangul, Greek, kanji, and the Latin name best fit would turn into another.
names=("café.txt" "cafe.txt" "😀.txt" "한글.txt" "Ελληνικά.txt" "漢字.txt" "naïve résumé ß.doc")
mkdir -p "$work/src/a/b" "$work/src/c" "$work/dst"
i=0
for name in "${names[@]}"; do
  case $((i % 3)) in 0) dir=a ;; 1) dir=a/b ;; 2) dir=c ;; esac
  # café and cafe side by side: the case the best fit confuses.
  [ "$name" = "cafe.txt" ] && dir=a
  printf 'bytes of %s #%d\n' "$name" "$i" > "$work/src/$dir/$name"
  i=$((i + 1))
done
(cd "$work/src" && find . -type f -printf '%f\n' | LC_ALL=C sort) > "$work/expected-names"
for name in "${names[@]}"; do
  file=$(find "$work/src" -type f -name "$name")
  cp "$file" "$work/expected-$i" && printf '%s\t%s\n' "$name" "$work/expected-$i" >> "$work/expected-bytes"
  i=$((i + 1))
done

# The dry run's list to a pipe: UTF-8, with every name as it is.
run --dry-run "$(windows "$work/src")" "$(windows "$work/dst")" > "$work/list" 2> "$work/list-errors" ||
  { cat "$work/list-errors"; echo "FAIL: the dry run did not succeed"; exit 1; }
iconv -f UTF-8 -t UTF-8 "$work/list" > /dev/null || { echo "FAIL: the dry run's list is not UTF-8"; exit 1; }
for name in "${names[@]}"; do
  grep -qF "\\$name" "$work/list" || { cat "$work/list"; echo "FAIL: the list lacks $name"; exit 1; }
done

# A taken name stops the run: the message and its cause go to the pipe in UTF-8, the name as it is.
printf 'already here\n' > "$work/dst/naïve résumé ß.doc"
status=0
run "$(windows "$work/src")" "$(windows "$work/dst")" > /dev/null 2> "$work/errors" || status=$?
[ "$status" -eq 1 ] || { cat "$work/errors"; echo "FAIL: a taken name ended the run with $status, not 1"; exit 1; }
iconv -f UTF-8 -t UTF-8 "$work/errors" > /dev/null || { echo "FAIL: the messages are not UTF-8"; exit 1; }
taken="$(windows "$work/dst")\\naïve résumé ß.doc"
case $locale in
  ja*) message="ﾌｧｲﾙ $taken を作成できません." ;;
  *) message="cannot create file $taken" ;;
esac
grep -qF "$message" "$work/errors" ||
  { cat "$work/errors"; echo "FAIL: the message does not name the taken file as it is"; exit 1; }
[ "$(cat "$work/dst/naïve résumé ß.doc")" = "already here" ] || { echo "FAIL: the taken file was replaced"; exit 1; }
rm "$work/dst/naïve résumé ß.doc"

# Then the run: every file moved, nothing left, each name and its bytes exact.
status=0
run "$(windows "$work/src")" "$(windows "$work/dst")" > /dev/null 2> "$work/errors" || status=$?
[ "$status" -eq 0 ] || { cat "$work/errors"; echo "FAIL: the run ended with $status"; exit 1; }
(cd "$work/dst" && find . -type f -printf '%f\n' | LC_ALL=C sort) > "$work/moved-names"
diff "$work/expected-names" "$work/moved-names" || { echo "FAIL: the moved names differ"; exit 1; }
[ -z "$(find "$work/src" -type f)" ] || { find "$work/src" -type f; echo "FAIL: files stayed behind"; exit 1; }
while IFS=$'\t' read -r name expected; do
  cmp "$expected" "$work/dst/$name" || { echo "FAIL: $name does not hold its bytes"; exit 1; }
done < "$work/expected-bytes"
echo "PASS: ${#names[@]} names under $locale"
rm -rf "$work"
