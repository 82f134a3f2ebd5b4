/* The C boundary: the thirteen exports, each handing over to the library. */
#include <type_traits>

#include "pcigrab/link_contract.h"
#include "pcigrab/pcigrab.h"

/* The library's own functions are hidden: an export reaches them by a plain
 * jump, without setting up the PLT register first. */
#if !defined(_WIN32)
#pragma GCC visibility push(hidden)
#endif
#include "capture/capture.h"
#include "lut/lut.h"
#include "params/params.h"
#include "setup/board_setup.h"
#include "signal/signal.h"
#include "video/video.h"
#if !defined(_WIN32)
#pragma GCC visibility pop
#endif

/* Every declaration of pcigrab.h and host.h is the one of the link
 * contract's lists. */
#define PCIGRAB_CHECK_EXPORT(result, name, params, args)                                                               \
    static_assert(std::is_same<decltype(&::name), name##Fn>::value, #name " is declared as the contract lists it");
// A mismatch in result, parameter types or a calling convention that is part of the type stops the
// build here. The linker would not catch it, since C linkage leaves parameter types out of symbol
// names.
PCIGRAB_EXPORTS(PCIGRAB_CHECK_EXPORT)
#undef PCIGRAB_CHECK_EXPORT

#define PCIGRAB_CHECK_IMPORT(result, name, params, args)                                                               \
    static_assert(std::is_same<decltype(&::name), result(PCIGRAB_CALL *) params>::value,                               \
                  #name " is declared as the contract lists it");
PCIGRAB_HOST_IMPORTS(PCIGRAB_CHECK_IMPORT)
#undef PCIGRAB_CHECK_IMPORT
#if !defined(_WIN32)
#define PCIGRAB_CHECK_SERVICE(result, name, params, args)                                                              \
    static_assert(std::is_same<decltype(&::name), result(*) params>::value,                                            \
                  #name " is declared as the contract lists it");
PCIGRAB_SYSTEM_IMPORTS(PCIGRAB_CHECK_SERVICE)
#undef PCIGRAB_CHECK_SERVICE
#endif

#define PCIGRAB_COUNT_ONE(result, name, params, args) +1
static_assert(0 PCIGRAB_EXPORTS(PCIGRAB_COUNT_ONE) == PCIGRAB_EXPORT_COUNT, "thirteen exports");
// Each list entry expands to +1, so five entries give 0+1+1+1+1+1 = 5; the leading 0 keeps the
// expression valid even for an empty list.
static_assert(0 PCIGRAB_HOST_IMPORTS(PCIGRAB_COUNT_ONE) == PCIGRAB_HOST_IMPORT_COUNT, "five host operations");
// Counting uses none of the names, so this holds on Windows too, where the type check of these
// services is skipped.
static_assert(0 PCIGRAB_SYSTEM_IMPORTS(PCIGRAB_COUNT_ONE) == PCIGRAB_SYSTEM_IMPORT_COUNT, "six Windows services");
#undef PCIGRAB_COUNT_ONE

extern "C" {

// The pcigrab:: qualifier is essential: an unqualified call would find the export itself and
// recurse. Returning the call directly also suits void results.
#define PCIGRAB_FORWARD_EXPORT(result, name, params, args)                                                             \
    PCIGRAB_API result PCIGRAB_CALL name params                                                                        \
    {                                                                                                                  \
        return pcigrab::name args;                                                                                     \
    }
// A new list entry needs a matching pcigrab:: function declared in an included header, or its
// expansion fails to compile.
PCIGRAB_EXPORTS(PCIGRAB_FORWARD_EXPORT)
#undef PCIGRAB_FORWARD_EXPORT

} // extern "C"
