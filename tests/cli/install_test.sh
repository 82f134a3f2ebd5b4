#!/usr/bin/env bash
# Installs this build into a temporary prefix and builds and runs a small
# host program against it, once through find_package(pcigrab) and once
# with pkg-config's flags; then runs the installed pcigrab-sim.
#   install_test.sh BUILD_DIR TOOLCHAIN_FILE
set -euo pipefail
build=$1
toolchain=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/pcigrab-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

for f in include/pcigrab/pcigrab.h include/pcigrab/records.h include/pcigrab/host.h bin/pcigrab-sim; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
lib=$(dirname "$(find "$prefix" -name libpcigrab.so | head -1)")
[ -n "$lib" ] && [ -d "$lib" ] || { echo "not installed: libpcigrab.so"; exit 1; }
[ -e "$lib/cmake/pcigrab/pcigrabConfig.cmake" ] || { echo "not installed: the CMake package"; exit 1; }
[ -e "$lib/pkgconfig/pcigrab.pc" ] || { echo "not installed: pcigrab.pc"; exit 1; }

cmake -S "$here/install_project" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

# pkg-config: the .pc file names the configured prefix; a copy points at
# the temporary one. The driver leaves the platform names to its host,
# which here takes them from libpcigrab_platform.
pcdir=$work/pc
mkdir -p "$pcdir"
sed "s|^prefix=.*|prefix=$prefix|" "$lib/pkgconfig/pcigrab.pc" >"$pcdir/pcigrab.pc"
flags=$(PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir pkg-config --cflags --libs pcigrab)
g++ -m32 -std=c++17 "$here/install_project/host.cpp" -o "$work/build/host_pkgconfig" $flags -lpcigrab_platform ||
  { echo "cannot build the host with pkg-config's flags: $flags"; exit 1; }

for exe in host_cmake host_pkgconfig; do
  file "$work/build/$exe" | grep -q 'ELF 32-bit' || { echo "$exe is not a 32-bit program"; exit 1; }
  LD_LIBRARY_PATH=$lib "$work/build/$exe"
done

# The installed command-line host finds the installed driver by itself.
"$prefix/bin/pcigrab-sim" info --board 1030 | grep -q 'board 1030' ||
  { echo "installed pcigrab-sim does not run"; exit 1; }
echo "install test passed"
