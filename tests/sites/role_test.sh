#!/usr/bin/env bash
# The Ansible role without hosts: its playbooks and the example inventory
# parse, and the check it runs on a new stations file is the one the
# fleet's unit runs before each run, so that a file the role takes is read
# by the run as the check read it.
# Usage: role_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
ansible=$source/packaging/ansible
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ANSIBLE_HOME=$scratch ANSIBLE_LOCAL_TEMP=$scratch/tmp ANSIBLE_NOCOLOR=1
ansible-playbook -i "$ansible/inventory.example.yml" --syntax-check "$ansible/site.yml" "$ansible/upgrade.yml"

role_check=$(sed -n 's/^setorvik_check: //p' "$ansible/roles/setorvik/defaults/main.yml")
unit_check=$(sed -n 's/^ExecStartPre=-//p' "$source/packaging/setorvik-fleet.service" | sed 's|/etc/setorvik/stations|%s|')
[ -n "$role_check" ] && [ "$role_check" = "$unit_check" ] ||
  { echo "FAILED: the role checks with '$role_check', the fleet's unit with '$unit_check'"; exit 1; }
echo "the role checks a stations file as the fleet's unit does: $role_check"
