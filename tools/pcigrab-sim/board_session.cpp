/*
 * Runs a loaded driver against one virtual board and reports what happened there. The constructor
 * checks the configuration, makes the board, arms the faults, loads the driver and starts a
 * watchdog thread; open then obtains the driver context that later calls pass on, and close gives
 * it up. Calls made through the Calls methods are written to the board's trace, and a DriverCall
 * in scope puts driver work under the watchdog. The queries about finished frames read the board's
 * list of field transfers, so they still answer after close, for as long as the session exists.
 */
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
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "fault_names.h"
#include "host/trace.h"
#include "host/virtual_host.h"
#include "loader/driver_loader.h"
#include "option_values.h"
#include "output_file.h"
#include "platform.h"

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

/* "NAME" or "NAME@MS": the fault and the virtual time it begins at. */
bool parseFault(const std::string &text, sim::Fault &fault, uint64_t &fromUs)
{
    // Without an '@', find gives npos and substr(0, npos) is the whole text, so a bare name needs
    // no case of its own.
    size_t at = text.find('@');
    std::string name = text.substr(0, at);
    fromUs = 0;
    if (at != std::string::npos) {
        std::string ms = text.substr(at + 1);
        // At most nine digits pass, so stoull cannot overflow and the product below fits in 64
        // bits. "no-signal@20" gives 20000 us; "no-signal@" and "no-signal@-5" are refused.
        if (ms.empty() || ms.size() > 9 || ms.find_first_not_of("0123456789") != std::string::npos)
            return false;
        fromUs = std::stoull(ms) * 1000;
    }
    for (const FaultName &f : kFaultNames) {
        // Fault names must match exactly, in case too, while findPicture ignores case.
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

/* The picture file a --picture names, read once: the check before the
 * board is made and the session that makes it share it. */
std::shared_ptr<const sim::PictureFile> pictureFile(const std::string &path)
{
    // One file is remembered, by its path text. A failed read throws before the last two
    // assignments, so it is not cached and the earlier file stays. The shared pointer lets a
    // session keep its file after another path has replaced it here.
    static std::mutex mutex;
    static std::string lastPath;
    static std::shared_ptr<const sim::PictureFile> last;
    std::lock_guard<std::mutex> lock(mutex);
    if (last && lastPath == path)
        return last;
    /* The readers take the file's size first and read it twice: a stream
     * cannot be read that way. */
    if (path == "-" || platform::inspectPath(path).kind == platform::PathKind::Stream)
        throw CliError("picture file '" + path + "': " + (path == "-" ? "standard input" : "a pipe, FIFO or device") +
                       " cannot be a picture; the board reads a regular file (save the stream to one first)");
    std::string error;
    auto file = sim::readPictureFile(path, &error);
    if (!file) {
        // Only an error that begins with this text may mean a misspelt test picture, so that
        // message lists the names; a file that opened but could not be used gets the reader's
        // error alone.
        if (error.rfind("cannot open it", 0) == 0)
            throw CliError("unknown picture '" + path + "': neither a test picture (bars, ramp, box or black) nor a " +
                           "file that can be read (" + error + ")");
        throw CliError("picture file '" + path + "': " + error);
    }
    lastPath = path;
    last = file;
    return file;
}

} // namespace

// Parses each text only to see whether it is valid and throws at the first bad one; the parsed
// values are dropped. The BoardSession constructor parses the same texts again without testing the
// result, so this check has to come first there.
void checkFaults(const std::vector<std::string> &faults)
{
    for (const std::string &text : faults) {
        sim::Fault fault;
        uint64_t from;
        if (!parseFault(text, fault, from))
            throw CliError("unknown fault '" + text +
                           "' (bus-no-ack, no-signal, handshake-stuck, busy-stuck, "
                           "isr-never-ends, dma-outside, status-stuck-low or status-stuck-high, each "
                           "optionally @MS)");
    }
}

// A test picture's name wins over a file of the same name. Anything else is read as a file at
// once, so a bad file is reported here and a good one is ready in the cache for the constructor.
void checkPicture(const std::string &name)
{
    if (findPicture(name) == nullptr)
        pictureFile(name);
}

/* Stops a driver call that never returns: one whose virtual time or real
 * time runs past its limit, as a wait for an event that never comes does.
 * The program then ends with a message; no output file is open while a
 * driver call runs, so nothing is left half written. */
class CallWatchdog {
  public:
    using Hook = std::function<void(const std::string &, bool)>;

    // The thread starts inside the initialiser list and uses the other members at once, so thread_
    // must stay the last member declared. The session is held by reference and must outlive the
    // watchdog.
    explicit CallWatchdog(const sim::Session &session) : session_(session), thread_([this] { watch(); }) {}
    // Sets stop_ under the mutex so that the thread cannot miss it between its test and its wait,
    // then joins, so that no member is destroyed while watch still uses it.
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
        // An inner call is only counted: the outer call's name, start times and limit stay in
        // force, even when the inner one asks for a longer limit.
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
        // Each begin needs its end. With two calls nested, the first end takes the depth from 2 to
        // 1 and the outer call is still watched; the second stops the watch.
        if (--depth_ == 0)
            active_ = false;
    }
    void setHook(Hook hook)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }

  private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            // The wait gives up the mutex, so begin and end can get in between looks. It has no
            // predicate: an early wake just means one more look at the same conditions.
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            if (!active_ || stop_)
                continue;
            // A stop request is acted on here only while a driver call is active, since the test
            // above skips the rest when none is.
            if (platform::stopRequested())
                abandon("run interrupted during " + what_, true, kExitInterrupted);
            // The mutex is still held from here into abandon, so a driver call that returns at
            // this moment blocks in end() until the program has ended.
            uint64_t virtualUs = session_.nowUs() - startUs_;
            auto real = std::chrono::steady_clock::now() - startReal_;
            if (virtualUs > limitUs_ || real > kRealLimit) {
                /* The watchdog looks in real time while the virtual clock
                 * races on: name the limit, not how far the clock got. */
                char seconds[32];
                // With a limit of 30000000 us the message says 30, even if the clock has reached
                // 500 s. When the real-time limit struck instead, it gives the virtual time that
                // did pass.
                std::snprintf(seconds, sizeof seconds, "%.0f", virtualUs > limitUs_ ? limitUs_ / 1e6 : virtualUs / 1e6);
                abandon(what_ + " has not returned after " + seconds + " s of virtual time; stopped", false,
                        kExitBadInput);
            }
        }
    }

    /* The driver call cannot be left: the hook writes what the run has
     * made so far, then the program ends at once. */
    [[noreturn]] void abandon(const std::string &message, bool stopped, int status)
    {
        if (hook_)
            hook_(message, stopped);
        // The program leaves without unwinding the stack, so temporaries must be removed and
        // stderr flushed explicitly before exitNow.
        removeTemporaries();
        std::fprintf(stderr, "pcigrab-sim: %s\n", message.c_str());
        std::fflush(stderr);
        platform::exitNow(status);
    }

    // Catches a call during which the virtual clock stands still or crawls, where the virtual
    // limit would not be reached. It is fixed and does not grow with a call's own virtual limit.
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
    Hook hook_;
    std::thread thread_;
};

// Members are destroyed from the last to the first, so the watchdog goes before the board whose
// session it reads, and the driver goes before the board as well. Keep this order when adding
// members.
struct BoardSession::Impl {
    SessionConfig config;
    // Null when the picture is a file; after construction exactly one of picture and file is set,
    // and pictureName relies on it.
    const PictureName *picture = nullptr;
    std::shared_ptr<const sim::PictureFile> file; /* when the picture is a file */
    std::shared_ptr<sim::VirtualBoard> board;
    std::unique_ptr<sim::DriverLoader> driver;
    DriverApi api{};
    DriverContext *ctx = nullptr;
    std::unique_ptr<CallWatchdog> watchdog;
};

// Translates the command-line options into a session's configuration. The input is not set here; a
// command that offers a choice of input fills it in afterwards, as runCapture does.
SessionConfig sessionConfigFor(const GlobalOptions &global, const BoardOptions &board, int32_t type)
{
    SessionConfig config;
    config.boardType = type;
    config.picture = board.picture;
    config.pictureHold = board.pictureEnd == "hold";
    config.noSignal = board.noSignal;
    config.faults = board.faults;
    config.standard = parseStandard(board.standard);
    config.bufferFrames = board.bufferFrames;
    config.driverPath = global.driverPath;
    // The seconds are widened before the multiplication: a 32-bit product would already overflow
    // above 4294 s.
    config.callLimitUs = uint64_t{global.callLimitS} * 1'000'000;
    // Either output file needs the recorded entries, so asking for a trace or a waveform alone is
    // enough to switch recording on.
    config.trace = !global.tracePath.empty() || !global.vcdPath.empty();
    config.traceAll = global.traceAll;
    config.traceLimit = global.traceLimit;
    return config;
}

// Throws CliError for what the user can correct and runtime_error for the rest. The driver is
// loaded but not opened, so a throw from here leaves no driver context to close.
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
    // Standard 1 selects 525 lines; any other value falls to 625.
    sim::Standard standard = config.standard == 1 ? sim::Standard::Lines525 : sim::Standard::Lines625;
    for (sim::InputConfig &in : board.inputs)
        in.standard = standard;
    // The mask keeps the index within 0 to 3, so an input of 5 would select 1. All inputs share
    // the line standard, but only this one gets the chosen picture and signal setting.
    sim::InputConfig &selected = board.inputs[static_cast<size_t>(config.input & 3)];
    if (m.picture != nullptr) {
        selected.picture = m.picture->picture;
    } else {
        m.file = pictureFile(config.picture);
        selected.file = m.file;
        selected.fileEnd = config.pictureHold ? sim::PictureEnd::Hold : sim::PictureEnd::Loop;
    }
    selected.signal = !config.noSignal;
    m.board = sim::VirtualHost::instance().createBoard(board);
    if (!m.board)
        throw std::runtime_error("the virtual host could not make the board");
    // Set before open, so that the record of InitImageBoard is already caught.
    m.board->session().trace().setEnabled(config.trace);
    m.board->session().trace().setLimit(config.traceLimit);
    for (const std::string &text : config.faults) {
        sim::Fault fault;
        uint64_t from;
        // The result can be ignored because checkFaults has accepted the same texts above.
        parseFault(text, fault, from);
        m.board->setFault(fault, from);
    }

    std::string error;
    // The program's own directory is searched first, then the installed one relative to it. A
    // setting of "." would name the same directory twice, so it is left out.
    std::vector<std::string> dirs;
    std::string here = platform::programDirectory();
    dirs.push_back(here);
    if (std::string(PCIGRAB_INSTALLED_DRIVER_DIR) != ".")
        dirs.push_back(here + "/" PCIGRAB_INSTALLED_DRIVER_DIR);
    std::string name = config.driverPath.empty() ? sim::DriverLoader::kDefaultName : config.driverPath;
    m.driver = sim::DriverLoader::load(name, &error, dirs);
    // A path given by the user is the user's to correct, hence CliError; failing to load the
    // default driver is reported as a failure of the run.
    if (!m.driver && !config.driverPath.empty())
        throw CliError("--driver '" + config.driverPath + "': cannot load it as the driver: " + error);
    if (!m.driver)
        throw std::runtime_error("cannot load the driver: " + error);
    const sim::DriverLoader &d = *m.driver;
// PCIGRAB_EXPORTS expands this once per export, copying each entry of the loader into the member
// of the same name in api. An export added to the list needs a member of that name on both sides.
#define PCIGRAB_API_TAKE(result, name, params, args) m.api.name = d.name;
    PCIGRAB_EXPORTS(PCIGRAB_API_TAKE)
#undef PCIGRAB_API_TAKE
    m.watchdog = std::make_unique<CallWatchdog>(m.board->session());
}

// Closes a board that is still open, as when a command throws between open and close. After close
// the context is null, so ExitImageBoard is not called twice. The watchdog's thread is joined
// before the rest of Impl goes.
BoardSession::~BoardSession()
{
    if (impl_->ctx != nullptr)
        impl_->api.ExitImageBoard(impl_->ctx);
    impl_->watchdog.reset();
}

/* Every call of the driver runs on the board's session. */
const DriverApi &BoardSession::api() const
{
    // Calls made directly through this table leave no CallBegin or CallEnd in the trace; the Calls
    // methods add those.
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

namespace {

/* The trace lines of one call of the driver: its beginning with the
 * arguments, its end with the result. */
class CallRecord {
  public:
    // Writes the beginning at once, so the entries the board records during the call fall between
    // it and the end. Two argument words fit here; further ones follow through more.
    CallRecord(sim::VirtualBoard &board, sim::ExportId id, uint32_t a = 0, uint32_t b = 0)
        : board_(board), id_(static_cast<uint16_t>(id))
    {
        add(sim::TraceKind::CallBegin, id_, a, b);
    }
    void more(uint32_t a, uint32_t b) { add(sim::TraceKind::CallArgs, 0, a, b); }
    // Hands the driver's result back unchanged, so a call can be wrapped in its return statement.
    // An end entry exists only if this is reached.
    int32_t result(int32_t r)
    {
        add(sim::TraceKind::CallEnd, id_, static_cast<uint32_t>(r), 0);
        return r;
    }

  private:
    void add(sim::TraceKind kind, uint16_t reg, uint32_t value, uint32_t aux)
    {
        sim::Trace &trace = board_.session().trace();
        if (!trace.enabled())
            return;
        trace.record({board_.session().nowUs(), board_.type(), value, aux, board_.location(), reg, kind});
    }

    sim::VirtualBoard &board_;
    uint16_t id_;
};

// Keeps the bits of a negative argument for the trace: -1 becomes 0xFFFFFFFF.
uint32_t u(int32_t v)
{
    return static_cast<uint32_t>(v);
}

} // namespace

// The driver receives the address of the same BoardInfo that board() returns. The trace shows only
// 1 or 0 as the result, not the context pointer.
bool BoardSession::open()
{
    DriverCall call(*this, "InitImageBoard");
    CallRecord record(*impl_->board, sim::ExportId::InitImageBoard);
    impl_->ctx = impl_->api.InitImageBoard(&impl_->board->info());
    record.result(impl_->ctx != nullptr);
    return impl_->ctx != nullptr;
}

// Clearing the context tells the destructor that nothing is left to close. The board itself stays,
// so its trace and transfers can still be read.
int32_t BoardSession::close()
{
    DriverCall call(*this, "ExitImageBoard");
    CallRecord record(*impl_->board, sim::ExportId::ExitImageBoard);
    int32_t r = record.result(impl_->api.ExitImageBoard(impl_->ctx));
    impl_->ctx = nullptr;
    return r;
}

// a and b are the words put in the trace; the remaining arguments go to the driver after the
// context. It declares a variable and returns, so it must be the whole body of a method.
#define PCIGRAB_TRACED_CALL(name, a, b, ...)                                                                           \
    CallRecord record(*s_.impl_->board, sim::ExportId::name, a, b);                                                    \
    return record.result(s_.impl_->api.name(s_.impl_->ctx, __VA_ARGS__))

int32_t BoardSession::Calls::SetVideoParam(int32_t code, int32_t value)
{
    PCIGRAB_TRACED_CALL(SetVideoParam, u(code), u(value), code, value);
}

int32_t BoardSession::Calls::SetCaptureParam(int32_t code, int32_t value)
{
    PCIGRAB_TRACED_CALL(SetCaptureParam, u(code), u(value), code, value);
}

int32_t BoardSession::Calls::SetTargetRect(int32_t target, const Rect *rect)
{
    // The second word is 1 when there is a rectangle and 0 for a null pointer. The edges are read
    // only in the first case, as two more entries; the driver gets the pointer either way.
    CallRecord record(*s_.impl_->board, sim::ExportId::SetTargetRect, u(target), rect != nullptr);
    if (rect != nullptr) {
        record.more(u(rect->left), u(rect->top));
        record.more(u(rect->right), u(rect->bottom));
    }
    return record.result(s_.impl_->api.SetTargetRect(s_.impl_->ctx, target, rect));
}

int32_t BoardSession::Calls::CaptureSingleTo(int32_t target, int32_t frame)
{
    PCIGRAB_TRACED_CALL(CaptureSingleTo, u(target), u(frame), target, frame);
}

int32_t BoardSession::Calls::GetCaptureStatus()
{
    CallRecord record(*s_.impl_->board, sim::ExportId::GetCaptureStatus);
    return record.result(s_.impl_->api.GetCaptureStatus(s_.impl_->ctx));
}

int32_t BoardSession::Calls::StopCapture()
{
    CallRecord record(*s_.impl_->board, sim::ExportId::StopCapture);
    return record.result(s_.impl_->api.StopCapture(s_.impl_->ctx));
}

int32_t BoardSession::Calls::CaptureSingleFrom(int32_t code, int32_t frame)
{
    PCIGRAB_TRACED_CALL(CaptureSingleFrom, u(code), u(frame), code, frame);
}

int32_t BoardSession::Calls::TransferFrame(int32_t transferMode, int32_t target, int32_t frame)
{
    CallRecord record(*s_.impl_->board, sim::ExportId::TransferFrame, u(transferMode), u(target));
    // Three arguments do not fit in the beginning's two words, so the frame goes into an entry of
    // its own.
    record.more(u(frame), 0);
    return record.result(s_.impl_->api.TransferFrame(s_.impl_->ctx, transferMode, target, frame));
}

int32_t BoardSession::Calls::GetSignalParam(int32_t code)
{
    PCIGRAB_TRACED_CALL(GetSignalParam, u(code), 0, code);
}

int32_t BoardSession::Calls::WaitSignalEvent(int32_t code, uint32_t timeoutMs)
{
    PCIGRAB_TRACED_CALL(WaitSignalEvent, u(code), timeoutMs, code, timeoutMs);
}

int32_t BoardSession::Calls::FillOutLUT(uint8_t *buffer, int32_t start, int32_t count)
{
    CallRecord record(*s_.impl_->board, sim::ExportId::FillOutLUT, u(start), u(count));
    // Records only whether a buffer was given; its address would differ from run to run and make
    // traces hard to compare.
    record.more(buffer != nullptr, 0);
    return record.result(s_.impl_->api.FillOutLUT(s_.impl_->ctx, buffer, start, count));
}

#undef PCIGRAB_TRACED_CALL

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
    // Widened first, since milliseconds times 1000 can exceed 32 bits.
    impl_->board->session().advanceUs(uint64_t{ms} * 1000);
}

void BoardSession::runToFieldEnd()
{
    const sim::VirtualBoard &b = *impl_->board;
    int64_t field = b.fieldIndexAt(nowUs());
    // Within field 5 this is 1 us after field 6 starts; before the first field it is 1 us after
    // field 0 starts. The extra microsecond puts the clock past the boundary, so the next call
    // aims at the following field instead of the same one.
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
    // A frame of two fields is complete only with grab field 1, a frame of one field with grab
    // field 0. So after the first field of a two-field frame this is still false, and frame is
    // left untouched.
    if (!last.toMemory || !last.completed || last.endUs > nowUs() || last.grabField != (twoField ? 1 : 0))
        return false;
    frame = last.frame;
    return true;
}

uint32_t BoardSession::bufferFrames() const
{
    return static_cast<uint32_t>(impl_->board->bufferFrameCount());
}

void BoardSession::forgetTransfers()
{
    // After this, lastVideoFrame and videoFrameInSlot give 0, firstPixel gives false and
    // evenFieldFirst gives true until new fields arrive.
    impl_->board->clearTransfers();
}

// Looks back for the newest completed field that was grabbed first and tests its first line: y0 of
// 0 or 2 means even, 1 means odd. With no such field the answer is true.
bool BoardSession::evenFieldFirst() const
{
    std::vector<sim::FieldTransfer> fields = impl_->board->transfers();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->toMemory && it->completed && it->grabField == 0)
            return (it->y0 & 1) == 0;
    return true;
}

uint32_t BoardSession::deviceRegister(uint16_t reg) const
{
    return impl_->board->registerValue(reg);
}

uint32_t BoardSession::status() const
{
    return impl_->board->peekStatus();
}

// Returns a view into the board's own memory, not a copy, so a later acquisition into the same
// place changes what it shows. For the screen target the frame number is ignored.
FrameView BoardSession::targetFrame(int32_t target, int32_t frame)
{
    sim::VirtualBoard &b = *impl_->board;
    const TargetBlock &t = target == kTargetScreen ? b.info().screenTarget : b.info().bufferTarget;
    const Rect &r = t.rect;
    uint8_t *base = target == kTargetScreen ? b.screenFrame(0) : b.bufferFrame(frame);
    const int64_t bpp = t.bytesPerPixel;
    if (base == nullptr)
        throw CliError("frame " + std::to_string(frame) + " is not in the buffer");
    // The right and bottom edges are exclusive: with a pitch of 1536 bytes and 2-byte pixels,
    // right may be 768 but not 769. The 64-bit product keeps a huge right edge from wrapping into
    // range. Equal edges pass here and are caught as empty at the end.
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
        // The unsigned subtraction tests both ends at once: an address below targetBegin wraps to
        // a large number and fails like one beyond the end.
        if (!it->toMemory || it->address - targetBegin >= targetBytes)
            continue;
        size_t written = sim::bytesPerPixel(it->layout);
        if (written != static_cast<size_t>(bpp))
            throw CliError("the board wrote " + std::to_string(written) + "-byte pixels into a target laid out for " +
                           std::to_string(bpp) + "-byte pixels (format " + std::to_string(t.formatCode) +
                           "); choose another format for this kind of acquisition");
        // Only the newest transfer into this target counts; older ones may have used another
        // format.
        break;
    }
    FrameView view;
    // For left 10, top 2, a pitch of 1536 and 2 bytes per pixel the view begins 2 * 1536 + 20 =
    // 3092 bytes into the frame.
    view.first = base + static_cast<size_t>(r.top) * static_cast<size_t>(t.pitch) + static_cast<size_t>(r.left * bpp);
    view.pitch = t.pitch;
    view.width = r.right - r.left;
    view.height = r.bottom - r.top;
    view.bytesPerPixel = t.bytesPerPixel;
    if (view.empty())
        throw CliError("the destination rectangle " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                       std::to_string(r.right) + "," + std::to_string(r.bottom) + " is empty; nothing to write");
    return view;
}

uint64_t BoardSession::levelWritesReceived() const
{
    return uint64_t{impl_->board->busDeviceStores()} + impl_->board->threeWireWords();
}

uint64_t BoardSession::dmaFaults() const
{
    return impl_->board->dmaStats().faultLines;
}

// Gives 0 when nothing has been transferred, which cannot be told from video frame 0.
uint32_t BoardSession::lastVideoFrame() const
{
    std::vector<sim::FieldTransfer> fields = impl_->board->transfers();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->toMemory && it->completed)
            return it->frame;
    return 0;
}

// Finds the video frame a buffer slot holds by address: the newest completed field that starts
// inside the slot decides. A slot that was filled twice therefore reports its later frame.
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
        // The walk goes from newest to oldest, so a different frame number means all fields of the
        // last frame have been seen.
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

// Runs of entries are folded unless everything was asked for, and the notice of a trace cut at its
// limit is passed along so that the text can show it.
std::string BoardSession::traceText(const std::string &ending) const
{
    std::ostringstream out;
    const sim::Trace &trace = impl_->board->session().trace();
    sim::TraceLayout layout;
    layout.foldRuns = !impl_->config.traceAll;
    layout.ending = ending;
    layout.cut = trace.cutNotice();
    sim::writeTrace(out, trace.entriesOf(impl_->board->location(), true), layout);
    return out.str();
}

std::string BoardSession::traceCutNotice() const
{
    return impl_->board->session().trace().cutNotice();
}

std::string BoardSession::vcdText(const std::string &ending) const
{
    std::ostringstream out;
    const sim::Trace &trace = impl_->board->session().trace();
    sim::writeVcd(out, trace.entriesOf(impl_->board->location(), true), impl_->board->location(), ending);
    return out.str();
}

// The hook runs on the watchdog's thread, with its mutex held, while the driver call is still in
// progress. It must not create a DriverCall or call onAbandon, as both take that mutex. Its second
// argument is true for an interrupted run and false for a time limit.
void BoardSession::onAbandon(std::function<void(const std::string &, bool)> hook)
{
    impl_->watchdog->setHook(std::move(hook));
}

std::string BoardSession::pictureName() const
{
    // Tested first because a picture is configured even when its signal is switched off.
    if (impl_->config.noSignal)
        return "no signal";
    if (impl_->picture != nullptr)
        return impl_->picture->description;
    return impl_->config.picture + " (" + impl_->file->kind() + ")";
}

// atLeastUs can only lengthen the limit: with a configured 30 s, asking for 60 s gives 60 and
// asking for 5 s leaves 30.
BoardSession::DriverCall::DriverCall(BoardSession &session, const std::string &what, uint64_t atLeastUs)
    : session_(session)
{
    session_.impl_->watchdog->begin(what, std::max(atLeastUs, session_.impl_->config.callLimitUs));
}

// Runs when an exception leaves the scope too, so begin and end stay paired after a CliError.
BoardSession::DriverCall::~DriverCall()
{
    session_.impl_->watchdog->end();
}

} // namespace pcigrab::cli
