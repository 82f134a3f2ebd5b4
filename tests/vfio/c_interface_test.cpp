/* The C interface of the VFIO host as a host program uses it: a board
 * opened by location and type, its targets, its release, and the reason of
 * every failure in the last error. */
#include <gtest/gtest.h>

#include <string>

#include "hosts/vfio/vfio_host.h"
#include "pcigrab/vfio.h"
#include "virtual_vfio.h"

namespace vfiotest {
namespace {

using pcigrab::hosts::VfioHost;

// The record returned by open is the handle for the target and close calls. The last error is
// empty after a successful open and holds the reason after a refusal.
TEST(VfioCInterface, OpensReachesTheTargetsAndCloses)
{
    VirtualVfio system;
    ASSERT_TRUE(VfioHost::instance().useSystem(system));
    const PcigrabVfioTargets targets = {1024, 8, 3, 0};
    BoardInfo *board = pcigrab_vfio_open(VirtualVfio::kAddress, kBoard1030, &targets);
    ASSERT_NE(board, nullptr) << pcigrab_vfio_last_error();
    EXPECT_STREQ(pcigrab_vfio_last_error(), "");
    EXPECT_EQ(board->boardType, kBoard1030);
    EXPECT_EQ(board->bufferTarget.pitch, 1024);
    EXPECT_EQ(board->bufferTarget.lines, 8);
    EXPECT_EQ(board->firstFrameIndex, 3);
    EXPECT_NE(board->bufferTarget.baseAddress, 0u);
    uint32_t bytes = 0;
    uint8_t *buffer = pcigrab_vfio_target(board, 1, &bytes);
    ASSERT_NE(buffer, nullptr);
    // Three frames of 1024 * 8 = 8192 bytes make 24576, the least size accepted here. The write
    // below then touches the last byte reported.
    EXPECT_GE(bytes, 3u * 1024 * 8);
    buffer[bytes - 1] = 1; /* all of it is the program's */
    EXPECT_NE(pcigrab_vfio_target(board, -1, &bytes), nullptr);
    EXPECT_EQ(pcigrab_vfio_target(board, 0, &bytes), nullptr);
    EXPECT_STREQ(pcigrab_vfio_last_error(), "targets are 1 (buffer) and -1 (screen)");
    EXPECT_EQ(pcigrab_vfio_close(board), 0);
    // The record ended with the first close, so the pointer is stale from here on: close answers
    // -1 and target answers null.
    EXPECT_EQ(pcigrab_vfio_close(board), -1);
    EXPECT_STREQ(pcigrab_vfio_last_error(), "not the record of an open board");
    EXPECT_EQ(pcigrab_vfio_target(board, 1, &bytes), nullptr);
    EXPECT_EQ(system.openFiles(), 0u);
}

TEST(VfioCInterface, RefusesWhatCannotBeABoard)
{
    VirtualVfio system;
    ASSERT_TRUE(VfioHost::instance().useSystem(system));
    struct Case {
        const char *address;
        int32_t type;
        PcigrabVfioTargets targets;
        const char *message;
    };
    // Each row breaks one rule. 40000 lines is above the limit of 32767. In the last row the line
    // count is just allowed, but 0x7FFFFFFF * 32767 is already about 7e13 bytes, and times the
    // third number it no longer fits in 64 bits, so a size that wrapped could look small.
    const Case cases[] = {
        {nullptr, kBoard1030, {}, "no PCI location given"},
        {"03:00", kBoard1030, {}, "\"03:00\" is not a PCI location"},
        {VirtualVfio::kAddress, 1, {}, "board type 1 is not one of the family"},
        {VirtualVfio::kAddress, kBoard1030, {0, 40000, 0, 0}, "a capture target has at most 32767 lines"},
        {VirtualVfio::kAddress,
         kBoard1030,
         {0x7FFFFFFF, 32767, 0x7FFFFFFF, 0},
         "the capture targets do not fit below 4 GiB of bus addresses"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pcigrab_vfio_open(c.address, c.type, &c.targets), nullptr) << c.message;
        EXPECT_NE(std::string(pcigrab_vfio_last_error()).find(c.message), std::string::npos)
            << pcigrab_vfio_last_error();
        // Checked after each row, so that a leak is reported with the case that caused it.
        EXPECT_EQ(system.openFiles(), 0u) << c.message;
        EXPECT_EQ(system.liveMemory(), 0u) << c.message;
    }
}

} // namespace
} // namespace vfiotest
