/* A video input of the virtual board: its standard and timing, and what
 * it shows (a test picture or a picture file). */
#ifndef PCIGRAB_SIM_BOARD_VIDEO_INPUT_H
#define PCIGRAB_SIM_BOARD_VIDEO_INPUT_H

#include <cstdint>
#include <memory>

#include "pictures/picture_file.h"
#include "pictures/test_pattern.h"

namespace pcigrab::sim {

enum class Standard : uint8_t {
    Lines625, /* 50 fields per second, 768 x 576 active */
    Lines525, /* 59.94 fields per second, 640 x 480 active */
};

/* Timing of a standard: field period, vertical blanking at the start of
 * each field, active picture, total lines per frame. */
struct StandardTiming {
    uint32_t fieldUs;
    uint32_t blankUs;
    ActiveSize active;
    uint16_t totalLines;
    int16_t frameTimeMs; /* what the host puts into BoardInfo.frameTimeMs */
};

constexpr StandardTiming timingOf(Standard s)
{
    return s == Standard::Lines525 ? StandardTiming{16683, 1271, {640, 480}, 525, 33}
                                   : StandardTiming{20000, 1600, {768, 576}, 625, 40};
}

/* One video input of the board. */
struct InputConfig {
    Picture picture = Picture::ColourBars; /* unless a file is given */
    /* A picture file in place of the test picture. It begins to play (its
     * frame 0) in the frame of the first field the board digitises from the
     * input after it is set, and moves on a frame per frame of the signal. */
    std::shared_ptr<const PictureFile> file = nullptr;
    PictureEnd fileEnd = PictureEnd::Loop;
    Standard standard = Standard::Lines625;
    bool signal = true;       /* false: nothing connected */
    uint32_t phaseUs = 0;     /* the first field starts at this time (below one field period) */
    uint16_t measurement = 0; /* value of the signal measurement; 0: total lines per frame */
};

} // namespace pcigrab::sim

#endif
