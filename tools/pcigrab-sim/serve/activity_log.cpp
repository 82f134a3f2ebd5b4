/*
 * Keeps a bounded history of calls, oldest first. call() folds a repeat into the newest entry or
 * appends one under the next id and drops the oldest beyond kCallsKept. Ids are not reused, so a
 * reader can pass the last id it saw to callsSince().
 */
#include "activity_log.h"

namespace pcigrab::serve {

using nlohmann::json;

json ExportCall::toJson() const
{
    return json{{"id", id},
                {"export", name},
                {"args", args},
                {"script", script},
                {"result", result},
                {"atMs", atUs / 1000.0},
                {"tookMs", tookUs / 1000.0},
                {"repeat", repeat},
                {"accesses", accesses}};
}

namespace {

template <class T> void keepLast(std::deque<T> &d, size_t n)
{
    while (d.size() > n)
        d.pop_front();
}

} // namespace

void ActivityLog::call(ExportCall c, size_t entries, bool foldable)
{
    if (foldable && !calls_.empty()) {
        ExportCall &last = calls_.back();
        if (last.name == c.name && last.args == c.args && last.result == c.result) {
            // The id stays, so callsSince() does not return the entry again for a higher count.
            // Three polls of 1000 us become repeat 3 and tookUs 3000.
            ++last.repeat;
            last.tookUs += c.tookUs;
            return;
        }
    }
    c.id = nextId_++;
    c.accesses = entries;
    calls_.push_back(std::move(c));
    keepLast(calls_, kCallsKept);
}

json ActivityLog::callsSince(uint64_t id) const
{
    json out = json::array();
    for (const ExportCall &c : calls_)
        if (c.id > id)
            out.push_back(c.toJson());
    return out;
}

json ActivityLog::recentCalls(size_t count) const
{
    json out = json::array();
    // Compared first because the unsigned difference would wrap.
    size_t first = calls_.size() > count ? calls_.size() - count : 0;
    for (size_t i = first; i < calls_.size(); ++i)
        out.push_back(calls_[i].toJson());
    return out;
}

} // namespace pcigrab::serve
