/*
 * Hands out bus address ranges and maps them back to host bytes. Regions sit in a map ordered by
 * bus address, which serves both the search for a free range and the lookup of an address.
 * findRange and find take no lock themselves: their callers hold the mutex.
 */
#include "host/host_memory.h"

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

// First fit: walks the regions upwards and stops at the first gap that holds the span and a guard.
// After a region of 100 bytes at 0x10000000 the next candidate is 0x10400064 rounded up,
// 0x10410000. 0 can mean failure because the window starts above it.
uint32_t HostMemory::findRange(size_t bytes) const
{
    const uint64_t span = alignUp(bytes == 0 ? 1 : bytes, kAlignment);
    uint64_t candidate = kFirstBusAddress;
    for (const auto &[bus, entry] : entries_) {
        if (candidate + span + kGuard <= bus)
            break;
        candidate = alignUp(static_cast<uint64_t>(bus) + entry.region.bytes + kGuard, kAlignment);
    }
    if (candidate + span - 1 > kLastBusAddress)
        return 0;
    return static_cast<uint32_t>(candidate);
}

MemoryRegion HostMemory::allocate(size_t bytes, const std::string &name)
{
    std::unique_ptr<uint8_t[]> owned(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]);
    if (!owned)
        return {};
    std::memset(owned.get(), 0, bytes == 0 ? 1 : bytes);
    // Locked only now, so that filling a large block does not hold up other threads' translations.
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t bus = findRange(bytes);
    if (bus == 0)
        return {};
    // Braced initialisers run left to right, so the region gets the pointer before owned is moved
    // from.
    Entry entry{MemoryRegion{bus, owned.get(), bytes, name}, std::move(owned)};
    MemoryRegion out = entry.region;
    entries_.emplace(bus, std::move(entry));
    return out;
}

MemoryRegion HostMemory::registerExternal(uint8_t *data, size_t bytes, const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t bus = findRange(bytes);
    if (bus == 0 || data == nullptr)
        return {};
    // With no owned pointer, release drops the entry and leaves the caller's bytes alone.
    Entry entry{MemoryRegion{bus, data, bytes, name}, nullptr};
    entries_.emplace(bus, std::move(entry));
    return MemoryRegion{bus, data, bytes, name};
}

void HostMemory::release(uint32_t busAddress)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(busAddress);
}

const MemoryRegion *HostMemory::find(uint32_t bus, size_t len) const
{
    // Regions do not overlap, so only the last one starting at or below bus can hold it.
    auto it = entries_.upper_bound(bus);
    if (it == entries_.begin())
        return nullptr;
    --it;
    const MemoryRegion &r = it->second.region;
    return r.contains(bus, len) ? &r : nullptr;
}

uint8_t *HostMemory::translate(uint32_t bus, size_t len) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const MemoryRegion *r = find(bus, len);
    // The lock ends here, so the pointer is good only while the region stays registered.
    return r ? r->data + (bus - r->busAddress) : nullptr;
}

bool HostMemory::regionOf(uint32_t bus, MemoryRegion *out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const MemoryRegion *r = find(bus, 1);
    if (r == nullptr)
        return false;
    if (out != nullptr)
        *out = *r;
    return true;
}

std::vector<MemoryRegion> HostMemory::regions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<MemoryRegion> out;
    for (const auto &[bus, entry] : entries_)
        out.push_back(entry.region);
    return out;
}

} // namespace pcigrab::sim
