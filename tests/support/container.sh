# The boot of a Debian root under systemd-nspawn, for the tests that start
# one (tests/container_test.sh, tests/sites/sites_test.sh); sourced.

# The container's systemd: a child of nspawn (after a short-lived helper).
# Prints its process id; fails when none came within 20 s.
container_leader() {  # NSPAWN_PID
  local pid
  for _ in $(seq 200); do
    for pid in $(pgrep -P "$1" || true); do
      if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = systemd ]; then
        echo "$pid"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# What the container's systemd says of its boot (running, degraded ...),
# once it answers on its own socket; nothing when it never did.
container_state() {  # LEADER
  local state=
  for _ in $(seq 100); do
    state=$(timeout 60 nsenter -t "$1" -a systemctl is-system-running --wait 2>/dev/null || true)
    [ -n "$state" ] && break
    sleep 0.1
  done
  echo "$state"
}
