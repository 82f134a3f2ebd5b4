#!/usr/bin/env bash
# The public headers seen by C and C++ compilers:
#  - pcigrab/sim.h and pcigrab/pcigrab.h compile cleanly as 32-bit C99 with
#    -pedantic (and C11, C++11), no diagnostic at all;
#  - a 64-bit C or C++ build of a file that includes pcigrab/records.h
#    fails and says to build 32-bit;
#  - with the pointer-size guard taken away, the layout checks themselves
#    (C11 _Static_assert, C++ static_assert) still refuse the 64-bit
#    layout, naming the field.
#   header_compile_test.sh INCLUDE_DIR
set -euo pipefail
include=$1
work=$(mktemp -d /tmp/pcigrab-headers-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

printf '#include <pcigrab/sim.h>\n#include <pcigrab/pcigrab.h>\nint main(void) { return 0; }\n' >"$work/public.c"
cp "$work/public.c" "$work/public.cpp"
printf '#include <pcigrab/records.h>\nint main(void) { return 0; }\n' >"$work/records.c"
cp "$work/records.c" "$work/records.cpp"

clean() { # compiler and flags...: must compile without a single diagnostic
  local log=$work/log
  if ! "$@" -I"$include" -c -o "$work/out.o" >"$log" 2>&1 || [ -s "$log" ]; then
    echo "FAIL: not clean: $*"
    cat "$log"
    failures=$((failures + 1))
  else
    echo "ok: clean: $*"
  fi
}

refused() { # text, then compiler and flags...: must fail with the text
  local text=$1 log=$work/log
  shift
  if "$@" -I"$include" -c -o "$work/out.o" >"$log" 2>&1; then
    echo "FAIL: compiled: $*"
    failures=$((failures + 1))
  elif ! grep -qF -- "$text" "$log"; then
    echo "FAIL: refused without \"$text\": $*"
    head -20 "$log"
    failures=$((failures + 1))
  else
    echo "ok: refused with \"$text\": $*"
  fi
}

strict=(-Wall -Wextra -Werror -pedantic)
clean gcc -m32 -std=c99 "${strict[@]}" "$work/public.c"
clean gcc -m32 -std=c11 "${strict[@]}" "$work/public.c"
clean g++ -m32 -std=c++11 "${strict[@]}" "$work/public.cpp"
if command -v clang >/dev/null; then
  clean clang -m32 -std=c99 "${strict[@]}" "$work/public.c"
fi

message="build for a 32-bit target"
refused "$message" gcc -m64 -std=c99 "$work/records.c"
refused "$message" gcc -m64 -std=c11 "$work/records.c"
refused "$message" g++ -m64 -std=c++17 "$work/records.cpp"
# The offset checks on their own, without the guard on the pointer size.
refused "BoardInfo.transfer must sit at 1496: $message" gcc -m64 -std=c11 -U__SIZEOF_POINTER__ "$work/records.c"
refused "BoardInfo.transfer must sit at 1496: $message" g++ -m64 -std=c++17 -U__SIZEOF_POINTER__ "$work/records.cpp"
refused "the shared records hold 32-bit pointers: $message" gcc -m64 -std=c11 -U__SIZEOF_POINTER__ "$work/records.c"

[ "$failures" -eq 0 ] || { echo "$failures header checks failed"; exit 1; }
echo "header checks passed"
