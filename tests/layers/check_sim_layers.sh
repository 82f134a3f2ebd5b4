#!/usr/bin/env bash
# The virtual board's sources stand in layers, each folder on the ones
# below it:
#
#   pictures, common, output, hosts    test pictures; host memory, the trace,
#                                      the lock and loading a library; the
#                                      output-file rules; the interrupt service
#                                      the real-board hosts share (../hosts)
#   board                              the board model: it knows registers,
#                                      time and a bus to memory, not its host
#   host                               the virtual host: imports, boards with
#                                      their sessions, the interrupt service
#   capi, loader                       the C interface; loading the driver
#                                      with its imports bound to the host
#
# A file may include from its own folder and from lower layers only; folders
# of one layer do not include each other.
#
#   check_sim_layers.sh SIM_DIR
set -euo pipefail
sim=$1
rank() {
  case $1 in
    pictures | common | output | hosts) echo 0 ;;
    board) echo 1 ;;
    host) echo 2 ;;
    capi | loader) echo 3 ;;
    *) echo "" ;;
  esac
}
. "$(dirname "$0")/include_layers.sh"
include_layers "$sim"
