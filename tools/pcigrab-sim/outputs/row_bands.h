/* Work on the rows of a frame shared out in bands: the calling thread
 * takes the first band, a few threads of their own the others, and the
 * call returns once every band is done. The video stream converts its
 * colour frames this way, so that the conversion takes a fraction of the
 * time the writing of the stream does. */
#ifndef PCIGRAB_TOOLS_ROW_BANDS_H
#define PCIGRAB_TOOLS_ROW_BANDS_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pcigrab::cli {

class RowBands {
  public:
    /* Rows [first, end) of one band. */
    using Work = std::function<void(int32_t first, int32_t end)>;

    /* helpers: the threads beside the caller (0: the caller does it all). */
    explicit RowBands(unsigned helpers);
    ~RowBands();
    RowBands(const RowBands &) = delete;
    RowBands &operator=(const RowBands &) = delete;

    void run(int32_t rows, const Work &work);

    /* Helpers for this machine: a few, leaving cores to the board and the
     * stream's reader. */
    static unsigned helpersForThisMachine();

  private:
    void helper(unsigned index);

    const unsigned helpers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const Work *work_ = nullptr;
    int32_t rows_ = 0;
    uint64_t generation_ = 0;
    unsigned pending_ = 0;
    bool stopping_ = false;
};

} // namespace pcigrab::cli

#endif
