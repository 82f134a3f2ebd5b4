#!/usr/bin/env bash
# The driver keeps no writable data of its own: every board's state lives in
# its context, so any number of boards can be driven from any threads.
#
# Looks at every section of the library that stays writable after loading:
# sections with the write flag outside the GNU_RELRO segment, which the
# loader makes read-only once it has relocated them (.data, .bss, .got.plt,
# .tdata and .tbss are checked; .data.rel.ro, .init_array, .fini_array,
# .dynamic and .got are not). Every symbol defined in one of them must be
# one of the C runtime's or the linker's own, listed below with the reason
# each is there; and no more bytes of such a section may lie outside those
# symbols than alignment explains, so that data whose local symbols were
# discarded at link time still shows.
#
# Needs the library's symbol table (.symtab): a stripped library fails.
#
# --instrumented: a sanitizer build, whose .data also holds the
# instrumentation's own tables without symbols (AddressSanitizer's
# descriptors of the globals, UndefinedBehaviorSanitizer's source locations
# and type descriptors): only the symbols are checked, and AddressSanitizer's
# one-byte ODR indicators (__odr_asan.NAME, one per constant table with
# external linkage) are its own.
set -euo pipefail
instrumented=0
if [ "${1:-}" = --instrumented ]; then
  instrumented=1
  shift
fi
lib=$1

# Symbols that belong to the C runtime or the linker, not to the driver,
# each with the bytes it takes when its object file gives it no size.
declare -A accepted=(
  # crtbeginS.o: the handle that names this object to __cxa_atexit and
  # __cxa_finalize; set at link time, never written.
  [__dso_handle]=4
  # crtstuff's __do_global_dtors_aux: set once when the object's
  # destructors run at unload.
  [completed.0]=1
  # crtend.o: the end of the (empty) transactional-memory clone table, a
  # label of no size.
  [__TMC_END__]=0
  # The linker's table of the imports' PLT slots, filled in by the dynamic
  # loader at each import's first call.
  [_GLOBAL_OFFSET_TABLE_]=0
  # The loader's table of the object; inside GNU_RELRO on every usual link.
  [_DYNAMIC]=0
  # Labels of no size where the linker ends the data and the bss.
  [__bss_start]=0
  [_edata]=0
  [_end]=0
  # crtstuff's entries in .init_array and .fini_array (inside GNU_RELRO).
  [__frame_dummy_init_array_entry]=4
  [__do_global_dtors_aux_fini_array_entry]=4
)
# Bytes of a section not covered by accepted symbols that padding explains.
padding=3

if ! readelf -S -W "$lib" | grep -q ' \.symtab '; then
  echo "$lib has no symbol table: its own data cannot be told from the runtime's"
  exit 1
fi

# Address range of GNU_RELRO (none: nothing is made read-only).
relro_start=0
relro_end=0
while read -r type offset vaddr paddr filesz memsz rest; do
  if [ "$type" = GNU_RELRO ]; then
    relro_start=$((vaddr))
    relro_end=$((vaddr + memsz))
  fi
done < <(readelf -l -W "$lib" | grep GNU_RELRO || true)

# Writable sections outside GNU_RELRO, and thread-local ones anywhere (a
# variable per thread is still state outside the context), by name: their
# sizes.
declare -A writable=()
while read -r name type addr offset size es flags rest; do
  case "$name" in .*) ;; *) continue ;; esac
  case "$flags" in *W*) ;; *) continue ;; esac
  start=$((0x$addr))
  end=$((0x$addr + 0x$size))
  case "$flags" in
    *T*) ;;
    *) if [ "$start" -ge "$relro_start" ] && [ "$end" -le "$relro_end" ]; then continue; fi ;;
  esac
  writable[$name]=$((0x$size))
done < <(readelf -S -W "$lib" | sed -n 's/^ *\[ *[0-9]*\] //p')

fail=0
found=()
declare -A covered=()
while IFS='|' read -r name value class type size line section; do
  name=${name// /}
  section=${section// /}
  size=${size// /}
  [ -n "${writable[$section]:-}" ] || continue
  case "$name" in .L*) continue ;; esac
  if [ "$instrumented" = 1 ]; then case "$name" in __odr_asan.*) continue ;; esac; fi
  if [ -n "${accepted[$name]:-}" ]; then
    covered[$section]=$((${covered[$section]:-0} + ${size:+0x$size}${size:-${accepted[$name]}}))
  else
    found+=("$name (${class// /} in $section, ${size:+$((0x$size))} bytes)")
  fi
done < <(nm -f sysv --defined-only "$lib" | grep '|')

if [ ${#found[@]} -gt 0 ]; then
  echo "writable data of the driver's own in $lib:"
  printf '  %s\n' "${found[@]}" | sort
  fail=1
fi

# Bytes outside every accepted symbol (.got.plt is sized by the imports).
for section in "${!writable[@]}"; do
  if [ "$instrumented" = 1 ] || [ "$section" = .got.plt ]; then continue; fi
  rest=$((writable[$section] - ${covered[$section]:-0}))
  if [ "$rest" -gt "$padding" ]; then
    echo "writable section $section holds $rest bytes that no runtime symbol explains"
    fail=1
  fi
done
exit $fail
