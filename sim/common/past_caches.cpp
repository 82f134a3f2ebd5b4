/*
 * Copies bytes with SSE2 streaming stores, which bypass the caches, where the processor has them,
 * and with memcpy elsewhere. Streaming stores are weakly ordered, so fencePastCaches belongs after
 * the last copy and before another core is told that the data is there.
 */
#include "common/past_caches.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace pcigrab::sim {

#if defined(__i386__) || defined(__x86_64__)
namespace {

bool hasStreamingStores()
{
    static const bool has = __builtin_cpu_supports("sse2");
    return has;
}

// Returns how many bytes it copied; storePastCaches copies the rest. With dst 5 past a boundary
// and n 100, 11 lead bytes and one run of 64 give 75, leaving 25. The lead is needed because
// _mm_stream_si128 faults on an unaligned address; src may have any alignment.
__attribute__((target("sse2"))) size_t streamRuns(uint8_t *dst, const uint8_t *src, size_t n)
{
    size_t i = 0;
    /* Up to the first 16-byte boundary of dst the ordinary way. */
    const size_t lead = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
    if (lead >= n)
        return 0;
    std::memcpy(dst, src, lead);
    i = lead;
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

__attribute__((target("sse2"))) void streamFence()
{
    _mm_sfence();
}

} // namespace

void storePastCaches(uint8_t *dst, const uint8_t *src, size_t n)
{
    const size_t done = hasStreamingStores() ? streamRuns(dst, src, n) : 0;
    std::memcpy(dst + done, src + done, n - done);
}

void fencePastCaches()
{
    if (hasStreamingStores())
        streamFence();
}
#else
void storePastCaches(uint8_t *dst, const uint8_t *src, size_t n)
{
    std::memcpy(dst, src, n);
}

void fencePastCaches() {}
#endif

} // namespace pcigrab::sim
