#!/usr/bin/env bash
# Runs window_manager_test on an X server of its own (Xvfb) under a real
# window manager (openbox), with the Qt window on X11.
#
#   window_manager_test.sh TEST-PROGRAM OUTPUT-DIR [GTEST-ARGUMENTS...]
set -euo pipefail

program=$1 output=$2
shift 2
# The output folder is the build's; a user who may not write there (after
# a run as root) gets one of their own, named here.
if ! mkdir -p "$output" 2>/dev/null || [ ! -w "$output" ]; then
  output=$(mktemp -d)
  echo "window_manager_test: the build's output folder is not this user's to write; the screen goes to $output" >&2
fi
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
[ -s "$scratch/display" ] || { echo "no X server" >&2; exit 1; }
export DISPLAY=":$(cat "$scratch/display")"

# openbox with its own settings folder, so that no user's settings count.
XDG_CONFIG_HOME=$scratch/config openbox --sm-disable >"$output/openbox.log" 2>&1 &
pids+=($!)
# A window manager says it runs by naming its window on the root window.
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start" >&2; exit 1; }

ORVIK_OUTPUT_DIR=$output QT_QPA_PLATFORM=xcb "$program" "$@"
