#!/usr/bin/env bash
# The driver's sources stand in layers, each folder on the ones below it:
#
#   core                   context, registers, register file, transfer block, traits
#   window                 the acquisition window, which capture and video both program
#   video, capture         scan timing and the serial links; capture set-up and control
#   lut, signal            the output table; signal queries and waits
#   setup                  open and close, defaults, pixel formats
#   params                 the parameter codes (code 0 resets the whole board)
#   exports.cpp            the C boundary
#
# A file may include from its own folder and from lower layers only; folders
# of one layer do not include each other. Board types are told apart only in
# core/board_traits.*: no other file names a type code.
#
#   check_layers.sh SRC_DIR
set -euo pipefail
src=$1
rank() {
  case $1 in
    core | platform) echo 0 ;;
    window) echo 1 ;;
    video | capture) echo 2 ;;
    lut | signal) echo 3 ;;
    setup) echo 4 ;;
    params) echo 5 ;;
    exports.cpp) echo 6 ;;
    *) echo "" ;;
  esac
}
fail=0
. "$(dirname "$0")/include_layers.sh"
include_layers "$src" || fail=1

# Type codes appear only in the traits table.
if grep -rnE 'kBoard[0-9]{4}|boardType|(==|!=|case)[[:space:]]*(10[1-7][0-9]|1224|30[12][0-9])\b' "$src" \
  --include='*.h' --include='*.cpp' | grep -v '^'"$src"'/core/board_traits\.'; then
  echo "the lines above tell board types apart outside core/board_traits"
  fail=1
fi
exit $fail
