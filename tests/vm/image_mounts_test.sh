#!/usr/bin/env bash
# What a killed image run leaves mounted under the guest's root, taken down
# by the next run (image_mounts.sh, as guest_image.sh calls it) on a scratch
# image root: a proc, a device node bound over a file, a folder with a
# mount inside it, two mounts stacked on one point, a name with a space and
# a backslash, a mount held busy by a process inside it, and a recursive
# bind of a shared tree (mmdebstrap binds /sys so) whose source must keep
# what is mounted under it. Beside the root, mounts that must all stay: a
# sibling whose name begins with the root's, and that shared tree. The
# root is named through a link, as a build folder may be.
# Usage: image_mounts_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/image_mounts.sh"
scratch=$(cd "$1" && pwd -P)/vm/image-mounts-check
fail() { echo "FAILED: $*"; exit 1; }
listed() { mounts_under "$1" | tr '\0' '\n' | paste -d' ' - -; }

# A run of this test that was killed left its mounts too.
unmount_under "$scratch" || fail "the mounts a killed run of this test left could not be taken down"
rm -rf --one-file-system "$scratch"
busy=
trap '[ -z "$busy" ] || kill "$busy" 2>/dev/null; unmount_under "$scratch"; rm -rf --one-file-system "$scratch"' EXIT
image=$scratch/image
root=$image/root
mkdir -p "$root"/{proc,dev,tmp,busy,rb,'a b\c'} "$root-2" "$scratch/shared/sub"
ln -s image "$scratch/link"

mount -t proc proc "$root/proc"
mount -t tmpfs dev "$root/dev"
mkdir "$root/dev/pts"
mount -t tmpfs pts "$root/dev/pts"
touch "$root/dev/null"
mount --bind /dev/null "$root/dev/null"
mount -t tmpfs lower "$root/tmp"
mount -t tmpfs upper "$root/tmp"
mount -t tmpfs spaced "$root/a b\\c"
mount -t tmpfs busy "$root/busy"
(cd "$root/busy" && exec sleep 600) >/dev/null 2>&1 &
busy=$!
mount --bind "$scratch/shared" "$scratch/shared"
mount --make-shared "$scratch/shared"
mount -t tmpfs sub "$scratch/shared/sub"
mount --rbind "$scratch/shared" "$root/rb"
mount -t tmpfs sibling "$root-2"

outside=$(listed "$scratch" | grep -vF " $root/" || true)
echo "== left under the root:"
listed "$root"
[ "$(listed "$root" | wc -l)" -eq 10 ] || fail "the mounts under the root are not the ten made"
rm -rf --one-file-system "$root" 2>/dev/null && fail "the root was removed with its mounts in it"

echo "== the next run"
unmount_under "$scratch/link/root" || fail "the mounts under the root were not all taken down"
[ -z "$(listed "$root")" ] || fail "mounts are left under the root: $(listed "$root")"
[ "$(listed "$scratch" | grep -vF " $root/" || true)" = "$outside" ] ||
  fail "mounts beside the root changed: $(listed "$scratch")"
mountpoint -q "$scratch/shared/sub" || fail "what is mounted under the shared tree's source went with its bind"
rm -rf --one-file-system "$root" || fail "the root could not be removed"
kill -0 "$busy" || fail "the process inside the busy mount was ended"
echo "all mounts under the root taken down, the $(wc -l <<<"$outside") beside it kept"
