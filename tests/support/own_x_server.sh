# Sourced by the tests that run a window on an X server of their own: a
# scratch folder ($scratch) and the processes the test starts ($pids), all
# ended and removed when the test ends, and start_x_server, which starts
# Xvfb and exports its DISPLAY (false when no display came within 10 s).
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

start_x_server() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  [ -s "$scratch/display" ] || return 1
  export DISPLAY=":$(cat "$scratch/display")"
}
