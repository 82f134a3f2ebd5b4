/* Stores past the caches: bytes go to memory without their lines being
 * read into this core first, as a bus master's writes do. For memory that
 * another core reads as it arrives (the virtual board's DMA into a shared
 * ring, the bridge's copy into one); elsewhere plain stores are faster. */
#ifndef PCIGRAB_HOSTS_PAST_CACHES_H
#define PCIGRAB_HOSTS_PAST_CACHES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace pcigrab::hosts {

#if defined(__i386__) || defined(__x86_64__)
namespace past_caches {

inline bool hasStreamingStores()
{
    static const bool has = __builtin_cpu_supports("sse2");
    return has;
}

/* The 64-byte runs from dst's first 16-byte boundary; the bytes done. */
__attribute__((target("sse2"))) inline size_t streamRuns(uint8_t *dst, const uint8_t *src, size_t n)
{
    const size_t lead = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
    if (lead >= n)
        return 0;
    std::memcpy(dst, src, lead);
    size_t i = lead;
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i + 48), d);
    }
    return i;
}

__attribute__((target("sse2"))) inline void streamFence()
{
    _mm_sfence();
}

} // namespace past_caches

/* n bytes from src to dst; the aligned 64-byte runs go past the caches. */
inline void storePastCaches(uint8_t *dst, const uint8_t *src, size_t n)
{
    const size_t done = past_caches::hasStreamingStores() ? past_caches::streamRuns(dst, src, n) : 0;
    std::memcpy(dst + done, src + done, n - done);
}

/* The stores so far are in memory before any store that follows. */
inline void fencePastCaches()
{
    if (past_caches::hasStreamingStores())
        past_caches::streamFence();
}
#else
inline void storePastCaches(uint8_t *dst, const uint8_t *src, size_t n)
{
    std::memcpy(dst, src, n);
}

inline void fencePastCaches() {}
#endif

} // namespace pcigrab::hosts

#endif
