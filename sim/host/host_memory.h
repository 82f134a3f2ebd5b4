/* The virtual host's memory as the boards' DMA engines see it.
 *
 * Host memory is reached by bus address. Every block that a board may
 * transfer into (capture buffers, the screen frame buffer, the second
 * region, the blocks of a block list) is a registered region: a range of
 * bus addresses mapped onto host bytes. Bus addresses are handed out by the
 * virtual host and are not the host's pointers, so a driver that confuses
 * the two writes to the wrong place and is seen doing so. A transfer that
 * is not wholly inside one region is not made.
 *
 * One HostMemory serves the whole process; it may be used from any thread. */
#ifndef PCIGRAB_SIM_HOST_MEMORY_H
#define PCIGRAB_SIM_HOST_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pcigrab::sim {

struct MemoryRegion {
    uint32_t busAddress = 0;
    uint8_t *data = nullptr;
    size_t bytes = 0;
    std::string name;

    bool contains(uint32_t bus, size_t len) const
    {
        return bus >= busAddress && static_cast<uint64_t>(bus) - busAddress + len <= bytes;
    }
};

class HostMemory {
  public:
    /* Bus addresses are handed out inside this window, with a guard gap
     * between regions; everything outside it is never host memory. */
    static constexpr uint32_t kFirstBusAddress = 0x10000000;
    static constexpr uint32_t kLastBusAddress = 0x7FFFFFFF;
    static constexpr uint32_t kAlignment = 0x10000;
    static constexpr uint32_t kGuard = 0x400000; /* 4 MiB: a frame or two of overrun lands nowhere */

    HostMemory() = default;
    HostMemory(const HostMemory &) = delete;
    HostMemory &operator=(const HostMemory &) = delete;

    /* Zero-filled memory of its own, registered; bus address 0 when no
     * address range or no memory is left. */
    MemoryRegion allocate(size_t bytes, const std::string &name);
    /* Registers memory that the caller owns and keeps alive. */
    MemoryRegion registerExternal(uint8_t *data, size_t bytes, const std::string &name);
    /* Unregisters a region (and frees it if the host allocated it). */
    void release(uint32_t busAddress);

    /* The host bytes of [bus, bus + len), or null when they are not wholly
     * inside one region. */
    uint8_t *translate(uint32_t bus, size_t len) const;
    /* The region holding a bus address, if any. */
    bool regionOf(uint32_t bus, MemoryRegion *out) const;
    std::vector<MemoryRegion> regions() const;

    /* Translation for many lines in a row: holds the table and remembers
     * the last region hit. */
    class Reader {
      public:
        explicit Reader(const HostMemory &memory) : memory_(memory), lock_(memory.mutex_) {}
        uint8_t *translate(uint32_t bus, size_t len)
        {
            if (last_ == nullptr || !last_->contains(bus, len))
                last_ = memory_.find(bus, len);
            return last_ ? last_->data + (bus - last_->busAddress) : nullptr;
        }

      private:
        const HostMemory &memory_;
        std::lock_guard<std::mutex> lock_;
        const MemoryRegion *last_ = nullptr;
    };

  private:
    struct Entry {
        MemoryRegion region;
        std::unique_ptr<uint8_t[]> owned;
    };

    uint32_t findRange(size_t bytes) const;
    const MemoryRegion *find(uint32_t bus, size_t len) const;

    mutable std::mutex mutex_;
    std::map<uint32_t, Entry> entries_; /* by bus address */
};

} // namespace pcigrab::sim

#endif
