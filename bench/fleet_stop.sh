#!/usr/bin/env bash
# A fleet's run stopped at a random moment, as systemctl stop would stop
# it: 200 stations simulated by one process, `--retries 3 set --verify
# --metrics-file`, SIGTERM at a moment drawn between 0 and 8 s, and the
# stations' own logs set against what the run wrote. A station that took a
# set-time frame must have a line that says its reply and a series in the
# metrics; one that took none must be said as not reached. Prints one line
# a try and the totals; exits 1 when anything was lost.
#
#   bench/fleet_stop.sh [BUILD] [TRIES] [STATIONS]
set -euo pipefail
build=${1:-build}
tries=${2:-20}
count=${3:-200}
cli=$build/cli/setorvik-cli
simulator=$build/tools/station_simulator
work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-fleet-stop.XXXXXX")
simulator_pid=
cleanup() {
  [ -z "$simulator_pid" ] || kill "$simulator_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

lost_total=0
printf '%-4s %-7s %-6s %-5s %-8s %-11s %-7s %s\n' try "stop s" status done stopped "not reached" frames lost
for try in $(seq "$tries"); do
  "$simulator" --count "$count" >"$work/simulated" 2>&1 &
  simulator_pid=$!
  for _ in $(seq 100); do [ "$(wc -l <"$work/simulated")" -ge "$count" ] && break; sleep 0.1; done
  head -n "$count" "$work/simulated" | sed 's/^Port name: //' >"$work/stations"
  rm -f "$work/setorvik.prom"
  at=$(awk -v seed="$RANDOM$try" 'BEGIN { srand(seed); printf "%.2f", rand() * 8 }')
  status=0
  "$cli" --ports-file "$work/stations" --retries 3 set --verify --metrics-file "$work/setorvik.prom" \
    >"$work/out" 2>"$work/err" &
  run=$!
  sleep "$at"
  kill -TERM "$run" 2>/dev/null || true
  wait "$run" || status=$?
  sleep 0.5  # the simulator's last lines
  kill "$simulator_pid"
  wait "$simulator_pid" 2>/dev/null || true
  simulator_pid=
  done_count=0 stopped=0 unreached=0 frames=0 lost=0
  # Stopped before the stations were armed for it, the run ends at once,
  # having begun none: nothing to say, and nothing lost.
  if [ ! -s "$work/out" ] && ! grep -q 'set-time frame' "$work/simulated"; then
    printf '%-4s %-7s %-6s %s\n' "$try" "$at" "$status" "ended before any station began"
    continue
  fi
  while read -r port; do
    line=$(grep -F "$port: " "$work/out" | grep -E "^$port: " || true)
    took=$(grep -c "^$port: set-time frame " "$work/simulated" || true)
    series=$(grep -cF "setorvik_last_attempt_timestamp_seconds{port=\"$port\"} " "$work/setorvik.prom" 2>/dev/null || true)
    if [ "$took" -gt 0 ]; then
      frames=$((frames + 1))
      case $line in
        "$port: OK | "*stopped:*) stopped=$((stopped + 1)) ;;
        "$port: OK | "*) done_count=$((done_count + 1)) ;;
        *) lost=$((lost + 1)); echo "lost: $port took a frame; the run said: ${line:-nothing}" >&2 ;;
      esac
    else
      case $line in
        "$port: not reached: "*) unreached=$((unreached + 1)) ;;
        *) lost=$((lost + 1)); echo "lost: $port took no frame; the run said: ${line:-nothing}" >&2 ;;
      esac
    fi
    [ "$series" = 1 ] || { lost=$((lost + 1)); echo "lost: no series of $port in the metrics" >&2; }
  done <"$work/stations"
  lost_total=$((lost_total + lost))
  printf '%-4s %-7s %-6s %-5s %-8s %-11s %-7s %s\n' "$try" "$at" "$status" "$done_count" "$stopped" "$unreached" "$frames" "$lost"
done
echo "lost in all: $lost_total"
[ "$lost_total" = 0 ]
