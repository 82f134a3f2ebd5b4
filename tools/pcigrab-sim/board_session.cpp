#include "board_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

#include "cli_error.h"
#include "commands.h"
#include "frame_image.h"
#include "host/trace.h"
#include "host/virtual_host.h"
#include "loader/driver_loader.h"
#include "option_values.h"

namespace pcigrab::cli {

namespace {

struct PictureName {
    const char *name;
    sim::Picture picture;
    const char *description;
};

constexpr PictureName kPictures[] = {
    {"bars", sim::Picture::ColourBars, "colour bars"},
    {"ramp", sim::Picture::GreyRamp, "grey ramp"},
    {"box", sim::Picture::MovingBox, "moving box"},
    {"black", sim::Picture::Black, "black"},
};

struct FaultName {
    const char *name;
    sim::Fault fault;
};

constexpr FaultName kFaults[] = {
    {"bus-no-ack", sim::Fault::BusNoAck},
    {"no-signal", sim::Fault::NoSignal},
    {"handshake-stuck", sim::Fault::HandshakeStuck},
    {"busy-stuck", sim::Fault::BusyStuck},
    {"isr-never-ends", sim::Fault::IsrNeverEnds},
    {"dma-outside", sim::Fault::DmaOutside},
};

/* "NAME" or "NAME@MS": the fault and the virtual time it begins at. */
bool parseFault(const std::string &text, sim::Fault &fault, uint64_t &fromUs)
{
    size_t at = text.find('@');
    std::string name = text.substr(0, at);
    fromUs = 0;
    if (at != std::string::npos) {
        std::string ms = text.substr(at + 1);
        if (ms.empty() || ms.size() > 9 || ms.find_first_not_of("0123456789") != std::string::npos)
            return false;
        fromUs = std::stoull(ms) * 1000;
    }
    for (const FaultName &f : kFaults) {
        if (name == f.name) {
            fault = f.fault;
            return true;
        }
    }
    return false;
}

const PictureName *findPicture(const std::string &name)
{
    for (const PictureName &p : kPictures)
        if (strcasecmp(name.c_str(), p.name) == 0)
            return &p;
    return nullptr;
}

/* The directory of the running program, for finding the driver beside it. */
std::string programDirectory()
{
    std::vector<char> path(4096);
#ifdef _WIN32
    DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size() - 1));
#else
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
#endif
    if (n <= 0)
        return ".";
    std::string p(path.data(), static_cast<size_t>(n));
    size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

} // namespace

void checkFaults(const std::vector<std::string> &faults)
{
    for (const std::string &text : faults) {
        sim::Fault fault;
        uint64_t from;
        if (!parseFault(text, fault, from))
            throw CliError("unknown fault '" + text +
                           "' (bus-no-ack, no-signal, handshake-stuck, busy-stuck, "
                           "isr-never-ends or dma-outside, each optionally @MS)");
    }
}

void checkPicture(const std::string &name)
{
    if (findPicture(name) == nullptr)
        throw CliError("unknown picture '" + name + "' (bars, ramp, box or black)");
}

/* Stops a driver call that never returns: one whose virtual time or real
 * time runs past its limit, as a wait for an event that never comes does.
 * The program then ends with a message; no output file is open while a
 * driver call runs, so nothing is left half written. */
class CallWatchdog {
  public:
    explicit CallWatchdog(const sim::Session &session) : session_(session), thread_([this] { watch(); }) {}
    ~CallWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    /* Calls nest (a script's ExitImageBoard is the session's close): the
     * outermost one is watched. */
    void begin(const std::string &what, uint64_t virtualLimitUs)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (depth_++ > 0)
            return;
        what_ = what;
        startUs_ = session_.nowUs();
        limitUs_ = virtualLimitUs;
        startReal_ = std::chrono::steady_clock::now();
        active_ = true;
    }
    void end()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--depth_ == 0)
            active_ = false;
    }

  private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            if (!active_ || stop_)
                continue;
            uint64_t virtualUs = session_.nowUs() - startUs_;
            auto real = std::chrono::steady_clock::now() - startReal_;
            if (virtualUs > limitUs_ || real > kRealLimit) {
                /* The watchdog looks in real time while the virtual clock
                 * races on: name the limit, not how far the clock got. */
                std::fprintf(stderr, "pcigrab-sim: %s has not returned after %.0f s of virtual time; stopped\n",
                             what_.c_str(), virtualUs > limitUs_ ? limitUs_ / 1e6 : virtualUs / 1e6);
                std::fflush(stderr);
                _exit(kExitBadInput);
            }
        }
    }

    static constexpr std::chrono::seconds kRealLimit{120};

    const sim::Session &session_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool active_ = false;
    int depth_ = 0;
    std::string what_;
    uint64_t startUs_ = 0;
    uint64_t limitUs_ = 0;
    std::chrono::steady_clock::time_point startReal_;
    std::thread thread_;
};

struct BoardSession::Impl {
    SessionConfig config;
    const PictureName *picture = nullptr;
    std::shared_ptr<sim::VirtualBoard> board;
    std::unique_ptr<sim::DriverLoader> driver;
    DriverApi api{};
    DriverContext *ctx = nullptr;
    std::unique_ptr<CallWatchdog> watchdog;
};

SessionConfig sessionConfigFor(const GlobalOptions &global, const BoardOptions &board, int32_t type)
{
    SessionConfig config;
    config.boardType = type;
    config.picture = board.picture;
    config.noSignal = board.noSignal;
    config.faults = board.faults;
    config.standard = parseStandard(board.standard);
    config.bufferFrames = board.bufferFrames;
    config.driverPath = global.driverPath;
    config.callLimitUs = uint64_t{global.callLimitS} * 1'000'000;
    config.trace = !global.tracePath.empty() || !global.vcdPath.empty();
    return config;
}

BoardSession::BoardSession(const SessionConfig &config) : impl_(std::make_unique<Impl>())
{
    Impl &m = *impl_;
    m.config = config;
    checkPicture(config.picture);
    m.picture = findPicture(config.picture);
    checkFaults(config.faults);

    sim::BoardConfig board;
    board.type = config.boardType;
    board.bufferFrames = static_cast<int32_t>(config.bufferFrames);
    sim::Standard standard = config.standard == 1 ? sim::Standard::Lines525 : sim::Standard::Lines625;
    for (sim::InputConfig &in : board.inputs)
        in.standard = standard;
    sim::InputConfig &selected = board.inputs[static_cast<size_t>(config.input & 3)];
    selected.picture = m.picture->picture;
    selected.signal = !config.noSignal;
    m.board = sim::VirtualHost::instance().createBoard(board);
    if (!m.board)
        throw std::runtime_error("the virtual host could not make the board");
    m.board->session().trace().setEnabled(config.trace);
    for (const std::string &text : config.faults) {
        sim::Fault fault;
        uint64_t from;
        parseFault(text, fault, from);
        m.board->setFault(fault, from);
    }

    std::string error;
    std::vector<std::string> dirs;
    std::string here = programDirectory();
    dirs.push_back(here + "/" PCIGRAB_INSTALLED_DRIVER_DIR);
    dirs.push_back(PCIGRAB_BUILT_DRIVER_DIR);
    std::string name = config.driverPath.empty() ? sim::DriverLoader::kDefaultName : config.driverPath;
    m.driver = sim::DriverLoader::load(name, &error, dirs);
    if (!m.driver)
        throw std::runtime_error("cannot load the driver: " + error);
    const sim::DriverLoader &d = *m.driver;
    m.api = {d.InitImageBoard,  d.ExitImageBoard,   d.SetVideoParam, d.SetCaptureParam,   d.SetTargetRect,
             d.CaptureSingleTo, d.GetCaptureStatus, d.StopCapture,   d.CaptureSingleFrom, d.TransferFrame,
             d.GetSignalParam,  d.WaitSignalEvent,  d.FillOutLUT};
    m.watchdog = std::make_unique<CallWatchdog>(m.board->session());
}

BoardSession::~BoardSession()
{
    if (impl_->ctx != nullptr)
        impl_->api.ExitImageBoard(impl_->ctx);
    impl_->watchdog.reset();
}

/* Every call of the driver runs on the board's session. */
const DriverApi &BoardSession::api() const
{
    return impl_->api;
}

BoardInfo &BoardSession::board()
{
    return impl_->board->info();
}

int32_t BoardSession::boardType() const
{
    return impl_->config.boardType;
}

bool BoardSession::open()
{
    DriverCall call(*this, "InitImageBoard");
    impl_->ctx = impl_->api.InitImageBoard(&impl_->board->info());
    return impl_->ctx != nullptr;
}

int32_t BoardSession::close()
{
    DriverCall call(*this, "ExitImageBoard");
    int32_t r = impl_->api.ExitImageBoard(impl_->ctx);
    impl_->ctx = nullptr;
    return r;
}

DriverContext *BoardSession::context() const
{
    return impl_->ctx;
}

uint64_t BoardSession::nowUs() const
{
    return impl_->board->session().nowUs();
}

void BoardSession::runMs(uint32_t ms)
{
    impl_->board->session().advanceUs(uint64_t{ms} * 1000);
}

void BoardSession::runToFieldEnd()
{
    const sim::VirtualBoard &b = *impl_->board;
    int64_t field = b.fieldIndexAt(nowUs());
    uint64_t end = b.fieldStartUs(field < 0 ? 0 : field + 1) + 1;
    if (end > nowUs())
        impl_->board->session().runUntilUs(end);
}

bool BoardSession::frameJustTransferred(bool twoField, uint32_t &frame) const
{
    std::vector<sim::FieldTransfer> fields = impl_->board->transfers();
    if (fields.empty())
        return false;
    const sim::FieldTransfer &last = fields.back();
    if (!last.toMemory || !last.completed || last.endUs > nowUs() || last.grabField != (twoField ? 1 : 0))
        return false;
    frame = last.frame;
    return true;
}

uint32_t BoardSession::bufferFrames() const
{
    return static_cast<uint32_t>(impl_->board->bufferFrameCount());
}

uint32_t BoardSession::deviceRegister(uint16_t reg) const
{
    return impl_->board->registerValue(reg);
}

uint32_t BoardSession::status() const
{
    return impl_->board->peekStatus();
}

Image BoardSession::targetImage(int32_t target, int32_t frame)
{
    sim::VirtualBoard &b = *impl_->board;
    const TargetBlock &t = target == kTargetScreen ? b.info().screenTarget : b.info().bufferTarget;
    const Rect &r = t.rect;
    uint8_t *base = target == kTargetScreen ? b.screenFrame(0) : b.bufferFrame(frame);
    const int64_t bpp = t.bytesPerPixel;
    if (base == nullptr)
        throw CliError("frame " + std::to_string(frame) + " is not in the buffer");
    if (r.left < 0 || r.top < 0 || r.right < r.left || r.bottom < r.top || int64_t{r.right} * bpp > t.pitch ||
        r.bottom > t.lines)
        throw CliError("the destination rectangle " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                       std::to_string(r.right) + "," + std::to_string(r.bottom) + " does not fit in a frame of " +
                       std::to_string(t.pitch) + " bytes by " + std::to_string(t.lines) + " lines");
    /* The layout the board used for its last transfer into this target
     * must be the one the target's figures describe. */
    uint32_t targetBegin = target == kTargetScreen ? t.baseAddress : b.bufferFrameAddress(frame);
    uint32_t targetBytes = static_cast<uint32_t>(t.pitch) * static_cast<uint32_t>(t.lines);
    std::vector<sim::FieldTransfer> fields = b.transfers();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (!it->toMemory || it->address - targetBegin >= targetBytes)
            continue;
        size_t written = sim::bytesPerPixel(it->layout);
        if (written != static_cast<size_t>(bpp))
            throw CliError("the board wrote " + std::to_string(written) + "-byte pixels into a target laid out for " +
                           std::to_string(bpp) + "-byte pixels (format " + std::to_string(t.formatCode) +
                           "); choose another format for this kind of acquisition");
        break;
    }
    const uint8_t *first =
        base + static_cast<size_t>(r.top) * static_cast<size_t>(t.pitch) + static_cast<size_t>(r.left * bpp);
    return frameImage(first, t.pitch, r.right - r.left, r.bottom - r.top, t.bytesPerPixel);
}

uint64_t BoardSession::dmaFaults() const
{
    return impl_->board->dmaStats().faultLines;
}

uint32_t BoardSession::lastVideoFrame() const
{
    std::vector<sim::FieldTransfer> fields = impl_->board->transfers();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->toMemory && it->completed)
            return it->frame;
    return 0;
}

uint32_t BoardSession::videoFrameInSlot(uint32_t slot) const
{
    const sim::VirtualBoard &b = *impl_->board;
    uint32_t begin = b.bufferFrameAddress(static_cast<int32_t>(slot));
    uint32_t bytes = static_cast<uint32_t>(b.frameBytes());
    std::vector<sim::FieldTransfer> fields = b.transfers();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->toMemory && it->completed && it->address - begin < bytes)
            return it->frame;
    return 0;
}

bool BoardSession::firstPixel(int32_t &x, int32_t &y) const
{
    /* The fields of the last frame: the first line is the highest of them,
     * whichever field was scanned first. */
    std::vector<sim::FieldTransfer> fields = impl_->board->transfers();
    bool found = false;
    uint32_t frame = 0;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (!it->toMemory || !it->completed)
            continue;
        if (found && it->frame != frame)
            break;
        if (!found || it->y0 < y) {
            x = it->x0;
            y = it->y0;
        }
        found = true;
        frame = it->frame;
    }
    return found;
}

std::string BoardSession::registerName(uint16_t reg) const
{
    return sim::registerName(impl_->config.boardType, reg, false);
}

std::string BoardSession::decodeRegister(uint16_t reg, uint32_t value) const
{
    return sim::decodeRegister(impl_->config.boardType, reg, value, false);
}

std::string BoardSession::decodeStatus(uint32_t value) const
{
    return sim::decodeRegister(impl_->config.boardType, 0x40, value, true);
}

std::string BoardSession::traceText() const
{
    std::ostringstream out;
    const sim::Trace &trace = impl_->board->session().trace();
    sim::writeTrace(out, trace.entriesOf(impl_->board->location(), true));
    return out.str();
}

std::string BoardSession::vcdText() const
{
    std::ostringstream out;
    const sim::Trace &trace = impl_->board->session().trace();
    sim::writeVcd(out, trace.entriesOf(impl_->board->location(), true), impl_->board->location());
    return out.str();
}

std::string BoardSession::pictureName() const
{
    return impl_->config.noSignal ? "no signal" : impl_->picture->description;
}

BoardSession::DriverCall::DriverCall(BoardSession &session, const std::string &what, uint64_t atLeastUs)
    : session_(session)
{
    session_.impl_->watchdog->begin(what, std::max(atLeastUs, session_.impl_->config.callLimitUs));
}

BoardSession::DriverCall::~DriverCall()
{
    session_.impl_->watchdog->end();
}

} // namespace pcigrab::cli
