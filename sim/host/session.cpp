#include "host/session.h"

#include <algorithm>

#include "host/virtual_board.h"

namespace pcigrab::sim {

namespace {

// Not owning: the SessionScope that set it holds the reference. Null selects the default session.
thread_local Session *tlsSession = nullptr;

/* Made when the library is loaded, before any thread of the program runs. */
std::shared_ptr<Session> defaultSession = Session::create();

std::shared_ptr<Session> &defaultSlot()
{
    return defaultSession;
}

} // namespace

std::shared_ptr<Session> Session::create()
{
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<Session>(new Session());
}

std::shared_ptr<Session> Session::defaultSession()
{
    return defaultSlot();
}

Session &Session::current()
{
    return tlsSession != nullptr ? *tlsSession : *defaultSlot();
}

std::shared_ptr<Session> Session::currentShared()
{
    return tlsSession != nullptr ? tlsSession->shared_from_this() : defaultSlot();
}

void Session::advanceUs(uint64_t us)
{
    if (us != 0)
        nowUs_.fetch_add(us, std::memory_order_acq_rel);
    syncBoards();
}

// A time already past never turns the clock back; it only runs what is due.
void Session::runUntilUs(uint64_t t)
{
    uint64_t now = nowUs();
    if (t > now)
        advanceUs(t - now);
    else
        syncBoards();
}

void Session::attach(const std::shared_ptr<VirtualBoard> &board)
{
    std::lock_guard<std::mutex> lock(boardsMutex_);
    boards_.push_back(Slot{board.get(), board});
    expectEventAt(board->nextEventUs());
}

void Session::detach(const VirtualBoard *board)
{
    std::lock_guard<std::mutex> lock(boardsMutex_);
    // Comparing raw pointers finds the slot even when its weak reference has expired.
    boards_.erase(
        std::remove_if(boards_.begin(), boards_.end(), [board](const Slot &slot) { return slot.raw == board; }),
        boards_.end());
}

std::vector<std::shared_ptr<VirtualBoard>> Session::boards() const
{
    std::vector<std::shared_ptr<VirtualBoard>> out;
    std::lock_guard<std::mutex> lock(boardsMutex_);
    for (const Slot &slot : boards_)
        if (auto p = slot.board.lock())
            out.push_back(std::move(p));
    return out;
}

void Session::runDueBoards()
{
    const uint64_t now = nowUs();
    /* Boards are collected first and run after the list's lock is given
     * up: running one may end the last reference to another.
     *
     * Boards on other threads of the session publish their next events
     * meanwhile (nextEventUs_, then expectEventAt). The due time is
     * therefore never cleared: it is read before the boards are, and
     * replaced by the earliest of their next events if nobody lowered it
     * in between, else lowered to that. An earlier time left by a lost race is harmless (the
     * next access runs the boards again and finds it); a later one would
     * leave a board's event unrun. */
    /* A local list, not a thread_local one: a thread of the library's own
     * (the wall clock's) would run a thread_local's destructor at its exit
     * on storage that the Windows run-time has already freed. */
    std::vector<std::shared_ptr<VirtualBoard>> due;
    uint64_t seen = dueUs_.load(std::memory_order_seq_cst);
    {
        std::lock_guard<std::mutex> lock(boardsMutex_);
        for (const Slot &slot : boards_)
            if (auto p = slot.board.lock())
                due.push_back(std::move(p));
    }
    uint64_t next = ~uint64_t{0};
    for (auto &board : due) {
        if (board->hasEventBy(now))
            board->runTo(now);
        next = std::min(next, board->nextEventUs());
    }
    if (!dueUs_.compare_exchange_strong(seen, next, std::memory_order_seq_cst))
        expectEventAt(next);
}

SessionScope::SessionScope(std::shared_ptr<Session> session) : session_(std::move(session)), previous_(tlsSession)
{
    // Holds the outer session so that the raw pointer put back at the end is still valid. Nested
    // scopes must therefore end in reverse order, on the thread that made them.
    if (previous_ != nullptr)
        previousShared_ = previous_->shared_from_this();
    tlsSession = session_.get();
}

SessionScope::~SessionScope()
{
    tlsSession = previous_;
}

} // namespace pcigrab::sim
