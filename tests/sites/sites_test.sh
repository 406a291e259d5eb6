#!/usr/bin/env bash
# A network of sites deployed with the tree's Ansible role and watched by
# one Prometheus. Three booted Debian 12 containers stand for three sites,
# each with sshd, the node exporter and simulated stations on
# pseudo-terminals; the controller (ansible-playbook) and the central
# Prometheus run in a hub namespace whose bridge joins the sites. Nothing
# of it is seen from the machine's own network: every link, address and
# route is made inside the namespaces the test makes, and the veth pairs
# are made in them, never in the machine's own.
#
#   hub namespace: bridge br0 10.213.0.1/24, controller, Prometheus on 127.0.0.1
#     |-- veth -- site namespace north (10.213.0.11), its container
#     |-- veth -- site namespace east  (10.213.0.12), its container
#     `-- veth -- site namespace south (10.213.0.13), its container
#
# The sites share one root made by mmdebstrap (kept in BUILD_DIR/sites/base
# for the next run), each booted on an overlay of its own, mounted in a
# mount namespace of the container's own so that it goes with the
# container however the test ends. Everything the test makes is named with
# a prefix of this build tree's own, and a run first removes what a killed
# run of the same tree left.
# Usage: sites_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tree=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/container.sh"
work=$build/sites
run=$work/run
prefix=sv$(printf '%s' "$build" | sha256sum | cut -c1-6)
hub=$prefix-hub
sites=(north east south)
declare -A address=([north]=10.213.0.11 [east]=10.213.0.12 [south]=10.213.0.13)
stations_per_site=5
zones=(Europe/Oslo Asia/Tokyo America/New_York UTC Australia/Sydney Europe/Rome Africa/Nairobi)
started=$SECONDS
mkdir -p "$work"

stage() { echo "== $* ($((SECONDS - started)) s)"; }
fail() {
  echo "FAILED: $*"
  exit 1
}

# --- What this tree's runs make, and its removal: the processes in the
# test's namespaces (the containers, the controller's ssh, Prometheus),
# the containers' nspawn, recorded with its start time so that a reused
# process id is left alone, the namespaces, and the scratch folder.
started_at() { awk '{ print $22 }' "/proc/$1/stat" 2>/dev/null || true; }
remember() {
  echo "$1 $(started_at "$1")" >>"$work/processes"
  disown "$1"
}
ours() { ip netns list | awk -v p="$prefix-" 'index($1, p) == 1 { print $1 }'; }
take_down() {
  local name pid when
  for name in $(ours); do
    for pid in $(ip netns pids "$name" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
  done
  if [ -f "$work/processes" ]; then
    while read -r pid when; do
      if [ "$(started_at "$pid")" = "$when" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    done <"$work/processes"
    local alive=1
    for _ in $(seq 100); do
      alive=0
      while read -r pid when; do
        if [ "$(started_at "$pid")" = "$when" ]; then alive=1; fi
      done <"$work/processes"
      [ "$alive" = 1 ] || break
      sleep 0.1
    done
    rm -f "$work/processes"
  fi
  for name in $(ours); do ip netns delete "$name"; done
  rm -rf --one-file-system "$run"
}
trap 'take_down' EXIT
trap 'exit 130' INT TERM HUP
take_down
mkdir -p "$run"

# What of the sites' network the machine's own namespace shows: nothing.
on_host() { { ip -o address show; ip route show table all; } | grep -F 10.213. || true; }
[ -z "$(on_host)" ] || fail "the machine's own network already has the sites' addresses: $(on_host)"

# --- The package: the build's .deb that holds setorvik-cli (one package
# today; after a split, the command line's own), and its next version.
deb=
for candidate in "$build"/deb/*.deb; do
  if dpkg-deb -c "$candidate" | grep ' \./usr/bin/setorvik-cli$' >/dev/null; then deb=$candidate; fi
done
[ -n "$deb" ] || fail "no .deb in $build/deb holds setorvik-cli"
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
stage "the next version's package"
next_deb=$(bash "$here/next_version_deb.sh" "$build" "$tree" "$deb") || fail "the next version's package was not made"
next_version=$(dpkg-deb -f "$next_deb" Version)

# --- The sites' root: sshd and Python for the controller, the node
# exporter, time zones for the stations, and the package's dependencies
# (the package itself is purged again: the role installs it).
sources=()
[ -s /etc/apt/sources.list.d/debian.sources ] && sources=(/etc/apt/sources.list.d/debian.sources)
options=(--variant=apt
         --include=systemd-sysv,openssh-server,python3,python3-apt,iproute2,tzdata,prometheus-node-exporter
         --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount)
key=$({ echo "${options[*]}"; dpkg-deb -f "$deb" Depends; cat "${sources[@]}"; } | sha256sum | cut -d' ' -f1)
if [ "$(cat "$work/base.key" 2>/dev/null)" != "$key" ]; then
  stage "making the sites' root with mmdebstrap"
  rm -rf --one-file-system "$work/base" "$work/base.new" "$work/base.key"
  mmdebstrap "${options[@]}" --include="$deb" --customize-hook="chroot \"\$1\" dpkg --purge $package" \
    bookworm "$work/base.new" "${sources[@]}" </dev/null >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$work/mmdebstrap.log"; fail "mmdebstrap could not make the root"; }
  mv "$work/base.new" "$work/base"
  echo "$key" >"$work/base.key"
fi

# --- The network: the hub's bridge, and a veth pair for each site, made
# inside the namespaces.
stage "the sites' network"
in_hub() { ip netns exec "$hub" "$@"; }
ip netns add "$hub"
ip -n "$hub" link add br0 type bridge
ip -n "$hub" address add 10.213.0.1/24 dev br0
ip -n "$hub" link set br0 up
ip -n "$hub" link set lo up
for site in "${sites[@]}"; do
  ip netns add "$prefix-$site"
  ip -n "$hub" link add "$site" type veth peer name eth0 netns "$prefix-$site"
  ip -n "$hub" link set "$site" master br0 up
  ip -n "$prefix-$site" address add "${address[$site]}/24" dev eth0
  ip -n "$prefix-$site" link set eth0 up
  ip -n "$prefix-$site" link set lo up
done

# --- The key the controller logs in with, and each site's own host key.
ssh-keygen -q -t ed25519 -N '' -C "controller" -f "$run/id"
: >"$run/known_hosts"
for site in "${sites[@]}"; do
  upper=$run/$site/upper
  mkdir -p "$upper/root/.ssh" "$upper/etc/ssh" "$upper/usr/local/bin" "$run/$site/work" "$run/$site/root"
  chmod 0700 "$upper/root/.ssh"
  install -m 0600 "$run/id.pub" "$upper/root/.ssh/authorized_keys"
  ssh-keygen -q -t ed25519 -N '' -C "$site" -f "$upper/etc/ssh/ssh_host_ed25519_key"
  echo "${address[$site]} $(cut -d' ' -f1,2 "$upper/etc/ssh/ssh_host_ed25519_key.pub")" >>"$run/known_hosts"
  # The stations' simulator, from the build: the stations are there
  # before the package is, as a site's are.
  install -m 0755 "$build/tools/station_simulator" "$upper/usr/local/bin/station-simulator"
done

# --- Boot.
stage "booting the sites"
declare -A leader
for site in "${sites[@]}"; do
  dir=$run/$site
  SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 unshare --mount --propagation private sh -c '
    mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$2/root" &&
    exec systemd-nspawn -D "$2/root" -M "$3" -b --register=no --keep-unit --network-namespace-path="/run/netns/$4" \
      --console=read-only --system-call-filter=bpf' sh "$work/base" "$dir" "$site" "$prefix-$site" \
    >"$dir/boot.log" 2>&1 </dev/null &
  remember $!
  echo $! >"$dir/nspawn"
done
for site in "${sites[@]}"; do
  leader[$site]=$(container_leader "$(cat "$run/$site/nspawn")") || { cat "$run/$site/boot.log"; fail "$site did not start"; }
done
at() {  # SITE COMMAND...
  local site=$1
  shift
  nsenter -t "${leader[$site]}" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
for site in "${sites[@]}"; do
  state=$(container_state "${leader[$site]}")
  case $state in
    running) ;;
    degraded) at "$site" systemctl --failed --no-pager ;;
    *) fail "$site's systemd is $state" ;;
  esac
done

# --- Each site's stations: one simulator serving them all, each on a
# pseudo-terminal that stands for a USB adapter (root:dialout 0660, named by
# a /dev/serial/by-id link).
port_of() { echo "/dev/serial/by-id/usb-Orvik_Weather_Station_$1-if00-port0-$2"; }
# Each start has a unit of its own: systemd may keep a stopped one loaded
# for a while.
declare -A stations_unit
starts=0
start_stations() {  # SITE COUNT
  local site=$1 count=$2 n line
  starts=$((starts + 1))
  stations_unit[$site]=stations-$starts
  at "$site" mkdir -p /dev/serial/by-id
  at "$site" systemd-run --quiet --unit="${stations_unit[$site]}" /usr/local/bin/station-simulator --count "$count" \
    --link "/dev/serial/by-id/usb-Orvik_Weather_Station_$site-if00-port0"
  for n in $(seq "$count"); do
    for _ in $(seq 100); do at "$site" test -L "$(port_of "$site" "$n")" && break; sleep 0.1; done
    line=$(at "$site" readlink -f "$(port_of "$site" "$n")")
    at "$site" chown root:dialout "$line"
    at "$site" chmod 0660 "$line"
  done
}
for site in "${sites[@]}"; do start_stations "$site" "$stations_per_site"; done
stop_stations() { at "$1" systemctl stop "${stations_unit[$1]}"; }

# --- The controller's inventory: each site's stations with zones of their
# own, every other one with a reply format and a drift under which its
# clock is left alone; the package from DEB, or from the sites' apt
# sources when it is empty. EXTRA_SITE and EXTRA_LINE add a line to one site.
inventory() {  # DEB [EXTRA_SITE EXTRA_LINE]
  local site n i=0 deb_now=$1
  shift
  printf '%s\n' 'all:' '  vars:' '    ansible_user: root' '    ansible_python_interpreter: /usr/bin/python3' \
    "    setorvik_package: $package" "    setorvik_deb: \"$deb_now\"" '  children:' '    sites:' '      hosts:'
  for site in "${sites[@]}"; do
    printf '        %s:\n          ansible_host: %s\n          setorvik_stations:\n' "$site" "${address[$site]}"
    for n in $(seq "$stations_per_site"); do
      printf '            - {port: %s, zone: %s' "$(port_of "$site" "$n")" "${zones[$(((i + n) % ${#zones[@]}))]}"
      ((n % 2 == 0)) && printf ', reply_format: "%%H:%%M:%%S %%d.%%m.%%Y %%*", max_drift: 2'
      printf '}\n'
    done
    [ "${1:-}" = "$site" ] && printf '            - %s\n' "$2"
    i=$((i + 1))
  done
}
cat >"$run/ansible.cfg" <<EOF
[defaults]
home = $run/ansible-home
local_tmp = $run/ansible-home/tmp
private_key_file = $run/id
forks = 5
[ssh_connection]
ssh_args = -o UserKnownHostsFile=$run/known_hosts -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o ControlMaster=auto -o ControlPersist=120s
control_path_dir = $run/ssh
pipelining = True
EOF
playbook() {  # LOG PLAYBOOK [OPTIONS...]: the recap's lines go to LOG.recap
  local log=$1 book=$2
  shift 2
  local status=0
  in_hub env ANSIBLE_CONFIG="$run/ansible.cfg" ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 \
    ansible-playbook -i "$run/inventory.yml" "$tree/packaging/ansible/$book" "$@" >"$log" 2>&1 || status=$?
  sed -n '/^PLAY RECAP/,$p' "$log" >"$log.recap"
  return "$status"
}
recap() { awk -v h="$1" '$1 == h { print }' "$2.recap"; }
# The recap's count of KIND (ok, changed, failed ...) for HOST.
count() { recap "$1" "$3" | grep -o "$2=[0-9]*" | cut -d= -f2; }

# sshd answers on every site, seen from the hub.
for site in "${sites[@]}"; do
  for _ in $(seq 100); do
    in_hub timeout 2 bash -c "exec 3<>/dev/tcp/${address[$site]}/22" 2>/dev/null && break
    sleep 0.1
  done
done

# --- The central Prometheus, in the hub: one job that scrapes the three
# exporters across the bridge, each target labelled with its site, and the
# rules the package ships.
prometheus_config() {  # FILE JOB_LINES...
  local file=$1
  shift
  printf '%s\n' 'global:' '  scrape_interval: 1s' '  evaluation_interval: 1s' \
    "rule_files: [$tree/packaging/prometheus/setorvik.rules.yml]" 'scrape_configs:' "$@" >"$file"
}
# A site's own: its exporter, the site as the label of all it holds, and
# no rules (they are loaded once, where the series meet).
site_prometheus_config() {  # FILE SITE
  printf '%s\n' 'global:' '  scrape_interval: 1s' "  external_labels: {site: $2}" 'scrape_configs:' \
    '  - job_name: node' '    static_configs: [{targets: ["127.0.0.1:9100"]}]' >"$1"
}
start_prometheus() {  # NAMESPACE CONFIG ADDRESS
  mkdir -p "$run/data-$1"
  ip netns exec "$1" prometheus --config.file="$2" --storage.tsdb.path="$run/data-$1" \
    --web.listen-address="$3" >"$run/prometheus-$1.log" 2>&1 </dev/null &
  remember $!
}
targets=()
for site in "${sites[@]}"; do targets+=("      - {targets: [\"${address[$site]}:9100\"], labels: {site: $site}}"); done
prometheus_config "$run/central.yml" '  - job_name: node' '    static_configs:' "${targets[@]}"
start_prometheus "$hub" "$run/central.yml" 127.0.0.1:9090
central=http://127.0.0.1:9090
# A query of the central Prometheus (or another at URL), its vector as
# JSON lines.
query() {  # PROMQL [URL]
  in_hub curl -sf --max-time 5 "${2:-$central}/api/v1/query" --data-urlencode "query=$1" | jq -c '.data.result[]'
}
firing() {  # ALERT [URL]: "site port" of each firing one
  in_hub curl -sf --max-time 5 "${2:-$central}/api/v1/alerts" |
    jq -r --arg name "$1" '.data.alerts[] | select(.labels.alertname == $name and .state == "firing")
                           | "\(.labels.site) \(.labels.port)"' | sort
}
# Waits until the shell condition holds, up to about 30 s.
wait_for() {
  for _ in $(seq 150); do
    eval "$1" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
wait_for "in_hub curl -sf $central/-/ready" || { cat "$run/prometheus-$hub.log"; fail "Prometheus did not start"; }

# Each site's fleet run, as its daily timer would start it; all at once.
# The container's systemd may not yet have removed the cgroup of a run
# that ended a moment before, and then fails the next start before the
# program runs (status 219, CGROUP): such a start is tried again.
fleet_run() {  # SITE
  for _ in $(seq 10); do
    at "$1" systemctl start setorvik-fleet.service 2>/dev/null && return 0
    [ "$(at "$1" systemctl show -p ExecMainStatus --value setorvik-fleet.service)" = 219 ] || return 0
    sleep 0.5
  done
}
fleet_runs() {  # SITE...
  local site pids=()
  for site in "$@"; do
    fleet_run "$site" &
    pids+=($!)
  done
  wait "${pids[@]}" || true
}
# What a site's fleet runs said, and the metrics file of the last.
fleet_said() {  # SITE
  at "$1" journalctl --no-pager -u setorvik-fleet.service | tail -n 25
  at "$1" grep -v '^#' /var/lib/setorvik/setorvik.prom || true
}
# "site port" of every station whose last success Prometheus holds, and
# the version the latest run of each site wrote.
served_stations() {
  query 'setorvik_last_success_timestamp_seconds' | jq -r '"\(.metric.site) \(.metric.port)"' | sort
}
every_station() {
  local site n
  for site in "${sites[@]}"; do
    for n in $(seq "$stations_per_site"); do echo "$site $(port_of "$site" "$n")"; done
  done | sort
}
site_versions() { query 'setorvik_build_info' "${1:-}" | jq -r '"\(.metric.site) \(.metric.version)"' | sort; }
every_site_at() { printf "%s $1\n" "${sites[@]}" | sort; }

# --- From nothing: three sites deployed side by side.
stage "deploying three sites from nothing"
inventory "$deb" >"$run/inventory.yml"
deploy_started=$SECONDS
playbook "$run/deploy.log" site.yml || { cat "$run/deploy.log"; fail "the first deploy failed"; }
deploy_seconds=$((SECONDS - deploy_started))
cat "$run/deploy.log.recap"
for site in "${sites[@]}"; do
  [ "$(count "$site" changed "$run/deploy.log")" -gt 0 ] || fail "the first deploy changed nothing on $site"
  [ "$(at "$site" systemctl is-enabled setorvik-fleet.timer)" = enabled ] || fail "$site's fleet timer is not enabled"
  [ "$(at "$site" readlink /var/lib/prometheus/node-exporter/setorvik.prom)" = /var/lib/setorvik/setorvik.prom ] ||
    fail "$site's textfile folder has no link to the fleet's metrics"
  at "$site" grep -qx 'ARGS="--collector.textfile.directory=/var/lib/prometheus/node-exporter"' \
    /etc/default/prometheus-node-exporter || fail "$site's exporter is not told its textfile folder"
done
echo "deployed in $deploy_seconds s"

stage "every station of every site set, and served with its site"
fleet_runs "${sites[@]}"
# Each run's summary: every station set, or left alone within its drift.
for site in "${sites[@]}"; do
  summary=$(at "$site" journalctl --no-pager -q -o cat -u setorvik-fleet.service | grep -E '^[0-9]+ set, ' | tail -n 1)
  [ "$(awk '/, 0 failed$/ { print $1 + ($4 == "left," ? $3 : 0) }' <<<"$summary")" = "$stations_per_site" ] ||
    { fleet_said "$site"; fail "$site's run did not serve every station: $summary"; }
done
wait_for '[ "$(served_stations)" = "$(every_station)" ]' ||
  { diff <(every_station) <(served_stations) || true; fail "Prometheus does not hold every station with its site"; }
[ "$(site_versions)" = "$(every_site_at "$version")" ] || fail "the sites' versions are $(site_versions)"
scrape=$(query 'scrape_duration_seconds{job="node"}' | jq -r '"\(.metric.site) \(.value[1])"')
samples=$(query 'scrape_samples_scraped{job="node"}' | jq -r '"\(.metric.site) \(.value[1])"')
series=$(query 'count by (site) ({__name__=~"setorvik_.*"})' | jq -r '"\(.metric.site) \(.value[1])"')
echo "the central Prometheus's scrape of each site (seconds; samples; of them the fleet's):"
join <(sort <<<"$scrape") <(sort <<<"$samples") | join - <(sort <<<"$series")
[ -z "$(firing SetorvikStationFailed)" ] || fail "an alert fired with every station set: $(firing SetorvikStationFailed)"

stage "a second deploy changes nothing"
playbook "$run/again.log" site.yml || { cat "$run/again.log"; fail "the second deploy failed"; }
for site in "${sites[@]}"; do
  [ "$(count "$site" changed "$run/again.log")" = 0 ] || { cat "$run/again.log"; fail "the second deploy changed $site"; }
done

# --- An upgrade to the next version, rolled out site by site from the
# sites' apt sources: a repository of the next version's package in each
# site, in place of the Debian mirror that the sites cannot reach.
stage "an upgrade from the sites' apt sources rolls out site by site"
mkdir "$run/release"
cp "$next_deb" "$run/release/"
(cd "$run/release" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
for site in "${sites[@]}"; do
  at "$site" mkdir /srv/release
  for file in Packages "$(basename "$next_deb")"; do
    at "$site" sh -c "cat >/srv/release/$file" <"$run/release/$file"
  done
  at "$site" rm /etc/apt/sources.list.d/0000debian.sources
  echo 'deb [trusted=yes] file:/srv/release ./' | at "$site" sh -c 'cat >/etc/apt/sources.list.d/release.list'
done
inventory "" >"$run/inventory.yml"
upgrade_started=$SECONDS
playbook "$run/upgrade.log" upgrade.yml || { cat "$run/upgrade.log"; fail "the upgrade failed"; }
upgrade_seconds=$((SECONDS - upgrade_started))
cat "$run/upgrade.log.recap"
for site in "${sites[@]}"; do
  [ "$(count "$site" changed "$run/upgrade.log")" -gt 0 ] || fail "the upgrade changed nothing on $site"
done
# One site at a time: each site's task lines come together, in the
# inventory's order.
order=$(grep -oE '^(ok|changed|skipping): \[[a-z]+\]' "$run/upgrade.log" | sed 's/.*\[\(.*\)\]/\1/' | uniq | tr '\n' ' ')
[ "$order" = "${sites[*]} " ] || fail "the upgrade went through the sites as: $order"
for site in "${sites[@]}"; do
  [ "$(at "$site" dpkg-query -W -f '${Version}' "$package")" = "$next_version" ] || fail "$site was not upgraded"
  [ "$(at "$site" setorvik-cli --version)" = "setorvik-cli $next_version" ] || fail "$site's setorvik-cli is not new"
done
echo "upgraded in $upgrade_seconds s"
fleet_runs "${sites[@]}"
wait_for '[ "$(site_versions)" = "$(every_site_at "$next_version")" ]' ||
  fail "the sites' build info says $(site_versions), not $next_version everywhere"

# --- A station of one site killed: its run fails for it alone, and the
# alert fires for that site and station only.
stage "a station killed on east fires its alert, for it alone"
stop_stations east
start_stations east $((stations_per_site - 1))
fleet_runs east
at east journalctl --no-pager -q -o cat -u setorvik-fleet.service | grep -E '^[0-9]+ set, ' | tail -n 1 |
  grep -qE ', 1 failed$' || { fleet_said east; fail "east's run did not fail the killed station"; }
killed="east $(port_of east "$stations_per_site")"
wait_for '[ "$(firing SetorvikStationFailed)" = "$killed" ]' ||
  { fleet_said east; fail "SetorvikStationFailed fires for '$(firing SetorvikStationFailed)', not for '$killed' alone"; }

# --- An upgrade stops at the first site that fails: east, whose stations
# file names a station that is gone, fails the check, and south, after it,
# is not begun.
stage "an upgrade stops at a site that fails"
if playbook "$run/upgrade-stopped.log" upgrade.yml; then fail "the upgrade went on past east"; fi
[ "$(count north failed "$run/upgrade-stopped.log")" = 0 ] || { cat "$run/upgrade-stopped.log"; fail "north failed"; }
[ "$(count east failed "$run/upgrade-stopped.log")" = 1 ] || { cat "$run/upgrade-stopped.log"; fail "east did not fail"; }
[ -z "$(recap south "$run/upgrade-stopped.log")" ] || { cat "$run/upgrade-stopped.log"; fail "the upgrade went on to south"; }
grep -qF 'NO MORE HOSTS LEFT' "$run/upgrade-stopped.log" || { cat "$run/upgrade-stopped.log"; fail "the upgrade was not stopped"; }

# The station back: its next run clears the alert.
stop_stations east
start_stations east "$stations_per_site"
fleet_runs east
wait_for '[ -z "$(firing SetorvikStationFailed)" ]' || fail "an alert still fires: $(firing SetorvikStationFailed)"

# --- A wrong line in one site's stations: the play fails for that site,
# naming the line, and its file and the other sites are as they were.
stage "a wrong line fails its own site alone"
before=$(for site in "${sites[@]}"; do at "$site" sha256sum /etc/setorvik/stations; done)
inventory "" south "{port: $(port_of south 1), zone: Atlantis/Capital}" >"$run/inventory.yml"
if playbook "$run/wrong.log" site.yml; then fail "a wrong station line passed"; fi
cat "$run/wrong.log.recap"
wrong_line=$((stations_per_site + 2))
grep -E "line $wrong_line: .*Atlantis/Capital" "$run/wrong.log" || { cat "$run/wrong.log"; fail "the failure does not name line $wrong_line"; }
[ "$(count south failed "$run/wrong.log")" = 1 ] || fail "south did not fail"
for site in north east; do
  [ "$(count "$site" failed "$run/wrong.log")" = 0 ] || fail "$site failed for south's line"
  [ "$(count "$site" changed "$run/wrong.log")" = 0 ] || fail "$site was changed"
done
after=$(for site in "${sites[@]}"; do at "$site" sha256sum /etc/setorvik/stations; done)
[ "$before" = "$after" ] || fail "a stations file changed: $before -> $after"

# --- Federation: a Prometheus of each site's own, in its namespace, with
# the site as its external label, and a central one that takes from each
# only the fleet's series and the time of its metrics file.
stage "the same through federation"
federated=()
for site in "${sites[@]}"; do
  site_prometheus_config "$run/$site.yml" "$site"
  start_prometheus "$prefix-$site" "$run/$site.yml" "${address[$site]}:9090"
  federated+=("\"${address[$site]}:9090\"")
done
prometheus_config "$run/federating.yml" '  - job_name: federate' '    honor_labels: true' '    metrics_path: /federate' \
  '    params:' '      "match[]":' "        - '{__name__=~\"setorvik_.*\"}'" \
  "        - '{__name__=\"node_textfile_mtime_seconds\",file=~\"(.*/)?setorvik\\\\.prom\"}'" \
  "    static_configs: [{targets: [$(IFS=,; echo "${federated[*]}")]}]"
start_prometheus "$hub" "$run/federating.yml" 127.0.0.1:9091
federating=http://127.0.0.1:9091
wait_for "in_hub curl -sf $federating/-/ready" || { cat "$run/prometheus-$hub.log"; fail "the federating Prometheus did not start"; }
wait_for '[ "$(site_versions "$federating")" = "$(every_site_at "$next_version")" ]' ||
  fail "through federation the sites' versions are $(site_versions "$federating")"
site_versions "$federating"
federated_stations=$(query 'setorvik_last_success_timestamp_seconds' "$federating" | jq -r '"\(.metric.site) \(.metric.port)"' | sort)
[ "$federated_stations" = "$(every_station)" ] || fail "federation does not hold every station with its site"
# The time of each site's metrics file, which the staleness alert needs.
mtimes=$(query 'node_textfile_mtime_seconds' "$federating" | jq -r '.metric.site' | sort | tr '\n' ' ')
[ "$mtimes" = "$(printf '%s\n' "${sites[@]}" | sort | tr '\n' ' ')" ] ||
  fail "through federation the metrics files' times are there for: $mtimes"

# --- Nothing was left outside the namespaces.
stage "taking the sites down"
take_down
[ -z "$(on_host)" ] || fail "the sites' addresses or routes are left in the machine's own network: $(on_host)"
[ -z "$(ours)" ] || fail "namespaces left: $(ours)"
grep -F "$run" /proc/self/mountinfo && fail "mounts left under $run"
echo "deploy of three sites from nothing: $deploy_seconds s; upgrade rolled out over three: $upgrade_seconds s"
stage "sites test passed"
