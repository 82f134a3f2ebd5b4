/*
 * Keeps trace entries in fixed-size chunks up to a limit and copies them back out on request. An
 * entry's index gives its chunk and its place there, by the same division in appending and
 * reading. One lock guards the limit, the counts and the chunks; collect holds it while it runs
 * the filter, so a filter must not call back into the trace.
 */
#include "common/trace.h"

#include <cstdio>

namespace pcigrab::sim {

void Trace::setLimit(size_t entries)
{
    std::lock_guard<QuickLock> lock(mutex_);
    // A limit below the present size removes nothing: the entries held stay, and append drops new
    // ones until a clear.
    limit_ = entries;
}

size_t Trace::limit() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return limit_;
}

std::string Trace::cutNotice() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    if (dropped_ == 0)
        return {};
    // With a limit of 0 entries can be dropped while none is held; the test keeps size_ - 1 from
    // wrapping.
    const uint64_t lastUs =
        size_ == 0 ? 0 : chunks_[(size_ - 1) / kChunkEntries]->entries[(size_ - 1) % kChunkEntries].timeUs;
    char text[200];
    std::snprintf(text, sizeof text,
                  "trace cut: it holds its limit of %zu entries, to %.3f ms; %llu later entries were not kept", limit_,
                  static_cast<double>(lastUs) / 1000.0, static_cast<unsigned long long>(dropped_));
    return text;
}

void Trace::append(const TraceEntry &entry)
{
    std::lock_guard<QuickLock> lock(mutex_);
    if (size_ >= limit_) {
        ++dropped_;
        return;
    }
    // Entry 8192 goes to chunk 1, place 0. A new chunk is made only when that one is absent, so
    // the chunk that clear keeps is filled again.
    const size_t chunk = size_ / kChunkEntries;
    if (chunk == chunks_.size())
        chunks_.push_back(std::make_unique<Chunk>());
    chunks_[chunk]->entries[size_ % kChunkEntries] = entry;
    ++size_;
}

void Trace::clear()
{
    std::lock_guard<QuickLock> lock(mutex_);
    /* The first chunk stays for the next recording. */
    if (chunks_.size() > 1)
        chunks_.resize(1);
    size_ = 0;
    dropped_ = 0;
}

template <typename Keep> std::vector<TraceEntry> Trace::collect(Keep keep) const
{
    std::lock_guard<QuickLock> lock(mutex_);
    std::vector<TraceEntry> out;
    out.reserve(size_);
    for (size_t i = 0; i < size_; ++i) {
        const TraceEntry &e = chunks_[i / kChunkEntries]->entries[i % kChunkEntries];
        if (keep(e))
            out.push_back(e);
    }
    return out;
}

std::vector<TraceEntry> Trace::entries() const
{
    return collect([](const TraceEntry &) { return true; });
}

std::vector<TraceEntry> Trace::entriesOf(uint16_t loc, bool withUnbound) const
{
    return collect([=](const TraceEntry &e) { return e.loc == loc || (withUnbound && e.boardType == 0); });
}

size_t Trace::size() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return size_;
}

uint64_t Trace::dropped() const
{
    std::lock_guard<QuickLock> lock(mutex_);
    return dropped_;
}

} // namespace pcigrab::sim
