/* The watchdog of a board session's driver calls. */
#ifndef PCIGRAB_TOOLS_CALL_WATCHDOG_H
#define PCIGRAB_TOOLS_CALL_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "cli_error.h"
#include "host/session.h"
#include "output_file.h"
#include "platform.h"

namespace pcigrab::cli {

/* Stops a driver call that never returns: one whose virtual time or real
 * time runs past its limit, as a wait for an event that never comes does.
 * The program then ends with a message; no output file is open while a
 * driver call runs, so nothing is left half written. */
class CallWatchdog {
  public:
    using Hook = std::function<void(const std::string &, bool)>;

    explicit CallWatchdog(const sim::Session &session) : session_(session), thread_([this] { watch(); }) {}
    ~CallWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    /* Calls nest (a script's ExitImageBoard is the session's close): the
     * outermost one is watched. */
    void begin(const std::string &what, uint64_t virtualLimitUs)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (depth_++ > 0)
            return;
        what_ = what;
        startUs_ = session_.nowUs();
        limitUs_ = virtualLimitUs;
        startReal_ = std::chrono::steady_clock::now();
        active_ = true;
    }
    void end()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--depth_ == 0)
            active_ = false;
    }
    void setHook(Hook hook)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }

  private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            if (!active_ || stop_)
                continue;
            if (platform::stopRequested())
                abandon("run interrupted during " + what_, true, kExitInterrupted);
            uint64_t virtualUs = session_.nowUs() - startUs_;
            auto real = std::chrono::steady_clock::now() - startReal_;
            if (virtualUs > limitUs_ || real > kRealLimit) {
                /* The watchdog looks in real time while the virtual clock
                 * races on: name the limit, not how far the clock got. */
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%.0f", virtualUs > limitUs_ ? limitUs_ / 1e6 : virtualUs / 1e6);
                abandon(what_ + " has not returned after " + seconds + " s of virtual time; stopped", false,
                        kExitBadInput);
            }
        }
    }

    /* The driver call cannot be left: the hook writes what the run has
     * made so far, then the program ends at once. */
    [[noreturn]] void abandon(const std::string &message, bool stopped, int status)
    {
        if (hook_)
            hook_(message, stopped);
        removeTemporaries();
        std::fprintf(stderr, "pcigrab-sim: %s\n", message.c_str());
        std::fflush(stderr);
        platform::exitNow(status);
    }

    static constexpr std::chrono::seconds kRealLimit{120};

    const sim::Session &session_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool active_ = false;
    int depth_ = 0;
    std::string what_;
    uint64_t startUs_ = 0;
    uint64_t limitUs_ = 0;
    std::chrono::steady_clock::time_point startReal_;
    Hook hook_;
    std::thread thread_;
};

} // namespace pcigrab::cli

#endif
