#!/usr/bin/env bash
# The real setorvik.exe under wine, on an X server of its own, driven like
# a user with the keyboard: type the port of a running station simulator,
# "Ok", "Set current Time "; the station must receive the frame with
# today's date. Then a port that is not there must give the "Error" box,
# and closing the window must end the program and release the port.
#
#   end_to_end.sh SETORVIK.EXE SIMULATOR WINEPREFIX COM-NAME LINK
#
# LINK is the Linux path that the prefix maps COM-NAME to.
set -euo pipefail

program=$1 simulator=$2 prefix=$3 port=$4 link=$5
export WINEPREFIX=$prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
source "$(dirname "$0")/../support/own_x_server.sh"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
await() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 20))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}

start_x_server || fail "no X server"

"$simulator" --link "$link" >"$scratch/station.log" 2>&1 &
station=$!
pids+=("$station")
await 10 grep -q '^Port name:' "$scratch/station.log" || fail "the simulator did not start"

# Starts the program and waits for its window; the pointer rests on it, so
# that the keys typed go to it (there is no window manager to give it the
# focus).
start() {
  "$wine" "$(sed 's|/|\\|g; s|^|Z:|' <<<"$program")" >/dev/null 2>&1 &
  setorvik=$!
  pids+=("$setorvik")
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orvik Set$' | head -n 1) || fail "no window"
  xdotool mousemove --window "$window" 280 100
  sleep 0.5
}
keys() {
  xdotool key --delay 50 "$@"
  sleep 0.3
}
# At start the reply area has the focus; Tab goes to the port box, which
# selects its text, so what is typed replaces it; Tab to "Ok", Space.
choose() {
  keys Tab
  xdotool type --delay 80 "$1"
  keys Tab space
}
error_box() { xdotool search --onlyvisible --name '^Error$'; }

start
choose "$port"
sleep 1
! error_box >/dev/null || fail "an Error box after choosing $port"
# "Ok" passed the focus on to "Set current Time ".
keys space
await 10 grep -q '^set-time frame' "$scratch/station.log" || fail "the station received no frame"
frame=$(sed -n 's/^set-time frame \(\([0-9A-F][0-9A-F] \?\)\{8\}\):.*/\1/p' "$scratch/station.log" | head -n 1)
today=$(printf '44 %02X %02X %02X' "$(date +%y | sed 's/^0//')" "$(date +%-m)" "$(date +%-d)")
weekday=$(printf '%02X' "$(date +%u)")
[[ $frame == "$today "* && $frame == *" $weekday" ]] || fail "frame '$frame', expected '$today .. .. .. $weekday'"
echo "the station received: $frame"

# Closing the window ends the program and releases the port.
sleep 3.5  # the exchange holds the window for its pause and read
keys alt+F4
await 15 bash -c "! kill -0 $setorvik" || fail "the program did not end when its window closed"
line=$(readlink -f "$link")
holders() {
  for fd in /proc/[0-9]*/fd/*; do [ "$(readlink "$fd" 2>/dev/null)" = "$line" ] && echo "${fd%/fd/*}"; done |
    sort -u | grep -vx "/proc/$station" || true
}
no_holders() { [ -z "$(holders)" ]; }
# Wine's server may let go of the line a moment after the program ended.
await 5 no_holders || fail "the port is still held by $(holders)"

# A port that is not there.
start
choose COM199
box=$(await 10 error_box && error_box | head -n 1) || fail "no Error box for a missing port"
xdotool mousemove --window "$box" 10 10
keys Return
await 5 bash -c "! xdotool search --onlyvisible --name '^Error\$'" || fail "the Error box did not close on Enter"
xdotool mousemove --window "$window" 280 100
keys alt+F4
await 15 bash -c "! kill -0 $setorvik" || fail "the program did not end"
echo "passed"
