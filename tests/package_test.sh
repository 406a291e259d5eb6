#!/usr/bin/env bash
# Installs the build with cmake --install into a scratch prefix, and unpacks
# the two .debs (built by the package.deb test) into a scratch root; checks
# what each put there and runs the installed programs. Then checks the
# .debs as Debian would: hardened, stripped binaries, and lintian with no
# error or warning; and that the split holds: setorvik-cli brings no Qt and
# takes the command line's files over from the single package of 1.0.0,
# and setorvik holds the window alone.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
cli_deb=$(echo "$build"/deb/setorvik-cli_*.deb)
window_deb=$(echo "$build"/deb/setorvik_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAILED: $*"; exit 1; }

# Each long option that a program's --help names, one a line.
options_of() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }

check_tree() {
  local root=$1 program page
  for program in setorvik setorvik-cli setorvik-station-simulator; do
    test -x "$root/bin/$program" || fail "missing $root/bin/$program"
    page=$root/share/man/man1/$program.1.gz
    test -s "$page" || fail "missing $page"
    # --help and --version print and end, with no display for the window.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/$program" --help >"$scratch/help" ||
      fail "$program --help"
    grep -q "^usage: $program " "$scratch/help" || fail "$program --help does not name $program"
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/$program" --version)" = "$program $version" ] ||
      fail "$program --version"
    # The manual page tells every option that --help does.
    missing=$(comm -23 <(options_of <"$scratch/help") \
                       <(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | options_of))
    [ -z "$missing" ] || fail "the manual page of $program lacks $missing"
  done
  desktop-file-validate "$root/share/applications/setorvik.desktop"
  appstreamcli validate --pedantic --no-net "$root/share/metainfo/org.example.setorvik.metainfo.xml" >/dev/null ||
    fail "the AppStream metainfo does not validate"
  test -s "$root/share/icons/hicolor/scalable/apps/setorvik.svg"
  test -s "$root/lib/systemd/system/setorvik-set@.service"
  test -s "$root/lib/systemd/system/setorvik-set@.timer"
  test -s "$root/lib/systemd/system/setorvik-fleet.service"
  test -s "$root/lib/systemd/system/setorvik-fleet.timer"
  test -s "$root/lib/sysusers.d/setorvik.conf"
  test -s "$root/lib/tmpfiles.d/setorvik.conf"
  test -s "$root/share/doc/setorvik-cli/examples/stations"
  test -s "$root/share/doc/setorvik-cli/examples/setorvik.rules.yml"
  test -s "$root/share/bash-completion/completions/setorvik-cli"
  for package in setorvik-cli setorvik; do
    test -s "$root/share/doc/$package/copyright" || fail "no copyright for $package"
    zcat "$root/share/doc/$package/changelog.gz" | head -n 1 | grep -q "^setorvik ($version) " ||
      fail "the changelog of $package does not begin with $version"
  done
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"

# DEB FIELD PACKAGE...: each package is named in the field.
names() {
  local deb=$1 field=$2 text package
  shift 2
  text=$(dpkg-deb -f "$deb" "$field")
  echo "$(dpkg-deb -f "$deb" Package) $field: $text"
  for package in "$@"; do
    grep -qE "(^|, )$package( |,|$)" <<<"$text" || fail "$(basename "$deb") has no $package in $field"
  done
}
# The command line's package: for a server, nothing of Qt or of a display.
names "$cli_deb" Depends libc6 libsystemd0
! dpkg-deb -f "$cli_deb" Depends | grep -qiE 'qt|libx|libgl|font' || fail "setorvik-cli depends on graphical libraries"
# It holds what the package setorvik held up to 1.0.0 (the command line,
# the units), so it replaces those files and breaks that package.
names "$cli_deb" Breaks "setorvik \\(<< 1\\.1\\.0\\)"
names "$cli_deb" Replaces "setorvik \\(<< 1\\.1\\.0\\)"
# The window's package, with the command line of its own version.
names "$window_deb" Depends libqt6widgets6 libc6 fonts-dejavu-core "setorvik-cli \\(= ${version//./\\.}\\)"
# Each file in one package only, and each where it belongs.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
both=$(comm -12 <(contents "$cli_deb") <(contents "$window_deb"))
[ -z "$both" ] || fail "in both packages: $both"
for file in ./usr/bin/setorvik-cli ./usr/bin/setorvik-station-simulator ./usr/lib/systemd/system/setorvik-fleet.service \
            ./usr/lib/sysusers.d/setorvik.conf ./usr/share/man/man1/setorvik-cli.1.gz; do
  contents "$cli_deb" | grep -qxF "$file" || fail "setorvik-cli lacks $file"
done
for file in ./usr/bin/setorvik ./usr/share/applications/setorvik.desktop ./usr/share/man/man1/setorvik.1.gz \
            ./usr/share/metainfo/org.example.setorvik.metainfo.xml; do
  contents "$window_deb" | grep -qxF "$file" || fail "setorvik lacks $file"
done
dpkg-deb -x "$cli_deb" "$scratch/root"
dpkg-deb -x "$window_deb" "$scratch/root"
check_tree "$scratch/root/usr"
# The node exporter's textfile folder holds a link to the fleet's metrics
# file, in the service's own folder.
[ "$(readlink "$scratch/root/var/lib/prometheus/node-exporter/setorvik.prom")" = ../../setorvik/setorvik.prom ] ||
  fail "the .deb has no link to the fleet's metrics in the exporter's folder"

# Hardened as Debian's own packages: position-independent, relocations
# read-only and bound at start, fortified calls, no debug information.
for program in setorvik setorvik-cli setorvik-station-simulator; do
  binary=$scratch/root/usr/bin/$program
  readelf -h "$binary" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
  readelf -d "$binary" | grep -q 'FLAGS_1.*PIE' || fail "$program is not a PIE"
  readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$program is not bound at start"
  readelf -l "$binary" | grep -q 'GNU_RELRO' || fail "$program has no read-only relocations"
  ! readelf -S "$binary" | grep -qE '\.(symtab|debug_|comment)' || fail "$program is not stripped"
done
# The simulator formats into buffers of a size the compiler knows, so with
# fortification on it calls the checked variant.
nm -D "$scratch/root/usr/bin/setorvik-station-simulator" | grep -q '__snprintf_chk' ||
  fail "the programs are not built with fortified calls"

# The service's exposure, as systemd rates it, for an instance: 1.5 at most
# on its scale of 0 (confined) to 10.
instance=$scratch/setorvik-set@dev-ttyUSB0.service
cp "$scratch/root/usr/lib/systemd/system/setorvik-set@.service" "$instance"
systemd-analyze security --offline=yes --threshold=15 --no-pager "$instance" | tail -n 1 ||
  fail "the service is exposed more than 1.5"

# The fleet's service may use the network, so it is allowed more: 2.0.
systemd-analyze security --offline=yes --threshold=20 --no-pager \
  "$scratch/root/usr/lib/systemd/system/setorvik-fleet.service" | tail -n 1 ||
  fail "the fleet service is exposed more than 2.0"
# The example stations file is documentation: nothing under /etc, no
# conffile that would give an enabled timer stations to set.
for deb in "$cli_deb" "$window_deb"; do
  ! dpkg-deb -c "$deb" | grep -q ' \./etc/' || fail "$(basename "$deb") installs into /etc"
  ! dpkg-deb -I "$deb" conffiles >/dev/null 2>&1 || fail "$(basename "$deb") has conffiles"
done

# The maintainer scripts (the fleet's user, the units) are the command
# line's (the container test runs them); the window has none.
for script in postinst prerm postrm; do
  dpkg-deb -I "$cli_deb" "$script" >/dev/null || fail "setorvik-cli has no $script"
  ! dpkg-deb -I "$window_deb" "$script" >/dev/null 2>&1 || fail "setorvik has a $script"
done

# Debian's checker: errors and warnings fail; what it only notes is shown.
status=0
lintian --pedantic --display-info --fail-on error,warning "$cli_deb" "$window_deb" >"$scratch/lintian" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian" || true
[ "$status" -eq 0 ] || fail "lintian finds errors or warnings"
echo "package test: $(basename "$cli_deb") and $(basename "$window_deb") install and run, and lintian passes them"
