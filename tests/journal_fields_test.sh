#!/usr/bin/env bash
# A station's lines as the journal's entries, with no systemd: in a user and
# mount namespace of the test's own, a tmpfs over /run holds a socket where
# the journal's is, and socat takes each datagram sent to it. setorvik-cli
# writes its standard output and error to one file, which JOURNAL_STREAM
# names as systemd names its stream. Two stations: one that the simulator
# answers, read with --reply-format so that its drift is known, and a
# device that does not exist. Then the same run without the socket, and
# without JOURNAL_STREAM: the lines are written as they always were.
# Usage: journal_fields_test.sh SETORVIK_CLI STATION_SIMULATOR
set -euo pipefail
cli=$1
simulator=$2
scratch=$(mktemp -d)
simulator_pid=
trap '[ -z "$simulator_pid" ] || kill "$simulator_pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT

fail() { echo "FAILED: $*"; exit 1; }

"$simulator" --link "$scratch/station" >"$scratch/simulator.log" 2>&1 </dev/null &
simulator_pid=$!
for _ in $(seq 100); do [ -L "$scratch/station" ] && break; sleep 0.05; done
[ -L "$scratch/station" ] || { cat "$scratch/simulator.log"; fail "the simulator did not start"; }
station=$scratch/station
missing=/dev/orvik-no-such-port

# run.sh NAME SOCKET JOURNAL: the run, in a namespace of its own; SOCKET
# (yes or no) whether the journal's socket is there, JOURNAL (yes or no)
# whether JOURNAL_STREAM names the run's stream. Leaves NAME.stream, the
# stream's text, NAME.status, the exit status, and NAME.entries, each
# entry the socket took on a line of its own, its fields split by tabs.
cat >"$scratch/run.sh" <<'RUN'
set -euo pipefail
name=$1 socket=$2 journal=$3 scratch=$4 cli=$5 station=$6 missing=$7
mount -t tmpfs run /run
: >"$scratch/$name.datagrams"
socat_pid=
if [ "$socket" = yes ]; then
  mkdir -p /run/systemd/journal
  socat -u UNIX-RECV:/run/systemd/journal/socket OPEN:"$scratch/$name.datagrams",append &
  socat_pid=$!
  for _ in $(seq 100); do [ -S /run/systemd/journal/socket ] && break; sleep 0.05; done
fi
: >"$scratch/$name.stream"
stream=
[ "$journal" = no ] || stream=$(stat -c %d:%i "$scratch/$name.stream")
status=0
JOURNAL_STREAM=$stream "$cli" --port "$station" --port "$missing" --reply-format '%H:%M:%S %d.%m.%Y %*' read \
  >>"$scratch/$name.stream" 2>&1 || status=$?
echo "$status" >"$scratch/$name.status"
if [ -n "$socat_pid" ]; then
  # Four entries: the missing device's error line and each station's last.
  for _ in $(seq 100); do [ "$(grep -c '^PRIORITY=' "$scratch/$name.datagrams")" -ge 4 ] && break; sleep 0.05; done
  kill "$socat_pid"
fi
awk '/^PRIORITY=/ && NR > 1 { print "" } { printf "%s\t", $0 } END { if (NR) print "" }' \
  "$scratch/$name.datagrams" >"$scratch/$name.entries"
RUN
for run in "journal yes yes" "no-socket no yes" "terminal yes no"; do
  set -- $run
  unshare -rm bash "$scratch/run.sh" "$1" "$2" "$3" "$scratch" "$cli" "$station" "$missing" ||
    fail "the run $1 could not be made"
  [ "$(cat "$scratch/$1.status")" = 1 ] || { cat "$scratch/$1.stream"; fail "the run $1 did not fail for the missing device"; }
done

# Without the journal's socket, and without the journal, no entry: the
# lines are on the stream as they always were, with their priorities where
# JOURNAL_STREAM names it.
for run in no-socket terminal; do
  [ ! -s "$scratch/$run.entries" ] || fail "the run $run sent entries"
done
plain=$scratch/terminal.stream
grep -q "^setorvik-cli: $missing: " "$plain" || { cat "$plain"; fail "no error line for $missing"; }
[ "$(sed 's/^<[0-9]>//' "$scratch/no-socket.stream" | grep -v "^$station: ")" = "$(grep -v "^$station: " "$plain")" ] ||
  { cat "$scratch/no-socket.stream"; fail "without the socket the lines are not as without the journal"; }
grep -qx "<3>setorvik-cli: $missing: .*" "$scratch/no-socket.stream" || fail "without the socket the error line has no priority"

# With it: the stream keeps only the run's own line; each station's lines
# are entries with the text and priority that the line has on the stream.
entries=$scratch/journal.entries
cat "$entries"
[ "$(cat "$scratch/journal.stream")" = "$(tail -n 1 "$plain")" ] ||
  { cat "$scratch/journal.stream"; fail "the stream holds more than the run's summary"; }
# One entry for each line a station had, and nothing else.
[ "$(grep -c . "$entries")" = "$(($(grep -c . "$plain") - 1))" ] || fail "not one entry for each station's line"
# ENTRY_PATTERN FIELD...: an entry matches the pattern and holds every field.
entry() {
  local pattern=$1 line field
  shift
  line=$(grep -E "$pattern" "$entries") || fail "no entry for $pattern"
  for field in "$@"; do grep -qF "	$field	" <<<"	$line" || fail "the entry for $pattern lacks $field"; done
}
error_line=$(grep "^setorvik-cli: $missing: " "$plain")
failed_line=$(grep "^$missing: " "$plain")
entry "^PRIORITY=3	" "MESSAGE=$error_line" "SETORVIK_PORT=$missing" SYSLOG_IDENTIFIER=setorvik-cli
! grep -E "^PRIORITY=3	" "$entries" | grep -q SETORVIK_OUTCOME || fail "an error line carries an outcome"
entry "SETORVIK_PORT=$missing	.*OUTCOME" PRIORITY=6 "MESSAGE=$failed_line" SETORVIK_OUTCOME=failed \
  SETORVIK_KIND=port_not_opened
! grep "SETORVIK_PORT=$missing	" "$entries" | grep -q SETORVIK_DRIFT || fail "a station never read has a drift"
entry "SETORVIK_PORT=$station	" PRIORITY=6 SETORVIK_OUTCOME=done SETORVIK_KIND=none
grep "SETORVIK_PORT=$station	" "$entries" | grep -qE "	MESSAGE=$station: [^	]+	" || fail "the station's entry has not its line"
grep "SETORVIK_PORT=$station	" "$entries" | grep -qE '	SETORVIK_DRIFT=-?[0-9.]+(e-?[0-9]+)?	' ||
  fail "the station read has no drift in seconds"
echo "journal fields test: each station's lines are entries with their fields, and as before without the journal"
