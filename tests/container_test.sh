#!/usr/bin/env bash
# The daily clock setting under a real systemd. Boots a minimal Debian 12 in
# a container, without X or Qt, installs the command line's .deb
# (setorvik-cli) built from the tree with apt as a server's administrator
# would, and runs the units against station simulators inside it, each on
# a pseudo-terminal that stands for a USB serial adapter (root:dialout 0660,
# reached through a /dev/serial/by-id link). Then removes and purges the
# package with a timer enabled.
#
# The root comes from mmdebstrap with the package's dependencies and stays
# in the build tree for the next run (build/container/base); each run boots
# a fresh copy of it, without network (ser2net, for a station behind a
# network server, is in it too, and iproute2; and Debian's node exporter,
# installed before the package as an administrator's machine has it, with
# Prometheus to scrape it). The container's own device
# rules are only enforced with the unified cgroup hierarchy and the bpf call
# allowed.
# Usage: container_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/container.sh"
deb=$(echo "$build"/deb/setorvik-cli_*.deb)
window_deb=$(echo "$build"/deb/setorvik_*.deb)
work=$build/container
root=$work/setorvik-test
started=$SECONDS
mkdir -p "$work"

leader=
fail() {
  echo "FAILED: $*"
  if [ -n "$leader" ]; then
    echo "--- the container's journal, last lines:"
    inside journalctl --no-pager -n 60 || true
  fi
  exit 1
}
inside() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
stage() { echo "== $* ($((SECONDS - started)) s)"; }

# --- The root. The mirrors are this machine's own Debian sources, so that
# the container gets the versions the package was built against (without
# them, mmdebstrap's default: deb.debian.org with updates and security).
sources=()
[ -s /etc/apt/sources.list.d/debian.sources ] && sources=(/etc/apt/sources.list.d/debian.sources)
options=(--variant=apt --include=systemd-sysv,ser2net,iproute2,prometheus-node-exporter,prometheus
         --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount)
key=$({ echo "${options[*]}"; dpkg-deb -f "$deb" Depends; cat "${sources[@]}"; } | sha256sum | cut -d' ' -f1)
if [ "$(cat "$work/base.key" 2>/dev/null)" != "$key" ]; then
  stage "making the root with mmdebstrap"
  rm -rf --one-file-system "$work/base" "$work/base.new" "$work/base.key"
  # The package brings in its dependencies and is purged again: the test
  # installs it anew under systemd. Debian's own Prometheus server stays off;
  # the test starts one of its own.
  mmdebstrap "${options[@]}" --include="$deb" --customize-hook='chroot "$1" dpkg --purge setorvik-cli' \
    --customize-hook='chroot "$1" systemctl mask prometheus.service' \
    bookworm "$work/base.new" "${sources[@]}" </dev/null >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$work/mmdebstrap.log"; fail "mmdebstrap could not make the root"; }
  mv "$work/base.new" "$work/base"
  echo "$key" >"$work/base.key"
fi
rm -rf --one-file-system "$root"
cp -a "$work/base" "$root"
cp "$deb" "$root/root/"
# The single package setorvik of 1.0.0, which held the command line, the
# units and the window, as a machine may have it: made of the two
# packages' files under the old name and version, with the scripts that
# are now the command line's. Its Depends are the command line's, as the
# root has no Qt for the window (nothing in it runs the window).
old=$work/setorvik-1.0.0
rm -rf "$old"
dpkg-deb -R "$deb" "$old"
dpkg-deb -x "$window_deb" "$old"
cp -a "$old/usr/share/doc/setorvik-cli/." "$old/usr/share/doc/setorvik/"
rm -r "$old/usr/share/doc/setorvik-cli"
sed -i -e 's/^Package: .*/Package: setorvik/' -e 's/^Version: .*/Version: 1.0.0/' -e '/^Breaks:/d' -e '/^Replaces:/d' \
  "$old/DEBIAN/control"
(cd "$old" && find usr var -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$old" "$root/root/setorvik_1.0.0_amd64.deb" >/dev/null
install -m 0755 "$here/sandbox_probe.sh" "$root/usr/local/lib/sandbox-probe"

# --- Boot.
stage "booting"
SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn -D "$root" -b --register=no --keep-unit --private-network \
  --console=read-only --system-call-filter=bpf >"$work/boot.log" 2>&1 </dev/null &
nspawn=$!
# nspawn halts the container on SIGTERM; it is given half a minute.
stop_container() {
  kill -0 "$nspawn" 2>/dev/null || return 0
  kill -TERM "$nspawn"
  local state
  for _ in $(seq 300); do
    state=$(awk '{ print $3 }' "/proc/$nspawn/stat" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.1
  done
  kill -KILL "$nspawn" 2>/dev/null || true
  wait "$nspawn" || true
}
trap 'stop_container; rm -rf --one-file-system "$root"' EXIT
leader=$(container_leader "$nspawn") || { cat "$work/boot.log"; fail "the container did not start"; }
state=$(container_state "$leader")
case $state in
  running) ;;
  degraded) inside systemctl --failed --no-pager ;;
  *) fail "the container's systemd is $state" ;;
esac

# --- Install.
stage "installing the package with apt"
reloads() { inside journalctl --no-pager -o cat _PID=1 | grep -c '^Reloading\.$' || true; }
before=$(reloads)
metrics_dir=/var/lib/prometheus/node-exporter
exporter_folders() { inside stat -c '%n %U:%G %A' /var/lib/prometheus "$metrics_dir"; }
folders_before=$(exporter_folders)
# A server's root: nothing of Qt or of X, before the package and after.
graphical() { inside dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" && $2 ~ /qt|^libx11|^x11-|^xserver/ { print $2 }'; }
[ -z "$(graphical)" ] || fail "the root has graphical packages: $(graphical)"
inside sh -c 'cd /root && apt-get install -y ./setorvik-cli_*.deb' >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt could not install the package"; }
[ "$(reloads)" -gt "$before" ] || fail "installing did not reload systemd"
[ -z "$(graphical)" ] || fail "installing setorvik-cli brought graphical packages: $(graphical)"
# Beside Debian's node exporter: the package's scripts said nothing amiss,
# and left the exporter's folders as its package made them.
! grep -E 'unsafe|Failed to|error exit status' "$work/apt.log" || fail "installing beside the node exporter went wrong"
[ "$(exporter_folders)" = "$folders_before" ] ||
  fail "installing changed the exporter's folders: $folders_before -> $(exporter_folders)"

# --- Three stations on three adapters: one that answers, one silent, and
# a second link to the silent one's line for a run that opens the wrong port.
by_id=/dev/serial/by-id
port0=$by_id/usb-Orvik_Weather_Station_0001-if00-port0
port1=$by_id/usb-Orvik_Weather_Station_0002-if00-port0
port2=$by_id/usb-Orvik_Weather_Station_0003-if00-port0
start_station() {
  local unit=$1 link=$2 line
  shift 2
  inside systemd-run --quiet --unit="$unit" setorvik-station-simulator --link "$link" "$@"
  for _ in $(seq 100); do inside test -L "$link" && break; sleep 0.1; done
  line=$(inside readlink -f "$link")
  inside chown root:dialout "$line"
  inside chmod 0660 "$line"
}
inside mkdir -p "$by_id"
start_station station0 "$port0"
start_station station1 "$port1" --silent
inside ln -s "$(inside readlink "$port1")" "$port2"
service() { echo "setorvik-set@$(inside systemd-escape --path "$1").service"; }
run0=$(service "$port0")
run1=$(service "$port1")
run2=$(service "$port2")
timer0=${run0%.service}.timer
# What a unit logged (systemd's lines about it included) since a point in
# the journal.
cursor() { inside journalctl --no-pager -q -n 1 --show-cursor | sed -n 's/^-- cursor: //p'; }
log_since() { inside journalctl --no-pager -q -o cat --after-cursor="$2" -u "$1"; }
# Whether a unit logged the line since a point in the journal, waiting a
# little for it: on a busy machine the journal may take in a run's last
# lines after systemd has seen the run end.
# Whether the journal holds the line from UNIT since the cursor. The journal
# may take a run's last lines a while after systemd has seen the run end, on
# a loaded machine; on failure it shows the unit's state and its lines.
# The unit's lines since the cursor, in $log, once one of them matches the
# extended regular expression, tried TRIES times 0.25 s apart; false when
# none did. They are taken whole before they are searched: grep -q ends at
# its first match, and the journal's writer of a long log would end by
# SIGPIPE, which pipefail takes for a failed search.
log_until() {  # UNIT SINCE PATTERN TRIES
  for _ in $(seq "$4"); do
    log=$(log_since "$1" "$2")
    grep -qE "$3" <<<"$log" && return 0
    sleep 0.25
  done
  return 1
}
logged_since() {  # UNIT SINCE LINE
  for _ in $(seq 40); do
    grep -qxF "$3" <<<"$(log_since "$1" "$2")" && return 0
    sleep 0.5
  done
  inside systemctl status --no-pager "$1" || true
  log_since "$1" "$2"
  return 1
}
show() { inside systemctl show -p "$2" --value "$1"; }
drop_in() {  # UNIT NAME TEXT
  inside mkdir -p "/etc/systemd/system/$1.d"
  printf '%s\n' "$3" | inside tee "/etc/systemd/system/$1.d/$2.conf" >/dev/null
  inside systemctl daemon-reload
}

# --- The device binding. The container has no udev, so systemd has no
# device units here: the shipped service, bound to its adapter, is refused.
stage "without its adapter's device the service does not start"
if inside systemctl start "$run0" 2>/dev/null; then fail "$run0 ran without its device"; fi
inside journalctl --no-pager -u "$run0" | grep -qF "failed with result 'dependency'" ||
  fail "$run0 did not fail on its device"
# From here on, a copy of the service without the two device lines stands
# in /etc for the shipped one, as if the adapter's device were there.
shipped=/usr/lib/systemd/system/setorvik-set@.service
inside sh -c "sed '/^BindsTo=%i.device\$/d; /^After=%i.device\$/d' $shipped >/etc/systemd/system/setorvik-set@.service"
[ "$(inside diff "$shipped" /etc/systemd/system/setorvik-set@.service | grep -c '^<')" -eq 2 ] ||
  fail "the device lines of $shipped are not as expected"
inside systemctl daemon-reload

# --- A run.
stage "a run sets the clock and reads it back"
since=$(cursor)
inside systemctl start "$run0" || { log_since "$run0" "$since"; fail "$run0 failed"; }
log=$(log_since "$run0" "$since")
echo "$log"
grep -qx 'OK' <<<"$log" || fail "no reply from the station in the journal"
grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{4} [A-Z][a-z]$' <<<"$log" ||
  fail "no time read back in the journal"

# --- The drop-in that README shows, for a station whose reply format is
# known: the run reads the drift first and leaves a clock just set alone.
stage "a drop-in sets the clock only when it has drifted"
drop_in "$run0" drift '[Service]
ExecStart=
ExecStart=setorvik-cli --port %f --retries 3 set --verify --reply-format "%%H:%%M:%%S %%d.%%m.%%Y %%*" --max-drift 2'
since=$(cursor)
inside systemctl start "$run0" || { log_since "$run0" "$since"; fail "$run0 failed with the drift drop-in"; }
log=$(log_since "$run0" "$since")
echo "$log"
grep -qE '^station time [0-9-]{10} [0-9:]{8} local time, drift [+-][0-9]+\.[0-9] s$' <<<"$log" ||
  fail "the drop-in's run did not say the drift"
grep -qx 'drift within 2 s: the clock is left as it is' <<<"$log" || fail "the drop-in's run set a clock just set"
inside rm -r "/etc/systemd/system/$run0.d"
inside systemctl daemon-reload

# The silent station's run takes its retries (half a minute) beside the rest.
silent_since=$(cursor)
inside systemctl start --no-block "$run1"

# --- The sandbox: a probe runs in the service's place, for an instance of
# its own, and checks each confining option.
stage "the sandbox"
probe=$by_id/usb-Sandbox_Probe-if00-port0
inside ln -s "$(inside readlink "$port0")" "$probe"
inside mkdir -m 1777 /run/open-to-all
inside touch /tmp/outside-the-sandbox
ns() { inside readlink "/proc/1/ns/$1"; }
drop_in "$(service "$probe")" probe "[Service]
ExecStart=
ExecStart=/usr/local/lib/sandbox-probe serial
Environment=INIT_NET=$(ns net) INIT_UTS=$(ns uts) INIT_USER=$(ns user)"
since=$(cursor)
inside systemctl start "$(service "$probe")" 2>/dev/null || true
log_since "$(service "$probe")" "$since" | grep -E '^(ok|FAILED) ' || true
[ "$(show "$(service "$probe")" Result)" = success ] || fail "the sandbox is not as confined"

# --- The timer fires the service.
stage "the timer fires the service"
# Moves the timer (by a drop-in for UNIT_FILE) to five seconds from now,
# enables it and waits for its run of SERVICE to end; since is where the
# journal stood before.
fire_timer() {  # UNIT_FILE TIMER SERVICE
  local before
  drop_in "$1" soon "[Timer]
OnCalendar=
OnCalendar=$(inside date -d '+5 seconds' '+%F %T')
AccuracySec=1s
RandomizedDelaySec=0"
  since=$(cursor)
  before=$(show "$3" ExecMainExitTimestampMonotonic)
  inside systemctl enable --now "$2" 2>/dev/null
  # A systemctl that could not answer on a loaded machine says nothing,
  # which is no new end of a run.
  local now=
  for _ in $(seq 120); do
    now=$(show "$3" ExecMainExitTimestampMonotonic || true)
    [ -n "$now" ] && [ "$now" != "$before" ] && break
    sleep 0.5
  done
  [ -n "$now" ] && [ "$now" != "$before" ] || fail "$2 did not fire"
  [ "$(show "$3" Result)" = success ] || { log_since "$3" "$since"; fail "the run of $2 failed"; }
}
fire_timer "setorvik-set@.timer" "$timer0" "$run0"
logged_since "$run0" "$since" OK || fail "the timer's run did not set the clock"

# --- The instance's own device rule: with the policy tightened to it (and
# /dev/null, which systemd opens as the job's standard input), the job still
# runs, and a run that opens another instance's port is refused by systemd.
stage "the device rule"
drop_in "setorvik-set@.service" strict "[Service]
DevicePolicy=strict
DeviceAllow=/dev/null rw"
since=$(cursor)
inside systemctl start "$run0" || { log_since "$run0" "$since"; fail "$run0 failed under DevicePolicy=strict"; }
drop_in "$run2" other-port "[Service]
ExecStart=
ExecStart=setorvik-cli --port $port0 read"
since=$(cursor)
if inside systemctl start "$run2" 2>/dev/null; then fail "$run2 opened $port0"; fi
log_since "$run2" "$since" | grep -i 'permission' || { log_since "$run2" "$since"; fail "$run2 was not refused the device"; }
# The same run under the shipped policy: pseudo-terminals are always allowed
# there, so it goes through, and the refusal was the device rule's.
inside rm "/etc/systemd/system/setorvik-set@.service.d/strict.conf"
inside systemctl daemon-reload
since=$(cursor)
inside systemctl start "$run2" || { log_since "$run2" "$since"; fail "$run2 failed under the shipped policy"; }

# --- The silent station's run fails, and says why.
stage "a silent station"
for _ in $(seq 120); do
  [ "$(show "$run1" ActiveState)" = activating ] || break
  sleep 0.5
done
log=$(log_since "$run1" "$silent_since")
echo "$log"
[ "$(show "$run1" Result)" = exit-code ] || fail "the silent station's run did not fail"
grep -q 'Устройство не обнаружено' <<<"$log" || fail "the journal does not say the station did not answer"

# --- The fleet: a local station and one behind ser2net (RFC 2217 on the
# container's loopback), listed in /etc/setorvik/stations, set in one run of
# the fleet service, which leaves the node exporter's metrics file.
stage "the fleet service sets every station in the stations file"
fleet=setorvik-fleet.service
[ "$(inside systemctl is-enabled setorvik-fleet.timer || true)" = disabled ] ||
  fail "installing enabled the fleet timer"
[ "$(show "$fleet" TimeoutStartUSec)" = 10min ] || fail "the fleet's start time-out is $(show "$fleet" TimeoutStartUSec)"
# The exporter's folder stays root's, and nobody else may write it, the
# service's user included: it writes its own folder, which the exporter
# reads through the package's link, and which is there, empty, before the
# first run, so that the link leads to a file.
[ "$(inside stat -c '%U:%G %a' "$metrics_dir")" = "root:root 755" ] ||
  fail "$metrics_dir is not root's alone: $(inside stat -c '%U:%G %a' "$metrics_dir")"
for user in nobody setorvik; do
  if inside setpriv --reuid=$user --regid=nogroup --clear-groups touch "$metrics_dir/other.prom" 2>/dev/null; then
    fail "$user may write $metrics_dir"
  fi
done
metrics=/var/lib/setorvik/setorvik.prom
[ "$(inside readlink -f "$metrics_dir/setorvik.prom")" = "$metrics" ] || fail "no link to $metrics in $metrics_dir"
[ "$(inside stat -c '%U %a %s' "$metrics")" = "setorvik 644 0" ] ||
  fail "$metrics is not the service's, empty: $(inside stat -c '%U %a %s' "$metrics")"
# What the exporter serves (bash's own TCP, as the container has no HTTP
# client), and its word on whether every textfile could be read.
# A scrape that ends before its last line, as the exporter's may under
# load, is taken again.
served() {
  local text
  for _ in $(seq 100); do
    text=$(inside bash -c 'exec 3<>/dev/tcp/127.0.0.1/9100 && printf "GET /metrics HTTP/1.0\r\n\r\n" >&3 && cat <&3' 2>/dev/null || true)
    grep -q '^node_textfile_scrape_error ' <<<"$text" && break
    sleep 0.1
  done
  printf '%s\n' "$text"
}
textfiles_read() {
  local text
  text=$(served)
  grep -qx 'node_textfile_scrape_error 0' <<<"$text" && return 0
  grep '^node_textfile' <<<"$text"
  return 1
}
textfiles_read || fail "the exporter could not read its textfiles"
port3=$by_id/usb-Orvik_Weather_Station_0004-if00-port0
# Both off by more than the fleet's --max-drift, and gaining 37 ppm.
start_station fleet-local "$port3" --drift 3 --rate 37
start_station fleet-behind-ser2net /run/fleet-behind-ser2net --drift -3 --rate 37
# ser2net looks up its addresses as for a connection out, and such a lookup
# finds none while the loopback is the only interface with an address: the
# container gets a pair of its own, on a test network, that leads nowhere.
inside ip link add fleet0 type veth peer name fleet1
inside ip addr add 192.0.2.1/24 dev fleet0
inside ip link set fleet0 up
inside ip link set fleet1 up
printf '%s\n' 'connection: &fleet' \
  '  accepter: telnet(rfc2217),tcp,127.0.0.1,7217' \
  "  connector: serialdev,$(inside readlink -f /run/fleet-behind-ser2net),9600n81,local" |
  inside tee /root/ser2net.yaml >/dev/null
inside systemd-run --quiet --unit=fleet-ser2net ser2net -n -d -c /root/ser2net.yaml -P /run/fleet-ser2net.pid
# Listening on 127.0.0.1:7217 (0100007F:1C31, state 0A in the kernel's table).
for _ in $(seq 100); do
  inside grep -q ' 0100007F:1C31 00000000:0000 0A ' /proc/net/tcp && break
  sleep 0.1
done
inside grep -q ' 0100007F:1C31 00000000:0000 0A ' /proc/net/tcp || fail "ser2net does not listen"
network=rfc2217://127.0.0.1:7217
inside mkdir -p /etc/setorvik
format='--reply-format "%H:%M:%S %d.%m.%Y %*"'
printf '%s\n' '# the test'"'"'s stations' "$port3 $format" "$network $format   # behind ser2net" |
  inside tee /etc/setorvik/stations >/dev/null
since=$(cursor)
inside systemctl start "$fleet" || { log_since "$fleet" "$since"; fail "$fleet failed"; }
log=$(log_since "$fleet" "$since")
echo "$log"
# The check before the run said what the run would do with each line.
grep -qxF "/etc/setorvik/stations, line 2: $port3: read, set when more than 0.5 s off, read back, local time, reply format %H:%M:%S %d.%m.%Y %*; a serial device" <<<"$log" ||
  fail "the check before the run did not tell the local station's line"
grep -qxF "2 lines, 0 wrong" <<<"$log" || fail "the check before the run did not pass the file"
grep -F "$port3: " <<<"$log" | grep -qF " | OK | " || fail "the local station was not set"
grep -F "$network: " <<<"$log" | grep -qF " | OK | " || fail "the station behind ser2net was not set"
grep -qx '2 set, 0 left, 0 failed' <<<"$log" || fail "the fleet's summary is not 2 set, 0 left, 0 failed"
# Each simulator took its one frame.
# (The simulators' lines reach the journal on streams of their own, a
# moment after the run's.)
took_frame() {  # UNIT
  for _ in $(seq 50); do
    grep -q '^set-time frame ' <<<"$(inside journalctl --no-pager -q -o cat -u "$1")" && return 0
    sleep 0.1
  done
  return 1
}
for unit in fleet-local fleet-behind-ser2net; do
  took_frame "$unit" || fail "$unit took no set-time frame"
done
# The metrics: the service's file, readable by the exporter, served by it
# through the link, and what Prometheus's own checker passes.
[ "$(inside stat -c '%U %a' "$metrics")" = "setorvik 644" ] ||
  fail "$metrics is not the service's, readable by all: $(inside stat -c '%U %a' "$metrics")"
inside cat "$metrics" >"$work/setorvik.prom"
served | grep -qxF "setorvik_last_attempt_success{port=\"$port3\"} 1" || fail "the exporter does not serve the metrics"
for port in "$port3" "$network"; do
  grep -qxF "setorvik_last_attempt_success{port=\"$port\"} 1" "$work/setorvik.prom" ||
    { cat "$work/setorvik.prom"; fail "the metrics do not say $port was set"; }
done
promtool check metrics <"$work/setorvik.prom" || fail "promtool does not pass the metrics"
# The state beside it, which any user may read: status shows both stations
# as set, with an offset where each landed, and no rate after one run.
[ "$(inside stat -c '%U %a' /var/lib/setorvik/setorvik.state)" = "setorvik 644" ] ||
  fail "the state file is not the service's, readable by all"
status=$(inside runuser -u nobody -- setorvik-cli status) || fail "status failed as an ordinary user"
echo "$status"
for port in "$port3" "$network"; do
  grep -qE "^$port +set .*ms ±" <<<"$status" || fail "status does not show $port as set"
done
# Its exposure, as systemd rates the loaded unit: 2.0 at most.
inside systemd-analyze security --threshold=20 --no-pager "$fleet" | tail -n 1 ||
  fail "$fleet is exposed more than 2.0"

# --- The fleet's sandbox, probed as the serial unit's: a drop-in runs the
# probe in the service's place.
stage "the fleet's sandbox"
# A device every user may open but the sandbox's policy does not name.
inside chmod 0666 /dev/net/tun
drop_in "$fleet" probe "[Service]
ExecStart=
ExecStart=/usr/local/lib/sandbox-probe fleet
Environment=INIT_NET=$(ns net) INIT_UTS=$(ns uts) INIT_USER=$(ns user)"
since=$(cursor)
inside systemctl start "$fleet" 2>/dev/null || true
log_since "$fleet" "$since" | grep -E '^(ok|FAILED) ' || true
[ "$(show "$fleet" Result)" = success ] || fail "the fleet's sandbox is not as confined"
inside rm -r "/etc/systemd/system/$fleet.d"
inside systemctl daemon-reload

# --- The fleet's timer fires its service; left enabled, for the removal
# below to stop and forget.
stage "the fleet's timer fires its service"
fire_timer setorvik-fleet.timer setorvik-fleet.timer "$fleet"
# Set a moment ago, both are within --max-drift now: the run reads them
# precisely and leaves them.
logged_since "$fleet" "$since" '0 set, 2 left, 0 failed' || fail "the fleet timer's run did not serve both stations"
inside rm -r /etc/systemd/system/setorvik-fleet.timer.d
inside systemctl daemon-reload
inside systemctl stop fleet-ser2net fleet-behind-ser2net

# --- The alert rules the package ships, loaded by a Prometheus on the
# container's loopback that scrapes the node exporter: a station that
# failed its last run is an alert that fires.
stage "a failed station fires its alert in Prometheus"
port4=$by_id/usb-Orvik_Weather_Station_0005-if00-port0
start_station fleet-silent "$port4" --silent
printf '%s\n' "$port3" "$port4" | inside tee /etc/setorvik/stations >/dev/null
printf '%s\n' 'global:' '  scrape_interval: 1s' '  evaluation_interval: 1s' \
  'rule_files: [/usr/share/doc/setorvik-cli/examples/setorvik.rules.yml]' \
  'scrape_configs:' '  - job_name: node' '    static_configs: [{targets: ["127.0.0.1:9100"]}]' |
  inside tee /root/prometheus.yml >/dev/null
inside systemd-run --quiet --unit=test-prometheus prometheus --config.file=/root/prometheus.yml \
  --storage.tsdb.path=/root/prometheus-data --web.listen-address=127.0.0.1:9091
since=$(cursor)
started_at=$(inside date +%s)
if inside systemctl start "$fleet" 2>/dev/null; then fail "$fleet passed with a silent station"; fi
log=$(log_since "$fleet" "$since")
grep -qx '1 set, 0 left, 1 failed' <<<"$log" || { echo "$log"; fail "the fleet's summary is not 1 set, 0 left, 1 failed"; }
# The journal files each station's last line with its outcome, kind and
# port: the failed station under SETORVIK_OUTCOME=failed, with the
# priority and the text its line has, and the one that was set apart.
# By their fields alone, as an administrator asks: systemd 252's journal
# names the unit of an entry sent as its process ends only when it read the
# process's cgroup in time, so the unit is not matched here.
# From the second the run began, not from a cursor: systemd 252's journalctl
# finds nothing after a cursor whose own entry the matches leave out.
entries() {  # MATCH...: the entries since the run, as JSON, one a line
  inside journalctl --no-pager -q -o json --since="@$started_at" "$@"
}
# journald takes the entries on a socket of their own, beside the stream
# that carried the summary: they may be filed a moment after it.
for _ in $(seq 100); do
  failed=$(entries SETORVIK_OUTCOME=failed)
  [ -n "$failed" ] && break
  sleep 0.1
done
echo "$failed"
[ "$(grep -c . <<<"$failed")" = 1 ] ||
  { entries SYSLOG_IDENTIFIER=setorvik-cli | tail -n 5; fail "the journal does not list one failed station"; }
for field in "\"SETORVIK_PORT\":\"$port4\"" '"SETORVIK_KIND":"no_station"' '"PRIORITY":"6"' \
             "\"MESSAGE\":\"$port4: failed: " '"SYSLOG_IDENTIFIER":"setorvik-cli"'; do
  grep -qF "$field" <<<"$failed" || fail "the failed station's entry lacks $field"
done
entries SETORVIK_OUTCOME=done | grep -qF "\"SETORVIK_PORT\":\"$port3\"" || fail "the journal does not list $port3 as done"
entries SETORVIK_OUTCOME=done SETORVIK_KIND=none SETORVIK_PORT="$port3" | grep -qF "\"MESSAGE\":\"$port3: " ||
  { entries SETORVIK_PORT="$port3" | tail -n 3; fail "the station that was set is not filed with its line"; }
# Its line on standard error, as an error, with its port.
entries SETORVIK_PORT="$port4" PRIORITY=3 | grep -qF "\"MESSAGE\":\"setorvik-cli: $port4: " ||
  fail "the failed station's error line is not filed with its port and priority"
firing() {
  inside promtool query instant http://127.0.0.1:9091 'ALERTS{alertstate="firing",alertname="SetorvikStationFailed"}'
}
for _ in $(seq 120); do
  firing 2>/dev/null | grep -qF "port=\"$port4\"" && break
  sleep 0.5
done
firing | grep -F "port=\"$port4\"" || fail "no firing alert for the failed station $port4"
! firing | grep -qF "port=\"$port3\"" || fail "an alert fired for $port3, which was set"

# --- A stations file with wrong lines: the check before the run names
# each, and the run sets the station of the right line all the same.
stage "the check names each wrong line in the journal, and the run sets the rest"
printf '%s\n' "$port3" '/dev/ttyUSB7' "$port3 --zone Atlantis/Capital" | inside tee /etc/setorvik/stations >/dev/null
since=$(cursor)
if inside systemctl start "$fleet" 2>/dev/null; then fail "$fleet passed a wrong stations file"; fi
log=$(log_since "$fleet" "$since")
grep -qxF 'setorvik-cli: /etc/setorvik/stations, line 2: /dev/ttyUSB7: no such device' <<<"$log" ||
  { echo "$log"; fail "the journal does not name the missing device's line"; }
grep -qF 'setorvik-cli: /etc/setorvik/stations, line 3: ' <<<"$log" ||
  { echo "$log"; fail "the journal does not name the unknown zone's line"; }
grep -qxF '1 set, 0 left, 1 failed, 1 line refused' <<<"$log" ||
  { echo "$log"; fail "the run did not set the station of the right line"; }
inside systemctl stop test-prometheus fleet-local fleet-silent

# --- systemctl stop during a fleet's run: the stations' lines reach the
# journal as they happen, and the stop says every station as it stands.
# The answering stations are done within seconds; the silent ones try
# again, 5 s apart, so that the run is still going when the first station's
# line is in, and the stop comes while they wait.
stage "a fleet's run stopped by systemctl stop says every station as it stands"
many=100
silent=20
fleet_link=$by_id/usb-Orvik_Fleet_Station
silent_link=$by_id/usb-Orvik_Silent_Station
inside systemd-run --quiet --unit=fleet-many setorvik-station-simulator --count "$many" --link "$fleet_link"
inside systemd-run --quiet --unit=fleet-many-silent setorvik-station-simulator --silent --count "$silent" --link "$silent_link"
for _ in $(seq 100); do inside test -L "$fleet_link-$many" && inside test -L "$silent_link-$silent" && break; sleep 0.1; done
ports=()
for i in $(seq "$many"); do ports+=("$fleet_link-$i"); done
for i in $(seq "$silent"); do ports+=("$silent_link-$i"); done
for port in "${ports[@]}"; do
  line=$(inside readlink -f "$port")
  inside chown root:dialout "$line"
  inside chmod 0660 "$line"
done
printf '%s\n' "${ports[@]}" | inside tee /etc/setorvik/stations >/dev/null
since=$(cursor)
inside systemctl start --no-block "$fleet"
done_line="^$fleet_link-[0-9]+: OK \\| "
log_until "$fleet" "$since" "$done_line" 240 || { echo "$log"; fail "no station's line came during the run"; }
[ "$(show "$fleet" ActiveState)" = activating ] || fail "the fleet's run ended before the stop: $(show "$fleet" ActiveState)"
inside systemctl stop "$fleet"
# systemd stopped it, and the run ended by the signal that stopped it,
# which the unit takes for the end of a run that was asked to stop.
[ "$(show "$fleet" Result)" = success ] && [ "$(show "$fleet" ActiveState)" = inactive ] ||
  fail "the stopped run's result is $(show "$fleet" Result), its state $(show "$fleet" ActiveState)"
[ "$(show "$fleet" ExecMainCode)" = 2 ] && [ "$(show "$fleet" ExecMainStatus)" = 15 ] ||
  fail "the stopped run did not end by SIGTERM: code $(show "$fleet" ExecMainCode), status $(show "$fleet" ExecMainStatus)"
summary='^[0-9]+ set, 0 left, [0-9]+ failed, [0-9]+ stopped, [0-9]+ not reached$'
log_until "$fleet" "$since" "$summary" 80 || true  # said below
inside cat "$metrics" >"$work/stopped.prom"
simulated=$(inside journalctl --no-pager -q -o cat -u fleet-many)
set_count=0
for port in "${ports[@]}"; do
  # Every station said once, in its own words, and in the metrics.
  grep -qE "^$port: " <<<"$log" || { echo "$log"; fail "$port has no line of its own after the stop"; }
  grep -qF "setorvik_last_attempt_timestamp_seconds{port=\"$port\"} " "$work/stopped.prom" ||
    fail "$port has no series in the metrics after the stop"
  # The simulator names each station by its link; one that took its frame
  # and answered was set.
  if grep -q "^$port: set-time frame " <<<"$simulated"; then
    set_count=$((set_count + 1))
    grep -qE "^$port: OK \\| " <<<"$log" || { echo "$log"; fail "$port took its frame, and its line does not say so"; }
  fi
done
echo "stopped: $set_count stations took their frame"
[ "$set_count" -gt 0 ] || fail "the stop came before any station was set"
grep -qE "$summary" <<<"$log" || { echo "$log"; fail "the stopped run's summary does not count what the stop left"; }
promtool check metrics <"$work/stopped.prom" || fail "promtool does not pass the stopped run's metrics"
inside systemctl stop fleet-many fleet-many-silent

# --- Removal with the daily timer enabled and a run going on; then purge.
# Afterwards no unit of the package runs, no timer is loaded, and no link
# or stamp is left.
stage "remove and purge"
inside rm -r /etc/systemd/system/setorvik-set@.timer.d
inside systemctl daemon-reload
[ "$(inside systemctl is-active "$timer0")" = active ] || fail "$timer0 is not running before the removal"
inside test -L "/etc/systemd/system/timers.target.wants/$timer0" || fail "$timer0 has no link"
inside test -e "/var/lib/systemd/timers/stamp-$timer0" || fail "$timer0 has no stamp"
inside systemctl start --no-block "$run0"
for _ in $(seq 50); do
  [ "$(show "$run0" ActiveState)" = activating ] && break
  sleep 0.1
done
[ "$(show "$run0" ActiveState)" = activating ] || fail "$run0 is not running before the removal"
inside apt-get remove -y setorvik-cli >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt could not remove"; }
active=$(inside systemctl list-units --no-legend --plain --state=active,activating,deactivating 'setorvik-*')
[ -z "$active" ] || fail "still running after the removal: $active"
[ "$(show "$timer0" LoadState)" != loaded ] || fail "$timer0 is still loaded"
# The test's own files go, so that what is left after the purge is the package's.
inside sh -c 'rm -rf /etc/systemd/system/setorvik-set@*'
inside systemctl daemon-reload
inside apt-get purge -y setorvik-cli >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt could not purge"; }
left=$(inside sh -c 'find /etc/systemd /var/lib/systemd /var/lib/prometheus -name "*setorvik*"; ls -d /var/lib/setorvik 2>/dev/null; systemctl list-units --all --no-legend --plain "setorvik-*.timer"')
[ -z "$left" ] || fail "left after the purge: $left"
# Nothing of the fleet's is served any more, and the exporter's folder is
# as its package made it.
[ "$(served | grep -c '^setorvik_' || true)" = 0 ] || fail "the exporter still serves the fleet's metrics"
textfiles_read || fail "the exporter cannot read its textfiles after the purge"
[ "$(exporter_folders)" = "$folders_before" ] || fail "the purge changed the exporter's folders: $(exporter_folders)"
# What systemd still remembers: the failed runs, as of any removed unit.
inside systemctl list-units --all --no-legend --plain 'setorvik-set@*'

# --- Without the node exporter: the package brings the textfile folder
# with its link, and takes both away again, leaving nothing of its own.
stage "installed and purged without the node exporter"
inside apt-get purge -y prometheus prometheus-node-exporter >>"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt could not purge the exporter"; }
inside rm -rf /var/lib/prometheus
inside sh -c 'dpkg -i /root/setorvik-cli_*.deb' >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "dpkg could not install"; }
[ "$(inside readlink -f "$metrics_dir/setorvik.prom")" = "$metrics" ] || fail "no link to $metrics without the exporter"
inside test -f "$metrics" || fail "no $metrics without the exporter"
inside dpkg --purge setorvik-cli >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "dpkg could not purge"; }
left=$(inside sh -c 'ls -d /var/lib/prometheus /var/lib/setorvik 2>/dev/null || true')
[ -z "$left" ] || fail "left after the purge without the exporter: $left"

# --- From the single package of 1.0.0, with the fleet's timer enabled, to
# setorvik-cli alone: apt takes the old package away, setorvik-cli takes
# its files over, and the user, the timer and its link stay.
stage "from the single package setorvik 1.0.0 to setorvik-cli"
inside dpkg -i /root/setorvik_1.0.0_amd64.deb >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "dpkg could not install 1.0.0"; }
inside systemctl enable --now setorvik-fleet.timer 2>/dev/null
inside sh -c 'cd /root && apt-get install -y ./setorvik-cli_*.deb' >>"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt could not install setorvik-cli over setorvik 1.0.0"; }
state() { inside dpkg-query -W -f '${db:Status-Abbrev}' "$1" 2>/dev/null || true; }
[ "$(state setorvik-cli)" = "ii " ] || fail "setorvik-cli is $(state setorvik-cli) after the switch"
[ "$(state setorvik)" != "ii " ] || fail "setorvik 1.0.0 is still installed beside setorvik-cli"
for file in /usr/bin/setorvik-cli /usr/lib/systemd/system/setorvik-fleet.service /usr/lib/sysusers.d/setorvik.conf; do
  [ "$(inside dpkg -S "$file" | cut -d: -f1)" = setorvik-cli ] || fail "$file is not setorvik-cli's"
  inside test -e "$file" || fail "$file is gone after the switch"
done
inside test ! -e /usr/bin/setorvik || fail "the window stayed after the old package went"
inside dpkg --verify setorvik-cli || fail "setorvik-cli's files are not as packaged"
inside getent passwd setorvik >/dev/null || fail "the fleet's user is gone after the switch"
[ "$(inside systemctl is-enabled setorvik-fleet.timer || true)" = enabled ] || fail "the fleet's timer is no longer enabled"
[ "$(inside systemctl is-active setorvik-fleet.timer || true)" = active ] || fail "the fleet's timer does not run after the switch"
inside systemctl disable --now setorvik-fleet.timer 2>/dev/null
inside dpkg --purge setorvik-cli setorvik >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "dpkg could not purge"; }

# --- Stop, and leave nothing behind.
stage "stopping"
stop_container
grep -F "$root" /proc/self/mountinfo && fail "mounts left under $root"
stage "container test passed"
