/* Stores past the caches: bytes go to memory without their lines being
 * read into this core first, as a bus master's writes do. For memory that
 * another core reads as it arrives; elsewhere plain stores are faster. */
#ifndef PCIGRAB_SIM_PAST_CACHES_H
#define PCIGRAB_SIM_PAST_CACHES_H

#include <cstddef>
#include <cstdint>

namespace pcigrab::sim {

/* n bytes from src to dst; the aligned 64-byte runs go past the caches. */
void storePastCaches(uint8_t *dst, const uint8_t *src, size_t n);
/* The stores so far are in memory before any store that follows. */
void fencePastCaches();

} // namespace pcigrab::sim

#endif
