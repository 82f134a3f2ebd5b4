/* A board opened for the video-input and signal tests: a short frame
 * period so that the open costs little virtual time, the open's traffic
 * cleared, and the status register back to reading 0 unless a test scripts
 * it. */
#ifndef PCIGRAB_TESTS_VIDEO_FIXTURE_H
#define PCIGRAB_TESTS_VIDEO_FIXTURE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "board_fixture.h"
#include "core/context.h"
#include "test_host.h"

namespace videotest {

using testhost::kQuickFrameMs;

class VideoBoardTest : public testhost::BoardTest {
  protected:
    DriverContext *openBoard(int32_t type, uint16_t location = testhost::kPciLocation)
    {
        board = testhost::makeBoard(type);
        board.frameTimeMs = kQuickFrameMs;
        board.pciLocation = location;
        /* The field bit moves, so the table load of 1040 and 1060 starts at once. */
        testhost::host().scriptStatus(testhost::videoTiming());
        DriverContext *c = reopen();
        testhost::host().scriptStatus(nullptr);
        return c;
    }

    uint32_t &shadowOf(uint16_t reg) { return ctx->shadow[(reg - 0x40) / 4]; }

    /* Status reads from now on return the values in turn, then `then`. */
    static void scriptStatusSequence(std::vector<uint32_t> values, uint32_t then)
    {
        auto next = std::make_shared<size_t>(0);
        testhost::host().scriptStatus([values = std::move(values), then, next](uint64_t, uint64_t) {
            size_t i = (*next)++;
            return i < values.size() ? values[i] : then;
        });
    }

    /* Moves the virtual clock to the next millisecond boundary, so that a
     * wait on a tick starts at the beginning of a tick. */
    static uint64_t alignToMs()
    {
        testhost::host().advanceUs(1000 - testhost::host().nowUs() % 1000);
        return testhost::host().nowUs();
    }
};

} // namespace videotest

#endif
