#!/usr/bin/env bash
# Instructions of the virtual host, counted by callgrind:
#   host_instructions.sh PROGRAM access off|on
#       per configuration access in an open and a continuous capture: only
#       what runs inside PCI_Input32 and PCI_Output32 is collected, less the
#       field transfers that a clock advance brings due (the DMA's work, not
#       the access's); divided by the accesses the same run makes (counted
#       in its trace by a run without valgrind: the board is deterministic)
#   host_instructions.sh PROGRAM open TYPE
#       the instructions of InitImageBoard of a board of that type
# PROGRAM is pcigrab_bench_host. Prints one number.
set -euo pipefail
program=$1
what=$2
arg=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
total() {
  awk '/^totals: /{print $2}' "$1"
}
case $what in
  access)
    accesses=$("$program" capture count)
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dir/cg.out" \
      --toggle-collect='PCI_Input32' --toggle-collect='PCI_Output32' \
      "$program" capture "$arg" >"$dir/log" 2>&1 || { cat "$dir/log" >&2; exit 1; }
    # The field ends and starts met inside an access, with the interrupt
    # service they run, as callgrind counts them inclusively.
    fields=$(callgrind_annotate --inclusive=yes --threshold=100 "$dir/cg.out" 2>/dev/null |
      awk '/^ *[0-9,]+ .*:pcigrab::sim::(BoardModel::(finishField|startField)|InterruptService::serviceInterrupt)\(/ {
             gsub(/,/, "", $1); sum += $1 } END { print sum + 0 }')
    awk -v n="$accesses" -v f="$fields" '{printf "%.0f\n", ($1 - f) / n}' <<<"$(total "$dir/cg.out")"
    ;;
  open)
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dir/cg.out" \
      "$program" open "$arg" >"$dir/log" 2>&1 || { cat "$dir/log" >&2; exit 1; }
    total "$dir/cg.out"
    ;;
  *)
    echo "usage: $0 PROGRAM access off|on | open TYPE" >&2
    exit 2
    ;;
esac
