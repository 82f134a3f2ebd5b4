/*
 * Keeps trace entries in one list behind a mutex, up to a limit. Once the list is full, new
 * entries are counted as dropped and not stored, so the trace holds the start of a run and not its
 * end. Readers get copies, which stay valid while other threads go on recording.
 */
#include "host/trace.h"

namespace pcigrab::sim {

void Trace::setLimit(size_t entries)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries already stored stay even if the new limit is below their number.
    limit_ = entries;
}

void Trace::record(const TraceEntry &entry)
{
    if (!enabled())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= limit_) {
        ++dropped_;
        return;
    }
    entries_.push_back(entry);
}

void Trace::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    dropped_ = 0;
}

std::vector<TraceEntry> Trace::entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<TraceEntry> Trace::entriesOf(uint16_t loc, bool withUnbound) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TraceEntry> out;
    for (const TraceEntry &e : entries_)
        if (e.loc == loc || (withUnbound && e.boardType == 0))
            out.push_back(e);
    return out;
}

size_t Trace::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

uint64_t Trace::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

} // namespace pcigrab::sim
