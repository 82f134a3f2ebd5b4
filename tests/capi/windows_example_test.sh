#!/usr/bin/env bash
# The C example against the installed Windows package: cmake --install into
# a temporary prefix, the example built there with mingw from the package's
# headers and import libraries alone (pcigrab.dll and the virtual host,
# razade.dll, linked together), then run under wine beside the two DLLs.
# The example checks its pictures and exits non-zero on a wrong one.
# It runs under the wine guard, so that a crash cannot pass for a success.
#   windows_example_test.sh BUILD_DIR SOURCE_DIR WINE_RUN WINEPREFIX GUARD
set -euo pipefail
build=$1
source=$2
wine_run=$3
wineprefix=$4
guard=$5
work=$(mktemp -d /tmp/pcigrab-windows-example-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for f in bin/pcigrab.dll bin/razade.dll lib/libpcigrab.dll.a lib/librazade.dll.a include/pcigrab/sim.h; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I"$prefix/include" "$source/examples/capture.c" \
  -o "$prefix/bin/capture.exe" -L"$prefix/lib" -lpcigrab -lrazade ||
  { echo "cannot build the C example against the Windows package"; exit 1; }

mkdir -p "$work/run"
cd "$work/run"
"$wine_run" "$wineprefix" --guard "$guard" "$prefix/bin/capture.exe"
[ -s trace.txt ] || { echo "the example wrote no trace"; exit 1; }
echo "Windows example passed"
