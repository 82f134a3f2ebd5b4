/* What the C interface of the virtual board keeps behind its handles, and
 * how its calls fail: a status code, and a message kept for the calling
 * thread. Nothing thrown leaves a call. */
#ifndef PCIGRAB_SIM_CAPI_INTERNAL_H
#define PCIGRAB_SIM_CAPI_INTERNAL_H

#include <exception>
#include <memory>
#include <new>

#include "host/session.h"
#include "host/virtual_board.h"
#include "pcigrab/sim.h"

namespace pcigrab::sim::capi {
class WallClock;
class FrameIndex;
} // namespace pcigrab::sim::capi

struct pcigrab_sim_session {
    std::shared_ptr<pcigrab::sim::Session> session;
    /* Running while the clock follows real time. */
    std::unique_ptr<pcigrab::sim::capi::WallClock> wallClock;
    ~pcigrab_sim_session();
};

struct pcigrab_sim_board {
    std::shared_ptr<pcigrab::sim::VirtualBoard> board;
    /* What the frame view knows of the slots it was asked about, made at
     * the first such call (frame_api.cpp). */
    std::shared_ptr<pcigrab::sim::capi::FrameIndex> frames;
};

namespace pcigrab::sim::capi {

/* mingw's printf checks follow the system's run-time unless told that the
 * C99 formatting (%zu, %lld) of its own stdio is used, as in C++. */
#if defined(__MINGW32__)
#define PCIGRAB_CAPI_PRINTF __attribute__((format(gnu_printf, 2, 3)))
#else
#define PCIGRAB_CAPI_PRINTF __attribute__((format(printf, 2, 3)))
#endif

/* An empty frame index for a new board handle. */
std::shared_ptr<FrameIndex> makeFrameIndex();

/* Keeps the message for pcigrab_sim_last_error and answers the status. */
int fail(int status, const char *format, ...) PCIGRAB_CAPI_PRINTF;

/* PCIGRAB_SIM_ERR_NULL, naming the argument. */
int nullArgument(const char *function, const char *argument);

/* Runs a call's body; an exception becomes a status: running out of
 * memory PCIGRAB_SIM_ERR_NO_MEMORY, anything else PCIGRAB_SIM_ERR_INTERNAL
 * with its message. */
template <typename Body> int guarded(const char *function, Body &&body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return fail(PCIGRAB_SIM_ERR_NO_MEMORY, "%s: out of memory", function);
    } catch (const std::exception &e) {
        return fail(PCIGRAB_SIM_ERR_INTERNAL, "%s: internal error: %s", function, e.what());
    } catch (...) {
        return fail(PCIGRAB_SIM_ERR_INTERNAL, "%s: internal error", function);
    }
}

} // namespace pcigrab::sim::capi

#define PCIGRAB_SIM_REQUIRE(arg)                                                                                       \
    do {                                                                                                               \
        if (arg == nullptr)                                                                                            \
            return ::pcigrab::sim::capi::nullArgument(__func__, #arg);                                                 \
    } while (0)

#endif
