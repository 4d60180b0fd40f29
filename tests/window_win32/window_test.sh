#!/usr/bin/env bash
# zorvant.exe under Wine in a real X server, used as a user would: xdotool presses and double-clicks,
# a probe of ours (a second Windows process) reads the window, and the files on disk tell the outcome.
# Leaves before.png, after.png, errorbox.png, moving.png, held-after.png and scaled-144.png in the session directory.
# Usage: window_test.sh ZORVANT.EXE PROBE.EXE SESSION_DIR
set -euo pipefail
exe=$(realpath "$1") probe_exe=$(realpath "$2") session_dir=$3
mkdir -p "$session_dir"
session_dir=$(cd "$session_dir" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

# The drives: P: and R: in the build tree, Q: on /dev/shm (another volume) when there is one. Wine
# reports a drive's label from the .windows-label file in its root.
# S: is set up as a floppy drive in the prefix.
# T: goes away while the program runs.
p=$session_dir/drive-p r=$session_dir/drive-r s=$session_dir/drive-s t=$session_dir/drive-t q=""
rm -rf "$p" "$r" "$s" "$t"
mkdir -p "$p" "$r" "$s" "$t"
echo ZorvData >"$p/.windows-label"
echo "Extra Vol" >"$r/.windows-label"
echo Floppy >"$s/.windows-label"
drives=("p=$p" "r=$r" "s=$s" "t=$t")
cleanup_shm() { [ -z "$q" ] || rm -rf "$q"; }
if [ -d /dev/shm ] && [ "$(stat -f -c %i /dev/shm)" != "$(stat -f -c %i "$session_dir")" ]; then
  q=$(mktemp -d /dev/shm/zorvant-window.XXXXXX)
  echo ShmVol >"$q/.windows-label"
  drives+=("q=$q")
fi
# shellcheck source=wine_session.sh
source "$here/wine_session.sh"
trap 'session_stop; cleanup_shm' EXIT

probe() { w wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
has_line() { grep -qxF -- "$2" <<<"$1"; }
# The names of a list's items, one a line, a leading "* " on the highlighted one, without their bytes.
items() { probe items "$1" | cut -f1; }
click() { xdotool mousemove --sync "$1" "$2" click 1; }
click_control() { local at; at=$(probe point "$1"); click ${at}; }
double_click_row() { # double_click_row LIST TEXT
  local row at
  row=$(probe row "$1" "$2") || { echo "no row '$2' in $1" >&2; return 1; }
  at=$(probe point "$1" "$row")
  xdotool mousemove --sync ${at} click --repeat 2 --delay 80 1
}
eventually() { # eventually SECONDS COMMAND...: true once the command succeeds within the time
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.3
  done
}
# True when the box's icon, as the screenshot shows it, is mostly the stop sign's red.
red_icon() { # red_icon SCREENSHOT BOX_DESCRIPTION
  local x y width height red
  read -r _ x y width height < <(grep '^icon ' <<<"$2") || return 1
  red=$(convert "$1" -crop "${width}x${height}+${x}+${y}" +repage \
    -fx '(r>0.7 && g<0.3 && b<0.3) ? 1 : 0' -format '%[fx:mean]' info:)
  echo "stop icon: red share $red"
  awk -v red="$red" 'BEGIN { exit !(red > 0.25) }'
}
# The count of pixels unlike the control's commonest colour (a label's fill) in each row of the control on
# the screenshot, from its top, separated by blanks.
row_ink() { # row_ink SCREENSHOT NAME
  local x y width height
  read -r x y width height < <(probe rect "$2")
  convert "$1" -crop "${width}x${height}+${x}+${y}" +repage -depth 8 txt:- | awk '
    NR > 1 { split($1, at, /[,:]/); colour[at[2], at[1]] = $3; seen[$3]++
             if (at[1] > right) right = at[1]; if (at[2] > bottom) bottom = at[2] }
    END { for (c in seen) if (seen[c] > most) { most = seen[c]; fill = c }
          for (y = 0; y <= bottom; y++) { n = 0; for (x = 0; x <= right; x++) n += colour[y, x] != fill
                                          printf "%s%d", y ? " " : "", n }
          print "" }'
}
# True when the label's first line on a screenshot taken now is inked whole, as the Qt window draws it:
# the rows of its first em hold ink over as many rows as the line drawn in the label's font with nothing
# cut (a narrowed face keeps its height). A line drawn above the label's top loses its first rows.
top_rows_whole() { # top_rows_whole NAME TEXTHEIGHT FIRST_LINE
  local shot=$session_dir/labels.png whole em shown_rows whole_rows
  screenshot "$shot"
  whole=$(probe ink "$1" "$2" "$3")
  em=$(sed -n 's/^em //p' <<<"$whole")
  whole_rows=$(sed -n 's/^ink //p' <<<"$whole" | wc -w)
  shown_rows=$(row_ink "$shot" "$1" | cut -d' ' -f1-"$em" | tr ' ' '\n' |
    awk '$0 != 0 { if (!first) first = NR; last = NR } END { print first ? last - first + 1 : 0 }')
  echo "$1: its first line inks $shown_rows rows of its first $em; drawn whole, $whole_rows"
  [ "$shown_rows" = "$whole_rows" ]
}
# Each label's first line, as the window breaks it, once the label has been painted.
labels_whole() { # labels_whole PPI TEXTHEIGHT
  check "$1 ppi: Label1's first line whole at its top" eventually 10 top_rows_whole Label1 "$2" ZORVANT
  check "$1 ppi: Label2's first line whole at its top" eventually 10 top_rows_whole Label2 "$2" このプログラムは
  check "$1 ppi: Label3 whole at its top" eventually 10 top_rows_whole Label3 "$2" '>>注意>>'
}
list_matches() { [[ "$(items "$1")" =~ $2 ]]; }
list_is() { [ "$(items "$1")" = "$2" ]; }
start_zorvant() { # start_zorvant DIRECTORY: the program started there, as from a shortcut
  (cd "$1" && exec timeout -k 5 300 wine "$exe") >"$session_dir/zorvant.log" 2>&1 &
  zorvant_pid=$!
  probe layout >/dev/null || session_fail "the window did not appear: $(cat "$session_dir/zorvant.log")"
}
wait_exit() { # sets `status` to the program's exit status once it has ended (within 20 s), or "running"
  local until=$((SECONDS + 20))
  status=running
  while kill -0 "$zorvant_pid" 2>/dev/null; do
    [ $SECONDS -lt $until ] || return 0
    sleep 0.2
  done
  status=0
  wait "$zorvant_pid" || status=$?
}
window_state_is() { has_line "$(probe layout)" "state $1"; }
no_box() { has_line "$(probe errorbox 0)" no-box; }
current_entry_is() { has_line "$(items "$1")" "* $2"; }

# The window journals each run in %LOCALAPPDATA%\zorvant: none there before the runs of this test.
journals() { find "$WINEPREFIX"/drive_c/users/*/AppData/Local/zorvant -name '*.journal' 2>/dev/null || true; }
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/zorvant

# ---- A completed run: browse, choose a drive, GO, and GO again to close.
mkdir -p "$p/src/sub" "$p/src/表示" "$p/dst"
printf 'alpha' >"$p/src/a.txt"
printf 'zeta' >"$p/src/Zeta.txt"
printf 'beta' >"$p/src/sub/b.txt"
printf 'jay' >"$p/src/表示/c_j.txt"
# Wine reports names that begin with a dot as hidden: a hidden file is never listed, yet moved like any
# other file; a hidden directory is never listed either (in the source it would be handed on like a
# file, so it stands in the destination).
printf 'dot' >"$p/src/.hidden.txt"
dest=$p
if [ -n "$q" ]; then dest=$q; fi
mkdir -p "$dest/dst/.cache"

# A screen of 96 pixels per inch, whatever an earlier run left.
w wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
start_zorvant "$p/src"
layout=$(probe layout)
echo "$layout"
check "title" has_line "$layout" "title ZORVANTディレクトリプログラム"
check "client size 551x360" has_line "$layout" "client 551 360"
check "client size as described" has_line "$layout" "described-client 551 360"
check "fixed frame: no sizing, no maximise; minimise and close" \
  has_line "$layout" "frame sizing=0 maximize=0 minimize=1 sysmenu=1 caption=1"
check "shown normally" has_line "$layout" "state normal"
check "first focus on DirectoryListBox1" has_line "$layout" "focus DirectoryListBox1"
check "every control as described" [ "$(grep -c ' as-described ' <<<"$layout")" -eq 10 ]
# The title label is three lines of its 19-pixel font, as high as they are.
check "Label1: three lines high" grep -qE '^control Label1 as-described 232 16 88 57 ' <<<"$layout"
read -r _ outer_left outer_top outer_width outer_height < <(grep '^outer ' <<<"$layout")
read -r _ screen_width screen_height < <(grep '^screen ' <<<"$layout")
check "centred on the screen by the outer size" \
  [ "$outer_left $outer_top" = "$(((screen_width - outer_width) / 2)) $(((screen_height - outer_height) / 2))" ]
screenshot "$session_dir/before.png"
labels_whole 96 12

drive_items=$(items DriveComboBox1)
echo "$drive_items"
check "drive selector: p: with its label, chosen" has_line "$drive_items" "* p: [zorvdata]"
check "drive selector: r: with its label in lower case" has_line "$drive_items" "  r: [extra vol]"
check "drive selector: removable s: by its letter alone" has_line "$drive_items" "  s:"
[ -z "$q" ] || check "drive selector: q: on another volume" has_line "$drive_items" "  q: [shmvol]"
check "drive selector: letter order" [ "$(cut -c3 <<<"$drive_items" | tr -d '\n')" = "$(cut -c3 <<<"$drive_items" | sort | tr -d '\n')" ]

check "left directory list: root, path, current, sub-directories" list_is DirectoryListBox1 $'  P:\\\n* src\n  sub\n  表示'
check "left file list: caseless order" list_is FileListBox1 $'  a.txt\n  Zeta.txt'

# Tab and Shift+Tab follow the tab order of the description.
tab_order=$(for _ in 1 2 3 4 5 6; do xdotool key Tab; probe focus; done)
check "Tab walks the tab order" [ "$(tr '\n' ' ' <<<"$tab_order")" = \
  "FileListBox1 FileListBox2 DirectoryListBox2 DriveComboBox1 DriveComboBox2 Button1 " ]
xdotool key shift+Tab
check "Shift+Tab goes back" [ "$(probe focus)" = DriveComboBox2 ]

# A single click only highlights; Enter opens the highlighted entry; a double-click on the Shift-JIS
# named directory (表 ends in 0x5C) opens it.
row=$(probe row DirectoryListBox1 sub)
click $(probe point DirectoryListBox1 "$row")
check "a single click leaves the file list" eventually 2 list_is FileListBox1 $'  a.txt\n  Zeta.txt'
xdotool key Return
check "Enter opens the highlighted entry" eventually 10 list_is FileListBox1 '  b.txt'
double_click_row DirectoryListBox1 src
check "double-click on a path entry goes back" eventually 10 list_is FileListBox1 $'  a.txt\n  Zeta.txt'
double_click_row DirectoryListBox1 表示
check "double-click opens 表示: its files" eventually 10 list_is FileListBox1 '  c_j.txt'
check "opened 表示 is the current entry, UTF-8 bytes e8 a1 a8 e7 a4 ba" \
  has_line "$(probe items DirectoryListBox1)" $'* 表示\te8a1a8e7a4ba'
double_click_row DirectoryListBox1 src
check "double-click on a path entry goes back" eventually 10 list_is FileListBox1 $'  a.txt\n  Zeta.txt'

if [ -n "$q" ]; then
  # Choosing q: in the right selector opens its root there.
  click_control DriveComboBox2
  xdotool key q Return
  # The root is as the system reports the drive's current directory: Wine keeps the letter's case as
  # it was asked for ("q:\"), Windows gives it in upper case.
  check "choosing q: opens its root" eventually 10 list_matches DirectoryListBox2 $'^\\* [qQ]:\\\\\n  dst$'
fi
double_click_row DirectoryListBox2 dst
check "the right list opens the destination" eventually 10 list_is FileListBox2 ''
check "a hidden directory is not listed" list_matches DirectoryListBox2 $'\\* dst$'

click_control Button1
check "a completed run says 終了" eventually 30 probe waittext Button1 終了 1
moved=$(cd "$dest/dst" && for f in *; do printf '%s=%s\n' "$f" "$(cat "$f")"; done)
check "every file moved into the destination" [ "$moved" = $'Zeta.txt=zeta\na.txt=alpha\nb.txt=beta\nc_j.txt=jay' ]
check "the hidden file moved too, and is not listed" [ "$(cat "$dest/dst/.hidden.txt")" = dot ]
check "no file left in the source tree" [ -z "$(find "$p/src" -type f)" ]
check "the emptied directories stay" [ -d "$p/src/sub" ] && [ -d "$p/src/表示" ]
check "the lists are re-read: left empty" list_is FileListBox1 ''
check "the lists are re-read: right shows the files" list_is FileListBox2 $'  a.txt\n  b.txt\n  c_j.txt\n  Zeta.txt'
screenshot "$session_dir/after.png"
click_control Button1
wait_exit
check "the second press closes the program with status 0 (got $status)" [ "$status" = 0 ]
check "the run left one journal in %LOCALAPPDATA%\\zorvant" [ "$(journals | wc -l)" -eq 1 ]
check "the journal records each of the five moves done" [ "$(grep -c '^done' "$(journals)")" -eq 5 ]

# ---- A failed run: the name is taken in the destination.
mkdir -p "$p/fail/src2" "$p/fail/dst2"
printf 'new' >"$p/fail/src2/taken.txt"
printf 'old' >"$p/fail/dst2/taken.txt"
start_zorvant "$p/fail/src2"
# A drive that cannot be entered: the error box, the selector on the chosen drive, the list unchanged.
rm -rf "$t"
click_control DriveComboBox1
# The choice is made as the highlight moves in the open list; the box that follows takes the next key.
xdotool key t
box=$(probe errorbox 15) || true
echo "$box"
check "a drive that cannot be entered: the input/output error's text with its full stop" \
  grep -qE -- '^text (ﾌｧｲﾙが見つかりません|不正なﾌｧｲﾙ名です)\.'$'\t' <<<"$box"
xdotool key Return
check "the box goes with Return" eventually 10 no_box
check "the selector shows the chosen drive" has_line "$(items DriveComboBox1)" "* t: []"
check "the directory list keeps its directory" list_matches DirectoryListBox1 $'\\* src2$'
check "the file list keeps its content" list_is FileListBox1 '  taken.txt'
double_click_row DirectoryListBox2 fail
check "a double-click on a path entry opens it" eventually 10 current_entry_is DirectoryListBox2 fail
double_click_row DirectoryListBox2 dst2
check "the right list opens dst2" eventually 10 list_is FileListBox2 '  taken.txt'
for attempt in first second; do
  click_control Button1
  box=$(probe errorbox 15) || true
  echo "$box"
  check "$attempt GO: error box titled with the application title" has_line "$box" "title ZORVANTディレクトリプログラム"
  shot=$session_dir/box-$attempt.png
  screenshot "$shot"
  check "$attempt GO: the stop icon (a red sign)" red_icon "$shot" "$box"
  check "$attempt GO: one OK button" [ "$(grep -c '^button ' <<<"$box")" -eq 1 ]
  check "$attempt GO: the message with its full stop" \
    grep -qF -- "text ﾌｧｲﾙ P:\\fail\\dst2\\taken.txt を作成できません." <<<"$box"
  check "$attempt GO: the main window is disabled while the box is up" has_line "$box" "main-enabled 0"
  [ "$attempt" = first ] && cp "$shot" "$session_dir/errorbox.png"
  xdotool key Return
  check "$attempt GO: the box goes with Return" eventually 10 no_box
  check "$attempt GO: the caption stays 移動中" [ "$(probe text Button1)" = 移動中 ]
done
check "a taken name is never replaced" [ "$(cat "$p/fail/dst2/taken.txt")" = old ] && [ "$(cat "$p/fail/src2/taken.txt")" = new ]
# The title bar's close button ends the program after a failed run too.
click $(probe closebox)
wait_exit
check "the close button ends the program with status 0 (got $status)" [ "$status" = 0 ]

# ---- "移動中" is on the screen while the walk runs: a run long enough to be seen, onto another volume.
button_pixels() { # button_pixels SCREENSHOT: a digest of the pixels of Button1 in it
  local x y width height
  read -r x y width height < <(probe rect Button1)
  convert "$1" -crop "${width}x${height}+${x}+${y}" +repage rgb:- | md5sum | cut -d' ' -f1
}
if [ -n "$q" ]; then
  mkdir -p "$p/slow" "$q/slow-dst"
  for i in $(seq 2000); do head -c 32768 /dev/zero >"$p/slow/f$i.bin"; done
  start_zorvant "$p/slow"
  click_control DriveComboBox2
  xdotool key q Return
  eventually 10 list_matches DirectoryListBox2 $'^\\* [qQ]:\\\\\n  slow-dst$' || true
  double_click_row DirectoryListBox2 slow-dst
  eventually 10 list_matches DirectoryListBox2 $'\\* slow-dst$' || true
  # Focus on GO by the keyboard, and the press by Enter, which draws no pressed button: what changes
  # on the button from here on is its caption.
  for _ in 1 2 3 4 5 6 7; do
    [ "$(probe focus)" = Button1 ] && break
    xdotool key Tab
  done
  check "Button1 has the focus" [ "$(probe focus)" = Button1 ]
  screenshot "$session_dir/go-focused.png"
  xdotool key Return
  sleep 0.5
  screenshot "$session_dir/moving.png"
  moved_then=$(find "$q/slow-dst" -type f | wc -l)
  check "the walk was still running at the screenshot ($moved_then of 2000 moved)" [ "$moved_then" -lt 2000 ]
  check "the button was painted anew before the walk ended (its caption 移動中)" \
    [ "$(button_pixels "$session_dir/moving.png")" != "$(button_pixels "$session_dir/go-focused.png")" ]
  check "the slow run completes" eventually 120 probe waittext Button1 終了 1
  probe close
  wait_exit
fi

# ---- Start requests: maximised, minimised without activation.
for request in max:maximized min:minimized; do
  (cd "$p" && exec timeout -k 5 120 wine start /wait "/${request%%:*}" /unix "$exe") >"$session_dir/zorvant.log" 2>&1 &
  zorvant_pid=$!
  check "a start request /${request%%:*} shows the window ${request#*:}" eventually 20 window_state_is "${request#*:}"
  probe close
  wait_exit
  check "closed after /${request%%:*} with status 0 (got $status)" [ "$status" = 0 ]
done

# ---- Input given while a run holds the window is not acted on once the run ends. Under Wine a file is
# renamed by the wineserver: the server is started anew under strace, which holds it at every rename,
# so the run stands still at each move while xdotool double-clicks the left root entry and GO.
held_run() {
  command -v strace >/dev/null || { echo "SKIP (held run): no strace installed"; return 0; }
  mkdir -p "$p/held/sub"
  printf 'one' >"$p/held/sub/h1.txt"
  printf 'two' >"$p/held/sub/h2.txt"
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  strace -f -o "$session_dir/held-strace.log" -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_enter=1500000 wineserver -f -p 300 &
  local strace_pid=$! server=""
  # Started, and listening: a program that came before the server's socket would start a server of
  # its own, which nothing holds.
  for _ in $(seq 100); do
    server=$(pgrep -P "$strace_pid" 2>/dev/null | head -n1 || true)
    [ -n "$server" ] && ls -l "/proc/$server/fd" 2>/dev/null | grep -q 'socket:' && break
    sleep 0.1
  done
  start_zorvant "$p/held"
  local before
  before=$(items DirectoryListBox1)
  # The server stopped by strace at the entry of a rename (x86-64: rename 82, renameat 264, renameat2 316;
  # i386: 38, 302, 353): the run's first move is under way.
  renaming() {
    [ "$(awk '{print $3}' "/proc/$server/stat" 2>/dev/null)" = t ] &&
      case "$(awk '{print $1}' "/proc/$server/syscall" 2>/dev/null)" in 82|264|316|38|302|353) true ;; *) false ;; esac
  }
  local go root
  go=$(probe point Button1) root=$(probe point DirectoryListBox1 0)
  xdotool mousemove --sync ${go} click 1
  check "held run: the run was seen at a rename" eventually 30 renaming
  xdotool mousemove --sync ${root} click --repeat 2 --delay 80 1
  xdotool mousemove --sync ${go} click --repeat 2 --delay 80 1
  check "held run: the clicks were made while the run lasted" [ ! -f "$p/held/h2.txt" ]
  check "held run: the run completes with 終了" eventually 60 probe waittext Button1 終了 1
  screenshot "$session_dir/held-after.png"
  check "held run: the double-click on GO during the run left the window open" probe waittext Button1 終了 1
  check "held run: the double-click on the root entry during the run changed no column" \
    [ "$(items DirectoryListBox1)" = "$before" ]
  check "held run: every file moved" [ "$(cat "$p/held/h1.txt")$(cat "$p/held/h2.txt")" = onetwo ]
  click $go
  wait_exit
  check "held run: one press after the run closes the program with status 0 (got $status)" [ "$status" = 0 ]
  # The session's own server again, without strace.
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  wait "$strace_pid" 2>/dev/null || true
  w wineserver -p 300 || session_fail "wineserver did not start again"
}
held_run

# ---- Another screen: 144 pixels per inch. The window font is 18 pixels; everything scales by 18/12.
w wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
start_zorvant "$p"
layout=$(probe layout 18)
w wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
echo "$layout"
check "at 144 ppi: client scaled by 18/12" has_line "$layout" "client 827 540"
check "at 144 ppi: client as described" has_line "$layout" "described-client 827 540"
check "at 144 ppi: every control scaled as described" [ "$(grep -c ' as-described ' <<<"$layout")" -eq 10 ]
# Still three lines of the 29-pixel font, not two of a narrowed one squeezed into the scaled 86 pixels.
check "at 144 ppi: Label1 three lines high" grep -qE '^control Label1 as-described 348 24 132 87 ' <<<"$layout"
screenshot "$session_dir/scaled-144.png"
labels_whole 144 18
probe close
wait_exit

echo "screenshots: $session_dir/before.png $session_dir/after.png $session_dir/errorbox.png $session_dir/moving.png" \
  "$session_dir/scaled-144.png"
[ "$failures" -eq 0 ] && echo "PASS: zorvant.exe under Wine"
exit $((failures > 0))
