/* Value types of the virtual board that its users see: video inputs,
 * faults, and what the board reports about its transfers. */
#ifndef PCIGRAB_SIM_SIM_TYPES_H
#define PCIGRAB_SIM_SIM_TYPES_H

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "hosts/shared/interrupt_service.h"
#include "pictures/picture_file.h"
#include "pictures/test_pattern.h"

namespace pcigrab::sim {

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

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

/* Ways a real board fails; each can be switched on for a window of virtual
 * time (from the start, or from a chosen moment). */
enum class Fault : uint8_t {
    BusNoAck,        /* the decoder-bus device neither acknowledges nor stores */
    NoSignal,        /* no input carries a signal: the decoder loses lock, fields stop */
    HandshakeStuck,  /* a measurement raises its handshake bit and never completes */
    BusyStuck,       /* the busy bit reads 1 */
    IsrNeverEnds,    /* the host's interrupt service counts fields but never ends an acquisition */
    DmaOutside,      /* the DMA engine's addresses point outside host memory */
    StatusStuckLow,  /* the status register (0x40 as read) reads 0x00000000 */
    StatusStuckHigh, /* the status register reads 0xFFFFFFFF */
};
constexpr int kFaultCount = 8;

struct FaultWindow {
    uint64_t fromUs = kForever;
    uint64_t untilUs = kForever;
    bool activeAt(uint64_t t) const { return t >= fromUs && t < untilUs; }
};

/* One field that the board transferred (or began to). */
struct FieldTransfer {
    uint64_t startUs = 0;
    uint64_t endUs = 0;
    int64_t fieldIndex = 0; /* absolute field number of the input's timing */
    uint32_t frame = 0;     /* video frame: fieldIndex / 2 */
    uint8_t field = 0;      /* 0: first field (even picture lines), 1: second */
    uint8_t grabField = 0;  /* 0 or 1 within a two-field frame transfer */
    uint8_t input = 0;
    uint32_t fileFrame = 0; /* the frame of the input's picture file it showed */
    bool toMemory = true;   /* false: output from memory */
    bool completed = false; /* false: cut short (signal lost, input changed) */
    bool blocked = false;   /* bus mastering was off: nothing was transferred */
    uint32_t address = 0;   /* bus address of the first line */
    int32_t lineBytes = 0;
    int32_t lineSkip = 0;
    int32_t lines = 0;
    int32_t x0 = 0; /* picture x of the first pixel */
    int32_t y0 = 0; /* picture y (frame line) of the first line */
    PixelLayout layout = PixelLayout::Grey8;
    uint32_t faultedLines = 0;
    uint32_t acquisition = 0; /* which acquisition since reset (1, 2, ...) it belongs to */
};

struct DmaStats {
    uint64_t fieldsWritten = 0;
    uint64_t fieldsRead = 0;
    uint64_t linesWritten = 0;
    uint64_t linesRead = 0;
    uint64_t faultLines = 0; /* lines not made: outside host memory */
    uint64_t faultBytes = 0;
    uint32_t firstFaultAddress = 0;
    uint32_t lastFaultAddress = 0;
};

/* The picture the board last read from memory, after its look-up table. */
struct OutputPicture {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t frames = 0;     /* frames completed so far */
    std::vector<Rgb> pixels; /* width * height, row by row */
    Rgb at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

using LutTable = std::array<std::array<uint8_t, 3>, 256>;

/* What the interrupt service did (hosts/shared/interrupt_service.h). */
using IsrStats = hosts::ServiceStats;

} // namespace pcigrab::sim

#endif
