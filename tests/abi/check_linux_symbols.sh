#!/usr/bin/env bash
# The driver exports exactly the thirteen functions and leaves the eleven
# platform names undefined; it is a 32-bit object.
#
#   check_linux_symbols.sh NAMES libpcigrab.so
#
# NAMES is the link contract's lists, preprocessed (link_contract_names.in).
set -euo pipefail
. "$(dirname "$0")/link_contract.sh"
names=$1
lib=$2
exports=$(contract "$names" export)
imports="$(contract "$names" host) $(contract "$names" service)"
[ "$(wc -w <<<"$exports")" = 13 ] && [ "$(wc -w <<<"$imports")" = 11 ] || { echo "the lists in $names are not 13 and 11 names"; exit 1; }
fail=0
file -L "$lib" | grep -q 'ELF 32-bit' || { echo "not a 32-bit ELF: $(file -L "$lib")"; fail=1; }
defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBVRi]$/ {print $3}' | sed 's/@.*//' | sort -u)
expected=$(tr ' ' '\n' <<<"$exports" | sort)
if [ "$defined" != "$expected" ]; then
  echo "defined dynamic symbols differ from the thirteen exports:"
  diff <(echo "$expected") <(echo "$defined") || true
  fail=1
fi
undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//' | sort -u)
for name in $imports; do
  grep -qx "$name" <<<"$undefined" || { echo "import $name is not undefined"; fail=1; }
done
for name in $imports; do
  if grep -qx "$name" <<<"$defined"; then echo "import $name is defined by the driver"; fail=1; fi
done
exit $fail
