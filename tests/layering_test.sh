#!/usr/bin/env bash
# The folders are layers, and includes run down them only: each folder's
# sources include headers of its own folder and of the folders its row
# below names, never of a folder above or beside it. Qt's headers stay in
# the Qt window's folder. Usage: layering_test.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: layering_test.sh SOURCE_DIR}
cd "$root"

# folder: the folders it may include besides its own.
declare -A may_include=(
  [text]=""
  [system]="text"
  [line]="system text"
  [station]="line system text"
  [clock]="system text"
  [keeping]="station line system text"
  [app]="clock station line system text"
  [cli]="keeping station line system text"
  [tools]="station line system text"
)

failures=0
for folder in "${!may_include[@]}"; do
  allowed=" $folder ${may_include[$folder]} "
  # Every quoted include of a folder's sources, as FILE:LINE:FOLDER.
  while IFS=: read -r file line included; do
    if [[ "$allowed" != *" $included "* ]]; then
      echo "$file:$line: $folder/ includes $included/, which is not below it"
      failures=$((failures + 1))
    fi
  done < <(grep -rnoE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' "$folder" |
           sed -E 's/#include "([a-z_]+)\/$/\1/')
done

# Folders on disk that the table does not place have no layer yet.
for folder in */; do
  folder=${folder%/}
  case "$folder" in tests | bench | packaging | scripts | docs | cmake | build*) continue ;; esac
  if [ -z "${may_include[$folder]+set}" ]; then
    echo "$folder/ holds sources but has no row in the table of layers"
    failures=$((failures + 1))
  fi
done

# The toolkit's types never leave the window's Qt folder.
while IFS= read -r hit; do
  echo "$hit: a Qt header outside app/qt/"
  failures=$((failures + 1))
done < <(grep -rnE '^#include <Q[A-Za-z]*>' --include='*.h' --include='*.cpp' \
           text system line station clock keeping app cli tools | grep -v '^app/qt/' || true)

if ((failures > 0)); then
  echo "$failures include(s) run against the layers"
  exit 1
fi
echo "every include runs down the layers"
