/* Sizes and times that do not fit are refused before anything is made of
 * them; smaller refusals name their own function. */
#include <cerrno>
#include <cstring>
#include <string>

#include "capi_fixture.h"

namespace capitest {
namespace {

// Tests the edges of the C interface: region sizes beyond 32 bits, clock steps beyond the end of
// time, and single calls with an unsuitable argument. Most checks pair a status with a piece of
// the last-error text, and several compare the start of that text with the name of the called
// function. Accepted values stand next to refused ones in places, so that a limit set too tight
// fails as well. The class adds nothing to the shared fixture, which supplies the session, the
// boards and the clock.
class CapiLimits : public CapiTest {};

TEST_F(CapiLimits, SizesThatWrapAreRefused)
{
    const struct {
        const char *what;
        // The sizes are chosen to pass 32 bits. In the first row a frame is 256 x 256 = 65536
        // bytes, and 65537 of them make 4295032832, which would wrap to just 65536. In the later
        // rows a frame is 16 MiB, so 257 of them pass 4 GiB by one frame.
        int32_t pitch, lines, buffer, screen, second; /* second -1: 257 separate blocks instead */
        const char *message;
    } cases[] = {
        {"64 Ki screen frames of 64 KiB", 256, 256, 2, 65537, 0, "screen_frames = 65537 frames of 65536 bytes"},
        {"a frame above 2 GiB", 131080, 32767, 1, 1, 0, "a frame of pitch 131080 x 32767 lines"},
        {"buffer frames past 4 GiB", 4096, 4096, 257, 1, 0, "buffer_frames = 257"},
        {"second region past 4 GiB", 4096, 4096, 1, 1, 300, "second_region_frames = 300"},
        {"blocks past 4 GiB", 4096, 4096, 1, 1, -1, "block_frames = 257"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pcigrab_sim_board_config config;
        ASSERT_EQ(pcigrab_sim_board_config_init(&config, kBoard1030), PCIGRAB_SIM_OK);
        config.pitch = c.pitch;
        config.lines = c.lines;
        config.buffer_frames = c.buffer;
        config.screen_frames = c.screen;
        // A negative second asks for 257 separate blocks and no second region; otherwise its value
        // is the region's frame count and there are no blocks.
        config.second_region_frames = c.second < 0 ? 0 : c.second;
        config.block_frames = c.second < 0 ? 257 : 0;
        pcigrab_sim_board *board = nullptr;
        EXPECT_EQ(pcigrab_sim_board_create(session_, &config, &board), PCIGRAB_SIM_ERR_RANGE);
        EXPECT_EQ(board, nullptr);
        EXPECT_NE(std::strstr(pcigrab_sim_last_error(), c.message), nullptr) << pcigrab_sim_last_error();
        // The 25 characters include the colon, so a longer function name with the same beginning
        // would not match.
        EXPECT_EQ(std::strncmp(pcigrab_sim_last_error(), "pcigrab_sim_board_create:", 25), 0);
    }
    /* The largest screen that fits a 32-bit bus in these sizes is made. */
    pcigrab_sim_board_config config;
    ASSERT_EQ(pcigrab_sim_board_config_init(&config, kBoard1030), PCIGRAB_SIM_OK);
    config.pitch = 256;
    config.lines = 256;
    config.screen_frames = 64;
    pcigrab_sim_board *board = makeBoard(config);
    ASSERT_NE(board, nullptr);
    /* Clearing writes the whole of its last slot. */
    EXPECT_EQ(pcigrab_sim_board_clear_frame(board, kTargetScreen, 63), PCIGRAB_SIM_OK) << pcigrab_sim_last_error();
    // With 64 screen frames the last index is 63, so 64 is the first to be refused.
    EXPECT_EQ(pcigrab_sim_board_clear_frame(board, kTargetScreen, 64), PCIGRAB_SIM_ERR_RANGE);
}

TEST_F(CapiLimits, TheClockNeverRunsPastItsEnd)
{
    // Moves the clock off zero first. From 5000, adding UINT64_MAX would wrap to 4999 and send
    // time backwards.
    ASSERT_EQ(pcigrab_sim_session_run_us(session_, 5000), PCIGRAB_SIM_OK);
    const uint64_t before = now();
    EXPECT_EQ(pcigrab_sim_session_run_us(session_, UINT64_MAX), PCIGRAB_SIM_ERR_RANGE);
    // This step would land exactly on UINT64_MAX without wrapping. It is refused too, so a test
    // for wrapping alone is not enough.
    EXPECT_EQ(pcigrab_sim_session_run_us(session_, UINT64_MAX - before), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), "pcigrab_sim_session_run_us:"), nullptr);
    // Neither refused step may advance the clock part of the way.
    EXPECT_EQ(now(), before);
}

TEST_F(CapiLimits, RefusalsNameTheirFunction)
{
    pcigrab_sim_board *board = makeBoard(kBoard1030);
    pcigrab_sim_frame frame;
    pcigrab_sim_check check;
    // The parent directories are absent, so opening the file fails with ENOENT, whose system text
    // the messages must carry.
    const std::string dir = ::testing::TempDir() + "capi_no_such_dir/x/trace.txt";
    /* Each message is taken right after its call. */
    EXPECT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 9, &frame), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_EQ(std::strncmp(pcigrab_sim_last_error(), "pcigrab_sim_board_frame:", 24), 0) << pcigrab_sim_last_error();
    EXPECT_EQ(pcigrab_sim_board_check_frame(board, 3, 0, &check), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_EQ(std::strncmp(pcigrab_sim_last_error(), "pcigrab_sim_board_check_frame:", 30), 0)
        << pcigrab_sim_last_error();
    EXPECT_EQ(pcigrab_sim_trace_write(session_, dir.c_str()), PCIGRAB_SIM_ERR_FILE);
    EXPECT_EQ(std::strncmp(pcigrab_sim_last_error(), "pcigrab_sim_trace_write:", 24), 0) << pcigrab_sim_last_error();
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), std::strerror(ENOENT)), nullptr) << pcigrab_sim_last_error();
    // The board belongs to this session, which leaves the path as the reason for the refusal.
    EXPECT_EQ(pcigrab_sim_trace_write_vcd(session_, board, dir.c_str()), PCIGRAB_SIM_ERR_FILE);
    EXPECT_EQ(std::strncmp(pcigrab_sim_last_error(), "pcigrab_sim_trace_write_vcd:", 28), 0)
        << pcigrab_sim_last_error();
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), std::strerror(ENOENT)), nullptr) << pcigrab_sim_last_error();
}

TEST_F(CapiLimits, SmallerRefusals)
{
    // The same call is tried on a board type without the table and on one with it, so the refusal
    // is tied to the type.
    pcigrab_sim_board *noTable = makeBoard(kBoard1030);
    uint8_t table[768];
    EXPECT_EQ(pcigrab_sim_board_lut(noTable, table), PCIGRAB_SIM_ERR_UNSUPPORTED);
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), "has no output look-up table"), nullptr);
    pcigrab_sim_board *withTable = makeBoard(kBoard1040);
    EXPECT_EQ(pcigrab_sim_board_lut(withTable, table), PCIGRAB_SIM_OK);

    uint8_t rgb[3];
    // The accepted rows are the last pixels of each standard, (767, 575) and (639, 479). The
    // refused ones step just outside: x = 768, y = 576, x = 640, x = -1, and field 2 where 0 and 1
    // are accepted.
    const struct {
        int standard;
        uint32_t field;
        int32_t x, y;
        int status;
    } pixels[] = {
        {PCIGRAB_SIM_STANDARD_625, 0, 767, 575, PCIGRAB_SIM_OK},
        {PCIGRAB_SIM_STANDARD_625, 2, 0, 0, PCIGRAB_SIM_ERR_RANGE},
        {PCIGRAB_SIM_STANDARD_625, 0, 768, 0, PCIGRAB_SIM_ERR_RANGE},
        {PCIGRAB_SIM_STANDARD_625, 0, 0, 576, PCIGRAB_SIM_ERR_RANGE},
        {PCIGRAB_SIM_STANDARD_525, 1, 639, 479, PCIGRAB_SIM_OK},
        {PCIGRAB_SIM_STANDARD_525, 0, 640, 0, PCIGRAB_SIM_ERR_RANGE},
        {PCIGRAB_SIM_STANDARD_525, 0, -1, 0, PCIGRAB_SIM_ERR_RANGE},
    };
    for (const auto &p : pixels) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + " field " + std::to_string(p.field));
        EXPECT_EQ(pcigrab_sim_picture_pixel(PCIGRAB_SIM_PICTURE_GREY_RAMP, p.standard, 0, p.field, p.x, p.y, rgb),
                  p.status);
    }

    /* A board of another session. */
    pcigrab_sim_session *other = nullptr;
    ASSERT_EQ(pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_ON, &other), PCIGRAB_SIM_OK);
    const std::string vcd = ::testing::TempDir() + "capi_other_session.vcd";
    // The board was made in session_, so the other session must refuse it even though the path
    // lies in the temporary directory.
    EXPECT_EQ(pcigrab_sim_trace_write_vcd(other, noTable, vcd.c_str()), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), "belongs to another session"), nullptr);
    pcigrab_sim_session_destroy(other);
    // Binds the fixture's own session again after the second one was created and destroyed, so
    // that it is the bound one from here on.
    ASSERT_EQ(pcigrab_sim_session_bind(session_), PCIGRAB_SIM_OK);

    // No call in these tests is expected to return this status, so only its name is checked.
    EXPECT_STREQ(pcigrab_sim_status_name(PCIGRAB_SIM_ERR_INTERNAL), "PCIGRAB_SIM_ERR_INTERNAL");
}

} // namespace
} // namespace capitest
