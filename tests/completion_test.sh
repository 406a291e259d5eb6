#!/usr/bin/env bash
# setorvik-cli's bash completion (packaging/bash-completion/setorvik-cli),
# run in bash as completion runs it: COMP_LINE and COMP_POINT set, the
# function called, COMPREPLY read. The serial ports are a /dev of the test's
# own (a tmpfs in a mount namespace of its own, as any user may make in a
# user namespace), so that what is offered does not hang on this machine's
# adapters; the zones are the system's zone database.
# Usage: completion_test.sh DIRECTORY_OF_SETORVIK_CLI
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1-}" != --inside ]; then
  exec unshare --user --map-root-user --mount bash "$0" --inside "$1"
fi
cli_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d)
# The scratch folder never holds a mount point, so this removes its own files alone.
trap 'rm -rf --one-file-system "$scratch"' EXIT

# In this namespace only: the real /dev/null stays, bound over from a
# descriptor held open across the new /dev; the rest are plain files under
# the names of serial ports. The machine's /dev is never reached from here.
exec 3<>/dev/null
mount -t tmpfs none /dev
touch /dev/null
mount --bind /proc/self/fd/3 /dev/null
exec 3>&-
mkdir -p /dev/serial/by-id /dev/pts
touch /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0 /dev/ttyUSB0 /dev/ttyACM1 /dev/ttyS0 /dev/ttyS1 \
  /dev/ttyAMA0 /dev/rfcomm0 /dev/pts/3 /dev/pts/ptmx
touch "$scratch/stations:north" "$scratch/stations:south"
# A name that the shell would expand to every name beside it.
mkdir "$scratch/glob"
touch "$scratch/glob/*" "$scratch/glob/north"

export PATH=$cli_dir:$PATH
# shellcheck source=../packaging/bash-completion/setorvik-cli
source "$here/../packaging/bash-completion/setorvik-cli"
offered() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  _setorvik_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

by_id=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0
# What is typed, then what must be offered (sorted, space-separated).
cases=(
  "setorvik-cli "                                "check read set status"
  "setorvik-cli --port /dev/ttyS0 r"             "read"
  "setorvik-cli st"                              "status"
  "setorvik-cli --p"                             "--port --ports-file --precise --prometheus"
  "setorvik-cli set --re"                        "--reply-format --require-synced --retries"
  "setorvik-cli --port "                         "/dev/rfcomm0 $by_id /dev/ttyACM1 /dev/ttyAMA0 /dev/ttyS0 /dev/ttyS1 /dev/ttyUSB0"
  "setorvik-cli --port /dev/ttyA"                "/dev/ttyACM1 /dev/ttyAMA0"
  "setorvik-cli --port /dev/rf"                  "/dev/rfcomm0"
  "setorvik-cli --port=/dev/ttyU"                "/dev/ttyUSB0"
  # A path that names no serial port above: the files under it.
  "setorvik-cli --port /dev/pts/"                "/dev/pts/3 /dev/pts/ptmx"
  "setorvik-cli --port /dev/p"                   "/dev/pts"
  "setorvik-cli --port $scratch/glob/"           "$scratch/glob/* $scratch/glob/north"
  # A network name's scheme; its host is not guessed.
  "setorvik-cli --port so"                       "socket://"
  "setorvik-cli --port r"                        "rfc2217://"
  "setorvik-cli --port socket://"                ""
  "setorvik-cli read --zone Europe/Berl"         "Europe/Berlin"
  "setorvik-cli --zone=Etc/GMT-1"                "Etc/GMT-1 Etc/GMT-10 Etc/GMT-11 Etc/GMT-12 Etc/GMT-13 Etc/GMT-14"
  "setorvik-cli --zone posix/Eur"                ""
  "setorvik-cli check --ports-file $scratch/sta" "$scratch/stations:north $scratch/stations:south"
  # bash replaces only what follows the colon.
  "setorvik-cli --ports-file $scratch/stations:n" "north"
  "setorvik-cli --ports-file $scratch/glob/"     "$scratch/glob/* $scratch/glob/north"
  "setorvik-cli --retries "                      ""
  "setorvik-cli --reply-format "                 ""
  "setorvik-cli status --prometheus "            ""
)
failed=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  got=$(offered "${cases[i]}")
  if [ "$got" != "${cases[i + 1]}" ]; then
    echo "FAILED: [${cases[i]}] offered [$got], not [${cases[i + 1]}]"
    failed=$((failed + 1))
  fi
done
echo "$((${#cases[@]} / 2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
