# The tests' hands on the running guest (started by vm_start.sh), sourced by
# each VM test: commands in the guest through the agent's virtio-serial
# port, QEMU's monitor (QMP) for plugging and unplugging, and the stations
# on the host ends of the adapter and the UART.
# Expects $build (the build folder) to be set.
run=$build/vm/run
[ -d "$run" ] || { echo "FAILED: no guest is running (vm_start.sh did not run)"; exit 1; }
started=$SECONDS

# What a test says reaches its own output even from a command substitution
# (x=$(guest ...)), whose output is the caller's to read.
exec {vm_report}>&1
# A failure in a subshell (a command substitution, a job in the background)
# ends the test as one in the test itself does.
trap 'exit 1' USR1

# QEMU, once ended, may stay a while as a zombie, until whoever took it up
# when it left vm_start.sh as a daemon collects it.
qemu_running() {
  local pid stat
  pid=$(cat "$run/qemu.pid" 2>/dev/null) && stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ $stat != [ZX]* ]]
}
fail() {
  {
    echo "FAILED: $*"
    echo "--- the guest's console, last lines:"
    tail -n 20 "$run/console.log" 2>/dev/null || true
    if ! qemu_running; then
      # QEMU's own messages (its standard error goes to the trace's log
      # once it is a daemon), without the trace.
      echo "--- QEMU is not running; what it said last:"
      cat "$run/qemu.log" "$run/hardware.log" 2>/dev/null | grep '^qemu-system' | tail -n 5 || true
    fi
  } >&"$vm_report"
  [ "$BASHPID" = "$$" ] || kill -USR1 "$$"
  exit 1
}
stage() { echo "== $* ($((SECONDS - started)) s)"; }
qemu_running || fail "QEMU ended"

# A connection to the UNIX socket SOCKET through socat, for the agent and
# the monitor: socket_open SOCKET sets socket_pid and socket_in (what
# comes from it) and socket_out (what goes to it), and fails when socat has
# already ended. Bash forgets a coprocess, its id and its descriptors, once
# it has ended, as socat does at once when nobody is behind the socket.
socket_open() {
  coproc socket { exec socat - "UNIX-CONNECT:$1" 2>/dev/null; }
  socket_pid=${socket_PID-} socket_in=${socket[0]-} socket_out=${socket[1]-}
  [ -n "$socket_out" ]
}
# Sends one line. A socat that has ended would end the test by SIGPIPE,
# saying nothing.
socket_send() {
  local status
  trap '' PIPE
  echo "$1" 2>/dev/null >&"$socket_out"
  status=$?
  trap - PIPE
  return "$status"
}
socket_close() {
  [ -z "$socket_pid" ] || { kill "$socket_pid" && wait "$socket_pid"; } 2>/dev/null || true
}

# Runs a bash script in the guest as root; prints what it wrote on standard
# output and error and returns its exit status. A second argument bounds
# the wait in seconds (60 unless given). With QEMU gone, the test fails.
guest() {
  local script=$1 wait=${2:-60} id=$RANDOM$RANDOM answer= line status
  qemu_running || fail "QEMU ended"
  if socket_open "$run/agent.sock" && socket_send "$id $(base64 -w0 <<<"$script")"; then
    while IFS= read -r -t "$wait" line <&"$socket_in"; do
      [ "${line%% *}" = "$id" ] && { answer=$line; break; }
    done 2>/dev/null
  fi
  socket_close
  if [ -z "$answer" ]; then
    qemu_running || fail "QEMU ended"
    echo "the guest did not answer within $wait s: $script" >&2
    return 124
  fi
  answer=${answer#* }
  status=${answer%% *}
  base64 -d <<<"${answer#* }"
  return "$status"
}

# Sends one QMP command (its JSON after "execute") and prints the answer.
qmp() {
  local line=
  qemu_running || fail "QEMU ended"
  # The greeting, then the answer to the capabilities' negotiation; events
  # may come before the command's answer.
  if socket_open "$run/qmp.sock" && read -r -t 10 line <&"$socket_in" &&
    socket_send '{"execute":"qmp_capabilities"}' && read -r -t 10 line <&"$socket_in" &&
    socket_send "{\"execute\":$1}"; then
    while read -r -t 10 line <&"$socket_in"; do
      case $line in '{"return"'* | '{"error"'*) break ;; esac
    done
  fi 2>/dev/null
  socket_close
  qemu_running || fail "QEMU ended"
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
