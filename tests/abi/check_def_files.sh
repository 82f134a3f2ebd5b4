#!/usr/bin/env bash
# The module-definition files of the Windows build name what the link
# contract lists: pcigrab.def the thirteen exports, each undecorated and
# bound to its __stdcall name; razade.def the five host operations by their
# __stdcall names.
#
#   check_def_files.sh NAMES pcigrab.def razade.def
set -euo pipefail
. "$(dirname "$0")/link_contract.sh"
names=$1
fail=0
entries() { awk '/^EXPORTS/ {on = 1; next} on && NF && $1 !~ /^;/ {print}' "$1" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | sort; }
want_exports=$(stdcall "$names" export | awk -F@ '{print $1 " = " $0}' | sort)
if [ "$(entries "$2")" != "$want_exports" ]; then
  echo "$2 differs from the export list:"
  diff <(echo "$want_exports") <(entries "$2") || true
  fail=1
fi
want_host=$(stdcall "$names" host)
if [ "$(entries "$3")" != "$want_host" ]; then
  echo "$3 differs from the host operations:"
  diff <(echo "$want_host") <(entries "$3") || true
  fail=1
fi
exit $fail
