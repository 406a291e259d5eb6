#!/bin/bash
# Runs in place of setorvik-cli inside the sandbox of one of the package's
# services (container_test.sh puts it there with a drop-in) and tells for
# each of the unit's confining options whether it took effect: "ok OPTION"
# or "FAILED OPTION: what was seen". Each check is one that an unconfined
# process of an ordinary user passes the other way. INIT_NET, INIT_UTS and
# INIT_USER are the namespaces of the container's init.
# Usage: sandbox-probe serial|fleet
#   serial  setorvik-set@.service: no network at all
#   fleet   setorvik-fleet.service: IPv4 and IPv6, and its own folder for the metrics
# Exits 1 when any check failed.
unit=$1
failed=0
check() {
  local option=$1 seen=$2
  shift 2
  if "$@"; then
    echo "ok $option"
  else
    echo "FAILED $option: $seen"
    failed=1
  fi
}
status() { awk -v key="$1:" '$1 == key { print $2 }' /proc/self/status; }
refused() { ! "$@" 2>/dev/null; }
says_refused() { "$@" 2>&1 | grep -q -e 'not permitted' -e 'not supported'; }
differs() { [ "$1" != "$2" ]; }
map_writable_and_executable() {
  # mmap(NULL, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0),
  # system call 9 on x86-64
  perl -e 'exit(syscall(9, 0, 4096, 7, 0x22, -1, 0) == -1 ? 1 : 0)'
}
# Connecting to a port where nothing listens: refused by the peer when the
# family is allowed, "not supported" when the sandbox forbids it.
connect_to() { bash -c "exec 3<>/dev/tcp/$1/9"; }
# socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE), as ip and udev open it.
netlink_socket() { perl -e 'socket(my $s, 16, 3, 0) or die "$!\n"'; }

check NoNewPrivileges "NoNewPrivs $(status NoNewPrivs)" [ "$(status NoNewPrivs)" = 1 ]
check CapabilityBoundingSet= "CapBnd $(status CapBnd)" [ "$(status CapBnd)" = 0000000000000000 ]
check PrivateUsers "$(readlink /proc/self/ns/user)" differs "$(readlink /proc/self/ns/user)" "$INIT_USER"
check ProtectHostname "$(readlink /proc/self/ns/uts)" differs "$(readlink /proc/self/ns/uts)" "$INIT_UTS"
case $unit in
  serial)
    check DynamicUser "uid $(id -u)" [ "$(id -u)" != 0 ]
    check PrivateNetwork "$(readlink /proc/self/ns/net)" differs "$(readlink /proc/self/ns/net)" "$INIT_NET"
    check RestrictAddressFamilies=none "an Internet socket opened" says_refused connect_to 127.0.0.1
    check RestrictAddressFamilies=none "a local socket opened" says_refused logger -u /dev/log probe
    ;;
  fleet)
    check User=setorvik "user $(id -un)" [ "$(id -un)" = setorvik ]
    check "no PrivateNetwork" "a network of its own" [ "$(readlink /proc/self/ns/net)" = "$INIT_NET" ]
    check "RestrictAddressFamilies=AF_INET" "no IPv4 socket" refused says_refused connect_to 127.0.0.1
    check "RestrictAddressFamilies=AF_INET6" "no IPv6 socket" refused says_refused connect_to ::1
    check "RestrictAddressFamilies=AF_UNIX" "no local socket" refused says_refused logger -u /dev/log probe
    check "RestrictAddressFamilies (no netlink)" "a netlink socket opened" says_refused netlink_socket
    check "StateDirectory=setorvik" "could not write its own folder" touch /var/lib/setorvik/probe.prom
    rm -f /var/lib/setorvik/probe.prom
    check "ProtectSystem=strict (the exporter's folder)" "wrote the node exporter's folder" \
      refused touch /var/lib/prometheus/node-exporter/probe.prom
    check "DevicePolicy=closed" "opened /dev/net/tun" says_refused bash -c 'exec 3<>/dev/net/tun'
    check RestrictSUIDSGID "made a set-group-ID file" refused install -m 2755 /dev/null /run/lock/sgid-probe
    rm -f /run/lock/sgid-probe
    ;;
  *)
    echo "usage: sandbox-probe serial|fleet" >&2
    exit 2
    ;;
esac
check "ProtectSystem=strict, ReadOnlyPaths=/run" "wrote a folder open to all" refused touch /run/open-to-all/probe
check ReadWritePaths=-/run/lock "could not write /run/lock" touch /run/lock/LCK..sandbox-probe
rm -f /run/lock/LCK..sandbox-probe
check PrivateTmp "saw the system's /tmp" [ ! -e /tmp/outside-the-sandbox ]
check ProtectHome "listed /home" refused ls /home
check ProtectProc=invisible "saw /proc/1" [ ! -e /proc/1 ]
check ProcSubset=pid "saw /proc/sys" [ ! -e /proc/sys ]
check ProtectControlGroups "/sys/fs/cgroup writable" grep -q ' /sys/fs/cgroup ro,' /proc/self/mountinfo
check RestrictNamespaces "made a user namespace" refused unshare -U true
check LockPersonality "changed personality" refused setarch linux32 true
check MemoryDenyWriteExecute "mapped memory writable and executable" refused map_writable_and_executable
check "SystemCallFilter=~@resources, SystemCallErrorNumber=EPERM" "Seccomp $(status Seccomp)" says_refused nice -n 1 true
check UMask "umask $(umask)" [ "$(umask)" = 0022 ]
exit $failed
