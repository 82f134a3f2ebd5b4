/*
 * Serves one client from its first message to the end of its connection. serve() reads and decodes
 * a message, handle() carries it out and the reply goes back before the next message is read.
 * Boards come from BridgeCore::take(), live in boards_ under numbers of this connection, and go
 * back through closeBoard(), at the latest in the destructor. The session's calls into the driver
 * are made with the board's lock held, and that lock is not recursive. streamStart() sets the
 * driver up and then takes one of three paths: DMA straight into the shared ring, copies from the
 * board's buffer, or a serviced ring for a board without a field log.
 */
#include "server/client_session.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "pcigrab/board_types.h"
#include "pcigrab/sim.h"
#include "protocol/board_fields.h"
#include "protocol/decoder.h"
#include "server/export_calls.h"
#include "server/sim_api.h"
#include "server/stream.h"

#if defined(_WIN32)
#include <process.h>
#define PCIGRAB_BRIDGE_PID _getpid()
#else
#include <unistd.h>
#define PCIGRAB_BRIDGE_PID getpid()
#endif

namespace pcigrab::bridge {

namespace {

// Keeps a trace reply below kMaxPayload: status, empty message, total size and blob length take 4
// bytes each, so the largest payload is 60016 of 65536 bytes.
constexpr uint32_t kTraceChunk = 60000;
// 512 MiB, a value that fits a 32-bit size_t as well as the u32 size that streamReply() sends.
constexpr size_t kMaxRingBytes = size_t{512} << 20;
/* Frame numbers of a real board's ring acquisition, gone round its buffer:
 * the ring is started again (a frame or two lost) once per this many. */
constexpr int32_t kServicedRingFrames = 1 << 16;
// Shared by the sessions of the process, so that two trace files of the same board get different
// names.
std::atomic<uint32_t> traceFiles{0};

Reply replyOf(Outcome o)
{
    Reply r;
    r.outcome = std::move(o);
    return r;
}

Reply refuse(int status, std::string message)
{
    return replyOf(failure(status, std::move(message)));
}

// The body goes out only on success. Handlers may therefore fill it before they look at the
// outcome, as SimNow and SimRegister do; on failure the client gets just the status and the
// message.
std::vector<uint8_t> encodeReply(uint16_t op, uint32_t serial, const Reply &r)
{
    Writer w;
    w.i32(r.outcome.status).str(r.outcome.message);
    if (r.outcome.ok())
        w.bytes().insert(w.bytes().end(), r.body.bytes().begin(), r.body.bytes().end());
    return message(op, serial, w.bytes());
}

// On a 3012 or 3020 the group goes in above the input number: input 0 becomes 0x200. On other
// types input 2 stays 2.
int32_t inputCode(int32_t type, int32_t input)
{
    return type == kBoard3012 || type == kBoard3020 ? 0x200 | input : input;
}

/* The last input the board type has: 1012 and 1224 have one input and no
 * selection, 3012 and 3020 one input in group 2; the others 0 to 3. The
 * driver takes any of 0 to 3 on all but 3012 and 3020, so the stream's
 * settings must say so themselves. */
/* The last video input of a board type, from the family's list of types. */
int32_t lastInput(int32_t type)
{
// Makes one test from each row of the type list: a row with 1 input returns 0, one with 4 returns
// 3. A type that is not in the list falls through to 3.
#define PCIGRAB_BRIDGE_LAST_INPUT(code, family, inputs, group, table)                                                  \
    if (type == (code))                                                                                                \
        return (inputs)-1;
    PCIGRAB_BOARD_TYPES(PCIGRAB_BRIDGE_LAST_INPUT)
#undef PCIGRAB_BRIDGE_LAST_INPUT
    return 3;
}

// In a stream request four zeros stand for a window or rectangle left to the bridge. r must point
// at four values.
bool allZero(const int32_t *r)
{
    return r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0;
}

} // namespace

ClientSession::ClientSession(BridgeCore &core, std::unique_ptr<Channel> channel)
    : core_(core), channel_(std::move(channel))
{
}

// closeBoard() takes the number by value and erases its entry, so begin() is a new board each time
// and the loop ends with the map empty. A client that vanishes thus leaves no stream running and
// no board taken.
ClientSession::~ClientSession()
{
    while (!boards_.empty())
        closeBoard(boards_.begin()->first);
}

// Returns when the connection ends, a reply cannot be written or the framing is lost. Requests are
// handled strictly one after another.
void ClientSession::serve()
{
    std::vector<uint8_t> m;
    for (;;) {
        m.resize(kHeaderBytes);
        if (channel_ == nullptr || !channel_->read(m.data(), kHeaderBytes))
            return;
        // Fresh for each message, so that no field of an earlier request can show through in the
        // next.
        Header h;
        Request q;
        std::string why;
        size_t used = 0;
        // Decoding is tried on the header alone. Incomplete means that the payload is still to
        // come: h.length more bytes are read behind the header and the whole message is decoded
        // again.
        Decoded d = decodeMessage(m.data(), m.size(), &h, &q, &why, &used);
        if (d == Decoded::Incomplete) {
            m.resize(kHeaderBytes + h.length);
            if (!channel_->read(m.data() + kHeaderBytes, h.length))
                return;
            d = decodeMessage(m.data(), m.size(), &h, &q, &why, &used);
        }
        Reply r;
        switch (d) {
        case Decoded::FramingLost:
            /* Say why, then end the connection: nothing after it can be
             * read as a message. */
            channel_->write(encodeReply(h.op, h.serial, refuse(PCIGRAB_CLIENT_ERR_PROTOCOL, why)), nullptr);
            return;
        // A refused message still leaves the framing intact, so the client gets an error reply and
        // the loop goes on. A version other than the bridge's has a status of its own.
        case Decoded::Refused:
            r = refuse(h.version != kProtocolVersion ? PCIGRAB_CLIENT_ERR_VERSION : PCIGRAB_CLIENT_ERR_PROTOCOL, why);
            break;
        case Decoded::Request:
            r = handle(q);
            break;
        // The payload has been read in full by now, so a message that is still incomplete cannot
        // be mended by waiting.
        case Decoded::Incomplete:
            return;
        }
        // r.memory is borrowed from the board's stream. It is still alive here, because only a
        // later request or the destructor ends that stream.
        if (!channel_->write(encodeReply(h.op, h.serial, r), r.memory))
            return;
    }
}

// Looks in this connection's map alone, so a number given to another client finds nothing. The
// pointer holds until closeBoard() erases the entry.
OpenBoard *ClientSession::boardOf(const Request &q, Outcome *why)
{
    auto it = boards_.find(q.board);
    if (it == boards_.end()) {
        *why = failure(PCIGRAB_CLIENT_ERR_RANGE, "no board " + std::to_string(q.board) + " is open on this connection");
        return nullptr;
    }
    return it->second.get();
}

namespace {

/* The exports that end a running acquisition: a stop, a new start, a
 * whole transfer, and the signal query that stops first. */
bool endsAcquisition(const ExportArgs &x)
{
    switch (x.which) {
    case ExportNo::StopCapture:
    case ExportNo::CaptureSingleTo:
    case ExportNo::CaptureSingleFrom:
    case ExportNo::TransferFrame:
        return true;
    // Only the low 16 bits choose the query: 0x10003 counts as 3 and so ends the acquisition.
    case ExportNo::GetSignalParam:
        return (static_cast<uint32_t>(x.a) & 0xFFFF) == 3;
    default:
        return false;
    }
}

} // namespace

// Two stages: the first switch answers the requests that need no open board, the second runs only
// once boardOf() has found one.
Reply ClientSession::handle(const Request &q)
{
    switch (q.op) {
    case Op::Hello: {
        Reply r;
        // The second number is the bridge's pointer width in bits, 4 * 8 = 32 in a 32-bit build.
        r.body.u32(PCIGRAB_BRIDGE_PID).u32(static_cast<uint32_t>(sizeof(void *) * 8));
        r.body.u32(core_.options().privateBridge ? 1 : 0).str(core_.hostNames()).str(core_.driver().path());
        return r;
    }
    case Op::ListBoards: {
        Reply r;
        r.body.str(core_.boardNames().substr(0, kMaxString));
        return r;
    }
    case Op::Open:
        return open(q);
    // The picture is worked out from the request's arguments alone, so no board has to be open.
    case Op::SimPixel: {
        std::string why;
        const SimApi *sim = simApi(&why);
        if (sim == nullptr)
            return refuse(PCIGRAB_CLIENT_ERR_UNSUPPORTED, "no virtual board's pictures: " + why);
        uint8_t rgb[3];
        if (int s = sim->picture_pixel(q.arg[0], q.arg[1], static_cast<uint32_t>(q.arg[2]),
                                       static_cast<uint32_t>(q.arg[3]), q.arg[4], q.arg[5], rgb))
            return refuse(s == PCIGRAB_SIM_ERR_RANGE ? PCIGRAB_CLIENT_ERR_RANGE : PCIGRAB_CLIENT_ERR_HOST,
                          sim->last_error());
        Reply r;
        r.body.u8(rgb[0]).u8(rgb[1]).u8(rgb[2]);
        return r;
    }
    default:
        break;
    }
    Outcome why;
    OpenBoard *b = boardOf(q, &why);
    if (b == nullptr)
        return replyOf(why);
    switch (q.op) {
    case Op::Close:
        // b dangles after this call, so nothing may use it before the return.
        closeBoard(q.board);
        return {};
    case Op::Call:
        return call(*b, q);
    case Op::InfoRead: {
        // Under the lock the copy cannot catch BoardInfo halfway through a change made by another
        // holder of it.
        std::lock_guard<std::mutex> lock(b->lock);
        Reply r;
        r.body.blob(reinterpret_cast<const uint8_t *>(b->host->info()), kBoardInfoBytes);
        return r;
    }
    case Op::InfoWrite:
        return infoWrite(*b, q);
    case Op::StreamStart:
        return streamStart(*b, q);
    case Op::StreamStop:
        return streamStop(*b);
    case Op::StreamStats: {
        // This file sets and clears b.stream only while it handles requests or closes boards, so
        // the test needs no lock.
        if (b->stream == nullptr)
            return refuse(PCIGRAB_CLIENT_ERR_STATE, "no stream runs on " + b->name);
        const pcigrab_client_stream_stats s = b->stream->stats();
        Reply r;
        r.body.u64(s.frames_completed).u64(s.frames_delivered).u64(s.frames_dropped).u64(s.frames_faulty);
        const Stream::Ending e = b->stream->ending();
        r.body.str(e.reason);
        r.body.i32(e.end).i32(e.runMode).u32(e.faults);
        return r;
    }
    default:
        return simRequest(*b, q);
    }
}

Reply ClientSession::open(const Request &q)
{
    std::string name;
    std::unique_ptr<HostBoard> host;
    // The session's address is the owner. It stays unique while boards are held, since the
    // destructor gives them back before the address can be used again.
    Outcome o = core_.take(q.text, this, &name, &host);
    if (!o.ok())
        return replyOf(o);
    auto b = std::make_unique<OpenBoard>();
    b->name = name;
    b->host = std::move(host);
    // Numbers count up and are not handed out again on closing, so a stale number does not come to
    // mean the next board opened.
    const uint32_t id = nextId_++;
    boards_[id] = std::move(b);
    Reply r;
    r.body.u32(id).str(name);
    return r;
}

void ClientSession::closeBoard(uint32_t id)
{
    auto it = boards_.find(id);
    if (it == boards_.end())
        return;
    OpenBoard &b = *it->second;
    // Must come before the lock below, because streamStop() takes b.lock itself and would
    // deadlock. Its refusal when no stream runs is of no interest here.
    streamStop(b);
    {
        std::lock_guard<std::mutex> lock(b.lock);
        if (b.ctx != nullptr) {
            ExportArgs x;
            x.which = ExportNo::ExitImageBoard;
            callExport(core_.driver(), b, x);
        }
        // Written after ExitImageBoard, so that what the exit does to the board can still be in
        // the trace.
        writeTraceFile(b);
    }
    // Copied because erase() destroys b. The lock's scope has to end before that too, as the mutex
    // lives inside b.
    const std::string name = b.name;
    traceSnapshots_.erase(id);
    boards_.erase(it);
    // Given back last: another client can take the name only once this session's host object is
    // gone.
    core_.give(name);
}

void ClientSession::writeTraceFile(OpenBoard &b)
{
    const std::string &dir = core_.options().traceDir;
    if (dir.empty())
        return;
    std::string text;
    // A board that cannot give a trace simply gets no file; closing goes on as usual.
    if (!b.host->traceText(false, &text).ok())
        return;
    // A colon cannot stand in a Windows file name: board "sim:0" with counter 0 gives
    // "sim-0-0.txt".
    std::string file = b.name;
    for (char &c : file)
        if (c == ':')
            c = '-';
    const std::string path = dir + "/" + file + "-" + std::to_string(traceFiles.fetch_add(1)) + ".txt";
    // Binary mode keeps the line ends as the trace has them on both platforms.
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

Reply ClientSession::call(OpenBoard &b, const Request &q)
{
    // Checked before the cast, so that x.which is always one of the known exports.
    if (q.number >= kExportCount)
        return refuse(PCIGRAB_CLIENT_ERR_RANGE, "no export number " + std::to_string(q.number));
    ExportArgs x;
    x.which = static_cast<ExportNo>(q.number);
    x.a = q.arg[0];
    x.b = q.arg[1];
    x.c = q.arg[2];
    Rect rect{q.rect[0], q.rect[1], q.rect[2], q.rect[3]};
    x.rect = q.hasRect ? &rect : nullptr;
    /* The table the driver reads (or fills) is the bridge's: as many
     * entries as the call names, the client's bytes first, zeros after. */
    std::vector<uint8_t> table;
    // The entry count is the signed low half of b, and its sign does not change the size: 0xFF00
    // is -256, so 256 * 3 + 3 = 771 bytes. Held in 32 bits, even -32768 can be negated. The larger
    // of that size and the client's bytes is taken, so the copy below always fits; the 3 extra
    // bytes keep the table non-empty for a count of 0.
    if (x.which == ExportNo::FillOutLUT && q.arg[2] == 0) {
        const int32_t n = static_cast<int16_t>(static_cast<uint32_t>(x.b) & 0xFFFF);
        table.assign(std::max<size_t>(static_cast<size_t>(n < 0 ? -n : n) * 3, q.bytes.size()) + 3, 0);
        std::copy(q.bytes.begin(), q.bytes.end(), table.begin());
        x.table = table.data();
    }
    std::lock_guard<std::mutex> lock(b.lock);
    // The checks share the lock with the call itself. A board has one driver context at a time,
    // and nothing but InitImageBoard goes through without one.
    if (x.which == ExportNo::InitImageBoard && b.ctx != nullptr)
        return refuse(PCIGRAB_CLIENT_ERR_STATE, b.name + " has a driver context open already; ExitImageBoard first");
    if (x.which != ExportNo::InitImageBoard && b.ctx == nullptr)
        return refuse(PCIGRAB_CLIENT_ERR_STATE,
                      std::string(exportName(x.which)) + " needs a driver context: " + "InitImageBoard first");
    if (x.which == ExportNo::ExitImageBoard && b.stream != nullptr)
        return refuse(PCIGRAB_CLIENT_ERR_STATE, "a stream runs on " + b.name + "; stop it before ExitImageBoard");
    /* Another capture into the buffer would write into the ring's slots,
     * which are the client's. */
    if ((x.which == ExportNo::CaptureSingleTo || x.which == ExportNo::TransferFrame) && b.stream != nullptr &&
        b.stream->direct())
        return refuse(PCIGRAB_CLIENT_ERR_STATE, "a stream runs on " + b.name + " with the board's DMA in its ring; " +
                                                    "stop it before " + exportName(x.which));
    Reply r;
    // The export's result is a field of the reply. A call that the driver turns down therefore
    // still has a good status, and the client must look at this number.
    r.body.i32(callExport(core_.driver(), b, x));
    // Notes which export ended the acquisition under a running stream. GetSignalParam gets here
    // only as query 3, hence its fixed text.
    if (b.stream != nullptr && endsAcquisition(x))
        b.stoppedBy = x.which == ExportNo::GetSignalParam ? "GetSignalParam(3)" : exportName(x.which);
    // Leaves off the 3 extra bytes: the 771-byte table above sends back 768, or kLutBytes if that
    // is less. Other exports send an empty blob.
    const size_t back = std::min<size_t>(table.size() > 3 ? table.size() - 3 : 0, kLutBytes);
    r.body.blob(table.data(), back);
    return r;
}

Reply ClientSession::infoWrite(OpenBoard &b, const Request &q)
{
    const uint32_t n = static_cast<uint32_t>(q.bytes.size());
    // q.number is a byte offset into BoardInfo. This test is the only bound on the memcpy() below,
    // so it has to come first.
    if (!writableRange(q.number, n))
        return refuse(PCIGRAB_CLIENT_ERR_RANGE,
                      "bytes " + std::to_string(q.number) + " to " + std::to_string(q.number + n) +
                          " of BoardInfo are not all named fields the client may write (the pointers and the "
                          "reserved bytes are the bridge's)");
    std::lock_guard<std::mutex> lock(b.lock);
    std::memcpy(reinterpret_cast<uint8_t *>(b.host->info()) + q.number, q.bytes.data(), n);
    return {};
}

// Sets the capture up through the driver's exports, lays out the ring and starts the acquisition
// last. A refusal on the way rolls nothing back: a context opened here stays open and the settings
// made so far stay in the driver.
Reply ClientSession::streamStart(OpenBoard &b, const Request &q)
{
    if (b.stream != nullptr)
        return refuse(PCIGRAB_CLIENT_ERR_STATE, "a stream runs on " + b.name + " already");
    const Outcome streams = b.host->canStream();
    if (!streams.ok())
        return replyOf(streams);
    if (q.number < 2 || q.number > kMaxRingFrames)
        return refuse(PCIGRAB_CLIENT_ERR_RANGE,
                      "a ring of " + std::to_string(q.number) + " frames: 2 to " + std::to_string(kMaxRingFrames));
    const int32_t input = q.arg[0], standard = q.arg[1], format = q.arg[2], scanMode = q.arg[3];
    // The limits common to all boards, tested before the lock and before any driver call; the
    // board type's own last input is tested further down.
    if (input < 0 || input > 3 || (standard != 0 && standard != 1) || scanMode < 0 || scanMode > 1)
        return refuse(PCIGRAB_CLIENT_ERR_RANGE,
                      "input " + std::to_string(input) + ", standard " + std::to_string(standard) + ", scan mode " +
                          std::to_string(scanMode) + ": inputs 0 to 3, standards 0 and 1, scan modes 0 and 1");
    std::lock_guard<std::mutex> lock(b.lock);
    DriverLibrary &d = core_.driver();
    // Goes to callExport() directly because b.lock is already held; call() would lock it a second
    // time.
    auto callWith = [&](ExportNo which, int32_t a, int32_t v, const Rect *rect = nullptr) {
        ExportArgs x;
        x.which = which;
        x.a = a;
        x.b = v;
        x.rect = rect;
        return callExport(d, b, x);
    };
    const int32_t last = lastInput(b.host->info()->boardType);
    if (input > last)
        return refuse(PCIGRAB_CLIENT_ERR_RANGE, b.name + " has no input " + std::to_string(input) + ": a type " +
                                                    std::to_string(b.host->info()->boardType) + " board has " +
                                                    (last == 0 ? std::string("input 0 only") : "inputs 0 to 3"));
    // A context the client opened earlier is used as it is. One opened here outlasts the stream,
    // since streamStop() only stops the capture.
    if (b.ctx == nullptr && callWith(ExportNo::InitImageBoard, 0, 0) != 1)
        return refuse(PCIGRAB_CLIENT_ERR_HOST, "InitImageBoard refused " + b.name);
    BoardInfo &info = *b.host->info();
    // Only results below -1 count as a refusal here; -1 passes.
    if (callWith(ExportNo::SetVideoParam, 1, inputCode(info.boardType, input)) < -1)
        return refuse(PCIGRAB_CLIENT_ERR_RANGE, b.name + " does not take input " + std::to_string(input));
    callWith(ExportNo::SetVideoParam, 7, standard);
    // Format 0 keeps the pixel format that BoardInfo holds now.
    const int32_t code = format != 0 ? format : info.captureParam[4];
    callWith(ExportNo::SetVideoParam, 6, code);
    if (callWith(ExportNo::SetCaptureParam, 4, code) == -2)
        return refuse(PCIGRAB_CLIENT_ERR_RANGE, b.name + " does not take pixel format " + std::to_string(code));
    callWith(ExportNo::SetCaptureParam, 10, scanMode);
    // The window is settled before the rectangle, whose default below is measured from
    // info.sourceRect.
    if (!allZero(q.rect.data())) {
        const Rect w{q.rect[0], q.rect[1], q.rect[2], q.rect[3]};
        if (callWith(ExportNo::SetTargetRect, 0, 0, &w) != 1)
            return refuse(PCIGRAB_CLIENT_ERR_RANGE, "the board refuses the window");
    } else {
        /* The default window, cut to the lines of a frame (or a field). */
        const Rect &w = info.sourceRect;
        // Standard 1 with scan mode 0 gives 480 / 2 = 240 lines, one field; standard 0 with scan
        // mode 1 gives the full 576.
        const int32_t lines = (standard == 1 ? 480 : 576) / (scanMode == 0 ? 2 : 1);
        if (w.bottom - w.top > lines) {
            const Rect fitted{w.left, w.top, w.right, w.top + lines};
            callWith(ExportNo::SetTargetRect, 0, 0, &fitted);
        }
    }
    Rect rect{q.arg[8], q.arg[9], q.arg[10], q.arg[11]};
    // The default rectangle starts at the buffer's corner and is cut to what both window and
    // buffer hold. A window 800 wide over a pitch of 2304 bytes at 3 bytes per pixel gives
    // min(800, 768) = 768. With no pixel size set, the division is left out.
    if (allZero(&q.arg[8])) {
        const TargetBlock &t = info.bufferTarget;
        int32_t width = info.sourceRect.right - info.sourceRect.left;
        if (t.bytesPerPixel > 0)
            width = std::min(width, t.pitch / t.bytesPerPixel);
        rect = Rect{0, 0, width, std::min<int32_t>(info.sourceRect.bottom - info.sourceRect.top, t.lines)};
    }
    if (callWith(ExportNo::SetTargetRect, 1, 0, &rect) != 1)
        return refuse(PCIGRAB_CLIENT_ERR_RANGE, "the board refuses the rectangle");
    // Written straight into BoardInfo, and before the capture starts. servicedStreamStart() later
    // replaces ringMode and acqMode with its own.
    info.activeTarget = kTargetBuffer;
    info.windowDirty = 1;
    info.ringMode = 0;
    info.acqMode = kAcqContinuous;

    StreamShape shape;
    shape.slots = q.number;
    // A slot holds the whole buffer, not just the rectangle, in full pages: 2160 * 576 = 1244160
    // bytes become 1245184 with pages of 4096. The max() calls keep a negative pitch from turning
    // into a huge size_t and the line count at 1 or more.
    shape.slotBytes = roundToPage(static_cast<size_t>(std::max(info.bufferTarget.pitch, 0)) *
                                  static_cast<size_t>(std::max<int16_t>(info.bufferTarget.lines, 1)));
    // Matches the line count above: scan mode 0 delivers single fields, mode 1 two fields to a
    // frame.
    shape.fieldsPerFrame = scanMode == 0 ? 1 : 2;
    // The time of one field in microseconds: 1001/60000 s is about 16683, and 1/50 s is 20000.
    shape.fieldUs = standard == 1 ? 16683 : 20000;
    shape.check = q.arg[4] != 0;
    /* With the virtual clock the board's DMA goes into the ring itself,
     * when the rectangle starts a slot; with the real-time clock frames
     * must be able to pass a slot the client holds, so they are copied
     * from the board's own buffer into free slots. */
    const bool direct = b.clock == PCIGRAB_CLIENT_CLOCK_VIRTUAL && rect.left == 0 && rect.top == 0;
    // The DMA path needs at least one slot beyond the client's: a firstFrameIndex of 0 gives 1,
    // and 3 gives 3. These slots count towards the ring's size as well.
    shape.spare = direct ? static_cast<uint32_t>(std::max(info.firstFrameIndex, 1)) : 0;
    if (ringDataOffset() + (shape.slots + shape.spare) * shape.slotBytes > kMaxRingBytes)
        return refuse(PCIGRAB_CLIENT_ERR_NO_MEMORY, "a ring of " + std::to_string(shape.slots) + " frames of " +
                                                        std::to_string(shape.slotBytes) + " bytes is over the limit");
    std::string error;
    // Created before the capture starts, so running out of memory leaves no acquisition behind.
    // Until it moves into b.stream, each early return frees it.
    std::unique_ptr<Stream> stream = Stream::create(b, shape, &error);
    if (stream == nullptr)
        return refuse(PCIGRAB_CLIENT_ERR_NO_MEMORY, error);
    // Read before the capture starts, as the count from which the stream follows new fields. The
    // same call sorts the boards: one that cannot count its fields goes the serviced way.
    uint64_t fields = 0;
    Outcome o = b.host->fieldsWritten(&fields);
    if (o.status == PCIGRAB_CLIENT_ERR_UNSUPPORTED)
        return servicedStreamStart(b, shape, std::move(stream));
    if (!o.ok())
        return replyOf(o);
    if (direct) {
        // UNSUPPORTED and RANGE mean only that the buffer cannot be moved onto slot 0, and the
        // copying path below takes over with the same ring. Other errors end the request.
        o = b.host->mapBuffer(stream->slotData(0), stream->mapBytes(0));
        if (o.ok())
            return directStreamStart(b, fields, std::move(stream));
        if (o.status != PCIGRAB_CLIENT_ERR_UNSUPPORTED && o.status != PCIGRAB_CLIENT_ERR_RANGE)
            return replyOf(o);
    }
    const int32_t started = callWith(ExportNo::CaptureSingleTo, kTargetContinuousFixed, 0);
    if (started != 1)
        return refuse(PCIGRAB_CLIENT_ERR_HOST, "CaptureSingleTo(-2, 0) gave " + std::to_string(started));
    // Cleared so that an export which ended an earlier acquisition is not held against this
    // stream.
    b.stoppedBy.clear();
    b.stream = std::move(stream);
    b.stream->run(fields);
    return streamReply(b);
}

Reply ClientSession::streamReply(const OpenBoard &b)
{
    Reply r;
    // The name is empty on Linux, where the channel sends the descriptor of r.memory instead. The
    // reply only borrows that memory; the stream goes on owning it.
    r.body.u32(static_cast<uint32_t>(b.stream->memory().size())).str(b.stream->memory().name());
    r.memory = &b.stream->memory();
    return r;
}

Stream::Restart ClientSession::ringStart(OpenBoard &b)
{
    // The function keeps references to the session and the board, so it must not outlive either.
    // It takes no lock itself: servicedStreamStart() calls it with the board's lock held.
    return [this, &b](std::string *error) {
        ExportArgs x;
        x.which = ExportNo::CaptureSingleTo;
        x.a = kTargetBuffer;
        x.b = 0;
        const int32_t started = callExport(core_.driver(), b, x);
        if (started != 1 && error != nullptr)
            *error = "CaptureSingleTo(1, 0) of a ring gave " + std::to_string(started);
        return started == 1;
    };
}

/* The same continuous acquisition with the virtual board's buffer moved
 * onto the ring's slot 0: the DMA lands in the ring (direct_stream.cpp).
 * Under the board's lock. */
Reply ClientSession::directStreamStart(OpenBoard &b, uint64_t fields, std::unique_ptr<Stream> stream)
{
    ExportArgs x;
    x.which = ExportNo::CaptureSingleTo;
    x.a = kTargetContinuousFixed;
    x.b = 0;
    const int32_t started = callExport(core_.driver(), b, x);
    if (started != 1) {
        // Puts the board back on its own memory before the return destroys the stream, and with it
        // the ring the buffer was mapped onto.
        b.host->mapBuffer(nullptr, 0);
        return refuse(PCIGRAB_CLIENT_ERR_HOST, "CaptureSingleTo(-2, 0) gave " + std::to_string(started));
    }
    b.stoppedBy.clear();
    b.stream = std::move(stream);
    b.stream->runDirect(fields);
    return streamReply(b);
}

/* A board without a field log (a real board): a ring acquisition whose
 * frame numbers go round the board's buffer, followed by the interrupt
 * service's progress through it (serviced_stream.cpp). Under the board's
 * lock. */
Reply ClientSession::servicedStreamStart(OpenBoard &b, const StreamShape &shape, std::unique_ptr<Stream> stream)
{
    if (shape.check)
        return refuse(PCIGRAB_CLIENT_ERR_UNSUPPORTED, "a real board's frames cannot be checked");
    int32_t slots = 0;
    const Outcome o = b.host->layFrameRing(kServicedRingFrames, &slots);
    if (!o.ok())
        return replyOf(o);
    BoardInfo &info = *b.host->info();
    // Replaces the continuous mode that streamStart() chose. It has to be in place before start()
    // makes the driver call.
    info.acqMode = kAcqSingle;
    info.ringMode = kRingMode;
    info.ringStart = kServicedRingFrames;
    const Stream::Restart start = ringStart(b);
    std::string error;
    if (!start(&error))
        return refuse(PCIGRAB_CLIENT_ERR_HOST, error);
    b.stream = std::move(stream);
    // The stream gets the same start function, with which it can begin the ring again when the
    // frame numbers run out.
    b.stream->runServiced(slots, kServicedRingFrames, start);
    return streamReply(b);
}

Reply ClientSession::streamStop(OpenBoard &b)
{
    if (b.stream == nullptr)
        return refuse(PCIGRAB_CLIENT_ERR_STATE, "no stream runs on " + b.name);
    // end() runs without b.lock: a stream still busy under that lock could not finish while it was
    // held here.
    b.stream->end();
    std::lock_guard<std::mutex> lock(b.lock);
    if (b.ctx != nullptr) {
        ExportArgs x;
        x.which = ExportNo::StopCapture;
        callExport(core_.driver(), b, x);
    }
    if (b.stream->direct())
        b.host->mapBuffer(nullptr, 0); /* the board's own memory before the ring goes */
    // Frees the ring on the bridge's side, so it comes after both the capture's stop and the
    // buffer's return.
    b.stream.reset();
    return {};
}

Reply ClientSession::simRequest(OpenBoard &b, const Request &q)
{
    // Handled before the lock below, because traceChunk() takes b.lock itself.
    if (q.op == Op::SimTrace)
        return traceChunk(b, q.number, q.arg[0] != 0);
    std::lock_guard<std::mutex> lock(b.lock);
    HostBoard &h = *b.host;
    h.enter();
    Reply r;
    switch (q.op) {
    case Op::SimClock:
        if (q.arg[0] != PCIGRAB_CLIENT_CLOCK_VIRTUAL && q.arg[0] != PCIGRAB_CLIENT_CLOCK_REAL)
            return refuse(PCIGRAB_CLIENT_ERR_RANGE, "clock mode " + std::to_string(q.arg[0]) + ": 0 or 1");
        // streamStart() chose between DMA into the ring and copying by b.clock, so the mode has to
        // stay put while a stream runs.
        if (b.stream != nullptr)
            return refuse(PCIGRAB_CLIENT_ERR_STATE, "the clock is chosen before the stream starts");
        {
            uint64_t now = 0;
            r.outcome = h.nowUs(&now); /* a board without a virtual clock says so */
        }
        // A board that refused the question keeps its former mode.
        if (r.outcome.ok())
            b.clock = q.arg[0];
        break;
    case Op::SimRun:
        if (b.stream != nullptr)
            return refuse(PCIGRAB_CLIENT_ERR_STATE, "the stream runs the clock of " + b.name);
        r.outcome = h.runUs(q.from);
        break;
    case Op::SimNow: {
        uint64_t now = 0;
        r.outcome = h.nowUs(&now);
        r.body.u64(now);
        break;
    }
    case Op::SimFault:
        r.outcome = h.setFault(q.arg[0], q.from, q.until);
        break;
    case Op::SimClearFault:
        r.outcome = h.clearFault(q.arg[0]);
        break;
    case Op::SimInput: {
        pcigrab_client_sim_input in{q.arg[1], q.arg[2], q.arg[3], static_cast<uint32_t>(q.arg[4]),
                                    static_cast<uint32_t>(q.arg[5])};
        r.outcome = h.setInput(q.arg[0], in);
        break;
    }
    case Op::SimPictureFile:
        r.outcome = h.setPictureFile(q.arg[0], q.text, q.arg[1]);
        break;
    case Op::SimRegister: {
        uint32_t v = 0;
        // Tested before the cast to 16 bits, which would turn register 0x10000 into register 0.
        if (q.number > 0xFFFF)
            return refuse(PCIGRAB_CLIENT_ERR_RANGE, "register " + std::to_string(q.number));
        r.outcome = h.registerValue(static_cast<uint16_t>(q.number), &v);
        r.body.u32(v);
        break;
    }
    case Op::SimTraceClear:
        // The snapshot goes with the trace, so a later offset is refused until a new snapshot is
        // taken at offset 0.
        traceSnapshots_.erase(q.board);
        r.outcome = h.clearTrace();
        break;
    default:
        return refuse(PCIGRAB_CLIENT_ERR_PROTOCOL, "unknown request");
    }
    return r;
}

/* The trace is taken whole at offset 0 and handed out in chunks from that
 * snapshot, so that the pieces fit together. */
Reply ClientSession::traceChunk(OpenBoard &b, uint32_t offset, bool everyEntry)
{
    // Snapshots are kept by board number, so the number is found again from the board's address.
    for (auto &[id, board] : boards_) {
        if (board.get() != &b)
            continue;
        if (offset == 0) {
            // The lock is needed only while the text is taken; later chunks come from the
            // session's own copy, whatever the board does meanwhile.
            std::lock_guard<std::mutex> lock(b.lock);
            std::string text;
            Outcome o = b.host->traceText(everyEntry, &text);
            if (!o.ok())
                return replyOf(o);
            traceSnapshots_[id] = std::move(text);
        }
        auto it = traceSnapshots_.find(id);
        // An offset equal to the size is allowed and gives an empty chunk.
        if (it == traceSnapshots_.end() || offset > it->second.size())
            return refuse(PCIGRAB_CLIENT_ERR_RANGE,
                          "trace offset " + std::to_string(offset) + " is past the trace taken at offset 0");
        const std::string &t = it->second;
        // A trace of 130000 bytes goes out as 60000, 60000 and 10000. Each reply also carries the
        // total, so the client knows when it has the whole.
        const size_t n = std::min<size_t>(kTraceChunk, t.size() - offset);
        Reply r;
        r.body.u32(static_cast<uint32_t>(t.size()));
        r.body.blob(reinterpret_cast<const uint8_t *>(t.data()) + offset, n);
        return r;
    }
    return refuse(PCIGRAB_CLIENT_ERR_RANGE, "no such board");
}

} // namespace pcigrab::bridge
