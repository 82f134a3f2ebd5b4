#!/usr/bin/env bash
# The driver exports exactly the thirteen functions and leaves the eleven
# platform names undefined; it is a 32-bit object.
set -euo pipefail
lib=$1
exports="CaptureSingleFrom CaptureSingleTo ExitImageBoard FillOutLUT GetCaptureStatus GetSignalParam InitImageBoard SetCaptureParam SetTargetRect SetVideoParam StopCapture TransferFrame WaitSignalEvent"
imports="CloseHandle CreateMutexA GetTickCount GlobalAlloc GlobalFree PCI_Input32 PCI_Output32 RavIzadAdiriDu SetIRQNum SetRect ZizirUv"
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
