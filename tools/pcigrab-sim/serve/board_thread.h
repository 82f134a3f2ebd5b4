/* The one thread that owns the board: it makes the LiveBoard, runs its
 * acquisition and its virtual clock, and runs every request handed to it,
 * one at a time, between two steps of the board.
 *
 * With the real clock the board's virtual time follows the wall clock, so
 * the picture changes at the virtual frame rate; with the manual clock it
 * moves only while a request runs it (POST /api/run), which makes a
 * session repeatable. */
#ifndef PCIGRAB_TOOLS_SERVE_BOARD_THREAD_H
#define PCIGRAB_TOOLS_SERVE_BOARD_THREAD_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "board_session.h"
#include "live_board.h"

namespace pcigrab::serve {

/* What a request gets back: its HTTP status and JSON body. */
struct Reply {
    int status = 200;
    nlohmann::json body = nlohmann::json::object();

    static Reply bad(const std::string &reason) { return Reply{400, {{"error", reason}}}; }
};

enum class ClockKind : uint8_t { Real, Manual };

class BoardThread {
  public:
    using Job = std::function<Reply(LiveBoard &)>;

    BoardThread(const cli::SessionConfig &config, ClockKind clock);
    /* Ends the thread: the board is stopped and closed on it. */
    ~BoardThread();
    BoardThread(const BoardThread &) = delete;
    BoardThread &operator=(const BoardThread &) = delete;

    /* Waits until the board is open; false with the reason if it could not
     * be made. */
    bool ready(std::string &error);

    /* Runs a job on the board thread and answers its reply, or 503 when it
     * is not answered within the timeout (the job still runs later). */
    Reply run(Job job, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  private:
    struct Pending;
    void main(cli::SessionConfig config);
    void runJobs(LiveBoard &board, std::unique_lock<std::mutex> &lock);
    void runBoard(LiveBoard &board, std::unique_lock<std::mutex> &lock);

    const ClockKind clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Pending>> jobs_;
    bool stopping_ = false;
    bool started_ = false;
    std::string startError_;
    std::thread thread_;
};

} // namespace pcigrab::serve

#endif
