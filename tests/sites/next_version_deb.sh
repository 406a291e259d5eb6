#!/usr/bin/env bash
# The package of the next version, for an upgrade to roll out: setorvik-cli
# built again from a copy of the tree whose version is one patch level up
# (so the metrics it writes say the new version), put in place of the old
# one in a copy of the built .deb, whose version goes up alike.
# Prints the new .deb's path. The scratch build stays in BUILD_DIR/sites/next
# for the next run, which rebuilds only what changed.
# Usage: next_version_deb.sh BUILD_DIR SOURCE_DIR DEB
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
deb=$3
work=$build/sites/next
mkdir -p "$work"

version=$(dpkg-deb -f "$deb" Version)
package=$(dpkg-deb -f "$deb" Package)
next=${version%.*}.$((${version##*.} + 1))

# The tree as it stands (uncommitted changes too), its times kept so that
# an unchanged file is not compiled again.
git -C "$source" ls-files -z --cached --others --exclude-standard |
  tar -C "$source" --null -T - -cf - | tar -C "$work" --one-top-level=src -xf -
sed -i "s/^project(setorvik VERSION $version /project(setorvik VERSION $next /" "$work/src/CMakeLists.txt"
grep -q "^project(setorvik VERSION $next " "$work/src/CMakeLists.txt" ||
  { echo "CMakeLists.txt does not name version $version" >&2; exit 1; }
{
  printf 'setorvik (%s) bookworm; urgency=medium\n\n  * The next version, for the tests of an upgrade.\n\n' "$next"
  printf ' -- setorvik maintainers <maintainers@setorvik.example.org>  %s\n\n' "$(date -R -d @0)"
  cat "$source/packaging/deb/changelog"
} >"$work/src/packaging/deb/changelog"
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$work/build" --target setorvik-cli -j "$(nproc)" >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; exit 1; }

rm -rf "$work/package"
dpkg-deb -R "$deb" "$work/package"
cli=usr/bin/setorvik-cli
[ -f "$work/package/$cli" ] || { echo "$deb holds no $cli" >&2; exit 1; }
# Stripped as the package's own programs are (packaging/CMakeLists.txt).
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
  -o "$work/package/$cli" "$work/build/cli/setorvik-cli"
sed -i "s/^Version: .*/Version: $next/" "$work/package/DEBIAN/control"
if [ -f "$work/package/DEBIAN/md5sums" ]; then
  (cd "$work/package" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
fi
out=$work/${package}_${next}_$(dpkg-deb -f "$deb" Architecture).deb
dpkg-deb --root-owner-group -b "$work/package" "$out" >/dev/null
echo "$out"
