#!/usr/bin/env bash
# Builds the Debian package of the build tree, unpacks it with dpkg -x into a scratch root and checks what
# an installation would hold: the programs run, the manual pages render, the desktop data validates.
# Usage: deb_test.sh BUILD_DIR VERSION WITH_WINDOW(0|1)
set -euo pipefail
build=$1 version=$2 window=$3

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps man appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/setup installs it)"; exit 77; }
done

. "$(dirname "$0")/make_deb.sh"
make_deb "$build" "$version"

root=$scratch/root
dpkg -x "$deb" "$root"

expected=(usr/bin/zorvant-flatten usr/share/man/man1/zorvant-flatten.1.gz
  usr/share/bash-completion/completions/zorvant-flatten)
icon_sizes=(16 24 32 48 64 128 256)
[ "$window" = 1 ] && expected+=(usr/bin/zorvant usr/share/man/man1/zorvant.1.gz
  usr/share/bash-completion/completions/zorvant
  usr/share/applications/zorvant.desktop usr/share/icons/hicolor/scalable/apps/zorvant.svg
  usr/share/metainfo/org.zorvant.zorvant.metainfo.xml)
if [ "$window" = 1 ]; then
  for size in "${icon_sizes[@]}"; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/zorvant.png"); done
fi
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "the package lacks /$path"
done

got=$("$root/usr/bin/zorvant-flatten" --version)
[ "$got" = "zorvant-flatten $version" ] || fail "unpacked zorvant-flatten --version said '$got'"

# Dependencies come from the programs' own libraries: the C library always, Qt with the window.
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libc6* ]] || fail "Depends lacks libc6: '$depends'"
[ "$window" = 1 ] && { [[ "$depends" == *libqt6widgets6* ]] || fail "Depends lacks Qt Widgets: '$depends'"; }
# The completions are read only where bash-completion is installed.
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = bash-completion ] || fail "Recommends is '$recommends', not bash-completion"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  # Rendered as a reader would see it, with groff's warnings on: any warning fails the test.
  text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>"$scratch/man.err") ||
    fail "man -l $name failed: $(cat "$scratch/man.err")"
  [ ! -s "$scratch/man.err" ] || fail "man -l $name warned: $(cat "$scratch/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
    grep -q "^$section" <<<"$text" || fail "$name(1) has no $section section"
  done
done

if [ "$window" = 1 ]; then
  # Each icon is a PNG of the very size its folder names (width and height from its header).
  for size in "${icon_sizes[@]}"; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/zorvant.png
    header=$(od -An -tx1 -j0 -N24 "$icon" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "${size}x${size}/apps/zorvant.png is not a PNG"
    [ $((16#${header:32:8}))x$((16#${header:40:8})) = "${size}x${size}" ] ||
      fail "${size}x${size}/apps/zorvant.png is $((16#${header:32:8}))x$((16#${header:40:8}))"
  done
  # An English menu shows the English name; a Japanese one the window's title.
  entry=$root/usr/share/applications/zorvant.desktop
  grep -qx 'Name=ZORVANT directory program' "$entry" || fail "the desktop entry's Name is not the English name"
  grep -qx 'Name\[ja\]=ZORVANTディレクトリプログラム' "$entry" || fail "the desktop entry lacks Name[ja]"
  desktop-file-validate "$root/usr/share/applications/zorvant.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.zorvant.zorvant.metainfo.xml" ||
    fail "appstreamcli validate"
fi
echo "PASS: $(basename "$deb"): ${#expected[@]} files, Depends: $depends"
