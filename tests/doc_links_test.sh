#!/usr/bin/env bash
# Every relative link in README.md and docs/*.md leads to a file of the
# tree, and a link's #anchor into a Markdown file to one of its headings
# (named as GitHub names them: lower case, punctuation dropped, spaces as
# hyphens). Links to the web are left alone: the tests reach nothing off
# this machine. Links inside fenced code blocks and `code spans` are not
# links. Usage: doc_links_test.sh SOURCE_DIR
set -euo pipefail
# Headings hold Cyrillic words; their letters must count as letters.
export LC_ALL=C.UTF-8

root=${1:?usage: doc_links_test.sh SOURCE_DIR}
cd "$root"

# The links of one file, one a line as "LINE<TAB>TARGET".
links_of() {
  awk '/^[[:space:]]*```/ { fenced = !fenced; next }
       !fenced { print NR "\t" $0 }' "$1" |
    sed -E 's/`[^`]*`//g' |
    while IFS=$'\t' read -r line text; do
      grep -oE '\]\([^) ]+' <<<"$text" | sed -E 's/^\]\(//' | sed "s/^/$line\t/" || true
    done
}

# The anchors of a Markdown file's headings, one a line.
anchors_of() {
  awk '/^[[:space:]]*```/ { fenced = !fenced; next }
       !fenced && /^#+ / { print }' "$1" |
    sed -E 's/^#+ +//; s/.*/\L&/' |
    sed -E 's/[^[:alnum:] _-]//g; s/ /-/g'
}

files=(README.md docs/*.md)
checked=0
broken=0
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "$file: missing"; broken=$((broken + 1)); continue; }
  dir=$(dirname "$file")
  while IFS=$'\t' read -r line target; do
    case "$target" in
      http://* | https://* | mailto:*) continue ;;
    esac
    path=${target%%#*}
    anchor=
    [[ "$target" == *'#'* ]] && anchor=${target#*#}
    if [ -z "$path" ]; then
      resolved=$file
    else
      resolved=$dir/$path
    fi
    checked=$((checked + 1))
    if [ ! -e "$resolved" ]; then
      echo "$file:$line: $target: no such file ($resolved)"
      broken=$((broken + 1))
    elif [ -n "$anchor" ] && [[ "$resolved" == *.md ]] &&
         ! anchors_of "$resolved" | grep -qxF -- "$anchor"; then
      echo "$file:$line: $target: no heading of $resolved has the anchor #$anchor"
      broken=$((broken + 1))
    fi
  done < <(links_of "$file")
done

echo "$checked links checked in ${#files[@]} files, $broken broken"
[ "$broken" -eq 0 ]
