# What a run of mmdebstrap killed on its way leaves mounted under the root it
# was making (proc, sys, the device nodes bound from /dev, ...), taken down
# so that the next run can remove the folder and make it again. Sourced by
# guest_image.sh and its test.

# Prints the mounts at DIR or under it, each as its id and its mount point
# (NUL after each), in /proc/self/mountinfo's order, the order they were
# mounted in. DIR is absolute and has no link in it.
mounts_under() {
  local dir=$1 id parent device root point rest
  while read -r id parent device root point rest; do
    # The kernel writes a space, tab, newline or backslash in a path as
    # \ and three octal digits.
    printf -v point '%b' "${point//\\/\\0}"
    case $point in
      "$dir" | "$dir"/*) printf '%s\0%s\0' "$id" "$point" ;;
    esac
  done </proc/self/mountinfo
}

# Unmounts everything mounted at DIR or under it, the deepest first, and
# nothing else. First each of them leaves any peer group it is in: a mount
# bound recursively from a shared one (mmdebstrap's rbind of /sys, where
# /sys is shared) is its source's peer, and unmounting what lies under it
# would otherwise unmount the same under the source. A mount that is busy
# (a process left inside it) is detached lazily. Returns 1, saying which,
# when a mount cannot be taken down.
unmount_under() {
  local dir records i id point depth best best_depth before
  dir=$(cd "$1" 2>/dev/null && pwd -P) || return 0
  [ "$dir" != / ] || { echo "unmount_under: refusing to unmount everything under /" >&2; return 1; }
  readarray -t -d '' records < <(mounts_under "$dir")
  for ((i = 1; i < ${#records[@]}; i += 2)); do
    mount --make-rprivate "${records[i]}" 2>/dev/null || true
  done
  while ((${#records[@]})); do
    # The deepest; of those as deep, the one mounted last, which lies over
    # any other at the same point.
    best=-1
    for ((i = 0; i < ${#records[@]}; i += 2)); do
      point=${records[i + 1]//[!\/]/}
      depth=${#point}
      if ((best < 0 || depth >= best_depth)); then
        best=$i
        best_depth=$depth
      fi
    done
    id=${records[best]}
    point=${records[best + 1]}
    umount "$point" 2>/dev/null || umount --lazy "$point" || true
    before=$id
    readarray -t -d '' records < <(mounts_under "$dir")
    for ((i = 0; i < ${#records[@]}; i += 2)); do
      [ "${records[i]}" != "$before" ] && continue
      echo "unmount_under: could not unmount $point" >&2
      return 1
    done
  done
}
