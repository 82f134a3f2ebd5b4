/* Waiting on a counter of the shared ring across processes, for the bridge
 * and the client alike: a futex on Linux (the ring is a shared mapping, so
 * the futex is not private); short sleeps on Windows, which has no wait on
 * an address across processes. */
#ifndef PCIGRAB_BRIDGE_RING_WAIT_H
#define PCIGRAB_BRIDGE_RING_WAIT_H

#include <atomic>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace pcigrab::bridge {

/* Blocks until *word is no longer seen, or ms pass. */
inline void waitWord(const void *word, uint32_t seen, uint32_t ms)
{
#if defined(_WIN32)
    const auto *w = static_cast<const std::atomic<uint32_t> *>(word);
    const DWORD end = GetTickCount() + ms;
    while (w->load() == seen && static_cast<LONG>(end - GetTickCount()) > 0)
        Sleep(1);
#else
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    ::syscall(SYS_futex, word, FUTEX_WAIT, seen, &t, nullptr, 0);
#endif
}

/* Wakes every waiter on *word. */
inline void wakeWord(const void *word)
{
#if defined(_WIN32)
    (void)word;
#else
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
#endif
}

} // namespace pcigrab::bridge

#endif
