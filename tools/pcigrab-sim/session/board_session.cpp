/*
 * Makes a virtual board from a configuration, loads the driver against it and gives callers traced
 * driver calls and views of what the board has done. The constructor builds the board and fills
 * the table of exports; open() then obtains the driver context that the calls pass on, and close()
 * or the destructor gives it back. Calls writes trace lines around an export, while DriverCall
 * puts the watchdog around it. The questions about pictures and frames are answered from the
 * board's list of field transfers, read from the newest backwards.
 */
#include "board_session.h"
#include "board_checks.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "board_session_impl.h"
#include "cli_error.h"
#include "commands.h"
#include "common/trace.h"
#include "host/virtual_host.h"
#include "loader/driver_loader.h"
#include "option_values.h"
#include "output_file.h"
#include "platform.h"

namespace pcigrab::cli {

// Leaves config.input at its default; a caller with an input option sets it afterwards. A picture
// end other than "hold" means the file loops, and either output path switches the trace on.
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
    // Widened before the multiplication: 5000 s is 5,000,000,000 us, more than 32 bits hold.
    config.callLimitUs = uint64_t{global.callLimitS} * 1'000'000;
    config.trace = !global.tracePath.empty() || !global.vcdPath.empty();
    config.traceAll = global.traceAll;
    config.traceLimit = global.traceLimit;
    return config;
}

BoardSession::BoardSession(const SessionConfig &config) : impl_(std::make_unique<Impl>())
{
    Impl &m = *impl_;
    m.config = config;
    // Repeats the callers' checks so that a session made without them fails here, before a board
    // exists. For a file this also loads it, and pictureFile below gets the shared copy.
    checkPicture(config.picture);
    m.picture = findPicture(config.picture);
    checkFaults(config.faults);

    sim::BoardConfig board;
    board.type = config.boardType;
    board.bufferFrames = static_cast<int32_t>(config.bufferFrames);
    sim::Standard standard = config.standard == 1 ? sim::Standard::Lines525 : sim::Standard::Lines625;
    // Every input gets the standard, but the picture and the signal setting go to the selected
    // one.
    for (sim::InputConfig &in : board.inputs)
        in.standard = standard;
    // The mask keeps the index within four inputs: 3 stays 3, and 5 would become 1.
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
    // Set before the driver is loaded and called, so the trace covers its first access to the
    // board.
    m.board->session().trace().setEnabled(config.trace);
    m.board->session().trace().setLimit(config.traceLimit);
    for (const std::string &text : config.faults) {
        sim::Fault fault;
        uint64_t from;
        // The result needs no test, since checkFaults above has already thrown on a text that does
        // not parse.
        parseFault(text, fault, from);
        m.board->setFault(fault, from);
    }

    std::string error;
    std::vector<std::string> dirs;
    std::string here = platform::programDirectory();
    // The program's own directory is searched first; the installed one is added relative to it,
    // unless it is "." and so the same place.
    dirs.push_back(here);
    if (std::string(PCIGRAB_INSTALLED_DRIVER_DIR) != ".")
        dirs.push_back(here + "/" PCIGRAB_INSTALLED_DRIVER_DIR);
    std::string name = config.driverPath.empty() ? sim::DriverLoader::kDefaultName : config.driverPath;
    m.driver = sim::DriverLoader::load(name, &error, dirs);
    // A driver named by the user is a mistake on the command line; a default driver that does not
    // load is a failure of the setup, hence the different exception.
    if (!m.driver && !config.driverPath.empty())
        throw CliError("--driver '" + config.driverPath + "': cannot load it as the driver: " + error);
    if (!m.driver)
        throw std::runtime_error("cannot load the driver: " + error);
    const sim::DriverLoader &d = *m.driver;
// Expands once for each entry of PCIGRAB_EXPORTS and copies that function from the loader, so a
// new export in the list reaches the table without a change here.
#define PCIGRAB_API_TAKE(result, name, params, args) m.api.name = d.name;
    PCIGRAB_EXPORTS(PCIGRAB_API_TAKE)
#undef PCIGRAB_API_TAKE
    m.watchdog = std::make_unique<CallWatchdog>(m.board->session());
}

// A context still open is given back first, while board, driver and watchdog all exist. The
// watchdog was made on the board's session, so it goes before the rest of Impl.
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

std::shared_ptr<sim::VirtualBoard> BoardSession::virtualBoard() const
{
    return impl_->board;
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
    // Must be constructed before the export is called, so that whatever the board records during
    // the call falls between the begin and end lines.
    CallRecord(sim::VirtualBoard &board, sim::ExportId id, uint32_t a = 0, uint32_t b = 0)
        : board_(board), id_(static_cast<uint16_t>(id))
    {
        add(sim::TraceKind::CallBegin, id_, a, b);
    }
    // A trace line has room for two values; further arguments follow in lines of their own, before
    // the call is made.
    void more(uint32_t a, uint32_t b) { add(sim::TraceKind::CallArgs, 0, a, b); }
    // Passes the driver's result through unchanged, so it can wrap the call in a return statement.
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

// Keeps the bit pattern for the trace: -1 is recorded as 0xFFFFFFFF.
uint32_t u(int32_t v)
{
    return static_cast<uint32_t>(v);
}

} // namespace

// False means the driver gave no context. The trace shows the outcome as 1 or 0, not as a pointer.
bool BoardSession::open()
{
    DriverCall call(*this, "InitImageBoard");
    CallRecord record(*impl_->board, sim::ExportId::InitImageBoard);
    impl_->ctx = impl_->api.InitImageBoard(&impl_->board->info());
    record.result(impl_->ctx != nullptr);
    return impl_->ctx != nullptr;
}

int32_t BoardSession::close()
{
    DriverCall call(*this, "ExitImageBoard");
    CallRecord record(*impl_->board, sim::ExportId::ExitImageBoard);
    int32_t r = record.result(impl_->api.ExitImageBoard(impl_->ctx));
    // Cleared so that the destructor does not give the same context back a second time.
    impl_->ctx = nullptr;
    return r;
}

// a and b are what the trace shows; the arguments after them are what the driver gets behind its
// context. It declares a variable and returns, so it has to be the whole body of a method. No
// DriverCall is opened here.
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
    // A null rectangle is passed on to the driver; the trace then shows 0 as the second value and
    // has no coordinate lines.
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
    // Records whether there was a buffer, not its address or contents.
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
    impl_->board->session().advanceUs(uint64_t{ms} * 1000);
}

// Stops 1 us after the next field has started, so the present one is surely over: within field 4
// the clock runs to the start of field 5 plus 1. Before the first field the index is negative, and
// the clock runs to just after the start of field 0.
void BoardSession::runToFieldEnd()
{
    const sim::VirtualBoard &b = *impl_->board;
    int64_t field = b.fieldIndexAt(nowUs());
    uint64_t end = b.fieldStartUs(field < 0 ? 0 : field + 1) + 1;
    if (end > nowUs())
        impl_->board->session().runUntilUs(end);
}

// Looks at the newest transfer alone: it must have gone to memory, be complete and have ended by
// now. With two fields a frame is finished by grab field 1, with one by grab field 0. On false,
// frame is left as it was.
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

// After this, until new transfers come, frameJustTransferred and firstPixel answer false,
// lastVideoFrame 0 and evenFieldFirst true.
void BoardSession::forgetTransfers()
{
    impl_->board->clearTransfers();
}

bool BoardSession::evenFieldFirst() const
{
    std::vector<sim::FieldTransfer> fields = impl_->board->transfers();
    // The newest complete first field decides by its starting line: y0 = 20 is even and gives
    // true, y0 = 21 gives false.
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

// The view points into the slot's own memory, so it shows whatever the board writes there later.
// For the screen the frame number is ignored.
FrameView BoardSession::targetFrame(int32_t target, int32_t frame)
{
    sim::VirtualBoard &b = *impl_->board;
    sim::FrameSlot slot;
    if (target == kTargetScreen ? !sim::findFrameSlot(b, kTargetScreen, 0, &slot)
                                : !sim::findFrameSlot(b, kTargetBuffer, frame, &slot))
        throw CliError("frame " + std::to_string(frame) + " is not in the buffer");
    const TargetBlock &t = *slot.target;
    const Rect &r = t.rect;
    const int64_t bpp = t.bytesPerPixel;
    // Right and bottom are exclusive, so they may equal the size of the frame. The product is
    // taken in 64 bits, so a huge right edge cannot wrap round and pass. A rectangle of no width
    // or height gets through here and is refused at the end.
    if (r.left < 0 || r.top < 0 || r.right < r.left || r.bottom < r.top || int64_t{r.right} * bpp > t.pitch ||
        r.bottom > t.lines)
        throw CliError("the destination rectangle " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                       std::to_string(r.right) + "," + std::to_string(r.bottom) + " does not fit in a frame of " +
                       std::to_string(t.pitch) + " bytes by " + std::to_string(t.lines) + " lines");
    /* The pixels of the latest acquisition into the slot must be laid out
     * as the target's figures say. */
    if (const std::optional<sim::FieldTransfer> last = impl_->lastFieldIn(slot)) {
        size_t written = sim::bytesPerPixel(last->layout);
        if (written != static_cast<size_t>(bpp))
            throw CliError("the board wrote " + std::to_string(written) + "-byte pixels into a target laid out for " +
                           std::to_string(bpp) + "-byte pixels (format " + std::to_string(t.formatCode) +
                           "); choose another format for this kind of acquisition");
    }
    // With top 10, pitch 1536, left 8 and 2 bytes a pixel, the first pixel lies at 10 * 1536 + 16
    // = 15376.
    FrameView view;
    view.first =
        slot.data + static_cast<size_t>(r.top) * static_cast<size_t>(t.pitch) + static_cast<size_t>(r.left * bpp);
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

// 0 also stands for no completed transfer to memory.
uint32_t BoardSession::lastVideoFrame() const
{
    std::vector<sim::FieldTransfer> fields = impl_->board->transfers();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->toMemory && it->completed)
            return it->frame;
    return 0;
}

// 0 for a slot that is not in the buffer as well as for one without a recorded field.
uint32_t BoardSession::videoFrameInSlot(uint32_t slot) const
{
    sim::FrameSlot place;
    if (!sim::findFrameSlot(*impl_->board, kTargetBuffer, static_cast<int32_t>(slot), &place))
        return 0;
    const std::optional<sim::FieldTransfer> last = impl_->lastFieldIn(place);
    return last ? last->frame : 0;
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
        // Going backwards, another frame number means that all fields of the newest frame have
        // been seen.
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

void BoardSession::onAbandon(std::function<void(const std::string &, bool)> hook)
{
    impl_->watchdog->setHook(std::move(hook));
}

std::string BoardSession::pictureName() const
{
    if (impl_->config.noSignal)
        return "no signal";
    if (impl_->picture != nullptr)
        return impl_->picture->description;
    // The constructor sets a file whenever there is no test picture, so file is not null here.
    return impl_->config.picture + " (" + impl_->file->kind() + ")";
}

BoardSession::DriverCall::DriverCall(BoardSession &session, const std::string &what, uint64_t atLeastUs)
    : session_(session)
{
    // atLeastUs can lengthen the configured limit but not shorten it: with a limit of 10 s, asking
    // for 30 s gives 30 and asking for 2 s gives 10. The destructor ends the watch, also when an
    // exception leaves the scope.
    session_.impl_->watchdog->begin(what, std::max(atLeastUs, session_.impl_->config.callLimitUs));
}

BoardSession::DriverCall::~DriverCall()
{
    session_.impl_->watchdog->end();
}

} // namespace pcigrab::cli
