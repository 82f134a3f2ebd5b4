/* The JSON API of `pcigrab-sim serve` over HTTP on 127.0.0.1.
 *
 * Every server runs with the manual clock, so a session is repeatable:
 * nothing moves until POST /api/run moves it. A control is checked three
 * ways: the exports it made, replayed as a `pcigrab-sim run` script from
 * the lines the API reports, leave the board's registers exactly as the
 * server's board has them; the control changes the registers or, after the
 * same virtual time, the picture, compared with a server left alone; and a
 * bad value gets 400 with a reason and changes neither. */
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "pictures/test_pattern.h"
#include "serve_process.h"

namespace {

using nlohmann::json;
using servetest::Answer;
using servetest::ServeProcess;

// Virtual milliseconds for one run. The frame counter test divides it by a 40 ms frame period, so
// 200 makes five periods; that test's limits move with it if it changes.
constexpr int kRunMs = 200;

// One POST: path is appended to "/api/" and body is sent as it stands. An empty body, as for stop
// and start, is sent as an empty string.
struct Step {
    const char *path;
    const char *body;
};

// The two flags work one way only. True demands a difference; false skips that check and does not
// demand equality, so a case with both false still has to pass the replay of its script.
struct ControlCase {
    const char *name;
    const char *board;
    std::vector<Step> steps;
    bool changesRegisters;
    bool changesPicture;
};

/* The exports the server made so far, as the lines of a script. */
std::string scriptOf(ServeProcess &s)
{
    // At most 200 calls are asked for, and the replay is faithful only while the list holds the
    // server's calls in the order they were made. A control that makes many more exports needs a
    // larger count.
    Answer calls = s.get("/api/calls?count=200");
    std::string script;
    for (const json &c : calls.body["calls"]) {
        const std::string line = c["script"];
        // A call with an empty script line adds nothing to the replay.
        if (!line.empty())
            script += line + "\n";
    }
    return script;
}

/* "40=XXXXXXXX 44=..." of a script's `regs`, as seven values. */
std::vector<uint32_t> parseRegs(const std::string &out)
{
    std::vector<uint32_t> v;
    // The search runs from the end, so the last dump wins over earlier output holding the same
    // text. Without a dump the result is empty, which cannot equal the seven registers the caller
    // compares it with.
    size_t at = out.rfind("40=");
    if (at == std::string::npos)
        return v;
    std::istringstream in(out.substr(at));
    std::string word;
    // Each word loses its first three characters, two digits and the equals sign, and the rest is
    // read as hex: "4C=0000001F" gives 31. The limit of seven keeps output after the dump from
    // being parsed; a short or non-hex word before that would throw.
    while (in >> word && v.size() < 7)
        v.push_back(static_cast<uint32_t>(std::stoul(word.substr(3), nullptr, 16)));
    return v;
}

// Returns the PNG's bytes as they are. Each call also moves the server's clock on by kRunMs, so
// two servers can be compared only if both have been run equally often. The checks here are
// EXPECTs because a fatal gtest assertion needs a function returning void.
std::string pictureAfterRun(ServeProcess &s)
{
    Answer r = s.post("/api/run", json{{"ms", kRunMs}});
    EXPECT_EQ(r.status, 200) << r.raw;
    int status = 0;
    std::string png = s.getBytes("/frame.png", &status);
    EXPECT_EQ(status, 200);
    return png;
}

class ControlTest : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlTest, ChangesTheBoardAsTheSameExportsFromAScript)
{
    const ControlCase &c = GetParam();
    ServeProcess untouched({"--board", c.board});
    // A second server with the same board, given no control, is the reference for the picture.
    ServeProcess s({"--board", c.board});
    ASSERT_TRUE(s.started() && untouched.started()) << s.output();
    const std::vector<uint32_t> before = servetest::registerValues(s.get("/api/registers").body);

    for (const Step &step : c.steps) {
        Answer a = s.post(std::string("/api/") + step.path, std::string(step.body));
        ASSERT_EQ(a.status, 200) << step.path << " " << step.body << ": " << a.raw;
        ASSERT_TRUE(a.body["calls"].is_array());
    }
    const std::vector<uint32_t> after = servetest::registerValues(s.get("/api/registers").body);
    // Without this, an empty register list could equal the empty result of parseRegs and the
    // replay check would pass on nothing.
    ASSERT_EQ(after.size(), 7u);

    int status = 0;
    // The replay comes before any run, so the script holds no calls made by running, and its
    // registers can be compared with those read straight after the controls. The added regs line
    // prints the dump parseRegs looks for.
    std::string out = servetest::runScript({"run", "--board", c.board, "-"}, scriptOf(s) + "regs\n", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(parseRegs(out), after) << "script:\n" << scriptOf(s) << "output:\n" << out;

    if (c.changesRegisters) {
        EXPECT_NE(after, before);
    }
    if (c.changesPicture) {
        // Both servers run the same 200 ms from their start, so a difference comes from the
        // control and not from the time. The comparison is made inside EXPECT_TRUE because
        // EXPECT_NE would print both PNGs when it fails.
        EXPECT_TRUE(pictureAfterRun(s) != pictureAfterRun(untouched)) << "the picture is the untouched board's";
    }
}

// The last two values of a row are changesRegisters and changesPicture. The row's name becomes
// part of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryControl, ControlTest,
    ::testing::Values(
        ControlCase{"Input", "1030", {{"input", R"({"value":1})"}}, true, true},
        ControlCase{"Standard", "1030", {{"standard", R"({"value":"525"})"}}, true, true},
        ControlCase{"BoardAndTargetFormat",
                    "1030",
                    {{"board-format", R"({"value":"rgb24"})"}, {"target-format", R"({"value":"rgb24"})"}},
                    true,
                    true},
        ControlCase{"ScanMode", "1030", {{"scan-mode", R"({"value":0})"}}, true, true},
        ControlCase{"Window", "1030", {{"window", R"({"left":64,"top":48,"right":704,"bottom":528})"}}, true, true},
        ControlCase{"Rect", "1030", {{"rect", R"({"left":0,"top":0,"right":320,"bottom":240})"}}, false, true},
        ControlCase{"Level2", "1030", {{"level", R"({"level":2,"value":200})"}}, true, true},
        ControlCase{"Level3OnTheBus", "1013", {{"level", R"({"level":3,"value":40})"}}, false, true},
        ControlCase{"LutInvert", "1040", {{"lut", R"({"value":"invert"})"}}, true, false},
        ControlCase{"LutGamma", "1060", {{"lut", R"({"value":"gamma:2.2"})"}}, false, false},
        ControlCase{"ModeContinuous", "1022", {{"mode", R"({"value":"continuous"})"}}, false, false},
        ControlCase{"StopThenStart", "1030", {{"stop", ""}, {"start", ""}}, false, false}),
    [](const ::testing::TestParamInfo<ControlCase> &info) { return std::string(info.param.name); });

// The body is plain text and not a json value, so that a row can hold truncated JSON or bytes that
// are not UTF-8.
struct BadCase {
    const char *name;
    const char *board;
    const char *path;
    const char *body;
};

class BadValueTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadValueTest, Gets400WithAReasonAndChangesNothing)
{
    const BadCase &c = GetParam();
    ServeProcess s({"--board", c.board});
    ASSERT_TRUE(s.started()) << s.output();
    // Taken before the bad request, as the reference for the comparisons after it.
    const json regs = s.get("/api/registers").body;
    const json state = s.get("/api/state").body;

    Answer a = s.post(std::string("/api/") + c.path, std::string(c.body));
    EXPECT_EQ(a.status, 400) << a.raw;
    ASSERT_TRUE(a.body.is_object()) << a.raw;
    // Fatal, because the next line would throw on a missing reason: indexing would insert a null,
    // which does not convert to a string.
    ASSERT_TRUE(a.body.contains("error")) << a.raw;
    EXPECT_FALSE(a.body["error"].get<std::string>().empty());

    EXPECT_EQ(s.get("/api/registers").body, regs);
    json now = s.get("/api/state").body;
    // Only these three parts of the state are compared, not the whole object. With the manual
    // clock an unchanged virtualMs also shows that a refused run did not move time.
    EXPECT_EQ(now["settings"], state["settings"]);
    EXPECT_EQ(now["faults"], state["faults"]);
    EXPECT_EQ(now["virtualMs"], state["virtualMs"]);
    /* The board still runs. */
    EXPECT_EQ(s.post("/api/run", json{{"ms", 100}}).status, 200);
    // A reset or stopped board would still answer the run with 200, so the frame counter is
    // checked as well.
    EXPECT_GT(s.get("/api/state").body["frames"].get<int>(), 0);
}

// Whether a value is bad can depend on the board: the lut body "invert" is accepted on the 1040 in
// the control cases and refused on the 1030 here. In the bodies that are not UTF-8, the character
// after \xbc must not be a hex digit, or the compiler would read it as part of the escape; the
// quote and the p both end it.
INSTANTIATE_TEST_SUITE_P(
    EveryControl, BadValueTest,
    ::testing::Values(BadCase{"InputTooHigh", "1030", "input", R"({"value":4})"},
                      BadCase{"InputNegative", "1030", "input", R"({"value":-1})"},
                      BadCase{"InputAsText", "1030", "input", R"({"value":"1"})"},
                      BadCase{"InputFraction", "1030", "input", R"({"value":1.5})"},
                      BadCase{"InputHuge", "1030", "input", R"({"value":99999999999})"},
                      BadCase{"Standard", "1030", "standard", R"({"value":"600"})"},
                      BadCase{"BoardFormat", "1030", "board-format", R"({"value":"rgb23"})"},
                      BadCase{"TargetFormatAsNumber", "1030", "target-format", R"({"value":1})"},
                      BadCase{"ScanMode", "1030", "scan-mode", R"({"value":9})"},
                      BadCase{"WindowInsideOut", "1030", "window", R"({"left":10,"top":10,"right":5,"bottom":5})"},
                      BadCase{"WindowWithoutBottom", "1030", "window", R"({"left":0,"top":0,"right":5})"},
                      BadCase{"RectPastTheFrame", "1030", "rect", R"({"left":0,"top":0,"right":9999,"bottom":10})"},
                      BadCase{"RectNegative", "1030", "rect", R"({"left":-4,"top":0,"right":10,"bottom":10})"},
                      BadCase{"LevelFour", "1030", "level", R"({"level":4,"value":1})"},
                      BadCase{"LevelValue", "1030", "level", R"({"level":2,"value":256})"},
                      BadCase{"LutWithoutTable", "1030", "lut", R"({"value":"invert"})"},
                      BadCase{"LutGammaNotANumber", "1040", "lut", R"({"value":"gamma:x"})"},
                      BadCase{"LutUnknown", "1060", "lut", R"({"value":"sepia"})"},
                      BadCase{"Mode", "1030", "mode", R"({"value":"loop"})"},
                      BadCase{"FaultUnknown", "1030", "fault", R"({"name":"fire","on":true})"},
                      BadCase{"FaultWithoutOn", "1030", "fault", R"({"name":"no-signal"})"},
                      BadCase{"RunZero", "1030", "run", R"({"ms":0})"},
                      BadCase{"RunTooLong", "1030", "run", R"({"ms":600000})"},
                      BadCase{"BodyNotJson", "1030", "level", "level=2"},
                      BadCase{"BodyAnArray", "1030", "input", "[1]"},
                      BadCase{"BodyTruncated", "1030", "window", R"({"left":)"},
                      /* the parser's reason quotes a byte that is not UTF-8 */
                      BadCase{"BodyNotUtf8", "1030", "standard", "{\"value\": \"\xbc\"}"},
                      BadCase{"BodyNotUtf8OutsideAString", "1030", "rect", "{\"left\":1, \"4\xbcp\": 8}"}),
    [](const ::testing::TestParamInfo<BadCase> &info) { return std::string(info.param.name); });

/* A value the driver refuses: the export is shown with its result, the
 * answer is 400, and the board's registers and settings are unchanged. */
struct RefusedCase {
    const char *name;
    const char *board;
    const char *path;
    const char *body;
    // The export expected as the last entry of the answer's calls, with its result below. A call
    // made after the refused one would therefore fail the test.
    const char *exportName;
    int result;
};

class DriverRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DriverRefusalTest, Gets400WithTheExportsAnswerAndChangesNothing)
{
    const RefusedCase &c = GetParam();
    ServeProcess s({"--board", c.board});
    ASSERT_TRUE(s.started()) << s.output();
    const json regs = s.get("/api/registers").body;
    // Only the settings are kept for comparison, since the request does reach the driver and adds
    // to the calls.
    const json settings = s.get("/api/state").body["settings"];
    Answer a = s.post(std::string("/api/") + c.path, std::string(c.body));
    EXPECT_EQ(a.status, 400) << a.raw;
    ASSERT_TRUE(a.body.contains("calls")) << a.raw;
    // Fatal, because back() on an empty array is undefined.
    ASSERT_FALSE(a.body["calls"].empty());
    EXPECT_EQ(a.body["calls"].back()["export"], c.exportName);
    EXPECT_EQ(a.body["calls"].back()["result"], c.result);
    EXPECT_FALSE(a.body["error"].get<std::string>().empty());
    EXPECT_EQ(s.get("/api/registers").body, regs);
    EXPECT_EQ(s.get("/api/state").body["settings"], settings);
}

// The same value is refused by two different exports, depending on the path: the target format by
// SetCaptureParam with -2, the board format by SetVideoParam with -1.
INSTANTIATE_TEST_SUITE_P(ValuesTheBoardRefuses, DriverRefusalTest,
                         ::testing::Values(RefusedCase{"TenBitTargetOn1022", "1022", "target-format",
                                                       R"({"value":"grey10"})", "SetCaptureParam", -2},
                                           RefusedCase{"TenBitBoardOn1022", "1022", "board-format",
                                                       R"({"value":"grey10"})", "SetVideoParam", -1}),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ServeApi, UnknownPathsGet404)
{
    ServeProcess s({});
    ASSERT_TRUE(s.started()) << s.output();
    // "/api/input/2" checks that a known control followed by a further segment is not taken for
    // the control itself.
    for (const char *path : {"/api/nothing", "/nothing", "/api/input/2", "/frame.jpg"}) {
        Answer a = s.get(path);
        EXPECT_EQ(a.status, 404) << path;
        EXPECT_EQ(a.body["error"], "unknown path") << path;
    }
    /* A view is not a control, nor a control a view. */
    EXPECT_EQ(s.post("/api/state", std::string("{}")).status, 404);
    // The reverse of the line above: level answers POST in the control cases, so a GET must find
    // no such path.
    EXPECT_EQ(s.get("/api/level").status, 404);
}

TEST(ServeApi, ARequestThatCannotBeReadGets400AndTheServerCarriesOn)
{
    ServeProcess s({});
    ASSERT_TRUE(s.started()) << s.output();
    // Sent over a bare socket, since an HTTP client would write a well-formed request. The first
    // two lack a target and a version; the third has control bytes for a method and a version with
    // no minor number.
    for (const char *garbage : {"BLAH\r\n\r\n", "GET\r\n\r\n", "\x01\x02\x03 / HTTP/9\r\n\r\n"}) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        // A server that never answers makes the read fail after 5 s, so the test fails instead of
        // hanging.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(s.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ASSERT_GT(write(fd, garbage, std::strlen(garbage)), 0);
        char reply[256] = {};
        // One byte is left unread so that the zeroed buffer stays terminated. One read is taken to
        // bring at least the 12 characters compared below.
        ssize_t n = read(fd, reply, sizeof reply - 1);
        // Closed before the checks, so that a failed one does not leave the socket open.
        close(fd);
        ASSERT_GT(n, 0) << garbage;
        // "HTTP/1.1 400" is exactly 12 characters. A shorter reply is filled up with zero bytes
        // from the buffer and does not match.
        EXPECT_EQ(std::string(reply, 12), "HTTP/1.1 400") << garbage;
    }
    // A new request after all three shows that none of them ended the server.
    EXPECT_EQ(s.get("/api/state").status, 200);
}

TEST(ServeApi, TheFrameCounterAndTheVirtualClockAdvanceWithRun)
{
    ServeProcess s({"--board", "1022"});
    ASSERT_TRUE(s.started()) << s.output();
    json state = s.get("/api/state").body;
    EXPECT_EQ(state["frames"], 0);
    int status = 0;
    s.getBytes("/frame.png", &status);
    EXPECT_EQ(status, 503); /* no picture before the first frame */

    double t = state["virtualMs"];
    uint64_t frames = 0;
    // Three runs of 200 ms cover 15 frame periods of 40 ms. At one frame for every two periods
    // that is 7 in whole numbers, and the check after the loop allows one fewer, 6. Inside the
    // loop each run must add at least one frame.
    for (int i = 0; i < 3; ++i) {
        Answer r = s.post("/api/run", json{{"ms", kRunMs}});
        ASSERT_EQ(r.status, 200);
        uint64_t now = r.body["state"]["frames"];
        EXPECT_GT(now, frames) << "run " << i;
        // A run may go past the time asked for but not fall short of it; the 0.001 ms absorbs
        // rounding of the doubles. The next run is measured from the time reached, so an overshoot
        // does not add up.
        EXPECT_GE(r.body["state"]["virtualMs"].get<double>(), t + kRunMs - 0.001);
        frames = now;
        t = r.body["state"]["virtualMs"];
    }
    /* Repeated single captures: one frame for every two frame periods. */
    EXPECT_GE(frames, 3u * kRunMs / 40 / 2 - 1);

    /* A ring fills every slot of the buffer in one acquisition. */
    ASSERT_EQ(s.post("/api/mode", json{{"value", "ring"}}).status, 200);
    Answer r = s.post("/api/run", json{{"ms", 400}});
    // The 400 ms are ten frame periods; four more frames than the single captures had are enough
    // here.
    EXPECT_GE(r.body["state"]["frames"].get<uint64_t>(), frames + 4);
    /* A continuous acquisition pictures every frame. */
    ASSERT_EQ(s.post("/api/mode", json{{"value", "continuous"}}).status, 200);
    // Read again, so that the frames of the ring do not count towards the continuous run. That run
    // must add 400 / 40 - 2 = 8, which leaves two periods for starting.
    frames = s.get("/api/state").body["frames"];
    r = s.post("/api/run", json{{"ms", 400}});
    EXPECT_GE(r.body["state"]["frames"].get<uint64_t>(), frames + 400 / 40 - 2);
    EXPECT_EQ(r.body["state"]["error"], "");
    /* A stopped board takes no frame. */
    ASSERT_EQ(s.post("/api/stop", std::string()).status, 200);
    // Read after the stop, so a frame counted up to then cannot be mistaken for one taken by the
    // stopped board.
    frames = s.get("/api/state").body["frames"];
    s.post("/api/run", json{{"ms", kRunMs}});
    EXPECT_EQ(s.get("/api/state").body["frames"], frames);
}

/* The picture of the API is the test picture at the window, in the
 * format and at the levels chosen. */
TEST(ServeApi, FramePngIsTheTestPictureAtTheWindow)
{
    ServeProcess s({"--board", "1030"});
    ASSERT_TRUE(s.started()) << s.output();
    // The window is 704 - 64 = 640 wide and 528 - 48 = 480 high, and the rect covers that size
    // from 0,0. The PNG must therefore be 640 by 480, and three channels follow from rgb24.
    for (auto [path, body] :
         {std::pair{"board-format", R"({"value":"rgb24"})"}, std::pair{"target-format", R"({"value":"rgb24"})"},
          std::pair{"window", R"({"left":64,"top":48,"right":704,"bottom":528})"},
          std::pair{"rect", R"({"left":0,"top":0,"right":640,"bottom":480})"},
          std::pair{"level", R"({"level":2,"value":180})"}})
        ASSERT_EQ(s.post(std::string("/api/") + path, std::string(body)).status, 200) << path;
    ASSERT_EQ(s.post("/api/run", json{{"ms", kRunMs}}).status, 200);
    ASSERT_EQ(s.post("/api/stop", std::string()).status, 200);
    // No run comes between this read and the PNG, so the frame number, first pixel and levels
    // reported here belong to the picture decoded below.
    json state = s.get("/api/state").body;
    int status = 0;
    servetest::Png png = servetest::decodePng(s.getBytes("/frame.png", &status));
    ASSERT_EQ(status, 200);
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 480);
    ASSERT_EQ(png.channels, 3);

    const uint32_t frame = state["picture"]["videoFrame"];
    // The place in the full 768 by 576 picture of the PNG's top left pixel. It is taken from the
    // state and not assumed to be 64,48, so the pixel check does not depend on how the board
    // places the window.
    const int x0 = state["picture"]["firstPixel"][0], y0 = state["picture"]["firstPixel"][1];
    pcigrab::sim::Levels levels;
    levels.gain = state["deviceLevels"]["gain"];
    levels.offset = state["deviceLevels"]["offset"];
    // The expected pixels are computed with the levels the server reports. A lost level write
    // would leave both sides at the defaults and the comparison would still pass, so a change from
    // the defaults is demanded first.
    EXPECT_TRUE(levels.gain != pcigrab::sim::Levels{}.gain || levels.offset != pcigrab::sim::Levels{}.offset)
        << "level 2 reached the decoder";
    // Wrong pixels are counted and checked once, because a check for each would report up to 640 *
    // 480 = 307200 failures.
    int bad = 0;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            // The parity is that of the row in the full picture, not in the PNG: with y0 = 48, PNG
            // row 3 is picture row 51 and gives 1. An odd y0 turns the parity of each PNG row
            // around.
            pcigrab::sim::Rgb want = pcigrab::sim::applyLevels(
                pcigrab::sim::samplePicture(pcigrab::sim::Picture::ColourBars, {768, 576}, frame,
                                            static_cast<uint32_t>(y0 + y) & 1, x0 + x, y0 + y),
                levels);
            // Rows follow one another with three samples a pixel: x = 2, y = 1 at width 640 starts
            // at sample (640 + 2) * 3 = 1926. This relies on the check for three channels above.
            const uint16_t *got = &png.samples[(static_cast<size_t>(y) * png.width + x) * 3];
            bad += got[0] != want.r || got[1] != want.g || got[2] != want.b;
        }
    EXPECT_EQ(bad, 0) << "window at picture " << x0 << "," << y0 << " of frame " << frame;
}

/* Faults: the driver's reaction shows in the state, the calls and the
 * picture, and switching the fault off brings the board back. */
TEST(ServeApi, FaultsShowTheDriversReactionAndCanBeSwitchedOff)
{
    ServeProcess s({"--board", "1030"});
    ASSERT_TRUE(s.started()) << s.output();
    ASSERT_EQ(s.post("/api/run", json{{"ms", kRunMs}}).status, 200);

    Answer on = s.post("/api/fault", json{{"name", "isr-never-ends"}, {"on", true}});
    ASSERT_EQ(on.status, 200) << on.raw;
    // Read once the fault is on, so the equality below covers just the run made under it.
    uint64_t frames = s.get("/api/state").body["frames"];
    Answer r = s.post("/api/run", json{{"ms", 1000}});
    EXPECT_EQ(r.body["state"]["frames"].get<uint64_t>(), frames) << "no acquisition ends";
    EXPECT_NE(r.body["state"]["error"].get<std::string>(), "");
    // Set by a StopCapture anywhere among the calls listed, not just the latest, since the host
    // may start again after stopping.
    bool stopped = false;
    const json calls = s.get("/api/calls?count=200").body["calls"];
    for (const json &c : calls)
        stopped = stopped || c["export"] == "StopCapture";
    EXPECT_TRUE(stopped) << "the host stopped the acquisition that never ended";
    ASSERT_EQ(s.post("/api/fault", json{{"name", "isr-never-ends"}, {"on", false}}).status, 200);
    r = s.post("/api/run", json{{"ms", kRunMs}});
    // Compared with the count from before the faulty run, so the new frames were taken after the
    // fault was switched off. The empty error below shows that the earlier message does not
    // linger.
    EXPECT_GT(r.body["state"]["frames"].get<uint64_t>(), frames);
    EXPECT_EQ(r.body["state"]["error"], "");

    ASSERT_EQ(s.post("/api/fault", json{{"name", "dma-outside"}, {"on", true}}).status, 200);
    r = s.post("/api/run", json{{"ms", kRunMs}});
    // This fault is judged by its counter alone and stays on, as the server belongs to this test.
    EXPECT_GT(r.body["state"]["dmaFaults"].get<uint64_t>(), 0u);
}

TEST(ServeApi, ALevelWriteWithoutAcknowledgeTakesItsWaits)
{
    ServeProcess s({"--board", "1013"});
    ASSERT_TRUE(s.started()) << s.output();
    /* The bus does not acknowledge: each byte is tried twice, each try
     * waits its 20 ms, and the level write takes that long. */
    ASSERT_EQ(s.post("/api/fault", json{{"name", "bus-no-ack"}, {"on", true}}).status, 200);
    Answer level = s.post("/api/level", json{{"level", 2}, {"value", 90}});
    ASSERT_EQ(level.status, 200);
    // Stays 0 if the answer lists no SetVideoParam, and the comparison at the end then fails
    // instead of passing unnoticed.
    double took = 0;
    for (const json &c : level.body["calls"])
        if (c["export"] == "SetVideoParam")
            took = c["tookMs"];
    s.post("/api/fault", json{{"name", "bus-no-ack"}, {"on", false}});
    Answer fine = s.post("/api/level", json{{"level", 2}, {"value", 91}});
    ASSERT_EQ(fine.status, 200);
    double quick = fine.body["calls"].back()["tookMs"];
    // Only one of the waits has to show: 19 ms is a single 20 ms wait less a margin of 1 ms.
    // Measuring against an acknowledged write takes out the time the write needs anyway.
    EXPECT_GT(took, quick + 19) << "without acknowledge the write waits";
}

/* The traffic view is the tool's trace of the last few hundred lines:
 * each call with its arguments and result, its accesses below it, runs of
 * the same access folded into one line. */
TEST(ServeApi, TheRegisterTrafficIsAttributedAndFolded)
{
    ServeProcess s({"--board", "1013"});
    ASSERT_TRUE(s.started()) << s.output();
    ASSERT_EQ(s.post("/api/level", json{{"level", 2}, {"value", 200}}).status, 200);
    const json afterLevel = s.get("/api/trace?lines=400").body["lines"];
    ASSERT_TRUE(afterLevel.is_array());
    ASSERT_FALSE(afterLevel.empty());
    EXPECT_LE(afterLevel.size(), 400u);
    // The length stands for "not found". The check on call + 1 then covers two things at once: the
    // call was found, and at least one line follows it to be read below. With several matches the
    // last one counts.
    size_t call = afterLevel.size();
    for (size_t i = 0; i < afterLevel.size(); ++i)
        if (afterLevel[i].get<std::string>().find("SetVideoParam(2, 200) -> ") != std::string::npos)
            call = i;
    ASSERT_LT(call + 1, afterLevel.size()) << "the level write and its accesses";
    // The four leading spaces are part of the check: the indentation marks the access as belonging
    // to the call above it.
    EXPECT_NE(afterLevel[call + 1].get<std::string>().find("    write 0x4C"), std::string::npos)
        << afterLevel[call + 1];

    ASSERT_EQ(s.post("/api/run", json{{"ms", kRunMs}}).status, 200);
    const json lines = s.get("/api/trace?lines=300").body["lines"];
    EXPECT_LE(lines.size(), 300u);
    bool folded = false, capture = false;
    for (const json &l : lines) {
        // "(x" is how a folded line starts its count of repeats.
        folded = folded || l.get<std::string>().find("(x") != std::string::npos;
        capture = capture || l.get<std::string>().find("GetCaptureStatus() -> ") != std::string::npos;
    }
    EXPECT_TRUE(folded) << "repeated accesses fold into one line";
    EXPECT_TRUE(capture);
    bool pollsFolded = false;
    const json calls = s.get("/api/calls?count=200").body["calls"];
    // The export is compared first, so repeat is read only from entries of GetCaptureStatus. The
    // array is const, and indexing a const json with a missing key is undefined.
    for (const json &c : calls)
        pollsFolded = pollsFolded || (c["export"] == "GetCaptureStatus" && c["repeat"].get<int>() > 1);
    EXPECT_TRUE(pollsFolded) << "the exports list folds the polls";

    /* The seven registers with their fields, and the status. */
    json regs = s.get("/api/registers").body;
    ASSERT_EQ(regs["registers"].size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        // Seven registers four bytes apart: index 0 is 0x40, index 3 is 0x4C and index 6 is 0x58.
        EXPECT_EQ(regs["registers"][i]["reg"], 0x40 + 4 * i);
        EXPECT_FALSE(regs["registers"][i]["name"].get<std::string>().empty());
    }
    EXPECT_FALSE(regs["registers"][0]["fields"].get<std::string>().empty());
    EXPECT_TRUE(regs["status"].contains("fields"));
}

/* The waveform is the value change dump --vcd writes, of the last level
 * write only: sigrok decodes the one transaction from it. */
TEST(ServeApi, TheWaveformIsTheLastLevelWriteAsSigrokDecodesIt)
{
    std::string sigrok = "/usr/bin/sigrok-cli";
    if (access(sigrok.c_str(), X_OK) != 0)
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/bootstrap installs it)";
    ServeProcess s({"--board", "1013"});
    ASSERT_TRUE(s.started()) << s.output();
    // This first write must be gone from the waveform once the second is made; the check for F1 at
    // the end looks for its trace.
    ASSERT_EQ(s.post("/api/level", json{{"level", 2}, {"value", 200}}).status, 200);
    ASSERT_EQ(s.post("/api/level", json{{"level", 3}, {"value", 127}}).status, 200);
    std::string vcd = s.get("/api/waveform").body["vcd"];
    ASSERT_NE(vcd.find("$timescale"), std::string::npos) << vcd.substr(0, 200);

    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the six
    // X characters.
    char path[] = "/tmp/serve-waveform-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, vcd.data(), vcd.size()), static_cast<ssize_t>(vcd.size()));
    close(fd);
    int status = 0;
    // With unshifted addresses the decoder shows the whole address byte, read/write bit included:
    // 40 is the 7-bit address 0x20 with the write bit 0.
    std::string out = servetest::runProgram(
        {sigrok, "-i", path, "-I", "vcd", "-P", "i2c:scl=clock:sda=data:address_format=unshifted"}, &status);
    // Removed before the status is checked, so a failed decode does not leave the file behind.
    unlink(path);
    ASSERT_EQ(status, 0) << out;
    /* level control 3, level 127: sub-address 0xF2, data 127 >> 2 = 0x1F */
    EXPECT_NE(out.find("i2c-1: Address write: 40\n"), std::string::npos) << out;
    EXPECT_NE(out.find("i2c-1: Data write: F2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("i2c-1: Data write: 1F\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Data write: F1\n"), std::string::npos) << "only the last write: " << out;
    // A NACK would mean a byte went unacknowledged, even if the expected bytes were all decoded.
    EXPECT_EQ(out.find("NACK"), std::string::npos) << out;
}

} // namespace
