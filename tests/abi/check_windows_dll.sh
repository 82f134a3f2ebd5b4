#!/usr/bin/env bash
# pcigrab.dll exports exactly the thirteen functions under their undecorated
# names, imports exactly the five host operations from razade.dll and takes
# everything else from the system's own DLLs (no C++ or gcc run-time DLL);
# it is a 32-bit x86 PE.
#
#   check_windows_dll.sh OBJDUMP NAMES pcigrab.dll [razade.dll ...]
#
# NAMES is the link contract's lists, preprocessed (link_contract_names.in).
# Each razade.dll given after it (a build of the host library) must export
# the five host operations under their undecorated names.
set -euo pipefail
. "$(dirname "$0")/link_contract.sh"
objdump=$1
names=$2
dll=$3
shift 3
exports=$(contract "$names" export | tr '\n' ' ')
host_ops=$(contract "$names" host | tr '\n' ' ')
# The DLLs every Windows installation has, and where each service is found.
system_dlls="kernel32.dll user32.dll msvcrt.dll"
services=""
for name in $(contract "$names" service); do
  case $name in
    SetRect) services="$services user32.dll:$name" ;;
    *) services="$services kernel32.dll:$name" ;;
  esac
done
fail=0

sorted() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort; }

# Names in the export table, one a line.
export_names() {
  "$objdump" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
    on && /^[[:space:]]*$/ {on = 0}
    on && match($0, /\] /) {print substr($0, RSTART + 2)}' | sort
}

# "dll name" for every entry of the import tables, the DLL name in lower case;
# an import by ordinal shows as "dll #ordinal".
import_entries() {
  "$objdump" -p "$1" | awk '
    /^[[:space:]]*DLL Name: / {dll = tolower($3); next}
    dll != "" && /^[[:space:]]*vma:/ {next}
    dll != "" && /^\t[0-9a-f]+\t/ {
      if ($3 == "<none>" || NF < 3) print dll, "#" $2; else print dll, $3
      next
    }
    /^[[:space:]]*$/ || /^ [0-9a-f]+\t/ {dll = ""}'
}

"$objdump" -f "$dll" | grep -q 'file format pei-i386' || { echo "not a 32-bit x86 PE: $("$objdump" -f "$dll" | grep format)"; fail=1; }

defined=$(export_names "$dll")
if [ "$defined" != "$(sorted "$exports")" ]; then
  echo "export table differs from the thirteen undecorated names:"
  diff <(sorted "$exports") <(echo "$defined") || true
  fail=1
fi

imports=$(import_entries "$dll")
from_host=$(awk '$1 == "razade.dll" {print $2}' <<<"$imports" | sort)
if [ "$from_host" != "$(sorted "$host_ops")" ]; then
  echo "imports from razade.dll differ from the five host operations:"
  diff <(sorted "$host_ops") <(echo "$from_host") || true
  fail=1
fi
for name in $(awk '{print $1}' <<<"$imports" | sort -u); do
  [ "$name" = razade.dll ] && continue
  grep -qx "$name" <(sorted "$system_dlls") && continue
  echo "imports from $name, which is not a system DLL"
  fail=1
done
for entry in $services; do
  grep -qx "${entry%%:*} ${entry#*:}" <<<"$imports" || { echo "does not import ${entry#*:} from ${entry%%:*}"; fail=1; }
done

for host in "$@"; do
  host_exports=$(export_names "$host")
  for name in $host_ops; do
    grep -qx "$name" <<<"$host_exports" || { echo "$host does not export $name undecorated"; fail=1; }
  done
  if grep -E "^_?($(tr ' ' '|' <<<"${host_ops% }"))@" <<<"$host_exports"; then
    echo "$host exports decorated host operations"
    fail=1
  fi
done
exit $fail
