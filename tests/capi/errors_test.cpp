/* Every refused call answers a status code and a message that says what was
 * wrong, and writes nothing into its output arguments. */
#include <cstring>
#include <functional>

#include "capi_fixture.h"

namespace capitest {
namespace {

// Makes calls that the simulator's C interface must refuse, and compares the status code and the
// last-error text with tables of cases. Board, lookup, frame and pixel calls go through
// expectRefused, which hands the call a marked output and then looks for changed bytes. The null
// pointer and value tests instead keep each call as a closure beside its expected text, and the
// null pointer table also watches the session clock. In all of them the error text is read before
// another interface call is made, because it describes the latest refusal.
constexpr uint8_t kUntouched = 0xAB;

/* An output argument filled with a marker, to show that nothing was written. */
template <typename T> struct Marked {
    // Filling the raw bytes covers padding too, and suits only plain types such as the pointers, C
    // structs and byte arrays used here. The marker is not zero, so an output that was set to null
    // or cleared also counts as written.
    Marked() { std::memset(&value, kUntouched, sizeof value); }
    bool untouched() const
    {
        // Reading through unsigned bytes is allowed for any object type, so one loop serves
        // pointers, structs and arrays alike.
        const auto *p = reinterpret_cast<const uint8_t *>(&value);
        for (size_t i = 0; i < sizeof value; ++i)
            if (p[i] != kUntouched)
                return false;
        return true;
    }
    T value;
};

// Holds borrowed strings. BadBoardTypes passes c_str() of local strings, which must stay alive
// until expectRefused returns.
struct ErrorCase {
    const char *what;
    int status;
    const char *message; /* a part of the message */
};

class CapiErrors : public CapiTest {
  protected:
    /* Runs call, which writes into out, and checks status, message and out. */
    template <typename T> void expectRefused(const ErrorCase &c, Marked<T> &out, const std::function<int(T *)> &call)
    {
        // Names the table row in the failure output, since the checks below are shared by all
        // callers.
        SCOPED_TRACE(c.what);
        // The call runs once, here, and the two checks after it depend on its effects. EXPECT
        // rather than ASSERT lets a wrong status still be followed by the message and output
        // checks.
        EXPECT_EQ(call(&out.value), c.status) << pcigrab_sim_last_error();
        EXPECT_NE(std::strstr(pcigrab_sim_last_error(), c.message), nullptr)
            << "message \"" << pcigrab_sim_last_error() << "\" lacks \"" << c.message << "\"";
        EXPECT_TRUE(out.untouched()) << "a refused call wrote its output";
    }
};

TEST_F(CapiErrors, BadBoardTypes)
{
    // 1015 lies just past the run 1010-1014, and -1030 is a real type with its sign turned, so
    // neither a loose range nor a dropped sign gets through.
    for (int32_t type : {0, 999, 1015, 2000, -1030, 9999}) {
        const std::string what = "type " + std::to_string(type);
        const std::string message = "board type " + std::to_string(type) +
                                    " is not one of 1010-1014, 1021, 1022, 1030, 1040, 1060, 1070, 1224, 3012, 3020";
        Marked<pcigrab_sim_board_config> config;
        // The type argument is spelled out because a lambda cannot be matched to
        // std::function<int(T *)> by template deduction.
        expectRefused<pcigrab_sim_board_config>(
            {what.c_str(), PCIGRAB_SIM_ERR_BOARD_TYPE, message.c_str()}, config,
            [&](pcigrab_sim_board_config *c) { return pcigrab_sim_board_config_init(c, type); });
        pcigrab_sim_board_config good;
        ASSERT_EQ(pcigrab_sim_board_config_init(&good, kBoard1030), PCIGRAB_SIM_OK);
        // Only the type is spoiled, after a successful init for a real board. Any refusal by
        // create is then due to the type, which create has to check for itself.
        good.type = type;
        Marked<pcigrab_sim_board *> board;
        expectRefused<pcigrab_sim_board *>(
            {what.c_str(), PCIGRAB_SIM_ERR_BOARD_TYPE, message.c_str()}, board,
            [&](pcigrab_sim_board **b) { return pcigrab_sim_board_create(session_, &good, b); });
    }
}

TEST_F(CapiErrors, LocationsWithoutABoardOrTaken)
{
    pcigrab_sim_board_config config;
    ASSERT_EQ(pcigrab_sim_board_config_init(&config, kBoard1022), PCIGRAB_SIM_OK);
    // The lookup of 0x2123 below is this location with bit 13 added: 0x2123 & 0x1FFF is 0x0123. A
    // lookup that merely masked to 13 bits would find this board instead of refusing.
    config.location = 0x0123;
    makeBoard(config);

    const struct {
        ErrorCase c;
        uint16_t location;
        bool create;
    } cases[] = {
        {{"no board there", PCIGRAB_SIM_ERR_LOCATION, "no virtual board at location 0x1FFE"}, 0x1FFE, false},
        {{"beyond 13 bits", PCIGRAB_SIM_ERR_LOCATION, "no virtual board at location 0x2123"}, 0x2123, false},
        {{"taken", PCIGRAB_SIM_ERR_LOCATION, "location 0x0123 already has a board"}, 0x0123, true},
        {{"create beyond 13 bits", PCIGRAB_SIM_ERR_LOCATION, "has bits above bit 12"}, 0xE000, true},
    };
    for (const auto &k : cases) {
        Marked<pcigrab_sim_board *> board;
        expectRefused<pcigrab_sim_board *>(k.c, board, [&](pcigrab_sim_board **b) {
            // One table serves two calls: rows with create false look a location up, the others
            // try to make a board there.
            if (!k.create)
                return pcigrab_sim_board_at(k.location, b);
            // A copy of the working configuration, so that the location is the only thing that can
            // be refused.
            pcigrab_sim_board_config c = config;
            c.location = k.location;
            return pcigrab_sim_board_create(session_, &c, b);
        });
    }
    // The refused attempts must leave the first board in place and still reachable at its
    // location.
    pcigrab_sim_board *found = nullptr;
    ASSERT_EQ(pcigrab_sim_board_at(0x0123, &found), PCIGRAB_SIM_OK);
    uint16_t loc = 0;
    EXPECT_EQ(pcigrab_sim_board_location(found, &loc), PCIGRAB_SIM_OK);
    EXPECT_EQ(loc, 0x0123);
    // This handle came from the lookup and not from makeBoard, so the test releases it itself.
    pcigrab_sim_board_destroy(found);
}

TEST_F(CapiErrors, FramesOutOfRange)
{
    pcigrab_sim_board_config config;
    ASSERT_EQ(pcigrab_sim_board_config_init(&config, kBoard1030), PCIGRAB_SIM_OK);
    // Two buffer frames are numbered 0 and 1, and one screen frame is number 0. Frame 2 of the
    // buffer and frame 1 of the screen are therefore the first ones past the end.
    config.buffer_frames = 2;
    config.screen_frames = 1;
    pcigrab_sim_board *board = makeBoard(config);
    DriverContext *ctx = open(infoOf(board));
    const Rect rect{0, 0, 320, 240};
    // The window sets the size of the frame view, 320 x 240, which the pixel check at the end
    // relies on.
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &rect), 1);

    const struct {
        ErrorCase c;
        int32_t target, frame;
    } cases[] = {
        {{"buffer frame past the end", PCIGRAB_SIM_ERR_RANGE,
          "frame 2 of the buffer target: the board has frames 0 to 1"},
         1,
         2},
        {{"negative buffer frame", PCIGRAB_SIM_ERR_RANGE, "frame -1 of the buffer target"}, 1, -1},
        {{"screen frame past the end", PCIGRAB_SIM_ERR_RANGE, "frame 1 of the screen target"}, -1, 1},
        {{"the board is no target", PCIGRAB_SIM_ERR_RANGE, "target 0 is not 1 (buffer) or -1 (screen)"}, 0, 0},
    };
    // The view and the check take the same target and frame numbers, so each row must be refused
    // by both with the same text.
    for (const auto &k : cases) {
        Marked<pcigrab_sim_frame> frame;
        expectRefused<pcigrab_sim_frame>(
            k.c, frame, [&](pcigrab_sim_frame *f) { return pcigrab_sim_board_frame(board, k.target, k.frame, f); });
        Marked<pcigrab_sim_check> check;
        expectRefused<pcigrab_sim_check>(k.c, check, [&](pcigrab_sim_check *c) {
            return pcigrab_sim_board_check_frame(board, k.target, k.frame, c);
        });
    }
    pcigrab_sim_frame frame;
    // Frame 1 is the last valid buffer frame, so this also shows that the limit is not one too
    // low.
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 1, &frame), PCIGRAB_SIM_OK);
    // Wrapping the whole array keeps its size, so all three bytes are watched. Columns run from 0
    // to 319, which makes x = 320 the first one outside.
    Marked<uint8_t[3]> rgb;
    expectRefused<uint8_t[3]>({"pixel outside", PCIGRAB_SIM_ERR_RANGE, "(320, 0) lies outside the 320 x 240 frame"},
                              rgb, [&](uint8_t(*p)[3]) { return pcigrab_sim_frame_pixel(&frame, 320, 0, *p); });
}

TEST_F(CapiErrors, NullPointers)
{
    pcigrab_sim_board *board = makeBoard(kBoard1060);
    const ErrorCase sessionOut{"session out", PCIGRAB_SIM_ERR_NULL,
                               "pcigrab_sim_session_create: session is a null pointer"};
    // Here the output pointer itself is null, so there is no output to mark and expectRefused does
    // not fit.
    EXPECT_EQ(pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_OFF, nullptr), sessionOut.status);
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), sessionOut.message), nullptr) << pcigrab_sim_last_error();

    const struct {
        const char *message;
        std::function<int()> call;
    } cases[] = {
        {"pcigrab_sim_board_config_init: config is a null pointer",
         [] { return pcigrab_sim_board_config_init(nullptr, kBoard1030); }},
        {"pcigrab_sim_board_create: config is a null pointer",
         [&] {
             // A valid output pointer leaves the configuration as the only null argument, which
             // fixes the argument that the message must name.
             pcigrab_sim_board *b = nullptr;
             return pcigrab_sim_board_create(session_, nullptr, &b);
         }},
        {"pcigrab_sim_board_create: session is a null pointer",
         [&] {
             pcigrab_sim_board_config c;
             // The configuration is made valid first, so that the null session is the only reason
             // to refuse.
             pcigrab_sim_board_config_init(&c, kBoard1030);
             pcigrab_sim_board *b = nullptr;
             return pcigrab_sim_board_create(nullptr, &c, &b);
         }},
        {"pcigrab_sim_board_info: info is a null pointer", [&] { return pcigrab_sim_board_info(board, nullptr); }},
        {"pcigrab_sim_board_info: board is a null pointer",
         [&] {
             BoardInfo *info = nullptr;
             return pcigrab_sim_board_info(nullptr, &info);
         }},
        {"pcigrab_sim_board_frame: out is a null pointer",
         [&] { return pcigrab_sim_board_frame(board, kTargetBuffer, 0, nullptr); }},
        {"pcigrab_sim_board_set_input: input is a null pointer",
         [&] { return pcigrab_sim_board_set_input(board, 0, nullptr); }},
        {"pcigrab_sim_board_lut: table is a null pointer", [&] { return pcigrab_sim_board_lut(board, nullptr); }},
        {"pcigrab_sim_trace_entries: entries is a null pointer",
         [&] {
             // The capacity of 4 claims room for entries behind a null pointer.
             size_t n = 0;
             return pcigrab_sim_trace_entries(session_, nullptr, 4, &n);
         }},
        {"pcigrab_sim_trace_write: path is a null pointer", [&] { return pcigrab_sim_trace_write(session_, nullptr); }},
        {"pcigrab_sim_session_run_us: session is a null pointer",
         [] { return pcigrab_sim_session_run_us(nullptr, 5); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.message);
        // Taken for each row, though it matters most for the run_us row, which asks for 5
        // microseconds without a session.
        const uint64_t before = now();
        EXPECT_EQ(k.call(), PCIGRAB_SIM_ERR_NULL);
        // Compares the whole text, function and argument name included, where the other tests look
        // only for a part.
        EXPECT_STREQ(pcigrab_sim_last_error(), k.message);
        EXPECT_EQ(now(), before) << "a refused call moved the clock";
    }
    EXPECT_STREQ(pcigrab_sim_status_name(PCIGRAB_SIM_ERR_NULL), "PCIGRAB_SIM_ERR_NULL");
}

TEST_F(CapiErrors, ValuesOutOfRange)
{
    pcigrab_sim_board *board = makeBoard(kBoard1030);
    pcigrab_sim_input input;
    // A zeroed input is the common base. The closures that need a bad field change a copy, so one
    // row cannot affect the next.
    std::memset(&input, 0, sizeof input);
    const char *file = "no-such-picture.png";
    const struct {
        const char *message;
        int status;
        std::function<int()> call;
    } cases[] = {
        {"fault 8 is not 0-7", PCIGRAB_SIM_ERR_RANGE,
         [&] { return pcigrab_sim_board_set_fault(board, 8, 0, PCIGRAB_SIM_FOREVER); }},
        {"fault -1 is not 0-7", PCIGRAB_SIM_ERR_RANGE, [&] { return pcigrab_sim_board_clear_fault(board, -1); }},
        {"would end (100 us) before it begins (200 us)", PCIGRAB_SIM_ERR_RANGE,
         [&] { return pcigrab_sim_board_set_fault(board, PCIGRAB_SIM_FAULT_NO_SIGNAL, 200, 100); }},
        {"input 4 is not 0-3", PCIGRAB_SIM_ERR_RANGE, [&] { return pcigrab_sim_board_set_input(board, 4, &input); }},
        {"picture 7 is not 0-3", PCIGRAB_SIM_ERR_RANGE,
         [&] {
             pcigrab_sim_input in = input;
             in.picture = 7;
             return pcigrab_sim_board_set_input(board, 0, &in);
         }},
        {"pcigrab_sim_board_set_input: input 1: picture file 'no-such-picture.png': cannot open it",
         PCIGRAB_SIM_ERR_PICTURE_FILE,
         [&] {
             // Uses input 1, while the picture row uses input 0, so the number in the expected
             // message must come from the argument.
             pcigrab_sim_input in = input;
             in.picture_file = file;
             return pcigrab_sim_board_set_input(board, 1, &in);
         }},
        {"register 0x42 is not", PCIGRAB_SIM_ERR_RANGE,
         [&] {
             uint32_t v = 0;
             return pcigrab_sim_board_register(board, 0x42, &v);
         }},
        {"trace is 2, not 0 (off) or 1 (on)", PCIGRAB_SIM_ERR_RANGE,
         [&] {
             // The value 2 is the first one above the two valid trace settings, 0 and 1.
             pcigrab_sim_session *s = nullptr;
             return pcigrab_sim_session_create(2, &s);
         }},
        {"cannot write trace '/nonexistent-dir/trace.txt': ", PCIGRAB_SIM_ERR_FILE,
         [&] { return pcigrab_sim_trace_write(session_, "/nonexistent-dir/trace.txt"); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.message);
        EXPECT_EQ(k.call(), k.status);
        // A partial match is needed because some rows give only a fragment. The trace row stops
        // after the colon, where the system's own reason follows.
        EXPECT_NE(std::strstr(pcigrab_sim_last_error(), k.message), nullptr) << pcigrab_sim_last_error();
    }
}

} // namespace
} // namespace capitest
