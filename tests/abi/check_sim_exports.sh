#!/usr/bin/env bash
# The virtual host library exports its C interface (every function that
# pcigrab/sim.h declares) and the eleven names the driver imports, and
# nothing else: no C++ of its inside.
#
#   check_sim_exports.sh NAMES INCLUDE_DIR libpcigrab_sim.so
#
# NAMES is the link contract's lists, preprocessed (link_contract_names.in).
set -euo pipefail
. "$(dirname "$0")/link_contract.sh"
names=$1
include=$2
lib=$3
imports="$(contract "$names" host) $(contract "$names" service)"
[ "$(wc -w <<<"$imports")" = 11 ] || { echo "the import lists in $names are not 11 names"; exit 1; }
# The header without its comments: each function's name before its "(".
declared=$(gcc -m32 -E -P -I "$include" -x c "$include/pcigrab/sim.h" |
  grep -o 'pcigrab_sim_[a-z0-9_]* *(' | tr -d ' (' | sort -u)
[ -n "$declared" ] || { echo "no function found in $include/pcigrab/sim.h"; exit 1; }
expected=$( (echo "$declared"; tr ' ' '\n' <<<"$imports") | grep . | sort -u)
defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBVRiu]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$defined" != "$expected" ]; then
  echo "$lib: the defined dynamic symbols are not the C interface and the driver's imports:"
  comm -13 <(echo "$expected") <(echo "$defined") | sed 's/^/extra:   /'
  comm -23 <(echo "$expected") <(echo "$defined") | sed 's/^/missing: /' | head -20
  echo "($(wc -l <<<"$defined") defined, $(wc -l <<<"$expected") expected)"
  exit 1
fi
echo "$lib: $(wc -l <<<"$declared") functions of the C interface and the 11 imports, nothing else"
