#!/usr/bin/env bash
# Installs this build into a temporary prefix (cmake --install --prefix) and
# builds and runs host programs against it as a user would:
#  - the examples (examples/: a C and a C++ host of the virtual board)
#    through find_package(pcigrab) with the installed toolchain file, and
#    through pkg-config's flags alone; each checks its pictures and exits
#    non-zero on a wrong one;
#  - the small host of install_project (its own imports, the platform
#    services), both ways;
#  - the driver found by name beside the installed virtual host library;
#  - the installed pcigrab-sim.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/pcigrab-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

for f in include/pcigrab/pcigrab.h include/pcigrab/records.h include/pcigrab/host.h include/pcigrab/sim.h \
  bin/pcigrab-sim; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
lib=$(dirname "$(find "$prefix" -name libpcigrab.so | head -1)")
[ -n "$lib" ] && [ -d "$lib" ] || { echo "not installed: libpcigrab.so"; exit 1; }
for f in cmake/pcigrab/pcigrabConfig.cmake cmake/pcigrab/i386-linux-gnu.cmake pkgconfig/pcigrab.pc \
  pkgconfig/pcigrab-sim.pc libpcigrab_sim.so.0; do
  [ -e "$lib/$f" ] || { echo "not installed: $lib/$f"; exit 1; }
done
readelf -d "$lib/libpcigrab_sim.so.0" | grep -q 'SONAME.*\[libpcigrab_sim.so.0\]' ||
  { echo "libpcigrab_sim has no versioned SONAME"; exit 1; }
readelf -d "$lib/libpcigrab_sim.so.0" | grep -q 'RUNPATH.*\[\$ORIGIN\]' ||
  { echo "libpcigrab_sim does not look for the driver beside itself"; exit 1; }
toolchain=$lib/cmake/pcigrab/i386-linux-gnu.cmake

# The package's refusals say what to do: a consumer configured without the
# toolchain file (64-bit) is told to use it; components are found by name,
# and one that is not there says why.
consumer=$work/consumer
mkdir -p "$consumer"
cat >"$consumer/CMakeLists.txt" <<'CONSUMER'
cmake_minimum_required(VERSION 3.21)
project(consumer LANGUAGES C)
find_package(pcigrab 0.1 REQUIRED CONFIG COMPONENTS ${WANT})
CONSUMER
if cmake -S "$consumer" -B "$consumer/b64" -DCMAKE_PREFIX_PATH="$prefix" >"$work/c64.log" 2>&1; then
  echo "a 64-bit consumer found the 32-bit package"; exit 1
fi
grep -q "configure with -DCMAKE_TOOLCHAIN_FILE=$toolchain" <(tr -d '\n' <"$work/c64.log" | tr -s ' ') ||
  { cat "$work/c64.log"; echo "the refusal of a 64-bit consumer does not name the toolchain file"; exit 1; }
cmake -S "$consumer" -B "$consumer/sim" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
  "-DWANT=pcigrab;headers;platform;sim" >"$work/csim.log" 2>&1 || { cat "$work/csim.log"; echo "COMPONENTS sim not found"; exit 1; }
if cmake -S "$consumer" -B "$consumer/bad" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
  -DWANT=viewer >"$work/cbad.log" 2>&1; then
  echo "an unknown component was found"; exit 1
fi
grep -q "component 'viewer' is not available: pcigrab has no such component" <(tr -d '\n' <"$work/cbad.log" | tr -s ' ') ||
  { cat "$work/cbad.log"; echo "an unknown component is refused without its reason"; exit 1; }

# The pkg-config files find their prefix from where they lie.
export PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_LIBDIR=$lib/pkgconfig
[ "$(cd / && pkg-config --variable=includedir pcigrab-sim)" -ef "$prefix/include" ] ||
  { echo "pcigrab-sim.pc does not find the prefix: $(pkg-config --variable=includedir pcigrab-sim)"; exit 1; }

# find_package: a consumer configured with the installed toolchain file.
for project in "$source/examples" "$here/install_project"; do
  name=$(basename "$project")
  cmake -S "$project" -B "$work/$name-cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  cmake --build "$work/$name-cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
done

# pkg-config: nothing but its flags.
mkdir -p "$work/pkgconfig"
sim_flags=$(pkg-config --cflags --libs pcigrab-sim)
gcc -std=c99 -Wall -Wextra -Werror "$source/examples/capture.c" -o "$work/pkgconfig/capture" $sim_flags ||
  { echo "cannot build the C example with: $sim_flags"; exit 1; }
g++ -std=c++17 -Wall -Wextra -Werror "$source/examples/lut_capture.cpp" -o "$work/pkgconfig/lut_capture" $sim_flags ||
  { echo "cannot build the C++ example with: $sim_flags"; exit 1; }
g++ -std=c++17 "$here/install_project/host.cpp" -o "$work/pkgconfig/host" $(pkg-config --cflags --libs pcigrab) \
  -lpcigrab_platform || { echo "cannot build the host with pkg-config's flags"; exit 1; }

run() { # program: must be 32-bit and succeed, in a directory of its own
  file "$1" | grep -q 'ELF 32-bit' || { echo "$1 is not a 32-bit program"; exit 1; }
  mkdir -p "$work/run" && (cd "$work/run" && LD_LIBRARY_PATH=$lib "$1") || { echo "FAILED: $1"; exit 1; }
}
run "$work/examples-cmake/capture"
run "$work/examples-cmake/lut_capture"
run "$work/install_project-cmake/host_cmake"
run "$work/pkgconfig/capture"
run "$work/pkgconfig/lut_capture"
run "$work/pkgconfig/host"
[ -s "$work/run/trace.txt" ] || { echo "the C example wrote no trace"; exit 1; }

# The installed virtual host library offers its C interface and the driver's
# imports, and none of the C++ inside.
leaked=$(nm -D --defined-only "$lib/libpcigrab_sim.so.0" | awk '{print $3}' | grep -v '^pcigrab_sim_' |
  grep -vxE 'PCI_Input32|PCI_Output32|SetIRQNum|ZizirUv|RavIzadAdiriDu|GlobalAlloc|GlobalFree|CreateMutexA|CloseHandle|SetRect|GetTickCount' || true)
[ -z "$leaked" ] || { echo "libpcigrab_sim exports more than its C interface and the imports:"; echo "$leaked" | head; exit 1; }

# The installed command-line host finds the installed driver by itself.
"$prefix/bin/pcigrab-sim" info --board 1030 | grep -q 'board 1030' ||
  { echo "installed pcigrab-sim does not run"; exit 1; }
echo "install test passed"
