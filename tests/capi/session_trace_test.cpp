/* One fixed session through the C interface, written as the folded trace
 * and compared with the recording in traces/: the Linux build and the
 * Windows build under wine must both give it byte for byte, so the driver's
 * system tick, memory and mutexes are the virtual host's on both (the
 * decoder-bus fault below waits on the system tick). Handle values, which
 * are addresses of the process, are shown as <handle>.
 *
 * PCIGRAB_GOLDEN_RECORD=1 writes the recording instead. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "capi_fixture.h"

namespace capitest {
namespace {

constexpr int32_t kCodeBufferFormat = 4;
constexpr int32_t kVideoLevel = 2;

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class CapiSessionTrace : public CapiTest {
  protected:
    /* Calls an export with its name marked in the trace. */
    template <typename Call> int32_t call(const char *name, uint32_t a, uint32_t b, Call &&body)
    {
        EXPECT_EQ(pcigrab_sim_trace_call_begin(board_, name, a, b), PCIGRAB_SIM_OK);
        const int32_t r = body();
        EXPECT_EQ(pcigrab_sim_trace_call_end(board_, name, r), PCIGRAB_SIM_OK);
        return r;
    }
    pcigrab_sim_board *board_ = nullptr;
};

TEST_F(CapiSessionTrace, TheSameOnEveryPlatform)
{
    pcigrab_sim_board_config config;
    ASSERT_EQ(pcigrab_sim_board_config_init(&config, kBoard1224), PCIGRAB_SIM_OK);
    config.location = 0x0021;
    board_ = makeBoard(config);
    ASSERT_NE(board_, nullptr);
    ASSERT_EQ(pcigrab_sim_trace_clear(session_), PCIGRAB_SIM_OK);
    const uint64_t t0 = now();

    DriverContext *ctx = nullptr;
    call("InitImageBoard", 0, 0, [&] {
        ctx = open(infoOf(board_));
        return ctx != nullptr ? 1 : 0;
    });
    ASSERT_NE(ctx, nullptr);
    /* A decoder that never acknowledges: the level write gives up on the
     * system tick's bound. */
    ASSERT_EQ(pcigrab_sim_board_set_fault(board_, PCIGRAB_SIM_FAULT_BUS_NO_ACK, now(), now() + 500000), PCIGRAB_SIM_OK);
    const uint64_t faultStart = now();
    call("SetVideoParam", kVideoLevel, 90, [&] { return SetVideoParam(ctx, kVideoLevel, 90); });
    const uint64_t faultUs = now() - faultStart;
    ASSERT_EQ(pcigrab_sim_board_clear_fault(board_, PCIGRAB_SIM_FAULT_BUS_NO_ACK), PCIGRAB_SIM_OK);
    call("SetCaptureParam", kCodeBufferFormat, kFormatGrey8,
         [&] { return SetCaptureParam(ctx, kCodeBufferFormat, kFormatGrey8); });
    const Rect window{64, 48, 384, 288};
    call("SetTargetRect", kTargetBuffer, 1, [&] { return SetTargetRect(ctx, kTargetBuffer, &window); });
    call("CaptureSingleTo", kTargetBuffer, 0, [&] { return CaptureSingleTo(ctx, kTargetBuffer, 0); });
    ASSERT_TRUE(waitIdle(ctx));
    call("ExitImageBoard", 0, 0, [&] {
        close(ctx);
        return 1;
    });

    pcigrab_sim_check check;
    ASSERT_EQ(pcigrab_sim_board_check_frame(board_, kTargetBuffer, 0, &check), PCIGRAB_SIM_OK);
    EXPECT_EQ(check.lines_checked, 240);
    EXPECT_EQ(check.lines_wrong, 0);

    const std::string path = ::testing::TempDir() + "capi_session_trace.txt";
    ASSERT_EQ(pcigrab_sim_trace_write_text(session_, path.c_str(), PCIGRAB_SIM_TEXT_FOLDED), PCIGRAB_SIM_OK)
        << pcigrab_sim_last_error();
    std::string text = readAll(path);
    std::remove(path.c_str());
    text = std::regex_replace(text, std::regex("(CloseHandle|GlobalFree|CreateMutexA) 0x[0-9A-Fa-f]+"), "$1 <handle>");
    std::ostringstream head;
    head << "session of " << (now() - t0) << " us; the bus fault took " << faultUs << " us\n";
    text = head.str() + text;

    const std::string golden = std::string(PCIGRAB_CAPI_TRACES_DIR) + "/session.txt";
    if (std::getenv("PCIGRAB_GOLDEN_RECORD") != nullptr) {
        std::ofstream(golden, std::ios::binary) << text;
        GTEST_SKIP() << "recorded " << golden;
    }
    const std::string want = readAll(golden);
    ASSERT_FALSE(want.empty()) << "no recording at " << golden;
    EXPECT_EQ(text.substr(0, text.find('\n')), want.substr(0, want.find('\n')));
    EXPECT_TRUE(text == want) << "the trace differs from " << golden << "; first difference at byte "
                              << std::mismatch(text.begin(), text.end(), want.begin(), want.end()).first - text.begin();
}

} // namespace
} // namespace capitest
