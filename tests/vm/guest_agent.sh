#!/bin/bash
# Runs in the guest, started by vm-agent.service from the disk of fresh
# programs: runs the host's commands that arrive on the virtio-serial port,
# one at a time.
#
# A request is one line: an id and a bash script in base64. The answer is
# one line: the id, the script's exit status, and its standard output and
# error together in base64. The output goes through a file, not a pipe, so
# that a job the script leaves running in the background holds nothing up.
set -u
port=/dev/virtio-ports/vm.agent
exec 3<>"$port"
output=$(mktemp -d)/output
echo "vm-agent: ready" >/dev/kmsg
while true; do
  # With no host at the other end, the port reads as at its end: wait for one.
  if ! read -r id script <&3; then
    sleep 0.1
    continue
  fi
  base64 -d <<<"$script" >"$output.script"
  (cd /root && exec bash "$output.script") >"$output" 2>&1 </dev/null 3>&-
  status=$?
  echo "$id $status $(base64 -w0 "$output")" >&3
done
