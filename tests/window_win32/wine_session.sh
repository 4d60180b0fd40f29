# Sourced by the window tests: one Wine session in a real X server, for zorvant.exe and its probe.
# Sets up (once) a prefix of its own with the Japanese locale, the font replacements, Wine's own fonts
# and a virtual desktop; maps the drive letters the caller lists in `drives` (letter=directory) before
# the prefix's wineserver starts; starts Xvfb and one wineserver, and stops both however the test ends.
# Every Wine call goes through `w`, which has a time limit.

session_fail() { echo "FAIL: $*" >&2; exit 1; }
session_skip() { echo "SKIP: $*"; exit 77; }

# The caller's checks: each failure is named and counted, and the test goes on to the next.
failures=0
check() { # check DESCRIPTION COMMAND...: records a failure and goes on
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what" >&2
    failures=$((failures + 1))
  fi
}

for tool in wine wineserver Xvfb xdotool import; do
  command -v "$tool" >/dev/null || session_skip "$tool is not installed (tools/setup-windows installs it)"
done

wine_timeout=${ZORVANT_WINE_TIMEOUT:-60}
export WINEPREFIX=$session_dir/prefix
export WINEDEBUG=-all
# No .NET or HTML engine: their installers would ask over the network and show dialogs.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes its ANSI code page from the locale: Japanese gives 932 (Shift-JIS), the caller may ask for
# another one in wine_lang (en_US.UTF-8 gives 1252).
wine_lang=${wine_lang:-ja_JP.UTF-8}
export LOCPATH=$session_dir/locale
export LANG=$wine_lang
unset LC_ALL
if [ ! -f "$LOCPATH/$wine_lang/LC_CTYPE" ]; then
  mkdir -p "$LOCPATH"
  localedef -i "${wine_lang%%.*}" -f UTF-8 "$LOCPATH/$wine_lang" 2>/dev/null || [ -f "$LOCPATH/$wine_lang/LC_CTYPE" ] ||
    session_skip "the ${wine_lang%%.*} locale cannot be built (package locales)"
fi

xvfb_pid=""
w() { timeout -k 5 "$wine_timeout" "$@"; }
session_stop() {
  # The server first (it ends every Wine process of the prefix), then the X server.
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap session_stop EXIT

# The X server: a free display number, told by Xvfb itself once it listens.
rm -f "$session_dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$session_dir/display" >"$session_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$session_dir/display" ] && break
  sleep 0.1
done
display_number=$(head -n1 "$session_dir/display" 2>/dev/null)
[ -n "$display_number" ] || session_skip "Xvfb did not start: $(cat "$session_dir/xvfb.log")"
export DISPLAY=:$display_number

# A server of this prefix left from an earlier run would hold stale drive links: end it first.
timeout 30 wineserver -k 2>/dev/null || true
timeout 30 wineserver -w 2>/dev/null || true

if [ ! -f "$WINEPREFIX/.zorvant-ready-3" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  w wineboot -i >"$session_dir/wineboot.log" 2>&1 || session_fail "wineboot failed: $(tail -5 "$session_dir/wineboot.log")"
  # The faces the window asks for, replaced by Debian's IPA faces.
  w wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /d IPAPGothic /f >/dev/null
  w wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ ゴシック' /d IPAGothic /f >/dev/null
  # As Windows links its faces to others for the characters they lack, the window's Japanese faces are
  # linked to a Hangul face, so that a name in Hangul shows.
  link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  for face in IPAPGothic IPAGothic; do
    w wine reg add "$link" /v "$face" /t REG_MULTI_SZ /d 'NanumGothic.ttf,NanumGothic' /f >/dev/null
  done
  # A desktop window of Wine's own, which draws the frames and title bars without a window manager.
  w wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  w wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null
  # A crashing program must end with its status, never wait at a dialog.
  w wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  # S: is a floppy drive wherever it is mapped: the drive selector shows a removable drive's letter alone.
  w wine reg add 'HKLM\Software\Wine\Drives' /v s: /d floppy /f >/dev/null
  w wineserver -w
  # Debian's Wine does not find its own fonts (the caption buttons would draw as letters): copy them in.
  [ -d /usr/share/wine/fonts ] || session_skip "Wine's fonts are not installed (package fonts-wine)"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  touch "$WINEPREFIX/.zorvant-ready-3"
fi

# Drive letters must exist before the server starts, or GetLogicalDrives does not report them.
for link in "$WINEPREFIX"/dosdevices/?:; do
  case ${link##*/} in c: | z:) ;; *) rm -f "$link" ;; esac
done
for drive in "${drives[@]}"; do
  ln -sfn "${drive#*=}" "$WINEPREFIX/dosdevices/${drive%%=*}:"
done
w wineserver -p 300 || session_fail "wineserver did not start"

# A screenshot of the whole screen into the named file.
screenshot() { import -display "$DISPLAY" -window root "$1" 2>/dev/null || echo "(no screenshot $1)" >&2; }
