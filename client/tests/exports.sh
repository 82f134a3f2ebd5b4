#!/usr/bin/env bash
# libpcigrab_client exports exactly the functions its header declares.
#   exports.sh LIBRARY HEADER
set -euo pipefail
lib=$1 header=$2
declared=$(tr '\n' ' ' <"$header" | grep -oE 'PCIGRAB_CLIENT_API [^;(]*\(' | grep -oE 'pcigrab_client_[a-z0-9_]+ *\($' |
  tr -d ' (' | sort)
exported=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | sort)
if [ "$declared" != "$exported" ]; then
  diff <(echo "$declared") <(echo "$exported") || true
  echo "the library's exports differ from the header's functions (< header, > library)"
  exit 1
fi
echo "$(echo "$exported" | wc -l) functions, as declared"
