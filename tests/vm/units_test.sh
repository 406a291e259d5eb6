#!/usr/bin/env bash
# The shipped units under the guest's real udev and systemd, as the .deb
# installs them: the per-port service for the adapter by its by-id name,
# bound to the device unit that udev's link makes, run by its timer, ended
# when the adapter is pulled out, refused while it is out; and the fleet's
# service with the adapter and the UART in its stations file. The journal
# says each outcome.
# Usage: units_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/vm_lib.sh"

time_line='[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{4} [A-Z][a-z]'
instance=$(guest "systemd-escape --path $adapter_link")
service="setorvik-set@$instance.service"
timer="setorvik-set@$instance.timer"
device="$instance.device"
# What UNIT logged since the journal's cursor CURSOR.
cursor() { guest 'journalctl --no-pager -q -n 1 --show-cursor | sed -n "s/^-- cursor: //p"'; }
log_since() { guest "journalctl --no-pager -q -o cat --after-cursor='$2' -u '$1'"; }
show() { guest "systemctl show -p $2 --value '$1'"; }
# How UNIT's last run ended: systemd's result, and how its main process
# ended (code 1: it exited, with that status; 2: it was killed, by that
# signal).
outcome() {
  guest "systemctl show -p Result -p ExecMainCode -p ExecMainStatus '$1'" | sort | paste -sd' '
}

# Two drop-ins for the guest's life, which ends with the group, each
# placed where it changes only what the test waits on: the adapter's timer
# fires a second after it starts instead of at its hour, and systemd
# waits 3 s for a device that is not there instead of 90 s. The shipped
# service itself is as installed.
guest "mkdir -p '/run/systemd/system/$timer.d' '/run/systemd/system/$device.d' &&
  printf '[Timer]\nOnCalendar=\nOnActiveSec=1s\nAccuracySec=100ms\nRandomizedDelaySec=0\n' >'/run/systemd/system/$timer.d/soon.conf' &&
  printf '[Unit]\nJobRunningTimeoutSec=3s\n' >'/run/systemd/system/$device.d/soon.conf' && systemctl daemon-reload"

stage "the adapter's timer fires its service, which sets the station"
[ "$(show "$device" ActiveState)" = active ] || fail "udev made no device unit $device"
since=$(cursor)
before=$(show "$service" ExecMainExitTimestampMonotonic)
# A unit that nothing holds is unloaded, and read as never run (0), until
# the started timer holds its service.
fired() { case $(show "$service" ExecMainExitTimestampMonotonic) in 0 | "$before") return 1 ;; esac; }
guest "systemctl start '$timer'" || fail "$timer did not start"
for _ in $(seq 60); do fired && break; sleep 0.5; done
fired || fail "$timer did not fire"
log=$(log_since "$service" "$since")
echo "$log"
[ "$(outcome "$service")" = "ExecMainCode=1 ExecMainStatus=0 Result=success" ] ||
  fail "the timer's run failed: $(outcome "$service")"
grep -qx OK <<<"$log" || fail "no reply from the station in the journal"
grep -qE "^$time_line\$" <<<"$log" || fail "no time read back in the journal"
guest "systemctl stop '$timer'"

stage "the adapter pulled out during a run ends the service"
frames=$(station_log 1 | grep -c '^set-time frame' || true)
since=$(cursor)
guest "systemctl start --no-block '$service'"
for _ in $(seq 100); do
  [ "$(station_log 1 | grep -c '^set-time frame' || true)" -gt "$frames" ] && break
  sleep 0.1
done
[ "$(station_log 1 | grep -c '^set-time frame' || true)" -gt "$frames" ] || fail "the run sent no frame"
unplug_adapter
adapter_absent
ended() { case $(show "$service" ActiveState) in inactive | failed) ;; *) return 1 ;; esac; }
for _ in $(seq 50); do ended && break; sleep 0.1; done
log=$(log_since "$service" "$since")
echo "$log"
ended || fail "$service still runs without its adapter"
# The run's pause ends as the line hangs up, so the run mostly ends by
# itself on the line's failure (exit status 1) before systemd stops it for
# its device (SIGTERM, by which the tool ends); nothing else will do.
case $(outcome "$service") in
  "ExecMainCode=1 ExecMainStatus=1 Result=exit-code") echo "the run ended on the line's failure" ;;
  "ExecMainCode=2 ExecMainStatus=15 Result=signal") echo "systemd stopped the run for its device" ;;
  *) fail "$service did not end on its line's failure nor by systemd for its device: $(outcome "$service")" ;;
esac
[ -z "$(guest 'ls /run/lock | grep "^LCK" || true')" ] || fail "the stopped run left lock files"

stage "with the adapter out the service does not start, and says why"
since=$(cursor)
before=$(show "$service" ExecMainStartTimestampMonotonic)
guest "systemctl start '$service'" && fail "$service ran without its adapter"
log=$(guest "journalctl --no-pager -q -o cat --after-cursor='$since' -u '$service' -u '$device'")
echo "$log"
grep -q '^Timed out waiting for device ' <<<"$log" || fail "the journal does not say the adapter was missing"
grep -qF "failed with result 'dependency'" <<<"$log" || fail "the journal does not say the service failed on its device"
[ "$(show "$service" ExecMainStartTimestampMonotonic)" = "$before" ] || fail "$service ran without its adapter"
plug_adapter
adapter_present

stage "the fleet's service with the adapter and the UART"
guest "mkdir -p /etc/setorvik && printf '# two stations\n%s\n/dev/ttyS1\n' '$adapter_link' >/etc/setorvik/stations"
since=$(cursor)
guest 'systemctl start setorvik-fleet.service' || { log_since setorvik-fleet.service "$since"; fail "the fleet's service failed"; }
log=$(log_since setorvik-fleet.service "$since")
echo "$log"
grep -qE "^$adapter_link: OK \| $time_line\$" <<<"$log" || fail "the fleet did not set the adapter's station"
grep -qE "^/dev/ttyS1: OK \| $time_line\$" <<<"$log" || fail "the fleet did not set the UART's station"
grep -qx '2 set, 0 left, 0 failed' <<<"$log" || fail "the fleet's summary is not in the journal"
guest 'rm -r /etc/setorvik'
stage "done"
