#!/bin/bash
# Runs in place of setorvik-cli inside the sandbox of setorvik-set@.service
# (container_test.sh puts it there with a drop-in), and tells for each of
# the unit's confining options whether it took effect: "ok OPTION" or
# "FAILED OPTION: what was seen". Each check is one that an unconfined
# process of an ordinary user passes the other way. INIT_NET, INIT_UTS and
# INIT_USER are the namespaces of the container's init.
# Exits 1 when any check failed.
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

check DynamicUser "uid $(id -u)" [ "$(id -u)" != 0 ]
check NoNewPrivileges "NoNewPrivs $(status NoNewPrivs)" [ "$(status NoNewPrivs)" = 1 ]
check CapabilityBoundingSet= "CapBnd $(status CapBnd)" [ "$(status CapBnd)" = 0000000000000000 ]
check PrivateUsers "$(readlink /proc/self/ns/user)" differs "$(readlink /proc/self/ns/user)" "$INIT_USER"
check PrivateNetwork "$(readlink /proc/self/ns/net)" differs "$(readlink /proc/self/ns/net)" "$INIT_NET"
check ProtectHostname "$(readlink /proc/self/ns/uts)" differs "$(readlink /proc/self/ns/uts)" "$INIT_UTS"
check RestrictAddressFamilies=none "an Internet socket opened" says_refused bash -c 'exec 3<>/dev/tcp/127.0.0.1/9'
check RestrictAddressFamilies=none "a local socket opened" says_refused logger -u /dev/log probe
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
