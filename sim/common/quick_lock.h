/* A lock that is nearly always free and must cost little to take then:
 * the lock of a board (held for every register access and while the board
 * runs, a field's transfer at most; another thread takes it only to look
 * at the board or to run it for a session that several threads share) and
 * the lock of a session's trace (held for one entry's copy). On Linux a
 * spin lock that yields the processor while another thread holds it,
 * elsewhere a mutex; race detectors see either as a lock. */
#ifndef PCIGRAB_SIM_QUICK_LOCK_H
#define PCIGRAB_SIM_QUICK_LOCK_H

#if defined(_WIN32)
#include <mutex>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace pcigrab::sim {

#if defined(_WIN32)

class QuickLock {
  public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

#else

class QuickLock {
  public:
    QuickLock() { pthread_spin_init(&lock_, PTHREAD_PROCESS_PRIVATE); }
    ~QuickLock() { pthread_spin_destroy(&lock_); }
    QuickLock(const QuickLock &) = delete;
    QuickLock &operator=(const QuickLock &) = delete;

    void lock()
    {
        while (pthread_spin_trylock(&lock_) != 0)
            sched_yield();
    }
    void unlock() { pthread_spin_unlock(&lock_); }

  private:
    pthread_spinlock_t lock_;
};

#endif

} // namespace pcigrab::sim

#endif
