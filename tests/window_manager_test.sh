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
source "$(dirname "$0")/support/own_x_server.sh"

start_x_server || { echo "no X server" >&2; exit 1; }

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
