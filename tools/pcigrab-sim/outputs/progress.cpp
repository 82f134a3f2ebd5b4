/*
 * Draws a text progress bar that each update overwrites by returning to the start of the line.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace pcigrab::cli {

Progress::Progress(uint32_t total, bool enabled)
    : total_(total), shown_(enabled && total >= kMinFrames && isatty(STDERR_FILENO) == 1)
{
}

// Clears the line only if one was drawn.
Progress::~Progress()
{
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}

void Progress::update(uint32_t done, uint64_t virtualUs)
{
    if (!shown_)
        return;
    const int width = 30;
    // Widened to 64 bits so the product cannot overflow; 1 of 4 frames fills 7 of 30 places.
    int filled = total_ == 0 ? width : static_cast<int>(uint64_t{done} * width / total_);
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    std::fprintf(stderr, "\r[%s] frame %u of %u, %.1f ms virtual", bar, done, total_, virtualUs / 1000.0);
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace pcigrab::cli
