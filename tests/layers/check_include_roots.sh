#!/usr/bin/env bash
# The driver's sources (src/) and the virtual board's (sim/) are both
# include roots of the tests, so a folder name they share would make an
# include such as "board/x.h" mean whichever root comes first. Every
# top-level folder name must belong to one root alone.
#
#   check_include_roots.sh ROOT...
set -euo pipefail
fail=0
for root in "$@"; do
  [ -d "$root" ] || { echo "$root: not a folder"; exit 2; }
done
while IFS= read -r name; do
  owners=()
  for root in "$@"; do
    [ -d "$root/$name" ] && owners+=("$root")
  done
  echo "folder '$name' is in more than one include root: ${owners[*]}"
  fail=1
done < <(for root in "$@"; do find "$root" -mindepth 1 -maxdepth 1 -type d -printf '%f\n'; done | sort | uniq -d)
exit $fail
