#!/usr/bin/env bash
# Runs one program of the Windows build under wine, in the build's own wine
# prefix, which it makes on first use (once, even when tests run in
# parallel; bounded in time, no dialogs). ctest starts every test program of
# the windows-i686 and windows-x86_64 builds through this script.
#
#   wine-run.sh PREFIX [--arch win32|win64] [--guard GUARD.exe] PROGRAM.exe [ARGS...]
#
# The prefix is a 32-bit one (win32) unless --arch says win64: a 64-bit
# prefix runs 64-bit programs and, beside them, 32-bit ones (the bridge
# that the 64-bit client starts). A prefix keeps the architecture it was
# made with.
#
# With --guard the program runs under GUARD.exe (tests/wine/wine_guard.c), a
# debugger that ends it and exits with status 86 on any crash: wine's own
# exit status may read 0 after a crash (an unhandled exception in a thread
# ends in wine's automatic debugger, an exception in a DLL's entry point is
# swallowed by the loader). With the guard the program also fails, status
# 86, when wine's heap reports a misuse (a block freed twice, a pointer
# that is no block): wine goes on after one, so the program's status would
# read 0. Without the guard, the exit status is wine's.
set -euo pipefail
prefix=$1
shift
arch=win32
if [ "${1:-}" = --arch ]; then
  case "${2:-}" in
  win32 | win64) arch=$2 ;;
  *)
    echo "wine-run: --arch takes win32 or win64, not '${2:-}'" >&2
    exit 1
    ;;
  esac
  shift 2
fi
guard=()
if [ "${1:-}" = --guard ]; then
  if [ ! -f "$2" ]; then
    echo "wine-run: the guard $2 is not built" >&2
    exit 1
  fi
  guard=("$2")
  shift 2
fi

export WINEPREFIX=$prefix
export WINEARCH=$arch
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts; no window on any display.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

if [ ! -e "$prefix/.pcigrab-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.pcigrab-ready" ]; then
    if ! timeout "${PCIGRAB_WINEBOOT_TIMEOUT:-600}" wineboot --init </dev/null >"$prefix.log" 2>&1; then
      echo "wine-run: making the wine prefix $prefix failed or timed out; see $prefix.log" >&2
      exit 1
    fi
    echo "$arch" >"$prefix/.pcigrab-ready"
  fi
  flock -u 9
  exec 9>&-
fi

# A prefix made for the other architecture would not start (or, made by an
# older runner without the mark's content, is a 32-bit one).
made=$(cat "$prefix/.pcigrab-ready")
if [ "${made:-win32}" != "$arch" ]; then
  echo "wine-run: the wine prefix $prefix is a ${made:-win32} one, not $arch; remove it to make it again" >&2
  exit 1
fi

if [ ${#guard[@]} = 0 ]; then
  exec wine "$@" </dev/null
fi

# Wine's heap reports a misuse as a warning of its heap channel and goes
# on; the warnings are kept beside standard error and looked for after.
export WINEDEBUG=$WINEDEBUG,warn+heap
log=$(mktemp "${TMPDIR:-/tmp}/wine-run-XXXXXX")
trap 'rm -f "$log"' EXIT
set +e
{ wine "${guard[@]}" "$@" </dev/null 2>&1 1>&3 3>&- | tee "$log" >&2; } 3>&1
status=${PIPESTATUS[0]}
set -e
if grep -qE '^[0-9a-f]+:(warn:heap:unsafe_block_from_ptr|err:heap:)' "$log"; then
  echo "wine-run: the heap reported a misuse (above); the program fails" >&2
  exit 86
fi
exit $status
