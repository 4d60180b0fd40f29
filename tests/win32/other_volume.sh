# Sourced by the Wine tests of moves to another volume: skips unless the Wine prefix maps a drive on
# another filesystem than the build tree's; sets other (that drive's directory) and work (made empty,
# its physical path), and a skip function that ends the test as skipped with its reason.
skip() { echo "SKIP: $*"; exit 77; }

[ -n "${WINEPREFIX:-}" ] || skip "no Wine prefix: run through tools/test-windows"
command -v strace > /dev/null || skip "strace is not installed"
[ -n "${ZORVANT_WIN32_OTHER_VOLUME:-}" ] || skip "no drive on another filesystem (ZORVANT_WIN32_OTHER_VOLUME)"
letter=$(printf '%s' "${ZORVANT_WIN32_OTHER_VOLUME:0:1}" | tr 'A-Z' 'a-z')
other=$(readlink -f "$WINEPREFIX/dosdevices/$letter:") || skip "the drive $letter: is not mapped"
[ -d "$other" ] || skip "the drive $letter: leads nowhere"

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd -P)
[ "$(stat -f -c %i "$work")" != "$(stat -f -c %i "$other")" ] || skip "$other is on the build tree's filesystem"
