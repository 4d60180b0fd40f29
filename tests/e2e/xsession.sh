# Sourced by the end-to-end tests: waiting for a condition (a settled screen among them), and an X server of
# the test's own.
# The sourcing script defines fail and a cleanup that kills $xvfb_pid, and sets $work to a scratch folder.

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# True once two pictures of the screen in a row are alike: what was drawn last has landed.
last_picture=""
screen_settled() {
  local picture
  picture=$(timeout 10 import -window root rgb:- | md5sum) || return 1
  [ "$picture" = "$last_picture" ] && return 0
  last_picture=$picture
  return 1
}

# Keeps the screen as the picture $1 once it has settled.
settled_screenshot() {
  last_picture=""
  wait_for 30 screen_settled || fail "the screen did not settle"
  timeout 30 import -window root "$1" || fail "screenshot failed"
}

# Starts Xvfb on a 1280x1024 screen at 96 dpi and exports its DISPLAY; Xvfb picks a free display itself
# and writes its number to a file.
start_xvfb() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
  wait_for 20 timeout 5 xdpyinfo >/dev/null 2>&1 || fail "display $DISPLAY does not answer"
}
