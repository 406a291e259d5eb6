#!/usr/bin/env bash
# The Windows release: each program one file of at most 1 MiB that needs no
# DLL but those Windows ships, with its icon and version resource; and the
# zip with the two programs and README-Windows.txt. Prints the import lists.
set -euo pipefail
build=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# DLLs that are part of every Windows since Windows 7.
windows_dlls='^(KERNEL32|USER32|GDI32|COMCTL32|SHELL32|ADVAPI32|WS2_32|OLE32|OLEAUT32|WINHTTP|msvcrt)\.dll$'
for program in "$@"; do
  name=$(basename "$program")
  size=$(stat -c %s "$program")
  echo "$name: $size bytes"
  [ "$size" -le 1048576 ] || { echo "$name is larger than 1 MiB"; exit 1; }
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
  echo "$name imports: $(echo $imports)"
  if grep -Evi "$windows_dlls" <<<"$imports"; then
    echo "$name needs a DLL that Windows does not ship"
    exit 1
  fi
  resources=$(wrestool -l "$program")
  grep -q 'type=group_icon' <<<"$resources" || { echo "$name has no icon"; exit 1; }
  grep -q 'type=version' <<<"$resources" || { echo "$name has no version resource"; exit 1; }
done

(cd "$build" && cpack -G ZIP -B "$scratch" >/dev/null)
zip=$(ls "$scratch"/setorvik-*-windows-x64.zip)
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
folder=$(ls -d "$scratch"/unpacked/setorvik-*-windows-x64)
for file in setorvik.exe setorvik-cli.exe README-Windows.txt; do
  test -s "$folder/$file" || { echo "missing $file in $(basename "$zip")"; exit 1; }
done
[ "$(ls "$folder" | wc -l)" -eq 3 ] || { echo "more than the three files: $(ls "$folder")"; exit 1; }
grep -q $'setorvik-cli schedule --port COM3 .*\r$' "$folder/README-Windows.txt" || { echo "README-Windows.txt lacks CRLF or the schedule command"; exit 1; }
echo "package test: $(basename "$zip") holds the two programs and README-Windows.txt"
