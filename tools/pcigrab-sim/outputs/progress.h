/* Progress of a run of many frames, on standard error while it is a
 * terminal: one line rewritten in place, cleared at the end. Nothing is
 * shown when standard error is a file or a pipe, so logs stay clean. */
#ifndef PCIGRAB_TOOLS_PROGRESS_H
#define PCIGRAB_TOOLS_PROGRESS_H

#include <cstdint>

namespace pcigrab::cli {

class Progress {
  public:
    /* Shows progress only for runs of at least kMinFrames frames. */
    Progress(uint32_t total, bool enabled);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void update(uint32_t done, uint64_t virtualUs);

    static constexpr uint32_t kMinFrames = 3;

  private:
    uint32_t total_;
    bool shown_;
    bool drawn_ = false;
};

} // namespace pcigrab::cli

#endif
