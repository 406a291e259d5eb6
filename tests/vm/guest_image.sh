#!/usr/bin/env bash
# Makes the guest's root disk once and keeps it in the build tree
# (build/vm/image): a Debian 12 made by mmdebstrap from this machine's own
# apt sources, with systemd, udev, minicom and the project's .debs, as an
# ext4 image written from the folder by mke2fs (no loop device). The guest
# boots this machine's Debian kernel (linux-image-amd64) with an initramfs
# of the tests' own (vm_start.sh); the kernel's modules for USB, its serial
# adapters and the virtio console are copied into the root for udev to load.
#
# The image is made again only when what goes into it changes: the
# packages' dependencies and maintainer scripts (not their md5sums, which
# change with every build), the kernel, the sources, this script. The
# programs themselves reach the guest on a second disk at each boot
# (vm_start.sh), so a new build needs no new image.
# Usage: guest_image.sh BUILD_DIR DEB...
set -euo pipefail
build=$1
shift
debs=()
for deb in "$@"; do debs+=("$(realpath "$deb")"); done
work=$build/vm/image
kernel_version=$(cd /boot && ls vmlinuz-*-amd64 2>/dev/null | sed 's/^vmlinuz-//' | sort -V | tail -n 1)
for file in "/boot/vmlinuz-$kernel_version" "/lib/modules/$kernel_version/modules.order"; do
  [ -s "$file" ] || { echo "FAILED: no $file (is linux-image-amd64 installed?)"; exit 1; }
done
mkdir -p "$work"

sources=()
[ -s /etc/apt/sources.list.d/debian.sources ] && sources=(/etc/apt/sources.list.d/debian.sources)
options=(--variant=apt --include=systemd-sysv,udev,kmod,minicom,procps,psmisc,iproute2
  --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount)
key=$({
  echo "${options[*]} $kernel_version"
  for deb in "${debs[@]}"; do
    dpkg-deb -f "$deb" Depends
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO --wildcards './*inst' './*rm' 2>/dev/null || true
  done
  cat "${sources[@]}" "$0"
} | sha256sum | cut -d' ' -f1)
[ "$(cat "$work/key" 2>/dev/null)" = "$key" ] && [ -s "$work/root.img" ] && exit 0

echo "== making the guest's root with mmdebstrap"
# A run killed while mmdebstrap worked leaves its mounts in the root.
source "$(dirname "$0")/image_mounts.sh"
unmount_under "$work/root" || { echo "FAILED: what a killed run left mounted in $work/root stays"; exit 1; }
rm -rf --one-file-system "$work/root" "$work/root.img" "$work/key"
# A package's file is an --include of its own: mmdebstrap takes a list of
# names split at commas, but not of paths.
includes=()
for deb in "${debs[@]}"; do includes+=("--include=$deb"); done
mmdebstrap "${options[@]}" "${includes[@]}" bookworm "$work/root" "${sources[@]}" </dev/null >"$work/mmdebstrap.log" 2>&1 ||
  { tail -n 30 "$work/mmdebstrap.log"; echo "FAILED: mmdebstrap could not make the guest's root"; exit 1; }
echo setorvik-vm >"$work/root/etc/hostname"
echo "/dev/vda / ext4 rw,noatime 0 1" >"$work/root/etc/fstab"
chroot "$work/root" passwd -q -d root
# The agent's unit runs whatever the second disk brings (vm_start.sh).
cat >"$work/root/etc/systemd/system/vm-agent.service" <<'UNIT'
[Unit]
Description=The tests' agent, from the disk of fresh programs
Requires=dev-vdb.device
After=dev-vdb.device

[Service]
ExecStartPre=/bin/mkdir -p /run/fresh
ExecStartPre=/bin/mount -o ro /dev/vdb /run/fresh
ExecStart=/run/fresh/guest_agent.sh

[Install]
WantedBy=multi-user.target
UNIT
systemctl --root="$work/root" enable vm-agent.service
# What only costs boot time here, where one emulated processor runs every
# unit in turn: timers of a long-lived system, logins, the kernel's debug
# and special file systems, modules no test needs, the random seed, the
# login records and the journal's move to a disk that is thrown away at
# each stop, and the package's users, which guest_boot.sh has made.
systemctl --root="$work/root" mask apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer \
  e2scrub_reap.service fstrim.timer man-db.timer getty@tty1.service serial-getty@ttyS0.service \
  getty-static.service systemd-update-utmp.service systemd-update-utmp-runlevel.service \
  systemd-random-seed.service modprobe@dm_mod.service modprobe@efi_pstore.service modprobe@fuse.service \
  modprobe@loop.service modprobe@drm.service dev-hugepages.mount dev-mqueue.mount sys-kernel-debug.mount \
  sys-kernel-tracing.mount sys-kernel-config.mount sys-fs-fuse-connections.mount systemd-pstore.service \
  systemd-user-sessions.service systemd-journal-flush.service systemd-sysusers.service

modules=/lib/modules/$kernel_version
mkdir -p "$work/root$modules/kernel/drivers/char"
cp -a "$modules"/modules.order "$modules"/modules.builtin* "$work/root$modules/"
cp -a "$modules/kernel/drivers/usb" "$work/root$modules/kernel/drivers/"
cp -a "$modules/kernel/drivers/char/virtio_console.ko" "$work/root$modules/kernel/drivers/char/"
depmod -b "$work/root" "$kernel_version"

size_mib=$(($(du -sm "$work/root" | cut -f1) * 5 / 4 + 256))
mke2fs -q -t ext4 -L guest-root -d "$work/root" "$work/root.img" "${size_mib}M"
rm -rf --one-file-system "$work/root"
echo "$kernel_version" >"$work/kernel"
echo "$key" >"$work/key"
