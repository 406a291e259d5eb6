#!/usr/bin/env bash
# The Windows installer under wine, in a fresh prefix of its own: installed
# silently, it puts the three files in Program Files\Setorvik, the "Orvik
# Set" shortcut in the Start menu, an "Apps and features" entry and the
# folder on the system's PATH; the installed program starts from the
# shortcut and shows its window. A newer version installs over it and
# leaves one entry; the older one then refuses to go over it. Removing it leaves nothing of ours behind, and runs the
# removal of the scheduled tasks, except when a newer version replaces it.
#
#   windows_installer_test.sh BUILD MAKE-MSI
#
# BUILD is the Windows build, holding the installer and its files
# (msi-files/); MAKE-MSI makes the newer version from those files.
set -euo pipefail

build=$1 make_msi=$2
msi=$(ls "$build"/setorvik-*-windows-x64.msi)
scratch=$(mktemp -d)
# Wine's menu builder would copy the Start menu's shortcut into the Linux
# desktop's menus, outside the prefix: off.
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
. "$(dirname "$0")/../scripts/wine-session"
wine=$wine_session_wine
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wine_session_stop "$WINEPREFIX"
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
windows() { sed 's|/|\\|g; s|^|Z:|' <<<"$1"; }

# The fresh prefix made, with its wine server and X server for the window.
wine_session_start "$WINEPREFIX"
DISPLAY=$(wine_session_display "$WINEPREFIX")
export DISPLAY

drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/Setorvik"
version=$(msiinfo export "$msi" Property | sed -n 's/^ProductVersion\t\([^\r]*\)\r\?$/\1/p')
[ -n "$version" ] || fail "no ProductVersion in $msi"

# The installer's own tables, read back with msitools: the versions of the
# two programs (their version resources say major.minor.patch.0), the
# folder kept as InstallLocation, and the PATH entry after what PATH holds.
table() { msiinfo export "$msi" "$1" | tr -d '\r'; }
for file in SetorvikExe SetorvikCli; do
  [ "$(table File | awk -F '\t' -v f="$file" '$1 == f { print $5 }')" = "$version.0" ] ||
    fail "the File table gives $file no version $version.0: $(table File | grep "^$file")"
done
table CustomAction | grep -qF "$(printf 'SetInstallLocation\t51\tARPINSTALLLOCATION\t[INSTALLFOLDER]\t')" ||
  fail "no InstallLocation: $(table CustomAction)"
table Environment | grep -qxF "$(printf 'PathEntry\t=-*Path\t[~];[INSTALLFOLDER]\tCommandLine')" ||
  fail "the PATH entry: $(table Environment)"

msiexec() { "$wine" msiexec "$@" >"$scratch/msiexec.out" 2>&1 || fail "msiexec $* ($(cat "$scratch/msiexec.out"))"; }
# The registry of the prefix as text, without the line ends wine adds.
registry() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
# The "Apps and features" entries named "Orvik Set", one "key version" a line.
entries() {
  registry 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | awk '
    /^HKEY_/ { key = $0 }
    $1 == "DisplayName" && $3 == "Orvik" && $4 == "Set" && NF == 4 { named[key] = 1 }
    $1 == "DisplayVersion" { version[key] = $3 }
    END { for (k in named) print k, version[k] }'
}
entry_value() { registry "$1" /v "$2" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
system_path() { entry_value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' Path; }
shortcuts() { find "$drive" -name 'Orvik Set.lnk'; }

# What an installed product must show, at the version given.
check_installed() {
  local at=$1
  [ "$(ls "$folder" | tr '\n' ' ')" = "README-Windows.txt setorvik-cli.exe setorvik.exe " ] ||
    fail "the folder holds: $(ls "$folder" 2>&1 | tr '\n' ' ')"
  cmp -s "$folder/setorvik.exe" "$build/msi-files/setorvik.exe" || fail "setorvik.exe is not the one built"

  [ "$(shortcuts | wc -l)" -eq 1 ] || fail "shortcuts: $(shortcuts)"
  local link
  link=$(shortcuts)
  grep -aq 'C:\\Program Files\\Setorvik\\setorvik.exe' "$link" || fail "the shortcut does not lead to setorvik.exe"
  strings -el "$link" | grep -q '\\setorvik\.ico$' || fail "the shortcut has no icon"

  [ "$(entries | wc -l)" -eq 1 ] || fail "\"Apps and features\" entries: $(entries)"
  local key found
  read -r key found <<<"$(entries)"
  [ "$found" = "$at" ] || fail "the entry says version $found, not $at"
  [ "$(entry_value "$key" Publisher)" = "setorvik maintainers" ] || fail "publisher: $(entry_value "$key" Publisher)"
  [ "$(entry_value "$key" ReadMe)" = 'C:\Program Files\Setorvik\README-Windows.txt' ] ||
    fail "README link: $(entry_value "$key" ReadMe)"
  # The icon that "Apps and features" shows is the product's, kept by the
  # installer's own register of products.
  local icon
  icon=$(registry 'HKLM\Software\Classes\Installer\Products' /s | sed -n 's/^ *ProductIcon *REG_SZ *//p')
  [[ "$icon" == 'C:\windows\Installer\'*'\setorvik.ico' ]] || fail "product icon: $icon"

  [ "$(entry_value "$key" InstallLocation)" = 'C:\Program Files\Setorvik\' ] ||
    fail "InstallLocation: $(entry_value "$key" InstallLocation)"

  # The folder once, at the end, after the system's own folders.
  [ "$(system_path | tr ';' '\n' | grep -c '^C:\\Program Files\\Setorvik\\$')" -eq 1 ] ||
    fail "PATH: $(system_path)"
  [[ "$(system_path)" == *';C:\Program Files\Setorvik\' ]] || fail "PATH does not end with the folder: $(system_path)"
  # Wine's installer takes a last entry out without the separator before
  # it, so after an upgrade an empty entry stands before the folder, and
  # wine's cmd ends its search at an empty entry; Windows does neither. Any
  # other empty entry is a fault of ours.
  if [[ "$(system_path)" != *';;C:\Program Files\Setorvik\' ]]; then
    # A new program finds the command line by the PATH alone.
    "$wine" cmd /c setorvik-cli --version 2>/dev/null | tr -d '\r' | grep -qx "setorvik-cli [0-9.]*" ||
      fail "setorvik-cli is not found on the PATH"
  fi
  [[ "$(system_path | sed 's/;;C:\\Program Files\\Setorvik\\$//')" != *';;'* ]] || fail "PATH: $(system_path)"
}

# What removal must leave: nothing of ours in the files, the Start menu,
# the PATH or anywhere in the registry.
check_removed() {
  [ ! -e "$folder" ] || fail "left in Program Files: $(ls "$folder")"
  [ -z "$(shortcuts)" ] || fail "shortcut left: $(shortcuts)"
  [ -z "$(entries)" ] || fail "\"Apps and features\" entry left: $(entries)"
  ! system_path | grep -qi setorvik || fail "PATH keeps the folder: $(system_path)"
  local hive
  for hive in HKLM HKCU; do
    "$wine" reg export "$hive" "$(windows "$scratch/$hive.reg")" /y >/dev/null 2>&1 || fail "reg export $hive"
    ! iconv -f UTF-16LE -t UTF-8 "$scratch/$hive.reg" | grep -i 'orvik' ||
      fail "registry keys of ours left in $hive"
  done
}

# Whether the removal just logged ran the removal of the scheduled tasks.
ran_task_removal() { grep -aq 'Action start .*: RemoveScheduledTasks\.' "$scratch/removal.log"; }

# Installed, and the window shown from the Start menu.
msiexec /i "$(windows "$msi")" /qn
check_installed "$version"
"$wine" start /unix "$(shortcuts)" >/dev/null 2>&1
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orvik Set$' | head -n 1) ||
  fail "no window from the shortcut"
pid=$(xdotool getwindowpid "$window")
pids+=("$pid")
kill "$pid"
# Closed before the newer version replaces its files.
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done

# A newer version in place of the older one.
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))
"$make_msi" "$build/msi-files" "$newer" "$scratch/newer.msi" >/dev/null
msiexec /i "$(windows "$scratch/newer.msi")" /qn
check_installed "$newer"
# The older one does not go over it.
! "$wine" msiexec /i "$(windows "$msi")" /qn >/dev/null 2>&1 || fail "the older version installed over the newer"
check_installed "$newer"

# Removed as Windows removes it when a newer version replaces it: the
# scheduled tasks are kept for the newer one. (Wine's own replacing runs a
# plain removal instead, which does remove them.)
product=$(msiinfo export "$scratch/newer.msi" Property | sed -n 's/^ProductCode\t\([^\r]*\)\r\?$/\1/p')
msiexec /x "$(windows "$scratch/newer.msi")" /qn UPGRADINGPRODUCTCODE='{00000000-0000-0000-0000-000000000001}' \
  /l\*v "$(windows "$scratch/removal.log")"
! ran_task_removal || fail "a replaced version removed the scheduled tasks"
check_removed

# Removed by the user: the tasks go too.
msiexec /i "$(windows "$scratch/newer.msi")" /qn
check_installed "$newer"
msiexec /x "$product" /qn /l\*v "$(windows "$scratch/removal.log")"
ran_task_removal || fail "the removal did not remove the scheduled tasks"
check_removed
echo "installer test: $(basename "$msi") installs, is replaced by $newer, and is removed without a trace"
