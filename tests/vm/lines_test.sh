#!/usr/bin/env bash
# The command line on the guest's real serial drivers: set, read and
# set --verify through the USB adapter's device and through the UART, and
# set --verify in the run of both stations at once, the adapter by its
# by-id link; and the settings the tool makes reaching the hardware while
# it holds each line. The other tests use the by-id link throughout: a set
# and a read by it are in unplug_test.sh (after --retries, and after the
# adapter came back under another number).
#
# A set aims at the next whole second and, where its frame left more than
# 2 ms late, makes it again a reply's pause later; the emulated machine's
# writes to the adapter take more than a millisecond, so that happens to a
# set in three or so, and each such frame must be said and made again. The
# sets on /dev/ttyUSB0 and in the run of both are aimed, as a station's
# are; the UART's, where the line is the point and not the second, go at
# once (--no-align).
# Usage: lines_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/vm_lib.sh"

time_line='[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{4} [A-Z][a-z]'
frames() { station_log "$1" | grep -c '^set-time frame' || true; }

# The two lines' runs go side by side; what the sets say on standard error
# is kept apart from the replies.
chain() { echo "setorvik-cli --port $1 set $2 2>>/root/$3.err && echo '-- read' && setorvik-cli --port $1 read && echo '-- verify' && setorvik-cli --port $1 set $2 --verify 2>>/root/$3.err"; }
# Each frame said late and made again is one frame more at the station:
# the station's frames since BEFORE are the sets, each once, and the ones
# that ERRORS (the sets' standard error) say were set again.
frames_match() {  # STATION BEFORE SETS ERRORS
  local again=$(grep -c 'left .* ms late .*: setting it again, aimed at the next second' <<<"$4" || true)
  echo "station $1: $(($(frames "$1") - $2)) frames for $3 sets, $again said late and made again"
  [ $(($(frames "$1") - $2)) -eq $(($3 + again)) ]
}
stage "set, read and set --verify through /dev/ttyUSB0 and /dev/ttyS1"
adapter_before=$(frames 1)
uart_before=$(frames 2)
guest "rm -f /root/usb.err /root/uart.err
  { { $(chain /dev/ttyUSB0 '' usb); } >/root/usb.out 2>&1; echo \$? >/root/usb.status; } &
  { { $(chain /dev/ttyS1 --no-align uart); } >/root/uart.out 2>&1; echo \$? >/root/uart.status; } &
  wait" 120 || fail "the runs did not end"
for name in usb uart; do
  out=$(guest "cat /root/$name.out; exit \$(cat /root/$name.status)") || fail "a run on the $name line failed: $out"
  echo "$out"
  grep -Pzq "^OK\n-- read\n$time_line\n-- verify\nOK\n$time_line\n\$" <<<"$out" || fail "the replies on the $name line are not the station's"
done
frames_match 1 "$adapter_before" 2 "$(guest 'cat /root/usb.err')" || fail "the adapter's frames are not the sets and those made again"
# Sent at once, a set's frame is never made again.
frames_match 2 "$uart_before" 2 "" || fail "the UART's frames are not its two sets"

stage "both stations in one run, the adapter by its by-id link"
adapter_before=$(frames 1)
uart_before=$(frames 2)
out=$(guest "setorvik-cli --port $adapter_link --port /dev/ttyS1 set --verify 2>/root/both.err") || fail "the run of both failed: $out"
echo "$out"
# Each station's line comes when it is done, in either order; the summary last.
grep -qxE "$adapter_link: OK \| $time_line" <<<"$out" && grep -qxE "/dev/ttyS1: OK \| $time_line" <<<"$out" &&
  [ "$(tail -n 1 <<<"$out")" = "2 set, 0 left, 0 failed" ] || fail "the run of both did not set both"
errors=$(guest 'cat /root/both.err')
frames_match 1 "$adapter_before" 1 "$(grep -F "$adapter_link:" <<<"$errors" || true)" ||
  fail "the adapter's frames in the run of both are not its set and those made again"
frames_match 2 "$uart_before" 1 "$(grep -F "/dev/ttyS1:" <<<"$errors" || true)" ||
  fail "the UART's frames in the run of both are not its set and those made again"

# The guest's lines are left at 1200 baud, 7 bits, even parity, 2 stop
# bits; while the tool holds a line (in the pause after its read command)
# it is at 9600 8N1, and afterwards it is given back at 1200 7E2. The host's
# pseudo-terminal shows the speed and the stop bits; QEMU's trace shows what
# the driver wrote into the adapter (its FTDI requests) or the UART (its
# line control and divisor registers).
hardware_now() { grep "$1" "$run/hardware.log" | tail -n 1; }
host_side() { stty -F "$(station_line "$1")" -a | grep -oE '^speed [0-9]+ baud|(-|)cstopb' | paste -sd' '; }
rows=("/dev/ttyUSB0 1 usb_serial_set_data usb_serial_set_baud"
  "/dev/ttyS1 2 serial_update_parameters serial_update_parameters")
# One row; the two lines' rows run side by side.
settings_reach_the_hardware() {
  read -r port station data_trace speed_trace <<<"$1"
  guest "stty -F $port 1200 cs7 parenb -parodd cstopb" || fail "stty in the guest failed on $port"
  [ "$(host_side "$station")" = "speed 1200 baud cstopb" ] || fail "the host end of $port is not at 1200 baud, 2 stop bits"
  reads=$(station_log "$station" | grep -c '^read command' || true)
  guest "setorvik-cli --port $port read >/root/read-$station.out 2>&1 & echo \$! >/root/read-$station.pid" ||
    fail "the read did not start"
  for _ in $(seq 100); do
    [ "$(station_log "$station" | grep -c '^read command' || true)" -gt "$reads" ] && break
    sleep 0.1
  done
  # The command has arrived and the tool pauses 3 s before it reads.
  host=$(host_side "$station")
  data=$(hardware_now "$data_trace")
  speed=$(hardware_now "$speed_trace")
  guest "while kill -0 \$(cat /root/read-$station.pid) 2>/dev/null; do sleep 0.1; done" >/dev/null
  echo "$port held: host end $host; $data; $speed"
  [ "$host" = "speed 9600 baud -cstopb" ] || fail "the host end of $port is not at 9600 baud, 1 stop bit while the tool holds it"
  case $data in
    *"parity N, data bits 8, stop bits 1" | *"baudrate=9600 parity='N' data=8 stop=1") ;;
    *) fail "the hardware behind $port is not at 8N1 while the tool holds it: $data" ;;
  esac
  case $speed in
    *"baud rate 9600" | *"baudrate=9600 "*) ;;
    *) fail "the hardware behind $port is not at 9600 baud while the tool holds it: $speed" ;;
  esac
  [ "$(host_side "$station")" = "speed 1200 baud cstopb" ] || fail "$port was not given back at 1200 baud, 2 stop bits"
  case $(hardware_now "$data_trace") in
    *"parity E, data bits 7, stop bits 2" | *"baudrate=1200 parity='E' data=7 stop=2") ;;
    *) fail "the hardware behind $port was not given back at 1200 7E2" ;;
  esac
  guest "stty -F $port 9600 cs8 -parenb -cstopb"
}
stage "the settings through /dev/ttyUSB0 and /dev/ttyS1 reach the hardware"
pids=()
for row in "${rows[@]}"; do
  settings_reach_the_hardware "$row" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || exit 1; done
stage "done"
