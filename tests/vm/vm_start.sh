#!/usr/bin/env bash
# Boots the guest that the VM tests share, and leaves it running for them
# (vm_stop.sh ends it): QEMU with this machine's Debian kernel, an
# initramfs of the tests' own (guest_init.cpp and the modules for its
# disks), the cached root (guest_image.sh) written to nothing (snapshot),
# and a second disk with the freshly built package, the script that lays it
# over the root before systemd starts (guest_boot.sh), the tests' agent and
# the window driven as a user drives it (tests/window_probe.cpp). A second virtio-serial
# port (vm.clock) is for comparing the guest's clock with the host's. Two
# stations of the simulator on the host are the far ends of the guest's two
# serial lines:
#   station 1  QEMU's usb-serial on an xHCI controller, which the guest's
#              ftdi_sio driver makes /dev/ttyUSB0 (serial number ORVIK0001,
#              so /dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_ORVIK0001-if00-port0)
#   station 2  a second 16550 UART, the guest's /dev/ttyS1 (8250 driver)
# QEMU opens each station's pseudo-terminal as a serial port of its own and
# passes the guest's line settings on to it, so the host reads them there.
# The machine is emulated (TCG); SETORVIK_VM_ACCEL=kvm uses KVM instead
# where it works. One processor: on a machine of two cores, a second one
# only competes with QEMU's own threads and the boot takes twice as long.
# Usage: vm_start.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# The command line's package and the window's.
debs=("$build"/deb/setorvik-cli_*.deb "$build"/deb/setorvik_*.deb)
run=$build/vm/run
started=$SECONDS

"$here/vm_stop.sh" "$build" >/dev/null 2>&1 || true
# A boot that fails leaves nothing running.
trap 'status=$?; [ "$status" -eq 0 ] || "$here/vm_stop.sh" "$build"; exit "$status"' EXIT
bash "$here/guest_image.sh" "$build" "${debs[@]}"
image=$build/vm/image
kernel_version=$(cat "$image/kernel")
rm -rf "$run"
mkdir -p "$run/fresh"

# The second disk: the package's files as built, and the guest's scripts.
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$run/fresh/package"; done
install -m 0755 "$here/guest_boot.sh" "$here/guest_agent.sh" "$build/tests/window_probe" "$run/fresh/"
mke2fs -q -t ext4 -L fresh -d "$run/fresh" "$run/fresh.img" 64M

# The initramfs, uncompressed: the init, and the modules it loads for the
# disks, each after those it needs, as modprobe lists them.
mkdir -p "$run/initramfs/dev" "$run/initramfs/root"
install -m 0755 "$build/tests/vm_guest_init" "$run/initramfs/init"
for module in virtio_pci virtio_blk ext4; do
  modprobe -S "$kernel_version" --show-depends "$module" | sed -n 's/^insmod \([^ ]*\).*/\1/p'
done | awk '!seen[$0]++' >"$run/initramfs/modules"
while read -r module; do
  mkdir -p "$run/initramfs$(dirname "$module")"
  cp "$module" "$run/initramfs$module"
done <"$run/initramfs/modules"
(cd "$run/initramfs" && find . | cpio --quiet -o -H newc >"$run/initramfs.cpio")

# The stations, with links that stay put (station-1, station-2).
setsid "$build/tools/station_simulator" --count 2 --link "$run/station" >"$run/stations.log" 2>&1 </dev/null &
echo $! >"$run/stations.pid"
for _ in $(seq 100); do [ -L "$run/station-2" ] && break; sleep 0.1; done
[ -L "$run/station-2" ] || { cat "$run/stations.log"; echo "FAILED: the simulator did not start"; exit 1; }
for n in 1 2; do sed -n "${n}s/^Port name: //p" "$run/stations.log" >"$run/station-$n.name"; done

accel=${SETORVIK_VM_ACCEL:-tcg}
# What the guest's drivers write into the adapter and the UART (speed,
# data bits, parity, stop bits) is logged by QEMU's trace points, since a
# pseudo-terminal takes speed and stop bits but always reads as 8 bits
# without parity.
trace=(-trace usb_serial_set_baud -trace usb_serial_set_data -trace serial_update_parameters -D "$run/hardware.log")
# The copy-on-write layer of the snapshot goes to the run's own folder.
TMPDIR=$run qemu-system-x86_64 -nodefaults -display none -no-reboot \
  -accel "$accel" -machine q35 -smp 1 -m 1024 \
  -kernel "/boot/vmlinuz-$kernel_version" -initrd "$run/initramfs.cpio" \
  -append "console=ttyS0 quiet systemd.show_status=0" \
  -drive "file=$image/root.img,format=raw,if=virtio,snapshot=on" \
  -drive "file=$run/fresh.img,format=raw,if=virtio,readonly=on" \
  -chardev "file,id=console,path=$run/console.log" -serial chardev:console \
  -chardev "serial,id=uart-line,path=$run/station-2" -serial chardev:uart-line \
  -device qemu-xhci,id=xhci \
  -chardev "serial,id=adapter-line,path=$run/station-1" \
  -device usb-serial,bus=xhci.0,chardev=adapter-line,id=adapter,serial=ORVIK0001 \
  -device virtio-serial-pci \
  -chardev "socket,id=agent,path=$run/agent.sock,server=on,wait=off" \
  -device virtserialport,chardev=agent,name=vm.agent \
  -chardev "socket,id=clock,path=$run/clock.sock,server=on,wait=off" \
  -device virtserialport,chardev=clock,name=vm.clock \
  -qmp "unix:$run/qmp.sock,server=on,wait=off" "${trace[@]}" \
  -pidfile "$run/qemu.pid" -daemonize >"$run/qemu.log" 2>&1 ||
  { cat "$run/qemu.log"; echo "FAILED: QEMU did not start"; exit 1; }

source "$here/vm_lib.sh"
until guest true 1 2>/dev/null; do
  ((SECONDS - started < 180)) || fail "the guest did not answer within 3 minutes"
  sleep 0.5
done
state=$(guest 'systemctl is-system-running --wait' 120) || true
echo "the guest's systemd: $state"
[ "$state" = running ] || { guest 'systemctl --failed --no-pager'; fail "the guest's systemd is $state"; }
guest "test -c /dev/ttyUSB0 && test -L $adapter_link && test -c /dev/ttyS1" || fail "the guest has not both lines"
# The drivers the tests are about, on the kernel given to QEMU: Debian's,
# as on a machine in the field. The UART is the 8250 driver's through its
# PNP face ("serial"), a 16550A (type 4).
driver() { guest "basename \"\$(readlink -f /sys/class/tty/$1/device/driver)\""; }
adapter_driver=$(driver ttyUSB0)
uart_driver=$(driver ttyS1)
uart_type=$(guest 'cat /sys/class/tty/ttyS1/type')
read -r release build_version <<<"$(guest 'uname -r; uname -v' | paste -sd' ')"
echo "the guest's lines: ttyUSB0 on $adapter_driver, ttyS1 on $uart_driver (type $uart_type); its kernel: $release $build_version"
[ "$adapter_driver" = ftdi_sio ] || fail "the adapter is bound to '$adapter_driver', not to ftdi_sio"
[ "$uart_driver" = serial ] && [ "$uart_type" = 4 ] || fail "ttyS1 is not a 16550A on the 8250 driver"
[ "$release" = "$kernel_version" ] || fail "the guest runs the kernel $release, not $kernel_version"
[[ $build_version == *" Debian "* ]] || fail "the guest's kernel is not Debian's: $build_version"
echo "the guest booted in $((SECONDS - started)) s (accelerator $accel)"
