#!/usr/bin/env bash
# minicom in the guest and the tool on the adapter, both ways: minicom
# holding the adapter by its by-id link (its UUCP lock named after the
# link) keeps the tool out by that name and by the device's; and minicom,
# given the link, is refused while the tool holds the adapter.
# Usage: minicom_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/vm_lib.sh"

frames() { station_log 1 | grep -c '^set-time frame' || true; }

stage "minicom holds the adapter by its by-id link: the tool is refused"
before=$(frames)
# script lends minicom a terminal; the sleep keeps its keyboard open.
guest "export TERM=vt100 HOME=\$(mktemp -d)
  (sleep 60 | script -qfc 'minicom -b 9600 -D $adapter_link' /dev/null >/dev/null 2>&1 &)
  for _ in \$(seq 100); do [ -s '/run/lock/LCK..serial_by-id_${adapter_link#/dev/serial/by-id/}' ] && exit 0; sleep 0.1; done
  exit 1" || fail "minicom did not take the adapter"
for port in "$adapter_link" /dev/ttyUSB0; do
  out=$(guest "setorvik-cli --port $port set") && fail "the tool set the station through $port under minicom"
  echo "$out"
  grep -qx "setorvik-cli: $port: не найден (another program holds the port)" <<<"$out" || fail "the refusal through $port does not say why"
done
[ "$(frames)" -eq "$before" ] || fail "a frame went out under minicom"
guest 'pkill -x minicom; for _ in $(seq 100); do pgrep -x minicom >/dev/null || exit 0; sleep 0.1; done; exit 1' ||
  fail "minicom did not end"
[ -z "$(guest 'ls /run/lock | grep "^LCK" || true')" ] || fail "minicom left its lock"

stage "the tool holds the adapter: minicom is refused"
guest "setorvik-cli --port /dev/ttyUSB0 read >/dev/null 2>&1 & echo \$! >/root/read.pid
  for _ in \$(seq 100); do [ -s /run/lock/LCK..ttyUSB0 ] && break; sleep 0.05; done" ||
  fail "the tool did not take the adapter"
out=$(guest "export TERM=vt100 HOME=\$(mktemp -d); script -qec 'minicom -b 9600 -D $adapter_link' /dev/null </dev/null") &&
  fail "minicom opened the adapter that the tool holds"
echo "$out"
grep -q 'is locked' <<<"$out" || fail "minicom did not say the adapter is locked"
guest 'while kill -0 $(cat /root/read.pid) 2>/dev/null; do sleep 0.1; done'
stage "done"
