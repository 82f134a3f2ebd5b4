/* The exports the bench called, with their arguments, results, virtual
 * time and the number of trace entries each made, for the page and for
 * replaying them as a script.
 *
 * A poll that repeats the call before it with the same arguments and
 * result (the capture status, asked every millisecond) is folded into it:
 * its count goes up. Only polls fold: every change a host makes stays a
 * line of its own. */
#ifndef PCIGRAB_TOOLS_SERVE_ACTIVITY_LOG_H
#define PCIGRAB_TOOLS_SERVE_ACTIVITY_LOG_H

#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

class ActivityLog {
  public:
    static constexpr size_t kCallsKept = 200;
    /* A finished call and the entries recorded while it ran. A foldable
     * call (a poll) that repeats the last call exactly is counted in it. */
    void call(ExportCall call, size_t entries, bool foldable);

    uint64_t lastId() const { return nextId_ - 1; }
    nlohmann::json callsSince(uint64_t id) const;
    nlohmann::json recentCalls(size_t count) const;

  private:
    uint64_t nextId_ = 1;
    std::deque<ExportCall> calls_;
};

} // namespace pcigrab::serve

#endif
