#!/usr/bin/env bash
# A folder like that of a machine with boards: a copy of the bridge and the
# driver beside a razade.dll with the five host operations alone, which
# records the accesses it gets. The 64-bit test program opens a board there
# through the bridge; then the accesses it recorded must be the driver's:
# the open's writes to the location the name gives, nothing elsewhere, and
# nothing at all for a stream that is refused or a close.
#
#   host_library.sh TEST.exe BRIDGE_BUILD WORK_DIR [RUNNER ARGS...]
#
# RUNNER runs the test program (the build's cmake/wine-run.sh with the
# guard; plain wine without one).
set -euo pipefail
program=$1
bridge_build=$2
work=$3
shift 3
runner=("$@")
[ ${#runner[@]} -gt 0 ] || runner=(wine)

rm -rf "$work"
mkdir -p "$work"
cp "$bridge_build/bin/pcigrab-bridge.exe" "$bridge_build/bin/pcigrab.dll" "$work/"
cp "$bridge_build/recording-host/razade.dll" "$work/"
log=$work/accesses.txt
: >"$log"

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
export PCIGRAB_BRIDGE
PCIGRAB_BRIDGE=$(winpath "$work/pcigrab-bridge.exe")
export PCIGRAB_TEST_HOST_LOG
PCIGRAB_TEST_HOST_LOG=$(winpath "$log")

out=$work/output.txt
status=0
timeout 120 "${runner[@]}" "$program" host:0000:03:0e.0:1030 >"$out" 2>&1 || status=$?
cat "$out"
fail() {
  echo "host_library: $*" >&2
  exit 1
}
[ "$status" = 0 ] || fail "the test program ended with status $status"
tr -d '\r' <"$out" | grep -qx 'host library: ok' || fail "the test program did not finish"

# The accesses between a mark and the next one.
between() {
  awk -v m="# $1" '$0 == m { on = 1; next } /^# / { on = 0 } on' "$log"
}

# Every access of the driver is at location 0x6e (bus 3, device 0x0e).
if grep -v '^#' "$log" | grep -E '^(R|W) ' | grep -vE '^(R|W) 006e ' >/dev/null; then
  fail "accesses outside location 006e: $(grep -E '^(R|W) ' "$log" | grep -vE '^(R|W) 006e ' | head -3)"
fi
[ -z "$(grep -v '^#' "$log" | grep -vE '^(R|W) ' || true)" ] || fail "unexpected host calls: $(grep -v '^#' "$log" | grep -vE '^(R|W) ' | head -3)"

# The open: the PCI header (memory space and bus mastering on, the latency,
# BAR 0 as the record has it), then the seven device registers cleared.
expected='R 006e 04 00000000
W 006e 04 00000006
W 006e 0c 0000f800
W 006e 10 00000000
W 006e 40 00000000
W 006e 44 00000000
W 006e 48 00000000
W 006e 4c 00000000
W 006e 50 00000000
W 006e 54 00000000
W 006e 58 00000000'
got=$(between InitImageBoard | head -11)
[ "$got" = "$expected" ] || fail "the open's first accesses were:
$got"
# The polling is measured: status reads of 0x40 end the open.
between InitImageBoard | tail -1 | grep -qE '^R 006e 40 [0-9a-f]{8}$' || fail "the open does not end with a status read"

# A standard change writes the board.
between 'SetVideoParam 7 1' | grep -qE '^W 006e ' || fail "SetVideoParam(7, 1) wrote nothing"
[ -z "$(between StreamStart)" ] || fail "the refused stream reached the board: $(between StreamStart | head -3)"
[ -z "$(between ExitImageBoard)" ] || fail "ExitImageBoard reached the board: $(between ExitImageBoard | head -3)"
echo "host_library: the driver's accesses, $(grep -cE '^(R|W) ' "$log") in all"
