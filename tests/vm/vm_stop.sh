#!/usr/bin/env bash
# Ends what vm_start.sh started: the guest (powered off at once, its disk is
# a snapshot) and the stations, and removes the run's folder.
# Usage: vm_stop.sh BUILD_DIR
set -uo pipefail
run=$(cd "$1" && pwd)/vm/run
[ -d "$run" ] || exit 0
for pidfile in "$run/qemu.pid" "$run/stations.pid"; do
  pid=$(cat "$pidfile" 2>/dev/null) || continue
  kill -TERM "$pid" 2>/dev/null || continue
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
done
rm -rf "$run"
