#!/usr/bin/env bash
# The virtual host's razade.dll exports its C interface (every function that
# pcigrab/sim.h declares) and the five host operations under their
# undecorated names, and nothing else: no C++ of its inside.
#
#   check_windows_sim_exports.sh OBJDUMP NAMES INCLUDE_DIR CC razade.dll
#
# NAMES is the link contract's lists, preprocessed (link_contract_names.in);
# CC preprocesses sim.h for its declarations.
set -euo pipefail
. "$(dirname "$0")/link_contract.sh"
objdump=$1
names=$2
include=$3
cc=$4
dll=$5
host_ops=$(contract "$names" host)
[ "$(wc -w <<<"$host_ops")" = 5 ] || { echo "the host operations in $names are not 5 names"; exit 1; }
declared=$("$cc" -E -P -I "$include" -x c "$include/pcigrab/sim.h" |
  grep -o 'pcigrab_sim_[a-z0-9_]* *(' | tr -d ' (' | sort -u)
[ -n "$declared" ] || { echo "no function found in $include/pcigrab/sim.h"; exit 1; }
expected=$( (echo "$declared"; echo "$host_ops") | grep . | sort -u)
dump=$("$objdump" -p "$dll")
grep -q 'file format pei-i386' <<<"$dump" || { echo "$dll: not a 32-bit x86 PE"; exit 1; }
defined=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
  on && /^[[:space:]]*$/ {on = 0}
  on && match($0, /\] /) {print substr($0, RSTART + 2)}' <<<"$dump" | sort)
if [ "$defined" != "$expected" ]; then
  echo "$dll: the export table is not the C interface and the five host operations:"
  comm -13 <(echo "$expected") <(echo "$defined") | sed 's/^/extra:   /' | head -20
  comm -23 <(echo "$expected") <(echo "$defined") | sed 's/^/missing: /' | head -20
  echo "($(grep -c . <<<"$defined") exported, $(wc -l <<<"$expected") expected)"
  exit 1
fi
echo "$dll: $(wc -l <<<"$declared") functions of the C interface and the 5 host operations, nothing else"
