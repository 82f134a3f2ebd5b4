/* Statuses, their names and the per-thread message. */
#include "client_internal.h"

namespace {
// Keeps the latest failure message of each thread, so that one thread's failure does not overwrite
// the text another is about to read. Code that fails stores its message and returns its status in
// one step through fail.
thread_local std::string lastError;
}

namespace pcigrab::client {

int fail(int status, std::string message)
{
    lastError = std::move(message);
    return status;
}

} // namespace pcigrab::client

extern "C" {

PCIGRAB_CLIENT_API const char *pcigrab_client_last_error(void)
{
    // The pointer holds until the next fail on this thread. Success does not clear the text.
    return lastError.c_str();
}

PCIGRAB_CLIENT_API const char *pcigrab_client_status_name(int status)
{
    // Indexed by status, so the order must follow the values; the assertion below checks only the
    // count.
    static const char *const kNames[] = {
        "PCIGRAB_CLIENT_OK",
        "PCIGRAB_CLIENT_ERR_NULL",
        "PCIGRAB_CLIENT_ERR_RANGE",
        "PCIGRAB_CLIENT_ERR_BRIDGE_GONE",
        "PCIGRAB_CLIENT_ERR_TIMEOUT",
        "PCIGRAB_CLIENT_ERR_BUSY",
        "PCIGRAB_CLIENT_ERR_NO_BOARD",
        "PCIGRAB_CLIENT_ERR_PROTOCOL",
        "PCIGRAB_CLIENT_ERR_VERSION",
        "PCIGRAB_CLIENT_ERR_START",
        "PCIGRAB_CLIENT_ERR_ACCESS",
        "PCIGRAB_CLIENT_ERR_STATE",
        "PCIGRAB_CLIENT_ERR_UNSUPPORTED",
        "PCIGRAB_CLIENT_ERR_HOST",
        "PCIGRAB_CLIENT_ERR_NO_MEMORY",
        "PCIGRAB_CLIENT_ERR_SMALL_BUFFER",
    };
    static_assert(sizeof kNames / sizeof kNames[0] == PCIGRAB_CLIENT_ERR_SMALL_BUFFER + 1, "a name per status");
    // The last name has index 15, so 16 and -1 both give the unknown name.
    if (status < 0 || status > PCIGRAB_CLIENT_ERR_SMALL_BUFFER)
        return "PCIGRAB_CLIENT_ERR_UNKNOWN";
    return kNames[status];
}

} // extern "C"
