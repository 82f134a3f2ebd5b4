/* Sessions: a virtual clock with its boards and trace, bound to the
 * threads that run on it. */
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "capi/capi_internal.h"

using namespace pcigrab::sim;
using pcigrab::sim::capi::fail;
using pcigrab::sim::capi::guarded;

namespace pcigrab::sim::capi {

/* Runs a session's clock along with real time: every millisecond it
 * brings the clock up to the virtual time the session had when it started
 * plus the real time since, running the boards on the way (their
 * interrupt service included), so that a host that waits with the
 * system's own sleep sees captures end. Accesses and the driver's sleeps
 * still move the clock themselves; this thread never moves it back. */
class WallClock {
  public:
    explicit WallClock(std::shared_ptr<Session> session) : session_(std::move(session))
    {
        session_->setFollowsWallClock(true);
        thread_ = std::thread([this] { run(); });
    }
    ~WallClock()
    {
        stop_.store(true);
        thread_.join();
        session_->setFollowsWallClock(false);
    }
    WallClock(const WallClock &) = delete;
    WallClock &operator=(const WallClock &) = delete;

  private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        const Clock::time_point realStart = Clock::now();
        const uint64_t virtualStart = session_->nowUs();
        while (!stop_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto real = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - realStart);
            session_->runUntilUs(virtualStart + static_cast<uint64_t>(real.count()));
        }
    }

    std::shared_ptr<Session> session_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace pcigrab::sim::capi

pcigrab_sim_session::~pcigrab_sim_session() = default;

namespace {

/* The session this interface has bound to the calling thread. */
thread_local std::unique_ptr<SessionScope> tlsBinding;

void bindToThisThread(const std::shared_ptr<Session> &session)
{
    // Assigning directly would build the new scope while the old one was still alive, and the old
    // one would then end last. A null session leaves the thread with no binding made here.
    tlsBinding.reset(); /* gives back the thread's earlier session first */
    if (session != nullptr)
        tlsBinding = std::make_unique<SessionScope>(session);
}

} // namespace

extern "C" {

PCIGRAB_SIM_API int pcigrab_sim_session_create(int trace, pcigrab_sim_session **session)
{
    PCIGRAB_SIM_REQUIRE(session);
    if (trace != PCIGRAB_SIM_TRACE_OFF && trace != PCIGRAB_SIM_TRACE_ON)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_session_create: trace is %d, not 0 (off) or 1 (on)", trace);
    return guarded(__func__, [&]() -> int {
        auto handle = std::make_unique<pcigrab_sim_session>();
        // The unique_ptr owns the handle until release, so if a later step throws, it is freed and
        // *session stays unset. Creation also binds the new session to the calling thread, in
        // place of the one bound before.
        handle->session = Session::create();
        handle->session->trace().setEnabled(trace == PCIGRAB_SIM_TRACE_ON);
        bindToThisThread(handle->session);
        *session = handle.release();
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API void pcigrab_sim_session_destroy(pcigrab_sim_session *session)
{
    if (session == nullptr)
        return;
    // Only the calling thread's binding is dropped, and before the handle goes. Other threads keep
    // theirs and have to unbind themselves.
    if (&Session::current() == session->session.get())
        bindToThisThread(nullptr);
    // Gives up the handle's share of the session; the Session object itself lasts until its last
    // shared owner is gone.
    delete session;
}

// A null session is accepted here and means unbind, unlike in the calls that require one.
PCIGRAB_SIM_API int pcigrab_sim_session_bind(pcigrab_sim_session *session)
{
    return guarded(__func__, [&]() -> int {
        bindToThisThread(session != nullptr ? session->session : nullptr);
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_session_set_clock(pcigrab_sim_session *session, int mode)
{
    PCIGRAB_SIM_REQUIRE(session);
    if (mode != PCIGRAB_SIM_CLOCK_MANUAL && mode != PCIGRAB_SIM_CLOCK_REAL)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_session_set_clock: mode %d is not 0 (manual) or 1 (real)",
                    mode);
    return guarded(__func__, [&]() -> int {
        if (mode == PCIGRAB_SIM_CLOCK_MANUAL)
            session->wallClock.reset();
        else if (session->wallClock == nullptr)
            session->wallClock = std::make_unique<pcigrab::sim::capi::WallClock>(session->session);
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_session_now_us(const pcigrab_sim_session *session, uint64_t *now_us)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(now_us);
    *now_us = session->session->nowUs();
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_session_run_us(pcigrab_sim_session *session, uint64_t us)
{
    PCIGRAB_SIM_REQUIRE(session);
    const uint64_t now = session->session->nowUs();
    if (us > PCIGRAB_SIM_FOREVER - 1 - now)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_session_run_us: %llu us from %llu us passes the clock's end",
                    static_cast<unsigned long long>(us), static_cast<unsigned long long>(now));
    return guarded(__func__, [&]() -> int {
        session->session->advanceUs(us);
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_session_absent_accesses(const pcigrab_sim_session *session, uint64_t *count,
                                                        uint16_t *last_location)
{
    PCIGRAB_SIM_REQUIRE(session);
    PCIGRAB_SIM_REQUIRE(count);
    *count = session->session->absentAccesses();
    // The location is optional, the count is not.
    if (last_location != nullptr)
        *last_location = session->session->lastAbsentLocation();
    return PCIGRAB_SIM_OK;
}

} // extern "C"
