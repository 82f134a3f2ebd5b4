#!/usr/bin/env bash
# The wine runner's own test: every abnormal end of a program run through
# it fails, and a normal end keeps its status.
#
#   check_wine_runner.sh RUNNER [RUNNER ARGS...] -- PROGRAM.exe [CHILD32.exe]
#
# With CHILD32.exe (the 32-bit build's crash_on_purpose, for the 64-bit
# PROGRAM.exe) the same ends of a 32-bit child that the 64-bit program
# starts, as the 64-bit tests start the 32-bit bridge: it runs under the
# 64-bit guard, its crashes fail the run, and its status comes through.
set -uo pipefail
runner=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do runner+=("$1"); shift; done
shift
program=$1
child32=${2:-}
crashed=86 # the guard's status for a program it ended

failures=0
check() { # expected-status mode...
  local expected=$1
  shift
  local out status
  out=$(timeout 120 "${runner[@]}" "$program" "$@" 2>&1)
  status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: $* ended with status $status, expected $expected"
    echo "$out" | tail -20
    failures=$((failures + 1))
  elif [ "$expected" = "$crashed" ] && ! grep -qE 'pcigrab_wine_guard: .*exception 0x|wine-run: the heap reported' <<<"$out"; then
    echo "FAIL: $* failed without naming its exception"
    failures=$((failures + 1))
  elif grep -q 'still running after' <<<"$out"; then
    echo "FAIL: $* did not crash"
    failures=$((failures + 1))
  else
    echo "ok: $* -> $status"
  fi
}

check 0 exit 0
check 3 exit 3
check 1 exit 256 # a status whose low byte is 0 still fails
check "$crashed" null-main
check "$crashed" null-thread
check "$crashed" heap-thread
check "$crashed" unload
check "$crashed" double-free
check "$crashed" child-crash

if [ -n "$child32" ]; then
  if [ ! -f "$child32" ]; then
    echo "FAIL: the 32-bit $child32 is not built (the windows-i686 build's crash_on_purpose; scripts/test-bridge builds it)"
    exit 1
  fi
  child=$(printf 'Z:%s' "$child32" | tr / '\\')
  check 0 child "$child" exit 0
  check 3 child "$child" exit 3
  check "$crashed" child "$child" null-main
  check "$crashed" child "$child" null-thread
  check "$crashed" child "$child" heap-thread
  check "$crashed" child "$child" unload
  check "$crashed" child "$child" double-free
fi
[ "$failures" = 0 ]
