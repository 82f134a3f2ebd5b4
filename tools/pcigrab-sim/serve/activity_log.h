/* What the bench shows of the driver's work: the exports it called with
 * their arguments, results and virtual time, and the register traffic of
 * each, folded.
 *
 * Every trace entry recorded while an export runs is attributed to that
 * call; entries recorded between calls (the board's fields, the host's
 * interrupt service) belong to the board. A call that repeats the one
 * before it with the same arguments and result (a poll of the capture
 * status) is folded into it: its count goes up and its traffic is counted,
 * not kept again. Only polls fold: every change a host makes stays a line
 * of its own. */
#ifndef PCIGRAB_TOOLS_SERVE_ACTIVITY_LOG_H
#define PCIGRAB_TOOLS_SERVE_ACTIVITY_LOG_H

#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/trace.h"

namespace pcigrab::serve {

struct ExportCall {
    uint64_t id = 0;
    std::string name;    /* the export, or "host" for a step of the host */
    nlohmann::json args; /* as the export takes them after the context */
    std::string script;  /* the same call as a line of a `run` script */
    int32_t result = 0;
    uint64_t atUs = 0;   /* virtual time the call began */
    uint64_t tookUs = 0; /* virtual time it took */
    uint32_t repeat = 1; /* identical calls folded into this one */
    size_t accesses = 0; /* trace entries of the first of them */

    nlohmann::json toJson() const;
};

struct TraceLine {
    uint64_t callId = 0; /* 0: the board, between calls */
    sim::TraceEntry entry{};
    uint32_t repeat = 1; /* identical consecutive entries of one call */
};

class ActivityLog {
  public:
    static constexpr size_t kCallsKept = 200;
    static constexpr size_t kLinesKept = 400;

    /* Entries that arrived between calls. */
    void boardEntries(const std::vector<sim::TraceEntry> &entries);
    /* A finished call and the entries recorded while it ran. A foldable
     * call (a poll) that repeats the last call exactly is counted in it. */
    void call(ExportCall call, const std::vector<sim::TraceEntry> &entries, bool foldable);

    uint64_t lastId() const { return nextId_ - 1; }
    nlohmann::json callsSince(uint64_t id) const;
    nlohmann::json recentCalls(size_t count) const;
    nlohmann::json traceLines(size_t count) const;

  private:
    void addLine(uint64_t callId, const sim::TraceEntry &entry);
    const ExportCall *findCall(uint64_t id) const;

    uint64_t nextId_ = 1;
    std::deque<ExportCall> calls_;
    std::deque<TraceLine> lines_;
};

} // namespace pcigrab::serve

#endif
