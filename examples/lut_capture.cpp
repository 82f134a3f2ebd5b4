// A C++ host on the virtual board: a 1040 with an inverting look-up table
// (read back from the board) and a 525-line moving box captured in 32-bit
// colour into every frame of a two-frame buffer, each checked.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pcigrab/pcigrab.h>
#include <pcigrab/sim.h>

namespace {

// Turns a failing status into an exception, so an early return from run() still passes through the
// destructors of what was opened. The library's error text is copied into the message before
// unwinding calls any destroy function.
void check(int status, const char *what)
{
    if (status != PCIGRAB_SIM_OK)
        throw std::runtime_error(std::string(what) + ": " + pcigrab_sim_last_error());
}

int run()
{
    pcigrab_sim_session *s = nullptr;
    check(pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_OFF, &s), "session");
    // Session, board and context are declared in this order so that they are released in reverse:
    // the context closes while its BoardInfo still exists, and the board goes before the session
    // it was created in.
    std::unique_ptr<pcigrab_sim_session, void (*)(pcigrab_sim_session *)> session(s, pcigrab_sim_session_destroy);
    pcigrab_sim_board_config config;
    check(pcigrab_sim_board_config_init(&config, kBoard1040), "config");
    config.inputs[0].picture = PCIGRAB_SIM_PICTURE_MOVING_BOX;
    config.inputs[0].standard = PCIGRAB_SIM_STANDARD_525;
    pcigrab_sim_board *b = nullptr;
    check(pcigrab_sim_board_create(session.get(), &config, &b), "board");
    std::unique_ptr<pcigrab_sim_board, void (*)(pcigrab_sim_board *)> board(b, pcigrab_sim_board_destroy);
    BoardInfo *info = nullptr;
    check(pcigrab_sim_board_info(board.get(), &info), "info");
    std::unique_ptr<DriverContext, int32_t(PCIGRAB_CALL *)(DriverContext *)> ctx(InitImageBoard(info), ExitImageBoard);

    std::vector<uint8_t> table(768), back(768);
    // Three neighbouring bytes share one value: bytes 0 to 2 hold 255, bytes 3 to 5 hold 254, and
    // bytes 765 to 767 hold 0, so entry n inverts to 255 - n.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(255 - i / 3);
    FillOutLUT(ctx.get(), table.data(), 0, 256);
    check(pcigrab_sim_board_lut(board.get(), back.data()), "lut");
    if (back != table)
        throw std::runtime_error("the board holds another look-up table");

    SetVideoParam(ctx.get(), 7, 1); // 525 lines
    SetCaptureParam(ctx.get(), 4, kFormatRgb32);
    const Rect window{40, 20, 600, 460};
    SetTargetRect(ctx.get(), kTargetBuffer, &window);
    for (int32_t slot = 0; slot < 2; ++slot) {
        CaptureSingleTo(ctx.get(), kTargetBuffer, slot);
        // Gives up after 1000 steps of one millisecond, so a capture that never reports 0 ends in
        // an exception instead of an endless loop.
        for (int ms = 0; GetCaptureStatus(ctx.get()) != 0; ++ms) {
            if (ms == 1000)
                throw std::runtime_error("the capture did not end in a second");
            pcigrab_sim_session_run_us(session.get(), 1000); // 1 ms of virtual time, at once
        }
        pcigrab_sim_check c;
        check(pcigrab_sim_board_check_frame(board.get(), kTargetBuffer, slot, &c), "check");
        pcigrab_sim_frame f;
        check(pcigrab_sim_board_frame(board.get(), kTargetBuffer, slot, &f), "frame");
        std::printf("frame %d: video frame %u, %d x %d, %lld lines, %lld wrong\n", slot, f.video_frame, f.width,
                    f.height, static_cast<long long>(c.lines_checked), static_cast<long long>(c.lines_wrong));
        if (c.lines_checked != 440 || c.lines_wrong != 0 || c.rows_unwritten != 0)
            throw std::runtime_error("wrong picture");
    }
    return 0;
}

} // namespace

int main()
{
    try {
        return run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
