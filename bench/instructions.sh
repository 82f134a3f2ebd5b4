#!/usr/bin/env bash
# Counts the instructions of the driver's operations and of their bare
# import calls with callgrind, less what the measuring itself costs.
#   instructions.sh PROGRAM [NAME...]         prints NAME<TAB>driver<TAB>bare<TAB>accesses
#   instructions.sh PROGRAM --check NAME MAX  fails when NAME costs more than MAX
#                                             times its bare register accesses
set -euo pipefail
program=$1
shift
check=""
if [ "${1:-}" = --check ]; then
  check=$3
  set -- "$2"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dir/cg.out" \
  "$program" "$@" >"$dir/log" 2>&1 || { cat "$dir/log" >&2; exit 1; }
# Every dump names itself "driver NAME", "bare NAME" or "accesses NAME".
table=$(for f in $(ls "$dir"/cg.out.* | sort -V); do
  awk '/^desc: Trigger: Client Request: /{sub(/^desc: Trigger: Client Request: /,""); name=$0}
       /^totals: /{print name "\t" $2}' "$f"
done | awk -F'\t' '{split($1, w, " "); kind=w[1]; op=substr($1, length(kind) + 2)
                   if (!(op in seen)) { seen[op]=1; order[++n]=op }
                   v[op, kind]=$2}
                  END {b="baseline"
                       for (i=1; i<=n; i++) { op=order[i]; if (op == b) continue
                         print op "\t" v[op,"driver"] - v[b,"driver"] "\t" v[op,"bare"] - v[b,"bare"] "\t" v[op,"accesses"] - v[b,"accesses"] }}')
if [ -z "$check" ]; then
  printf '%s\n' "$table"
  exit 0
fi
printf '%s\n' "$table" | awk -F'\t' -v max="$check" '{
  ratio = $2 / $4
  printf "%s: %d instructions, its bare register accesses %d: %.2f times (at most %.2f)\n", $1, $2, $4, ratio, max
  exit (ratio <= max ? 0 : 1)}'
