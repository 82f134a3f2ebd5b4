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

bool sameAccess(const sim::TraceEntry &a, const sim::TraceEntry &b)
{
    return a.kind == b.kind && a.reg == b.reg && a.value == b.value && a.aux == b.aux && a.loc == b.loc;
}

template <class T> void keepLast(std::deque<T> &d, size_t n)
{
    while (d.size() > n)
        d.pop_front();
}

} // namespace

void ActivityLog::addLine(uint64_t callId, const sim::TraceEntry &entry)
{
    if (!lines_.empty() && lines_.back().callId == callId && sameAccess(lines_.back().entry, entry)) {
        ++lines_.back().repeat;
        return;
    }
    lines_.push_back(TraceLine{callId, entry, 1});
    keepLast(lines_, kLinesKept);
}

void ActivityLog::boardEntries(const std::vector<sim::TraceEntry> &entries)
{
    for (const sim::TraceEntry &e : entries)
        addLine(0, e);
}

void ActivityLog::call(ExportCall c, const std::vector<sim::TraceEntry> &entries, bool foldable)
{
    if (foldable && !calls_.empty()) {
        ExportCall &last = calls_.back();
        if (last.name == c.name && last.args == c.args && last.result == c.result) {
            ++last.repeat;
            last.tookUs += c.tookUs;
            return;
        }
    }
    c.id = nextId_++;
    c.accesses = entries.size();
    for (const sim::TraceEntry &e : entries)
        addLine(c.id, e);
    calls_.push_back(std::move(c));
    keepLast(calls_, kCallsKept);
}

const ExportCall *ActivityLog::findCall(uint64_t id) const
{
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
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
    size_t first = calls_.size() > count ? calls_.size() - count : 0;
    for (size_t i = first; i < calls_.size(); ++i)
        out.push_back(calls_[i].toJson());
    return out;
}

json ActivityLog::traceLines(size_t count) const
{
    json out = json::array();
    size_t first = lines_.size() > count ? lines_.size() - count : 0;
    for (size_t i = first; i < lines_.size(); ++i) {
        const TraceLine &l = lines_[i];
        const ExportCall *c = l.callId == 0 ? nullptr : findCall(l.callId);
        out.push_back(json{{"call", l.callId},
                           {"export", l.callId == 0  ? "board"
                                      : c != nullptr ? c->name
                                                     : "?"},
                           {"text", sim::describe(l.entry)},
                           {"repeat", l.repeat}});
    }
    return out;
}

} // namespace pcigrab::serve
