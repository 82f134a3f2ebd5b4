/*
 * Hands out bus address ranges and turns bus addresses into host pointers. Each change takes the
 * mutex, builds a new table from the current one, swaps it in and raises the generation; lookups
 * work on a table pointer they have copied. Entries stay sorted by bus address, which both the gap
 * search in findRange and the binary search in Table::find rely on. A failed registration returns
 * an empty region with bus address 0.
 */
#include "common/host_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace pcigrab::sim {

namespace {

uint64_t alignUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}

} // namespace

// The number and the table are read under one lock so that they match. A Cache that paired a new
// number with an old table would keep the old one.
std::shared_ptr<const HostMemory::Table> HostMemory::table(uint64_t *generation) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != nullptr)
        *generation = generation_.load(std::memory_order_relaxed);
    return table_;
}

// First fit: returns the lowest gap found, or 0 when none is left. In an empty map the first
// region gets 0x10000000; if it has 0x20000 bytes, the next gets 0x10420000, past the guard. The
// caller keeps the lock until it has published, or another thread could be given the same range.
uint32_t HostMemory::findRange(const Table &table, size_t bytes) const
{
    // A request for zero bytes still takes up one alignment unit.
    const uint64_t span = alignUp(bytes == 0 ? 1 : bytes, kAlignment);
    uint64_t candidate = kFirstBusAddress;
    for (const Entry &entry : table.entries) {
        if (candidate + span + kGuard <= entry.region.busAddress)
            break;
        candidate = alignUp(static_cast<uint64_t>(entry.region.busAddress) + entry.region.bytes + kGuard, kAlignment);
    }
    if (candidate + span - 1 > kLastBusAddress)
        return 0;
    return static_cast<uint32_t>(candidate);
}

/* A new table with the entry in its place by bus address; the caller holds
 * the lock. */
void HostMemory::publish(Entry entry)
{
    auto next = std::make_shared<Table>();
    next->entries.reserve(table_->entries.size() + 1);
    bool placed = false;
    for (const Entry &e : table_->entries) {
        if (!placed && entry.region.busAddress < e.region.busAddress) {
            next->entries.push_back(std::move(entry));
            placed = true;
        }
        next->entries.push_back(e);
    }
    if (!placed)
        next->entries.push_back(std::move(entry));
    table_ = std::move(next);
    // Without this a Cache would go on using the table it already holds.
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

MemoryRegion HostMemory::allocate(size_t bytes, const std::string &name)
{
    /* Zeroed by calloc: fresh pages are zero already, and a region no
     * transfer reaches is never touched. */
    uint8_t *zeroed = static_cast<uint8_t *>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (zeroed == nullptr)
        return {};
    // Owned from here on, so the return for a full address window frees the memory too.
    std::shared_ptr<uint8_t[]> owned(zeroed, [](uint8_t *p) { std::free(p); });
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t bus = findRange(*table_, bytes);
    if (bus == 0)
        return {};
    // The pointer is read before the next line moves owned away.
    MemoryRegion out{bus, owned.get(), bytes, name};
    publish(Entry{out, std::move(owned)});
    return out;
}

MemoryRegion HostMemory::registerExternal(uint8_t *data, size_t bytes, const std::string &name, bool pastCaches)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t bus = findRange(*table_, bytes);
    if (bus == 0 || data == nullptr)
        return {};
    MemoryRegion out{bus, data, bytes, name, pastCaches};
    // The null owner makes release leave the bytes alone and remap refuse a null data.
    publish(Entry{out, nullptr});
    return out;
}

MemoryRegion HostMemory::registerExternalAt(uint32_t busAddress, uint8_t *data, size_t bytes, const std::string &name)
{
    // Computed in 64 bits: 0xFFFF0000 with 0x10000 bytes ends exactly at 2^32 and is accepted.
    const uint64_t end = static_cast<uint64_t>(busAddress) + bytes;
    if (busAddress == 0 || data == nullptr || bytes == 0 || end > (uint64_t{1} << 32))
        return {};
    std::lock_guard<std::mutex> lock(mutex_);
    // Ranges that only touch do not overlap, and no guard gap is asked for here.
    for (const Entry &e : table_->entries)
        if (busAddress < static_cast<uint64_t>(e.region.busAddress) + e.region.bytes && e.region.busAddress < end)
            return {};
    MemoryRegion out{busAddress, data, bytes, name};
    publish(Entry{out, nullptr});
    return out;
}

bool HostMemory::remap(uint32_t busAddress, uint8_t *data, bool pastCaches)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Edits a copy, so a transfer that holds the old table still reaches the former memory, which
    // must stay alive until it ends.
    auto next = std::make_shared<Table>(*table_);
    for (Entry &e : next->entries) {
        if (e.region.busAddress != busAddress)
            continue;
        if (data == nullptr && e.owned == nullptr)
            return false; /* memory of the caller's has nothing of its own behind it */
        e.region.data = data != nullptr ? data : e.owned.get();
        e.region.pastCaches = data != nullptr && pastCaches;
        table_ = std::move(next);
        generation_.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
    return false;
}

void HostMemory::release(uint32_t busAddress)
{
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // memory is freed with the mutex already released.
    std::shared_ptr<const Table> old;
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = std::make_shared<Table>();
    next->entries.reserve(table_->entries.size());
    for (const Entry &e : table_->entries)
        if (e.region.busAddress != busAddress)
            next->entries.push_back(e);
    old = std::move(table_);
    table_ = std::move(next);
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

const MemoryRegion *HostMemory::Table::find(uint32_t bus, size_t len) const
{
    // Finds the first region that starts beyond bus; only the one before it can hold the address.
    auto it = std::upper_bound(entries.begin(), entries.end(), bus,
                               [](uint32_t b, const Entry &e) { return b < e.region.busAddress; });
    if (it == entries.begin())
        return nullptr;
    const MemoryRegion &r = (it - 1)->region;
    return r.contains(bus, len) ? &r : nullptr;
}

uint8_t *HostMemory::translate(uint32_t bus, size_t len) const
{
    return Reader(*this).translate(bus, len);
}

bool HostMemory::regionOf(uint32_t bus, MemoryRegion *out) const
{
    const std::shared_ptr<const Table> t = table();
    const MemoryRegion *r = t->find(bus, 1);
    if (r == nullptr)
        return false;
    if (out != nullptr)
        *out = *r;
    return true;
}

std::vector<MemoryRegion> HostMemory::regions() const
{
    const std::shared_ptr<const Table> t = table();
    std::vector<MemoryRegion> out;
    for (const Entry &e : t->entries)
        out.push_back(e.region);
    return out;
}

} // namespace pcigrab::sim
