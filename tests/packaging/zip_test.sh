#!/usr/bin/env bash
# Builds the Windows zip of the cross build tree, unpacks it into a scratch folder and checks what a user
# gets: the programs (the window's only where this build makes it), the usage text, and a program that runs.
# Usage: zip_test.sh BUILD_DIR VERSION EMULATOR WITH_WINDOW(0|1)
set -euo pipefail
build=$1 version=$2 emulator=$3 window=$4

command -v cpack >/dev/null || { echo "SKIP: cpack is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
fi
zip=$scratch/out/zorvant-$version-win32.zip
[ -f "$zip" ] || fail "no $(basename "$zip"); made: $(ls "$scratch/out")"
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
folder=$scratch/unpacked/zorvant-$version-win32

expected=(zorvant-flatten.exe README.txt LICENSE.txt)
[ "$window" = 1 ] && expected+=(zorvant.exe)
for name in "${expected[@]}"; do
  [ -f "$folder/$name" ] || fail "the zip lacks $name; it holds: $(ls "$folder")"
done
[ "$window" = 1 ] || [ ! -e "$folder/zorvant.exe" ] || fail "zorvant.exe is in the zip, yet this build makes none"
grep -q $'zorvant-flatten.exe --help\r$' "$folder/README.txt" || fail "README.txt lacks its usage lines with CR LF"
grep -q $'^MIT License\r$' "$folder/LICENSE.txt" || fail "LICENSE.txt lacks the licence with CR LF"

got=$("$emulator" "$folder/zorvant-flatten.exe" --version | tr -d '\r')
[ "$got" = "zorvant-flatten $version" ] || fail "unpacked zorvant-flatten.exe --version said '$got'"
echo "PASS: $(basename "$zip"): ${expected[*]}"
