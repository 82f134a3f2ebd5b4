#!/usr/bin/env bash
# The 64-bit example built as a user builds it: the client installed into a
# prefix of its own, the example compiled by plain gcc against it, run.
#   installed_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
lib=$(dirname "$(find "$work/prefix" -name 'libpcigrab_client.so*' | head -1)")
gcc -std=c99 -Wall -Wextra -Werror "$source/examples/bridge_capture.c" -I"$work/prefix/include" -L"$lib" \
  -lpcigrab_client -Wl,-rpath,"$lib" -o "$work/bridge_capture"
(cd "$work" && ./bridge_capture sim:1022 10 frame.ppm)
head -c 2 "$work/frame.ppm" | grep -q P6
