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
 * One HostMemory serves the whole process; it may be used from any thread.
 * The map of regions is an immutable table: a change builds a new one and
 * publishes it, a transfer takes the table of the moment (one short lock to
 * copy a pointer, once per field) and translates all its lines without
 * any lock, so boards on different threads never wait for one another.
 * Memory that the host allocated lives as long as the newest table that
 * holds it: a region released during a transfer into it is freed when the
 * transfer is done. */
#ifndef PCIGRAB_SIM_HOST_MEMORY_H
#define PCIGRAB_SIM_HOST_MEMORY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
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
    /* Memory that another process's core reads as it arrives: the DMA
     * writes it past the caches, as a bus master's writes go, so that no
     * line is first pulled back from that core. */
    bool pastCaches = false;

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
    MemoryRegion registerExternal(uint8_t *data, size_t bytes, const std::string &name, bool pastCaches = false);
    /* The same at a bus address the caller chose (an IOMMU mapping): no
     * region when it would overlap another or pass the 32-bit bus. */
    MemoryRegion registerExternalAt(uint32_t busAddress, uint8_t *data, size_t bytes, const std::string &name);
    /* The memory behind the region at busAddress, as an IOMMU moves a
     * mapping: data (the caller's, kept alive and at least the region's
     * bytes) from the next transfer on, or null for the region's own
     * memory again. No region there: false. */
    bool remap(uint32_t busAddress, uint8_t *data, bool pastCaches);
    /* Unregisters a region (and frees it if the host allocated it). */
    void release(uint32_t busAddress);

    /* The host bytes of [bus, bus + len), or null when they are not wholly
     * inside one region. */
    uint8_t *translate(uint32_t bus, size_t len) const;
    /* The region holding a bus address, if any. */
    bool regionOf(uint32_t bus, MemoryRegion *out) const;
    std::vector<MemoryRegion> regions() const;

  private:
    struct Entry {
        MemoryRegion region;
        std::shared_ptr<uint8_t[]> owned; /* null for memory of the caller */
    };
    /* The regions by bus address, never changed once published. */
    struct Table {
        std::vector<Entry> entries;
        const MemoryRegion *find(uint32_t bus, size_t len) const;
    };

  public:
    /* A board's own copy of the table pointer, taken again only when the
     * map has changed since: a transfer then touches nothing that another
     * board writes. A cached table is never used once the map has changed. */
    class Cache {
      public:
        const Table &current(const HostMemory &memory)
        {
            const uint64_t generation = memory.generation_.load(std::memory_order_acquire);
            if (table_ == nullptr || generation != generation_) {
                table_ = memory.table(&generation_);
            }
            return *table_;
        }

      private:
        uint64_t generation_ = 0;
        std::shared_ptr<const Table> table_;
    };

    /* Translation for many lines in a row: the table of the moment it was
     * made, and the last region hit. */
    class Reader {
      public:
        explicit Reader(const HostMemory &memory) : own_(memory.table()), table_(*own_) {}
        Reader(const HostMemory &memory, Cache &cache) : table_(cache.current(memory)) {}
        uint8_t *translate(uint32_t bus, size_t len)
        {
            if (last_ == nullptr || !last_->contains(bus, len))
                last_ = table_.find(bus, len);
            return last_ ? last_->data + (bus - last_->busAddress) : nullptr;
        }
        /* Whether the region of the last translation is written past the
         * caches. */
        bool pastCaches() const { return last_ != nullptr && last_->pastCaches; }

      private:
        std::shared_ptr<const Table> own_;
        const Table &table_;
        const MemoryRegion *last_ = nullptr;
    };

  private:
    std::shared_ptr<const Table> table(uint64_t *generation = nullptr) const;
    uint32_t findRange(const Table &table, size_t bytes) const;
    void publish(Entry entry);

    /* Held only to copy or replace the table pointer, and by a change
     * while it builds the next table. */
    mutable std::mutex mutex_;
    std::shared_ptr<const Table> table_ = std::make_shared<const Table>();
    std::atomic<uint64_t> generation_{1}; /* counts the tables published */
};

} // namespace pcigrab::sim

#endif
