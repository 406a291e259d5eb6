#!/usr/bin/env bash
# The harness's calls (vm_lib.sh) on a QEMU of the test's own, with no
# guest in it, as a VM test makes them inside a command substitution: with
# QEMU ended before the call, or while the call waits for the agent, the
# test stops at once with "QEMU ended" and the last lines of the guest's
# console, exit status 1; while QEMU runs, its monitor answers and an agent
# that does not is only a guest that did not answer.
# Usage: qemu_ended_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(cd "$1" && pwd)/vm/qemu-ended-check
run=$scratch/vm/run
fail() { echo "FAILED: $*"; exit 1; }
stop_qemu() { kill "-${1:-KILL}" "$(cat "$run/qemu.pid" 2>/dev/null)" 2>/dev/null || true; }
trap 'stop_qemu; rm -rf "$scratch"' EXIT
rm -rf "$scratch"
mkdir -p "$run"
last_words="[    9.876543] the guest's last words"
printf '[    0.000000] Linux version\n%s\n' "$last_words" >"$run/console.log"
# With a log file for its trace (-D), as vm_start.sh gives it one, QEMU
# keeps its standard error as a daemon, in that file.
start_qemu() {
  stop_qemu
  qemu-system-x86_64 -nodefaults -display none -machine none -S \
    -chardev "socket,id=agent,path=$run/agent.sock,server=on,wait=off" \
    -qmp "unix:$run/qmp.sock,server=on,wait=off" -D "$run/hardware.log" \
    -pidfile "$run/qemu.pid" -daemonize >"$run/qemu.log" 2>&1 || { cat "$run/qemu.log"; fail "QEMU did not start"; }
}
# Makes CALL as a VM test does, in a test of its own; prints what that
# test printed, and its exit status last.
as_a_test() {
  bash -c 'set -euo pipefail; build=$1; source "$2/vm_lib.sh"; out=$('"$1"'); echo "went on: $out"' \
    _ "$scratch" "$here" 2>&1 && echo "exit 0" || echo "exit $?"
}

# the call; how QEMU ends: killed or terminated (when it removes its pid
# file and sockets), before the call or during it, or never; the test's
# exit status; what it says
rows=("guest true|killed before|1|FAILED: QEMU ended"
  "guest true|terminated before|1|terminating on signal 15"
  "guest 'sleep 1' 120|killed during|1|FAILED: QEMU ended"
  "guest 'sleep 1' 120|terminated during|1|terminating on signal 15"
  "qmp '\"query-status\"'|killed before|1|FAILED: QEMU ended"
  "qmp '\"query-status\"'|never|0|went on: {\"return\": {\"status\": \"prelaunch\""
  "guest true 1|never|124|the guest did not answer within 1 s")
for row in "${rows[@]}"; do
  IFS='|' read -r call end status says <<<"$row"
  echo "== $call, QEMU $end"
  start_qemu
  started=$SECONDS
  read -r how when <<<"$end"
  case $how in killed) signal=KILL ;; terminated) signal=TERM ;; esac
  case $when in
    before) stop_qemu "$signal" ;;
    during) { sleep 2; stop_qemu "$signal"; } & ;;
  esac
  out=$(as_a_test "$call")
  wait
  echo "$out"
  [ "$(tail -n 1 <<<"$out")" = "exit $status" ] || fail "the test did not end with status $status"
  grep -qF "$says" <<<"$out" || fail "the test did not say: $says"
  grep -q 'unbound variable' <<<"$out" && fail "the harness fell on a variable"
  [ "$status" = 1 ] || continue
  grep -qx 'FAILED: QEMU ended' <<<"$out" || fail "the test did not say that QEMU ended"
  grep -qxF "$last_words" <<<"$out" || fail "the test did not show the guest's console"
  grep -q '^went on' <<<"$out" && fail "the test went on after QEMU ended"
  # Within the wait of 120 s the call had, with room.
  ((SECONDS - started < 60)) || fail "the test waited out its call's wait"
done
echo "== done"
