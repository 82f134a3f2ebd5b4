/* Status codes and the last error of each thread. */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "capi/capi_internal.h"

namespace pcigrab::sim::capi {

namespace {

// Only fail() writes here, so a successful call leaves the earlier message standing. The text
// belongs to a failure only when read after a call on the same thread that returned an error
// status.
thread_local char tlsMessage[512];

} // namespace

int fail(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // A message longer than 511 characters is cut and still ends in a null. The fixed buffer means
    // that reporting an exhausted memory needs no new string.
    std::vsnprintf(tlsMessage, sizeof tlsMessage, format, args);
    va_end(args);
    return status;
}

int nullArgument(const char *function, const char *argument)
{
    return fail(PCIGRAB_SIM_ERR_NULL, "%s: %s is a null pointer", function, argument);
}

} // namespace pcigrab::sim::capi

extern "C" {

PCIGRAB_SIM_API const char *pcigrab_sim_last_error(void)
{
    // The pointer leads into the calling thread's own buffer: the next failure on that thread
    // overwrites the text, and it ends with the thread.
    return pcigrab::sim::capi::tlsMessage;
}

PCIGRAB_SIM_API const char *pcigrab_sim_status_name(int status)
{
    switch (status) {
    case PCIGRAB_SIM_OK:
        return "PCIGRAB_SIM_OK";
    case PCIGRAB_SIM_ERR_NULL:
        return "PCIGRAB_SIM_ERR_NULL";
    case PCIGRAB_SIM_ERR_BOARD_TYPE:
        return "PCIGRAB_SIM_ERR_BOARD_TYPE";
    case PCIGRAB_SIM_ERR_LOCATION:
        return "PCIGRAB_SIM_ERR_LOCATION";
    case PCIGRAB_SIM_ERR_RANGE:
        return "PCIGRAB_SIM_ERR_RANGE";
    case PCIGRAB_SIM_ERR_NO_MEMORY:
        return "PCIGRAB_SIM_ERR_NO_MEMORY";
    case PCIGRAB_SIM_ERR_SMALL_BUFFER:
        return "PCIGRAB_SIM_ERR_SMALL_BUFFER";
    case PCIGRAB_SIM_ERR_FILE:
        return "PCIGRAB_SIM_ERR_FILE";
    case PCIGRAB_SIM_ERR_UNSUPPORTED:
        return "PCIGRAB_SIM_ERR_UNSUPPORTED";
    case PCIGRAB_SIM_ERR_PICTURE_FILE:
        return "PCIGRAB_SIM_ERR_PICTURE_FILE";
    case PCIGRAB_SIM_ERR_INTERNAL:
        return "PCIGRAB_SIM_ERR_INTERNAL";
    default:
        return "unknown status";
    }
}

} // extern "C"
