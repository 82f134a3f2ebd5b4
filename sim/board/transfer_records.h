/* What the virtual board reports of its transfers: each field it moved,
 * its DMA counts, the picture it last showed and its look-up table. */
#ifndef PCIGRAB_SIM_BOARD_TRANSFER_RECORDS_H
#define PCIGRAB_SIM_BOARD_TRANSFER_RECORDS_H

#include <array>
#include <cstdint>

#include "pictures/test_pattern.h"

namespace pcigrab::sim {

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

} // namespace pcigrab::sim

#endif
