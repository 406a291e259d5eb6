# The tests' hands on the running guest (started by vm_start.sh), sourced by
# each VM test: commands in the guest through the agent's virtio-serial
# port, QEMU's monitor (QMP) for plugging and unplugging, and the stations
# on the host ends of the adapter and the UART.
# Expects $build (the build folder) to be set.
run=$build/vm/run
[ -S "$run/agent.sock" ] || { echo "FAILED: no guest is running (vm_start.sh did not run)"; exit 1; }
started=$SECONDS

fail() {
  echo "FAILED: $*"
  echo "--- the guest's kernel log, last lines:"
  tail -n 20 "$run/console.log" 2>/dev/null || true
  exit 1
}
stage() { echo "== $* ($((SECONDS - started)) s)"; }

# Runs a bash script in the guest as root; prints what it wrote on standard
# output and error and returns its exit status. A second argument bounds
# the wait in seconds (60 unless given).
guest() {
  local script=$1 wait=${2:-60} id=$RANDOM$RANDOM answer status
  coproc agent { exec socat - "UNIX-CONNECT:$run/agent.sock"; }
  echo "$id $(base64 -w0 <<<"$script")" >&"${agent[1]}"
  answer=
  while IFS= read -r -t "$wait" line <&"${agent[0]}"; do
    [ "${line%% *}" = "$id" ] && { answer=$line; break; }
  done
  kill "$agent_PID" 2>/dev/null || true
  wait "$agent_PID" 2>/dev/null || true
  [ -n "$answer" ] || { echo "the guest did not answer within $wait s: $script" >&2; return 124; }
  answer=${answer#* }
  status=${answer%% *}
  base64 -d <<<"${answer#* }"
  return "$status"
}

# Sends one QMP command (its JSON after "execute") and prints the answer.
qmp() {
  local line
  coproc monitor { exec socat - "UNIX-CONNECT:$run/qmp.sock"; }
  read -r -t 10 line <&"${monitor[0]}"  # the greeting
  echo '{"execute":"qmp_capabilities"}' >&"${monitor[1]}"
  read -r -t 10 line <&"${monitor[0]}"
  echo "{\"execute\":$1}" >&"${monitor[1]}"
  # Events may come before the answer.
  while read -r -t 10 line <&"${monitor[0]}"; do
    case $line in '{"return"'* | '{"error"'*) break ;; esac
  done
  kill "$monitor_PID" 2>/dev/null || true
  wait "$monitor_PID" 2>/dev/null || true
  echo "$line"
  [[ $line == '{"return"'* ]]
}

# The adapter: QEMU's usb-serial, an FTDI FT232 to the guest, whose host end
# is station 1. Pulling it out and plugging it back in as a new device
# (the guest gives it the next free ttyUSB number when the old one is held).
adapter_serial=ORVIK0001
adapter_link=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_$adapter_serial-if00-port0
unplug_adapter() { qmp '"device_del","arguments":{"id":"adapter"}' >/dev/null || fail "QEMU did not unplug the adapter"; }
plug_adapter() {
  qmp "\"device_add\",\"arguments\":{\"driver\":\"usb-serial\",\"bus\":\"xhci.0\",\"chardev\":\"adapter-line\",\"id\":\"adapter\",\"serial\":\"$adapter_serial\"}" >/dev/null ||
    fail "QEMU did not plug the adapter in"
}
# Waits in the guest until the adapter's by-id link is there (or gone).
adapter_present() { guest "for _ in \$(seq 100); do [ -e $adapter_link ] && exit 0; sleep 0.1; done; exit 1" || fail "the adapter did not come"; }
adapter_absent() { guest "for _ in \$(seq 100); do [ -e $adapter_link ] || exit 0; sleep 0.1; done; exit 1" || fail "the adapter did not go"; }

# The host ends: the line of station N and its simulator's log lines.
station_line() { readlink -f "$run/station-$1"; }
station_log() { grep -F "$(cat "$run/station-$1.name"): " "$run/stations.log" | cut -d' ' -f2-; }
