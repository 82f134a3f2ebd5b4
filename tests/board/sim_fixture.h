/* Fixtures of the virtual-board tests: every test gets a session of its own
 * (a clock starting at 0 and an empty trace), boards made in it, and the
 * imports to poke them with; the end-to-end tests also get the driver,
 * loaded by name as a host loads it. */
#ifndef PCIGRAB_TESTS_BOARD_SIM_FIXTURE_H
#define PCIGRAB_TESTS_BOARD_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_check.h"
#include "host/virtual_host.h"
#include "loader/driver_loader.h"
#include "pcigrab/host.h"

namespace simtest {

using namespace pcigrab::sim;

constexpr uint32_t kFieldUs625 = 20000;
constexpr uint32_t kFieldUs525 = 16683;
constexpr uint32_t kBlankUs625 = 1600;

/* The board's registers, reached through the imports as the driver does. */
struct Registers {
    uint16_t loc;
    uint32_t read(uint16_t reg) const { return PCI_Input32(loc, reg); }
    void write(uint16_t reg, uint32_t value) const { PCI_Output32(loc, reg, value); }
};

class SimTest : public ::testing::Test {
  protected:
    SimTest() : session_(Session::create()), scope_(session_) {}

    std::shared_ptr<VirtualBoard> makeBoard(BoardConfig config)
    {
        config.session = session_;
        auto board = VirtualHost::instance().createBoard(config);
        EXPECT_NE(board, nullptr);
        boards_.push_back(board); /* alive until the drivers' contexts are closed */
        return board;
    }
    std::shared_ptr<VirtualBoard> makeBoard(int32_t type)
    {
        BoardConfig c;
        c.type = type;
        return makeBoard(c);
    }

    Session &session() { return *session_; }
    uint64_t now() const { return session_->nowUs(); }
    void runUntil(uint64_t t) { session_->runUntilUs(t); }
    void runFor(uint64_t us) { session_->advanceUs(us); }

    std::shared_ptr<Session> session_;
    SessionScope scope_;
    std::vector<std::shared_ptr<VirtualBoard>> boards_;
};

/* The driver, loaded once for the whole test program. */
inline DriverLoader &driver()
{
    static std::unique_ptr<DriverLoader> loaded = [] {
        std::string error;
        auto d = DriverLoader::load(DriverLoader::kDefaultName, &error, {PCIGRAB_DRIVER_DIR});
        if (d == nullptr) {
            ADD_FAILURE() << "cannot load the driver: " << error;
            std::abort();
        }
        return d;
    }();
    return *loaded;
}

/* The bytes that a line of a picture must hold. */
inline std::vector<uint8_t> expectedLine(Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t y,
                                         int32_t x0, int32_t count, Levels levels, PixelLayout layout)
{
    std::vector<uint8_t> line(static_cast<size_t>(count) * bytesPerPixel(layout));
    renderLine(picture, size, frame, field, y, x0, count, levels, layout, line.data());
    return line;
}

/* Compares `rows` rows of memory (row r at mem + r * pitch) with picture
 * lines: row r holds frame line lineOf(r) of the frame and field that
 * fieldOf(r) names. Reports the first bad row. */
template <typename LineOf>
::testing::AssertionResult rowsMatch(const uint8_t *mem, int32_t pitch, int32_t rows, int32_t pixels,
                                     PixelLayout layout, Picture picture, ActiveSize size, int32_t x0, Levels levels,
                                     LineOf lineOf)
{
    const size_t bytes = static_cast<size_t>(pixels) * bytesPerPixel(layout);
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t frame, field;
        int32_t y;
        lineOf(r, &frame, &field, &y);
        auto want = expectedLine(picture, size, frame, field, y, x0, pixels, levels, layout);
        const uint8_t *got = mem + static_cast<size_t>(r) * pitch;
        const size_t i = firstDifference(got, want.data(), bytes);
        if (i != bytes) {
            return ::testing::AssertionFailure()
                   << "row " << r << " (picture line " << y << ", frame " << frame << ", field " << field
                   << ") differs at byte " << i << ": " << int(got[i]) << " instead of " << int(want[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

/* True when every byte of [p, p + n) is `value`. */
inline bool allBytes(const uint8_t *p, size_t n, uint8_t value)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value)
            return false;
    return true;
}

} // namespace simtest

#endif
