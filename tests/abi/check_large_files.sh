#!/bin/sh
# The programs that write long videos and traces open, seek and stat files
# through the 64-bit offset calls of the 32-bit C library: a 32-bit offset
# ends a run at 2 GiB with "File too large".
status=0
for binary in "$@"; do
  narrow=$(nm -D --undefined-only "$binary" |
    grep -E ' U (open|openat|creat|fopen|freopen|fseeko|ftello|lseek|stat|fstat|lstat|fstatat|truncate|ftruncate|mkstemp|mkostemp)@' || true)
  if [ -n "$narrow" ]; then
    echo "$binary uses 32-bit file offsets:" >&2
    echo "$narrow" >&2
    status=1
  fi
done
exit $status
