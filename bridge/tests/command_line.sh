#!/usr/bin/env bash
# The bridge's command line: --help and --version answer on stdout with
# status 0; a bad option or a missing value says so on stderr with status 2.
#   command_line.sh BRIDGE VERSION
set -uo pipefail
bridge=$1 version=$2
failed=0
expect() { # what, status wanted, status got, text wanted, text got
  if [ "$3" != "$2" ] || ! grep -qF -- "$4" <<<"$5"; then
    echo "FAIL $1: status $3 (want $2), output: $5"
    failed=1
  fi
}
out=$("$bridge" --help 2>/dev/null); expect --help 0 $? "usage: pcigrab-bridge --serve" "$out"
out=$("$bridge" --version 2>/dev/null); expect --version 0 $? "pcigrab-bridge $version (protocol 1)" "$out"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  out=$("$bridge" $args 2>&1 >/dev/null); expect "$args" 2 $? "$message" "$out"
done <<'CASES'
--frobnicate|pcigrab-bridge: unknown option '--frobnicate'
--fd|pcigrab-bridge: option '--fd' needs a value
--fd x3|--fd takes a descriptor number, got 'x3'
--serve --fd 3|give one of --serve, --fd and --pipe
|give one of --serve, --fd and --pipe
CASES
[ $failed = 0 ] && echo "the command line answers as it should"
exit $failed
