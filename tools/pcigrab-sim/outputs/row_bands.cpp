/*
 * Keeps a fixed set of threads waiting and hands them one job at a time. run publishes the job
 * under the mutex with a new generation number, does the first band itself and waits until
 * pending_ is back to 0. Calls to run must not overlap, since they share that one job.
 */
#include "row_bands.h"

#include <algorithm>

namespace pcigrab::cli {

namespace {

constexpr unsigned kMostHelpers = 3;

} // namespace

// Threads start in the body, when the mutex and condition variables already exist.
RowBands::RowBands(unsigned helpers) : helpers_(helpers)
{
    for (unsigned i = 0; i < helpers; ++i)
        threads_.emplace_back([this, i] { helper(i + 1); });
}

RowBands::~RowBands()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

// An unknown core count is reported as 0 and gives no helpers; 4 cores give 2, 8 give 3.
unsigned RowBands::helpersForThisMachine()
{
    unsigned cores = std::thread::hardware_concurrency();
    return cores <= 2 ? 0 : std::min(kMostHelpers, cores - 2);
}

void RowBands::run(int32_t rows, const Work &work)
{
    const unsigned bands = helpers_ + 1;
    if (bands == 1 || rows < static_cast<int32_t>(bands)) {
        work(0, rows);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        rows_ = rows;
        pending_ = bands - 1;
        ++generation_;
    }
    start_.notify_all();
    work(0, rows / static_cast<int32_t>(bands));
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    work_ = nullptr;
}

// seen tells a new job from one already done, so a helper takes each generation once.
void RowBands::helper(unsigned index)
{
    uint64_t seen = 0;
    for (;;) {
        const Work *work;
        int32_t rows;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            work = work_;
            rows = rows_;
        }
        const int32_t bands = static_cast<int32_t>(helpers_) + 1;
        // Neighbouring bands share their bounds, so no row is lost or done twice: 10 rows in 4
        // bands split at 2, 5 and 7.
        const int32_t i = static_cast<int32_t>(index);
        (*work)(static_cast<int32_t>(int64_t{rows} * i / bands), static_cast<int32_t>(int64_t{rows} * (i + 1) / bands));
        std::lock_guard<std::mutex> lock(mutex_);
        if (--pending_ == 0)
            done_.notify_all();
    }
}

} // namespace pcigrab::cli
