/*
 * Hands jobs from calling threads to the one thread that touches the board, and paces the board
 * against the clock between jobs. run() queues a job under mutex_, then waits on the job's own
 * mutex and condition; runJobs() executes it with mutex_ released and posts the reply. wake_
 * carries both the start signal and new work, so each wait on it tests a predicate.
 */
#include "board_thread.h"

#include <exception>

namespace pcigrab::serve {

namespace {

/* The board may fall this far behind the wall clock (a long driver call, a
 * slow machine) before it gives up catching up and carries on from now. */
constexpr std::chrono::milliseconds kMaxLag{500};
/* How long the thread rests when the board is up to date. */
constexpr std::chrono::milliseconds kIdleRest{2};

} // namespace

// Shared by caller and board thread: a caller that times out drops its share, and the late job
// still has a place to put its reply.
struct BoardThread::Pending {
    Job job;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Reply reply;
};

// The thread starts in the initialiser list, so thread_ has to stay the last member: main() uses
// the mutex, queue and flags at once. The lambda copies config, as the caller's may be gone by
// then.
BoardThread::BoardThread(const cli::SessionConfig &config, ClockKind clock)
    : clock_(clock), thread_([this, config] { main(config); })
{
}

BoardThread::~BoardThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool BoardThread::ready(std::string &error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return started_; });
    error = startError_;
    return startError_.empty();
}

Reply BoardThread::run(Job job, std::chrono::milliseconds timeout)
{
    auto p = std::make_shared<Pending>();
    p->job = std::move(job);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested under the lock that guards the push, so no job enters the queue after main() has
        // emptied it for the last time.
        if (stopping_ || !startError_.empty())
            return Reply{503, {{"error", "the board is not running"}}};
        jobs_.push_back(p);
    }
    wake_.notify_all();
    std::unique_lock<std::mutex> lock(p->mutex);
    if (!p->done.wait_for(lock, timeout, [&] { return p->finished; }))
        return Reply{503, {{"error", "the board did not answer in time"}}};
    return p->reply;
}

void BoardThread::runJobs(LiveBoard &board, std::unique_lock<std::mutex> &lock)
{
    while (!jobs_.empty()) {
        std::shared_ptr<Pending> p = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        Reply r;
        try {
            r = p->job(board);
        } catch (const std::exception &e) {
            r = Reply{500, {{"error", e.what()}}};
        }
        {
            std::lock_guard<std::mutex> done(p->mutex);
            p->reply = std::move(r);
            p->finished = true;
        }
        p->done.notify_all();
        lock.lock();
    }
}

void BoardThread::runBoard(LiveBoard &board, std::unique_lock<std::mutex> &lock)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point realBase = Clock::now();
    uint64_t virtualBase = board.nowUs();
    while (!stopping_) {
        runJobs(board, lock);
        if (stopping_)
            break;
        if (clock_ == ClockKind::Manual) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            continue;
        }
        auto real = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - realBase).count();
        uint64_t due = virtualBase + static_cast<uint64_t>(real);
        // A board at 1,000,000 us with 1,600,000 due is 600 ms behind, over the limit, so both
        // bases move to now and the 600 ms are never made up.
        if (board.nowUs() + std::chrono::microseconds(kMaxLag).count() < due) {
            realBase = Clock::now();
            virtualBase = board.nowUs();
            continue;
        }
        if (board.nowUs() < due) {
            lock.unlock();
            board.step(due);
            lock.lock();
            continue;
        }
        wake_.wait_for(lock, kIdleRest, [this] { return stopping_ || !jobs_.empty(); });
    }
}

void BoardThread::main(cli::SessionConfig config)
{
    std::unique_ptr<LiveBoard> board;
    std::string error;
    try {
        board = std::make_unique<LiveBoard>(config);
    } catch (const std::exception &e) {
        error = e.what();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    startError_ = error;
    wake_.notify_all();
    if (board)
        runBoard(*board, lock);
    /* Requests still queued get an answer; the board closes on this thread. */
    for (const std::shared_ptr<Pending> &p : jobs_) {
        // mutex_ is still held here; run() releases it before taking a job's mutex, so the two
        // cannot deadlock.
        std::lock_guard<std::mutex> done(p->mutex);
        p->reply = Reply{503, {{"error", "the board has stopped"}}};
        p->finished = true;
        p->done.notify_all();
    }
    jobs_.clear();
    lock.unlock();
    board.reset();
}

} // namespace pcigrab::serve
