#!/usr/bin/env bash
# Runs one program of the Windows build under wine, in the build's own wine
# prefix, which it makes on first use (once, even when tests run in
# parallel; bounded in time, no dialogs). ctest starts every test program of
# the windows-i686 build through this script.
#
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEARCH=win32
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
    touch "$prefix/.pcigrab-ready"
  fi
  flock -u 9
  exec 9>&-
fi

exec wine "$@" </dev/null
