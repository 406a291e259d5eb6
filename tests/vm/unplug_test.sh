#!/usr/bin/env bash
# The USB adapter pulled out under the command line: during the wait for
# the second that a set is aimed at, during the set's pause and during the
# read's wait. Each time the run ends with the line's failure ("СОМ
# сломался") and exit 1, and leaves no lock file under any of the port's
# names. The set's write's failure is not looked at, but the reply's pause
# ends as the line hangs up, so a run pulled out of its pause ends within a
# second or so, and one pulled out of the wait for the second within what
# was left of that wait, and a second more. The window, pulled out of its
# read's pause, shows its error box, and once the adapter is back opens it
# again by its by-id name and reads. Then a run started while the
# adapter is out is mended by --retries once it is back, and the adapter
# plugged back in under another number (the old one still held) is found
# by its by-id name.
# Usage: unplug_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/vm_lib.sh"

time_line='[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{4} [A-Z][a-z]'
count() { station_log 1 | grep -c "^$1" || true; }
# Seconds since the guest's boot when the kernel saw the last disconnect.
disconnected_at() { guest 'dmesg | grep "USB disconnect" | tail -n 1 | sed -E "s/^\[ *([0-9.]+)\].*/\1/"'; }
locks() { guest 'ls /run/lock | grep "^LCK\.\." || true'; }
# Starts COMMAND in the guest; its exit status and the guest's uptime at
# its end go to /root/run.end, its output to /root/run.out.
start_run() { guest "{ $1 >/root/run.out 2>&1; echo \$? \$(cut -d' ' -f1 /proc/uptime) >/root/run.end; } & echo started"; }
wait_run() { guest 'for _ in $(seq 100); do [ -s /root/run.end ] && exit 0; sleep 0.1; done; exit 1' || fail "the run did not end"; }

# the moment, the command, what the moment is known by, the bound on the
# run's end after the disconnect (s)
moments=("wait-for-the-second|set|lock|2.5"
  "set's-pause|set --no-align|set-time frame|1.5"
  "read's-wait|read|read command|1.5")
for row in "${moments[@]}"; do
  IFS='|' read -r moment command sign bound <<<"$row"
  stage "pulled out during the $moment of $command"
  for try in 1 2 3; do
    guest 'rm -f /root/run.end /root/run.out'
    frames=$(count 'set-time frame')
    if [ "$sign" = lock ]; then
      # Started just after a second begins, the set opens the port and then
      # sleeps most of a second before it sends: the adapter goes in that
      # sleep, unless the guest was too slow; then it is tried again.
      held=$(guest "while [ \$((10#\$(date +%N) / 10000000)) -gt 5 ]; do :; done
        { setorvik-cli --port $adapter_link $command >/root/run.out 2>&1; echo \$? \$(cut -d' ' -f1 /proc/uptime) >/root/run.end; } &
        for _ in \$(seq 200); do [ -e /run/lock/LCK..ttyUSB0 ] && exec ls /run/lock; sleep 0.005; done; exit 1") ||
        fail "the set did not take the port"
    else
      before=$(count "$sign")
      start_run "setorvik-cli --port $adapter_link $command" >/dev/null
      for _ in $(seq 100); do [ "$(count "$sign")" -gt "$before" ] && break; sleep 0.05; done
      [ "$(count "$sign")" -gt "$before" ] || fail "the station did not get the $command's command"
      held=$(locks)
    fi
    unplug_adapter
    [ "$sign" != lock ] || wait_run
    [ "$sign" != lock ] || [ "$(count 'set-time frame')" -eq "$frames" ] && break
    echo "the frame went out before the adapter was pulled (try $try)"
    plug_adapter
    adapter_present
  done
  [ "$sign" != lock ] || [ "$(count 'set-time frame')" -eq "$frames" ] ||
    fail "the frame went out before the adapter was pulled, three times"
  wait_run
  read -r status ended <<<"$(guest 'cat /root/run.end')"
  out=$(guest 'cat /root/run.out')
  at=$(disconnected_at)
  echo "$out"
  echo "exit $status, $(awk -v a="$at" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s after the disconnect; locks held before: $(echo $held)"
  [ "$status" = 1 ] || fail "the run ended with $status, not 1"
  grep -qx "setorvik-cli: $adapter_link: СОМ сломался" <<<"$out" || fail "the run did not report the broken line"
  awk -v a="$at" -v b="$ended" -v bound="$bound" 'BEGIN { exit !(b - a < bound) }' ||
    fail "the run did not end within $bound s of the disconnect"
  for name in LCK..ttyUSB0 "LCK..serial_by-id_${adapter_link#/dev/serial/by-id/}"; do
    grep -qxF "$name" <<<"$held" || fail "the run held no lock $name"
  done
  [ -z "$(locks)" ] || fail "lock files were left: $(locks)"
  plug_adapter
  adapter_present
done

# The window, on Qt's offscreen platform in the guest, driven through a
# FIFO as a user drives it (tests/window_probe.cpp): what it shows after
# its Nth command.
window_do() { guest "echo $1 >/root/window.in"; }
window_answer() {
  guest "for _ in \$(seq 300); do [ \$(grep -cx done /root/window.out) -ge $1 ] && break; sleep 0.1; done
    awk -v n=$1 '/^done\$/ { k++; next } k == n - 1' /root/window.out"
}
stage "the window: pulled out during the read's pause, then opened again and read"
guest "rm -f /root/window.in /root/window.out && mkfifo /root/window.in
  setsid sleep 600 >/root/window.in 2>/dev/null </dev/null & echo \$! >/root/window-input.pid
  QT_QPA_PLATFORM=offscreen setsid /run/fresh/window_probe $adapter_link commands </root/window.in >/root/window.out 2>&1 &
  echo \$! >/root/window.pid
  for _ in \$(seq 300); do grep -q opened /root/window.out && exit 0; sleep 0.1; done; exit 1" ||
  fail "the window did not start: $(guest 'cat /root/window.out')"
grep -qx opened <<<"$(guest 'cat /root/window.out')" || fail "the window did not open the adapter: $(guest 'cat /root/window.out')"
before=$(count 'read command')
window_do read
for _ in $(seq 100); do [ "$(count 'read command')" -gt "$before" ] && break; sleep 0.05; done
[ "$(count 'read command')" -gt "$before" ] || fail "the station did not get the window's read command"
unplug_adapter
shown=$(window_answer 1)
echo "$shown"
grep -qx "box Error: СОМ сломался" <<<"$shown" || fail "the window did not report the broken line"
plug_adapter
adapter_present
window_do open
shown=$(window_answer 2)
echo "$shown"
grep -q '^box' <<<"$shown" && fail "the window did not open the adapter again"
grep -qx "panels .* 9600" <<<"$shown" || fail "the window does not show the adapter open at 9600"
window_do read
shown=$(window_answer 3)
echo "$shown"
grep -q '^box' <<<"$shown" && fail "the window's read after the adapter came back failed"
grep -qE "^reply $time_line\$" <<<"$shown" || fail "the window did not show the station's time"
guest 'kill $(cat /root/window.pid) $(cat /root/window-input.pid)
  for _ in $(seq 100); do kill -0 $(cat /root/window.pid) 2>/dev/null || exit 0; sleep 0.1; done; exit 1' ||
  fail "the window did not end"
[ -z "$(locks)" ] || fail "the window left lock files: $(locks)"

stage "--retries mends a run started while the adapter was out"
unplug_adapter
adapter_absent
guest 'rm -f /root/run.end /root/run.out'
start_run "setorvik-cli --port $adapter_link --retries 3 set --no-align" >/dev/null
# Back in once the first attempt has failed.
guest 'for _ in $(seq 100); do grep -q "trying again" /root/run.out 2>/dev/null && exit 0; sleep 0.1; done; exit 1' ||
  fail "the run did not fail its first attempt: $(guest 'cat /root/run.out')"
plug_adapter
guest 'for _ in $(seq 300); do [ -s /root/run.end ] && exit 0; sleep 0.1; done; exit 1' || fail "the run did not end"
out=$(guest 'cat /root/run.out; exit $(cut -d" " -f1 /root/run.end)') || fail "the run with --retries failed: $out"
echo "$out"
grep -qx OK <<<"$out" || fail "the run with --retries did not set the station"

stage "plugged back in under another number, found by its by-id name"
guest 'setsid sleep 600 <>/dev/ttyUSB0 >/dev/null 2>&1 & echo $! >/root/holder.pid'
unplug_adapter
adapter_absent
plug_adapter
adapter_present
[ "$(guest "readlink -f $adapter_link")" = /dev/ttyUSB1 ] || fail "the adapter came back as $(guest "readlink -f $adapter_link"), not ttyUSB1"
out=$(guest "setorvik-cli --port $adapter_link read") || fail "the read by the by-id name failed: $out"
echo "$out"
out=$(guest 'setorvik-cli --port /dev/ttyUSB0 read') && fail "the old number opened"
echo "$out"
grep -q 'no such device' <<<"$out" || fail "the old number was not reported missing"
# Back to ttyUSB0 for the other tests.
guest 'kill $(cat /root/holder.pid)'
unplug_adapter
adapter_absent
plug_adapter
adapter_present
[ "$(guest "readlink -f $adapter_link")" = /dev/ttyUSB0 ] || fail "the adapter did not come back as ttyUSB0"
stage "done"
