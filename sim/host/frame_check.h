/* What the board wrote into a frame slot of its targets, and how that
 * compares with the test picture it digitised: the one frame check, behind
 * pcigrab_sim_board_check_frame and the C++ tests. */
#ifndef PCIGRAB_SIM_HOST_FRAME_CHECK_H
#define PCIGRAB_SIM_HOST_FRAME_CHECK_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "host/virtual_board.h"

namespace pcigrab::sim {

/* One frame slot of a target: its memory, bus address and record. */
struct FrameSlot {
    uint8_t *data = nullptr;
    uint32_t busAddress = 0;
    size_t bytes = 0;
    const TargetBlock *target = nullptr;
};

/* The slot of frame `frame` of the buffer target (kTargetBuffer) or the
 * screen target (kTargetScreen); false when the board has no such frame. */
bool frameSlot(VirtualBoard &board, int32_t target, int32_t frame, FrameSlot *out);

/* A line a field put into the slot: where, and from which field. */
struct WrittenLine {
    const FieldTransfer *field;
    int32_t k; /* line of the field */
};

/* The fields of the latest acquisition that wrote into the slot: the one
 * a check and a view describe. Earlier acquisitions' fields are what that
 * one replaced, whether or not it wrote over all of them. */
std::vector<FieldTransfer> latestAcquisitionInto(const std::vector<FieldTransfer> &fields, const FrameSlot &slot);

/* The lines that completed fields left in the slot, by their offset in it;
 * a later field's line replaces an earlier one's at the same place. */
std::map<size_t, WrittenLine> writtenLines(const std::vector<FieldTransfer> &fields, const FrameSlot &slot);

/* Of the latest acquisition's fields, those that started in the slot:
 * their count, the first and the last. */
const FieldTransfer *lastFieldInto(const std::vector<FieldTransfer> &fields, const FrameSlot &slot, int32_t *count,
                                   const FieldTransfer **first);

/* The target rectangle inside the slot. */
struct SlotRect {
    const uint8_t *pixels; /* its first pixel */
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    int32_t pitch;
};

struct FrameCheck {
    int64_t linesChecked = 0;  /* lines that completed fields wrote into the slot */
    int64_t linesWrong = 0;    /* of them, lines that differ from the test picture */
    int64_t rowsUnwritten = 0; /* rows of the rectangle no field wrote whole */
    int32_t firstWrongRow = -1;
    int32_t firstWrongByte = -1;
};

/* Every line of the latest acquisition into the slot against the picture
 * the board digitised for it (the input's picture or file at the levels now
 * set), and the rows of the rectangle that no field of it wrote whole. */
FrameCheck checkFrame(const VirtualBoard &board, const FrameSlot &slot, const SlotRect &rect);

} // namespace pcigrab::sim

#endif
