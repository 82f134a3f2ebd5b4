#!/usr/bin/env bash
# A script of all thirteen exports run through the bridge (64-bit client,
# 32-bit bridge) and in-process (pcigrab-sim run) gives the same results
# and the same register traffic: every access, its time and its value.
#   same_traffic.sh SCRIPT_RUN PCIGRAB_SIM SCRIPT BOARD_TYPE
set -euo pipefail
run=$1 sim=$2 script=$3 type=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$run" "sim:$type" "$script" "$work/bridge-trace.txt" >"$work/bridge-results.txt"
"$sim" --trace-all "$work/local-trace.txt" run --board "$type" "$script" >"$work/local-results.txt"
diff -u "$work/local-results.txt" "$work/bridge-results.txt" || { echo "the results differ"; exit 1; }
# The accesses alone: lines with a time, the board's tag dropped (the
# in-process trace puts it on the export lines only), the export lines of
# both traces left out, and the mutex's handle (a host pointer, which
# differs between two processes) masked.
exports='(InitImageBoard|ExitImageBoard|SetVideoParam|SetCaptureParam|SetTargetRect|CaptureSingleTo|GetCaptureStatus|StopCapture|CaptureSingleFrom|TransferFrame|GetSignalParam|WaitSignalEvent|FillOutLUT)\('
accesses() {
  grep -E '^ *[0-9]+\.[0-9]+ ms ' "$1" | sed -E 's/^ *([0-9]+\.[0-9]+) ms +(\[[0-9]+@[0-9A-F]+\] )?/\1 ms /; s/CloseHandle 0x[0-9A-F]+/CloseHandle (handle)/' |
    grep -vE "^[0-9.]+ ms $exports" || true
}
accesses "$work/local-trace.txt" >"$work/local-accesses.txt"
accesses "$work/bridge-trace.txt" >"$work/bridge-accesses.txt"
n=$(wc -l <"$work/local-accesses.txt")
[ "$n" -gt 1000 ] || { echo "only $n accesses in the in-process trace"; exit 1; }
diff -u "$work/local-accesses.txt" "$work/bridge-accesses.txt" | head -40 || true
cmp -s "$work/local-accesses.txt" "$work/bridge-accesses.txt" || { echo "the register traffic differs"; exit 1; }
for name in InitImageBoard ExitImageBoard SetVideoParam SetCaptureParam SetTargetRect CaptureSingleTo GetCaptureStatus \
  StopCapture CaptureSingleFrom TransferFrame GetSignalParam WaitSignalEvent FillOutLUT; do
  grep -q "\] $name(" "$work/bridge-trace.txt" || { echo "$name is not in the bridge's trace"; exit 1; }
done
echo "same results ($(wc -l <"$work/local-results.txt") calls) and the same $n accesses through the bridge as in-process"
