#!/usr/bin/env bash
# Installs the build with cmake --install into a scratch prefix, and builds
# the .deb and unpacks it into a scratch root; then checks what each put
# there and runs the installed command.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check_tree() {
  local root=$1
  for program in setorvik setorvik-cli setorvik-station-simulator; do
    test -x "$root/bin/$program" || { echo "missing $root/bin/$program"; exit 1; }
  done
  desktop-file-validate "$root/share/applications/setorvik.desktop"
  test -s "$root/share/icons/hicolor/scalable/apps/setorvik.svg"
  test -s "$root/lib/systemd/system/setorvik-set@.service"
  test -s "$root/lib/systemd/system/setorvik-set@.timer"
  "$root/bin/setorvik-cli" --help | grep -q '^usage: setorvik-cli --port NAME'
  "$root/bin/setorvik-station-simulator" --help | grep -q '^usage: station_simulator'
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"

(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/setorvik_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'libqt6widgets6' <<<"$depends"
grep -q 'libc6' <<<"$depends"
dpkg-deb -x "$deb" "$scratch/root"
check_tree "$scratch/root/usr"
echo "package test: $(basename "$deb") installs and runs"
