/* The driver's whole behaviour held fixed: a set of scripted sessions over
 * every board type runs through the driver, loaded by name, on the virtual
 * board and its virtual clock, and everything the driver did (each export's
 * result, every call into the host with its virtual time, the record and
 * the TransferBlock it left) must equal the recording kept in traces/.
 *
 * The recordings were made from the driver before its code was
 * reorganised; a change that keeps the behaviour keeps them byte for byte.
 * To record them again (only when the behaviour is meant to change):
 *   PCIGRAB_GOLDEN_RECORD=1 build/linux-i386/tests/golden/pcigrab_golden_tests
 *
 * A trace shows only the driver's side: the board's own events (fields,
 * DMA, the host's interrupt service) are left out, so that a change in the
 * model's bookkeeping does not show as a change of the driver. Bus
 * addresses of the board's memory are written relative to their region
 * (buffer+0x..., screen+0x...), because the virtual host hands them out in
 * the order boards are made. Runs of identical calls at a steady pace are
 * written once with their count, which keeps a wait of 100 ms readable. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../board/sim_fixture.h"
#include "host/virtual_host.h"
#include "loader/driver_loader.h"
#include "pcigrab/board_types.h"
#include "pcigrab/host.h"

#if defined(_WIN32)
#undef CreateMutex /* <windows.h>'s name for CreateMutexA; here the trace kind */
#endif

namespace {

using namespace pcigrab::sim;

using simtest::driver;

bool isDriverCall(TraceKind k)
{
    switch (k) {
    case TraceKind::Read:
    case TraceKind::Write:
    case TraceKind::StrayRead:
    case TraceKind::StrayWrite:
    case TraceKind::SetIrq:
    case TraceKind::Sleep:
    case TraceKind::HostTick:
    case TraceKind::SystemTick:
    case TraceKind::Alloc:
    case TraceKind::Free:
    case TraceKind::CreateMutex:
    case TraceKind::CloseHandle:
    case TraceKind::SetRect:
        return true;
    default:
        return false;
    }
}

const char *kindName(TraceKind k)
{
    switch (k) {
    case TraceKind::Read:
        return "R";
    case TraceKind::Write:
        return "W";
    case TraceKind::StrayRead:
        return "stray-R";
    case TraceKind::StrayWrite:
        return "stray-W";
    case TraceKind::SetIrq:
        return "SetIRQNum";
    case TraceKind::Sleep:
        return "sleep";
    case TraceKind::HostTick:
        return "host-tick";
    case TraceKind::SystemTick:
        return "system-tick";
    case TraceKind::Alloc:
        return "alloc";
    case TraceKind::Free:
        return "free";
    case TraceKind::CreateMutex:
        return "mutex";
    case TraceKind::CloseHandle:
        return "close-handle";
    case TraceKind::SetRect:
        return "SetRect";
    default:
        return "?";
    }
}

/* One recorded call, as it is compared. */
struct Event {
    uint64_t timeUs;
    std::string text; /* everything but the time */
    bool operator==(const Event &o) const { return text == o.text; }
};

class Recorder {
  public:
    Recorder(Session &session, std::shared_ptr<VirtualBoard> board) : session_(session), board_(std::move(board)) {}

    /* A value as it is written down: inside one of the board's memory
     * regions, relative to it. */
    std::string value(uint32_t v) const
    {
        char buf[48];
        for (const MemoryRegion &r : board_->regions())
            if (r.busAddress != 0 && r.contains(v, 1)) {
                std::snprintf(buf, sizeof buf, "%s+0x%X", r.name.c_str(), v - r.busAddress);
                return buf;
            }
        std::snprintf(buf, sizeof buf, "0x%08X", v);
        return buf;
    }

    /* The calls since the last step, then the step's line. */
    void step(const std::string &what, int64_t result)
    {
        flushCalls();
        out_ << "> " << what << " = " << result << "\n";
    }
    void note(const std::string &what)
    {
        flushCalls();
        out_ << "# " << what << "\n";
    }

    /* The record's words and the TransferBlock's, where not zero. */
    void dumpRecord()
    {
        flushCalls();
        const BoardInfo &b = board_->info();
        dumpWords("record", &b, sizeof b, {offsetof(BoardInfo, blockList), offsetof(BoardInfo, transfer)});
        if (b.transfer != nullptr)
            dumpWords("block", b.transfer, sizeof *b.transfer, {});
    }

    std::string text()
    {
        flushCalls();
        return out_.str();
    }

  private:
    void dumpWords(const char *name, const void *p, size_t bytes, std::vector<size_t> skipped)
    {
        out_ << name << ":";
        const auto *bytesOf = static_cast<const uint8_t *>(p);
        for (size_t off = 0; off + 4 <= bytes; off += 4) {
            bool skip = false;
            for (size_t s : skipped)
                skip = skip || s == off;
            uint32_t w;
            std::memcpy(&w, bytesOf + off, 4);
            if (skip || w == 0)
                continue;
            out_ << " " << off << "=" << value(w);
        }
        out_ << "\n";
    }

    Event eventOf(const TraceEntry &e) const
    {
        std::ostringstream s;
        s << kindName(e.kind);
        switch (e.kind) {
        case TraceKind::Read:
        case TraceKind::Write:
        case TraceKind::StrayRead:
        case TraceKind::StrayWrite: {
            char reg[16];
            std::snprintf(reg, sizeof reg, "%04X:%02X", e.loc, e.reg);
            s << " " << reg << " " << value(e.value);
            break;
        }
        case TraceKind::SetIrq:
        case TraceKind::Sleep:
            s << " " << e.value;
            break;
        case TraceKind::Alloc:
            s << " " << e.value << " flags " << e.aux;
            break;
        default: /* the ticks follow from the time; pointers and handles vary from run to run */
            break;
        }
        return Event{e.timeUs, s.str()};
    }

    void flushCalls()
    {
        std::vector<Event> events;
        for (const TraceEntry &e : session_.trace().entries())
            if (isDriverCall(e.kind))
                events.push_back(eventOf(e));
        session_.trace().clear();
        writeCompressed(events);
    }

    /* Writes events, a run of blocks of up to four events that repeat at a
     * steady pace as one block with its count and pace. */
    void writeCompressed(const std::vector<Event> &ev)
    {
        size_t i = 0;
        while (i < ev.size()) {
            size_t bestPeriod = 0, bestCount = 1;
            for (size_t p = 1; p <= 4 && i + 2 * p <= ev.size(); ++p) {
                const uint64_t pace = ev[i + p].timeUs - ev[i].timeUs;
                size_t count = 1;
                while (i + (count + 1) * p <= ev.size() && repeats(ev, i, p, count, pace))
                    ++count;
                if (count > 1 && count * p > bestCount * (bestPeriod == 0 ? 1 : bestPeriod)) {
                    bestPeriod = p;
                    bestCount = count;
                }
            }
            if (bestPeriod == 0) {
                out_ << ev[i].timeUs << " " << ev[i].text << "\n";
                ++i;
                continue;
            }
            const uint64_t pace = ev[i + bestPeriod].timeUs - ev[i].timeUs;
            out_ << ev[i].timeUs << " repeat " << bestCount << " every " << pace << " us {\n";
            for (size_t k = 0; k < bestPeriod; ++k)
                out_ << "  +" << ev[i + k].timeUs - ev[i].timeUs << " " << ev[i + k].text << "\n";
            out_ << "}\n";
            i += bestPeriod * bestCount;
        }
    }

    /* Block `count` (of period p from i) equals block 0, shifted by
     * count x pace. */
    static bool repeats(const std::vector<Event> &ev, size_t i, size_t p, size_t count, uint64_t pace)
    {
        for (size_t k = 0; k < p; ++k) {
            const Event &a = ev[i + k];
            const Event &b = ev[i + count * p + k];
            if (!(a == b) || b.timeUs - a.timeUs != count * pace)
                return false;
        }
        return true;
    }

    Session &session_;
    std::shared_ptr<VirtualBoard> board_;
    std::ostringstream out_;
};

/* The exports as a script calls them, each call's result written down. */
class Script {
  public:
    Script(Recorder &rec, DriverContext *ctx) : rec_(rec), ctx_(ctx) {}

    void video(int32_t code, int32_t value)
    {
        put("SetVideoParam", code, value, driver().SetVideoParam(ctx_, code, value));
    }
    void capture(int32_t code, int32_t value)
    {
        put("SetCaptureParam", code, value, driver().SetCaptureParam(ctx_, code, value));
    }
    void rect(int32_t target, int32_t l, int32_t t, int32_t r, int32_t b)
    {
        const Rect rc{l, t, r, b};
        std::ostringstream s;
        s << "SetTargetRect " << target << " " << l << "," << t << "," << r << "," << b;
        rec_.step(s.str(), driver().SetTargetRect(ctx_, target, &rc));
    }
    void captureTo(int32_t target, int32_t frame)
    {
        put("CaptureSingleTo", target, frame, driver().CaptureSingleTo(ctx_, target, frame));
    }
    void captureFrom(int32_t code, int32_t frame)
    {
        put("CaptureSingleFrom", code, frame, driver().CaptureSingleFrom(ctx_, code, frame));
    }
    void transfer(int32_t mode, int32_t target, int32_t frame)
    {
        std::ostringstream s;
        s << "TransferFrame " << mode << " " << target << " " << frame;
        rec_.step(s.str(), driver().TransferFrame(ctx_, mode, target, frame));
    }
    void status() { rec_.step("GetCaptureStatus", driver().GetCaptureStatus(ctx_)); }
    void stop() { rec_.step("StopCapture", driver().StopCapture(ctx_)); }
    void signal(int32_t code) { put("GetSignalParam", code, driver().GetSignalParam(ctx_, code)); }
    void wait(int32_t code, uint32_t ms) { put("WaitSignalEvent", code, ms, driver().WaitSignalEvent(ctx_, code, ms)); }
    void lut(const std::vector<uint8_t> &table, int32_t start, int32_t count)
    {
        std::vector<uint8_t> copy = table;
        put("FillOutLUT", start, count, driver().FillOutLUT(ctx_, copy.empty() ? nullptr : copy.data(), start, count));
        if (count < 0 && !copy.empty()) {
            std::ostringstream s;
            s << "table read:";
            for (uint8_t b : copy)
                s << " " << int(b);
            rec_.note(s.str());
        }
    }
    /* A host polling the capture status a millisecond apart until it
     * reads idle, at most `bound` times. */
    void poll(int bound = 400)
    {
        int32_t r = 1;
        int n = 0;
        for (; n < bound && r != 0; ++n) {
            r = driver().GetCaptureStatus(ctx_);
            if (r != 0)
                ZizirUv(1);
        }
        std::ostringstream s;
        s << "poll (" << n << " calls)";
        rec_.step(s.str(), r);
    }
    void idle(uint32_t ms)
    {
        ZizirUv(ms);
        rec_.note("idle " + std::to_string(ms) + " ms");
    }

  private:
    void put(const char *name, int64_t a, int32_t result)
    {
        rec_.step(std::string(name) + " " + std::to_string(a), result);
    }
    void put(const char *name, int64_t a, int64_t b, int32_t result)
    {
        rec_.step(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b), result);
    }

    Recorder &rec_;
    DriverContext *ctx_;
};

std::vector<uint8_t> ramp(int entries, int step)
{
    std::vector<uint8_t> t;
    for (int i = 0; i < entries; ++i)
        for (int c = 0; c < 3; ++c)
            t.push_back(static_cast<uint8_t>(i * step + c));
    return t;
}

/* Every parameter code with a query, a setting and a value out of range;
 * the standard, the format and the scan mode put back to what captures
 * use afterwards. */
void parameters(Script &s, const BoardInfo &b)
{
    const BoardInfo opened = b;
    for (int32_t code = 0; code <= 16; ++code)
        s.video(code, -1);
    const int32_t kVideo[][2] = {
        {1, 1},    {1, 0},  {2, 0x80},        {2, 0x10080}, {3, 0x40}, {3, 0x20040}, {4, 1},  {5, 1},
        {6, 1},    {6, 0},  {7, 1},           {7, 2},       {7, 0},    {8, 1},       {8, 0},  {9, 0x0023009C},
        {10, 1},   {11, 1}, {12, 0x02400300}, {13, 3},      {13, 0},   {14, 500},    {14, 0}, {15, 625},
        {15, 525}, {15, 0}, {16, 0},          {-1, 0},      {1, 7},    {2, 300},     {3, -5},
    };
    for (const auto &v : kVideo)
        s.video(v[0], v[1]);
    for (int32_t code = 0; code <= 22; ++code)
        s.capture(code, -1);
    s.capture(1000, -1);
    const int32_t kCapture[][2] = {
        {2, 1},  {3, 14}, {3, 15}, {3, 8},  {4, 15}, {4, 24},   {4, 32},   {4, 8},           {4, 14}, {7, 1},  {7, 2},
        {7, 3},  {7, 0},  {10, 0}, {10, 3}, {10, 1}, {11, 944}, {11, 0},   {12, 625},        {12, 0}, {13, 1}, {13, 2},
        {13, 0}, {14, 1}, {14, 0}, {17, 1}, {17, 0}, {1000, 1}, {1000, 0}, {21, 0x00100020}, {21, 0}, {5, 1},  {99, 1},
    };
    for (const auto &c : kCapture)
        s.capture(c[0], c[1]);
    /* the frame geometry of the open back for the captures */
    for (int32_t code : {9, 12})
        s.video(code, opened.videoParam[code]);
    for (int32_t code : {11, 12})
        s.capture(code, opened.captureParam[code]);
}

void captures(Script &s)
{
    s.rect(1, 0, 0, 320, 240);
    s.rect(-1, 16, 8, 336, 248);
    s.rect(0, 64, 32, 704, 512);
    s.rect(0, 100, 50, 420, 290);
    s.rect(2, 0, 0, 1, 1);
    s.rect(1, 0, 0, 0, 0);
    s.rect(1, 0, 0, 320, 240);
    s.captureTo(1, 0);
    s.status();
    s.poll();
    s.captureTo(1, 1);
    s.poll();
    s.captureTo(-1, 0);
    s.poll();
    s.captureTo(0, 0);
    s.captureTo(7, 0);
    s.capture(7, 2); /* upside down */
    s.captureTo(1, 0);
    s.poll();
    s.capture(7, 0);
    s.capture(10, 0); /* one field */
    s.captureTo(1, 0);
    s.poll();
    s.capture(10, 1);
}

void ring(Script &s, BoardInfo &b)
{
    b.ringMode = 64;
    s.captureTo(1, 0);
    s.idle(130);
    s.status();
    s.poll();
    s.stop();
    b.ringMode = 0;
    b.acqMode = 255;
    s.captureTo(1, 0);
    s.idle(70);
    s.status();
    s.stop();
    s.captureTo(-2, 0);
    s.idle(90);
    s.status();
    s.stop();
    s.captureTo(-3, 0);
    s.idle(50);
    s.stop();
    s.status();
    b.acqMode = 1;
}

void output(Script &s)
{
    s.captureFrom(1, 0);
    s.idle(60);
    s.stop();
    s.captureFrom(2, 0);
    s.idle(60);
    s.stop();
    s.captureFrom(5, 0);
    s.transfer(0, 0, 0);
    s.transfer(1, 1, 0);
    s.transfer(0, 1, 0);
    s.poll();
    s.transfer(0, -1, 0);
    s.poll();
    s.transfer(0x10000, 1, 1);
    s.poll();
}

void lutAndSignal(Script &s)
{
    s.lut(ramp(256, 1), 0, 256);
    s.lut(ramp(16, 3), 100, 16);
    s.lut(std::vector<uint8_t>(9, 0), 0, -3);
    s.lut({}, 0, 1);
    s.lut(ramp(4, 7), 254, 4);
    s.lut(ramp(1, 0), -1, 1);
    for (int32_t code = 0; code <= 9; ++code)
        s.signal(code);
    for (int32_t code = 0; code <= 6; ++code)
        s.wait(code, 100);
    s.wait(3, 0);
    s.wait(1, 5);
}

void levels(Script &s)
{
    const int32_t kLevels[] = {0, 1, 127, 128, 255, 0x100FF, 0x20010, 0x30080, 256, -1};
    for (int32_t v : kLevels) {
        s.video(2, v);
        s.video(3, v);
    }
}

struct Variant {
    const char *name;
    bool lines525;
    bool hostBlock; /* the host supplies the TransferBlock; the ring crosses a second region and blocks */
};

const Variant kVariants[] = {
    {"625", false, false},
    {"525-host-block", true, true},
};

/* Every type of the list, and 2000 for the codes it does not name. */
#define PCIGRAB_CODE(code, family, inputs, group, table) code,
const int32_t kTypes[] = {PCIGRAB_BOARD_TYPES(PCIGRAB_CODE) 2000};
#undef PCIGRAB_CODE

std::string runSession(int32_t type, const Variant &v)
{
    std::shared_ptr<Session> session = Session::create();
    SessionScope scope(session);
    BoardConfig config;
    config.type = type;
    config.location = 0x0123;
    config.memoryBase = 0xE0000000;
    config.session = session;
    config.bufferFrames = 3;
    if (v.hostBlock) {
        config.hostTransferBlock = true;
        config.secondRegionFrames = 1;
        config.blockFrames = 2;
        for (InputConfig &in : config.inputs)
            in.standard = Standard::Lines525;
    }
    std::shared_ptr<VirtualBoard> board = VirtualHost::instance().createBoard(config);
    if (board == nullptr)
        return "no board\n";
    session->trace().setEnabled(true);

    Recorder rec(*session, board);
    rec.note("type " + std::to_string(type) + ", " + v.name);
    DriverContext *ctx = driver().InitImageBoard(&board->info());
    rec.step("InitImageBoard", ctx != nullptr);
    rec.dumpRecord();
    if (ctx == nullptr)
        return rec.text();
    Script s(rec, ctx);
    parameters(s, board->info());
    rec.dumpRecord();
    captures(s);
    rec.dumpRecord();
    ring(s, board->info());
    output(s);
    lutAndSignal(s);
    levels(s);
    rec.dumpRecord();
    rec.step("ExitImageBoard", driver().ExitImageBoard(ctx));
    ctx = driver().InitImageBoard(&board->info());
    rec.step("InitImageBoard again", ctx != nullptr);
    if (ctx != nullptr) {
        Script again(rec, ctx);
        again.rect(1, 0, 0, 640, 480);
        again.captureTo(1, 0);
        again.poll();
        rec.step("ExitImageBoard", driver().ExitImageBoard(ctx));
    }
    rec.dumpRecord();
    return rec.text();
}

std::string goldenPath(int32_t type, const Variant &v)
{
    return std::string(PCIGRAB_GOLDEN_DIR) + "/" + std::to_string(type) + "-" + v.name + ".txt";
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/* First line where two texts differ, with both versions. */
std::string firstDifference(const std::string &want, const std::string &got)
{
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb)
            return "";
        if (!ha || !hb || la != lb)
            return "line " + std::to_string(line) + ":\n  recorded: " + (ha ? la : "<end>") +
                   "\n  now:      " + (hb ? lb : "<end>");
    }
}

class GoldenTraffic : public ::testing::TestWithParam<std::tuple<int32_t, Variant>> {};

TEST_P(GoldenTraffic, SessionEqualsItsRecording)
{
    const int32_t type = std::get<0>(GetParam());
    const Variant &v = std::get<1>(GetParam());
    const std::string got = runSession(type, v);
    const std::string path = goldenPath(type, v);
    if (std::getenv("PCIGRAB_GOLDEN_RECORD") != nullptr) {
        std::ofstream(path, std::ios::binary) << got;
        GTEST_SKIP() << "recorded " << path;
    }
    const std::string want = readFile(path);
    ASSERT_FALSE(want.empty()) << "no recording at " << path;
    EXPECT_TRUE(want == got) << path << " differs at " << firstDifference(want, got);
}

/* The same session twice in one process gives the same text: the
 * recordings depend on nothing but the driver and the board. */
TEST(GoldenTrafficRecorder, SessionsRepeatExactly)
{
    EXPECT_EQ(runSession(1030, kVariants[0]), runSession(1030, kVariants[0]));
    EXPECT_EQ(runSession(1011, kVariants[1]), runSession(1011, kVariants[1]));
}

INSTANTIATE_TEST_SUITE_P(EveryType, GoldenTraffic,
                         ::testing::Combine(::testing::ValuesIn(kTypes), ::testing::ValuesIn(kVariants)),
                         [](const auto &info) {
                             std::string n =
                                 std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                             for (char &c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

} // namespace
