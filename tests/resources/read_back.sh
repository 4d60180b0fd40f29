#!/usr/bin/env bash
# Reads the resources back from a built Windows program with wrestool: the icon MAINICON (one 32x32
# image in 16 colours), the version block (1.0.0.4, Japanese, code page 932) and, with a table file,
# every string-table entry of that file as the program carries it.
# With --dpi-aware, the program's manifest must declare it aware of the screen's pixels per inch.
# Usage: read_back.sh PROGRAM.exe [ResStringTable.def] [--dpi-aware]
set -euo pipefail
exe=$1
table=${2:-}
dpi_aware=${3:-}
command -v wrestool >/dev/null || { echo "SKIP: wrestool (icoutils) is not installed"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
hex_of() { od -An -tx1 -v | tr -d ' \n'; }
utf16_hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | hex_of; }

# The icon: its group names MAINICON; its one image is a 4-bit DIB of 32x32 (a DIB stores twice the
# height, for the mask) and 744 bytes, 766 in icon-file form.
wrestool -l "$exe" | grep -q -- "--type=14 --name='MAINICON'" || fail "no icon group MAINICON"
icon=$(wrestool -x -R --type=3 "$exe" | hex_of)
[ "${#icon}" -eq $((744 * 2)) ] || fail "icon image is $((${#icon} / 2)) bytes, not 744"
# biSize 40, biWidth 32, biHeight 64, biPlanes 1, biBitCount 4
[ "${icon:0:32}" = "28000000200000004000000001000400" ] || fail "icon image header ${icon:0:32}"

# The version block: VS_FIXEDFILEINFO's signature, structure version, then the file version words
# 0x00010000 and 0x00000004; the string block for Japanese in code page 932; the translation pair.
version=$(wrestool -x -R --type=16 "$exe" | hex_of)
[[ $version == *bd04effe0000010000000100040000000000010004000000* ]] ||
  fail "file and product version are not 1.0.0.4"
[[ $version == *"$(utf16_hex 041103A4)"* ]] || fail "no string block 041103A4"
[[ $version == *"$(utf16_hex 1.0.0.4)"* ]] || fail "no FileVersion text 1.0.0.4"
[[ $version == *"$(utf16_hex Translation)"*1104a403* ]] || fail "translation is not 0x0411, 932"
[[ $version == *"$(utf16_hex ZORVANTディレクトリプログラム)"* ]] || fail "product name is not the program's title"

# The string table: entry id lives in block id/16+1 at position id%16, each entry a UTF-16 count and
# that many UTF-16 units; every entry of the table file must read back as its UTF-8 text.
if [ -n "$table" ]; then
  while IFS= read -r line; do
    [[ $line =~ ^RES_STRING\(([A-Za-z]+),\ ([0-9]+),\ \"(.*)\"\)$ ]] || continue
    id=${BASH_REMATCH[2]} text=${BASH_REMATCH[3]}
    block=$(wrestool -x -R --type=6 --name=$((id / 16 + 1)) "$exe" 2>/dev/null | hex_of)
    at=0
    for ((i = 0; i < id % 16; i++)); do
      count=$((16#${block:at+2:2}${block:at:2}))
      at=$((at + 4 + count * 4))
    done
    count=$((16#${block:at+2:2}${block:at:2}))
    got=${block:at+4:count*4}
    [ "$got" = "$(utf16_hex "$text")" ] || fail "string $id reads back as '$got', not '$text'"
  done <"$table"
fi

if [ "$dpi_aware" = --dpi-aware ]; then
  manifest=$(wrestool -x -R --type=24 --name=1 "$exe" 2>/dev/null | tr -d '\n\r')
  [[ $manifest =~ \<dpiAware[^\>]*\>true\</dpiAware\> ]] || fail "no manifest declaring the program aware of pixels per inch"
fi

[ "$failures" -eq 0 ] && echo "resources of $exe read back whole"
exit $((failures > 0))
