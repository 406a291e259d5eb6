#!/usr/bin/env bash
# How near the second the command line sets the station's clock on the
# guest's real drivers (tests/vm/vm_start.sh boots the guest): `set` run
# many times through the USB adapter and through the UART, each time at a
# random moment of the second, and for each the offset that the host's
# simulator logged for its frame. The frame carries the guest's time, so
# the guest clock's own offset from the host's, measured before and after
# on a virtio-serial port (the exchange with the shortest round trip of
# many, its middle taken), is taken off. Beside them a pseudo-terminal in
# the guest, to the simulator run there: no clock between, so what it shows
# is the emulated machine's own share.
# Usage: vm_set_offsets.sh BUILD_DIR [SETS]
set -euo pipefail
build=$(cd "$1" && pwd)
sets=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
vm=$here/../tests/vm
bash "$vm/vm_start.sh" "$build" >&2
trap 'bash "$vm/vm_stop.sh" "$build"' EXIT
source "$vm/vm_lib.sh"

# The guest answers each line on vm.clock with the line and its own time
# (bash's clock, no program started): the offset is the guest's time less
# the middle of the host's send and receive, from the shortest round trip.
# Until the host connects, the port reads as at its end.
guest 'exec 4<>/dev/virtio-ports/vm.clock
  { while true; do
      read -r -u 4 sent || { sleep 0.01; continue; }
      echo "$sent $EPOCHREALTIME" >&4
    done; } >/dev/null 2>&1 &' || fail "the guest's clock port did not open"
guest_clock_offset_ms() {
  coproc clock { exec socat - "UNIX-CONNECT:$run/clock.sock"; }
  local best=999999 offset=0 sent guest_time received round
  for _ in $(seq 200); do
    sent=$EPOCHREALTIME
    echo "$sent" >&"${clock[1]}"
    read -r -t 5 _ guest_time <&"${clock[0]}" || fail "the guest's clock did not answer"
    received=$EPOCHREALTIME
    round=$(awk -v a="$sent" -v b="$received" 'BEGIN { printf "%.6f", (b - a) * 1000 }')
    if awk -v r="$round" -v b="$best" 'BEGIN { exit !(r < b) }'; then
      best=$round
      offset=$(awk -v a="$sent" -v b="$received" -v g="$guest_time" 'BEGIN { printf "%.3f", (g - (a + b) / 2) * 1000 }')
    fi
  done
  kill "$clock_PID" 2>/dev/null || true
  wait "$clock_PID" 2>/dev/null || true
  echo "$offset $best"
}

read -r before before_round <<<"$(guest_clock_offset_ms)"
echo "the guest's clock before: $before ms off the host's (round trip $before_round ms)" >&2
guest 'setsid setorvik-station-simulator --link /run/bench-station >/root/pty.log 2>&1 </dev/null &
  for _ in $(seq 100); do [ -L /run/bench-station ] && exit 0; sleep 0.1; done; exit 1' ||
  fail "the guest's simulator did not start"
lane() { echo "for _ in \$(seq $sets); do sleep 0.\$(printf %03d \$((RANDOM % 1000))); setorvik-cli --port $1 set >/dev/null 2>&1; done"; }
echo "Setting the clock $sets times through each line, the three at once..." >&2
guest "{ $(lane /dev/ttyUSB0); } & { $(lane /dev/ttyS1); } & { $(lane /run/bench-station); } & wait" $((sets * 8 + 60)) ||
  fail "the sets did not end"
read -r after after_round <<<"$(guest_clock_offset_ms)"
echo "the guest's clock after: $after ms off the host's (round trip $after_round ms)" >&2
clock=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.3f", (a + b) / 2 }')

offsets() { sed -n 's/.*frame off by \([-+]\{0,1\}[0-9.]*\) ms$/\1/p'; }
# Prints the row: name, offsets (one a line) less the clock's offset.
row() {
  awk -v clock="$2" '{ v = $1 - clock; print (v < 0 ? -v : v) }' | sort -g |
    awk -v name="$1" -v sets="$sets" '
      { a[++n] = $1 }
      END {
        if (n == 0) { printf "| %s | none for %d | - | - |\n", name, sets; exit 1 }
        p = int(0.99 * (n - 1) + 0.5) + 1
        printf "| %s | %d for %d | %.2f ms | %.2f ms |\n", name, n, sets, (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2), a[p]
      }'
}
# A set whose frame counted as late makes it again: each frame the station
# logged is a row's offset, so a line can log more frames than sets.
echo "| set, on (QEMU guest, ${SETORVIK_VM_ACCEL:-tcg}; its clock ${clock} ms off the host's, taken off) | frames logged for the sets | median \|offset\| | 99th percentile |"
echo "| --- | --- | --- | --- |"
status=0
station_log 1 | offsets | row "USB adapter (ftdi_sio), /dev/ttyUSB0" "$clock" || status=1
station_log 2 | offsets | row "16550 UART (8250), /dev/ttyS1" "$clock" || status=1
guest 'cat /root/pty.log' | offsets | row "pseudo-terminal in the guest, its own clock" 0 || status=1
exit $status
