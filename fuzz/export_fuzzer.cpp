/* libFuzzer target over the driver's whole export interface.
 *
 * One input describes a board (type code, location, timing, the parameter
 * slots and acquisition controls of its BoardInfo, buffer regions, an
 * optional host-supplied TransferBlock), the behaviour of its status
 * register and of the host's interrupt service, and then a sequence of
 * export calls with their arguments, interleaved with host actions (writes
 * into the record, idle time, reopening, a second context on the record,
 * the first context closed while the second lives on).
 *
 * After every call the harness checks that the call kept within its bound
 * in virtual time, that no byte of BoardInfo outside the fields the driver
 * writes has changed, nor any byte of a host-supplied TransferBlock outside
 * its prepared fields, that the result is one the export can give and that
 * the context still names its board; at every arming of the interrupt
 * service, that the block carries the header an open writes for the board.
 * AddressSanitizer and UndefinedBehaviorSanitizer watch every access. Any
 * violation aborts the run, which libFuzzer keeps as a crash input.
 *
 * Set PCIGRAB_FUZZ_TRACE=1 to print the board and every call of an input. */
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bounds.h"
#include "core/context.h"
#include "fuzz_host.h"
#include "input.h"
#include "pcigrab/board_types.h"
#include "pcigrab/pcigrab.h"
#include "record_mask.h"

using fuzzhost::finding;
using fuzzhost::host;
using fuzzinput::Input;

namespace {

// Keeps just the code column of the board table, so a type added there joins kNamedTypes by
// itself.
#define PCIGRAB_CODE(code, family, inputs, group, table) code,
constexpr int32_t kNamedTypes[] = {PCIGRAB_BOARD_TYPES(PCIGRAB_CODE)};
#undef PCIGRAB_CODE
constexpr uint32_t kAccessUs[] = {5, 10, 10, 20, 20, 50, 100, 250, 1000, 4000, 1, 2};
// frameTime() takes its selector modulo 12, so that number must follow the length of this list.
constexpr int16_t kFrameTimesMs[] = {0, 1, 2, 3, 5, 10, 20, 33, 40, 41, 100, 200};
constexpr uint32_t kTimeoutsMs[] = {0, 1, 2, 5, 10, 20, 40, 41, 100, 250};
constexpr int32_t kPitches[] = {768, 1024, 1280, 1536, 2048, 4096, 0, -2048, 1, 3};
constexpr int16_t kLines[] = {576, 480, 288, 240, 1, 0, -1, 1024};
constexpr int32_t kRectEdges[] = {0, 8, 16, 640, 480, 656, 488, 768, 576, 900, 700, 641, 481, -16, 1200, 2047};
// FillOutLUT's count is judged by its low 16 bits, taken as signed: 0x10002 stands for 2 and
// 0xFFFF for -1. A negative count reads the table back instead of loading it.
constexpr int32_t kLutCounts[] = {0,  1,  2,    3,     16,    255,  256,   257,     1024,   1025,
                                  -1, -3, -256, -1024, -1025, 2048, -2048, 0x10002, 0xFFFF, 32767};
// The last two carry bits above the low word and are expected to act as codes 3 and 1000, since
// captureCodeServed() looks at the low 16 bits alone.
constexpr int32_t kCaptureCodes[] = {0,  1,  2,  3,  4,  5,  6,  7,   8,    9,    10,      11,     12,
                                     13, 14, 15, 16, 17, 18, 21, 999, 1000, 1001, 0x10003, 0x103E8};

constexpr int kMaxOps = 48;
/* The host keeps its status reads per frame period below this by being
 * slower when frames are long, so that no single input runs for long. */
constexpr int64_t kReadsPerFrameCap = 3000;
// Limits how often a single wait can poll: callWaitSignalEvent() shortens its time-out to this
// many rounds of one register access and one tick read.
constexpr int64_t kReadsPerTimeoutCap = 50000;
// Above anything setUpRegions() can ask for: frameHi is at most 32767 and the two region fields
// add up to no less than -65536, which gives 98304 entries.
constexpr size_t kBlockListCap = 1 << 17;
constexpr int16_t kSignatureWrong = 0x594D;

bool gTrace = false;

void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *format, ...)
{
    if (!gTrace)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool hasOutputLut(int32_t type)
{
    return type == 1040 || type == 1060;
}

bool outputsFromMemory(int32_t type)
{
    return type == 1030 || type == 1040 || type == 1060;
}

/* Everything one input sets up, and the snapshots of the host's records
 * taken before each call. */
struct Session {
    // The record, the host's block and the block list each have a heap allocation of their own, so
    // AddressSanitizer notices an access past either end.
    std::unique_ptr<BoardInfo> board;
    std::unique_ptr<TransferBlock> hostBlock;
    std::unique_ptr<BlockEntry[]> blockList;
    // Both contexts are opened on the same record. A null slot means that none is open there.
    DriverContext *ctx[2] = {nullptr, nullptr};
    int active = 0;
    int32_t frameLo = 0;
    int32_t frameHi = 0;
    // The longest frame time the host may write later on. The access cost is fixed at setup, so a
    // longer frame would bring more polls than setup allowed for.
    int16_t frameTimeCapMs = 0;
    uint32_t accessUs = 1;
    uint32_t tickUs = 1;
    fuzzmask::BoardMask boardMask = fuzzmask::boardMask();
    fuzzmask::TransferMask transferMask = fuzzmask::transferMask();
    // Raw copies rather than structs, because the checks compare byte by byte and then pick out
    // fields with fieldBefore().
    uint8_t boardBefore[sizeof(BoardInfo)];
    uint8_t blockBefore[sizeof(TransferBlock)];
    // Set while ExitImageBoard runs, so that checkBoard() can accept the clearing of a transfer
    // pointer that named this context's own block.
    DriverContext *closing = nullptr;
    /* The interrupt line each block was given by the last open that filled
     * it: the block then in use, and the context's own block, which takes
     * over when the record's pointer is found null. */
    std::map<const TransferBlock *, int16_t> irqOfBlock;
};

// The host's callbacks get no session argument and find it here. It is null outside a run, and
// both callbacks then do nothing.
Session *gSession = nullptr;

/* The host's own writes during a call (its interrupt service) are not the
 * driver's: take them into the snapshot. */
void hostWrote(const void *addr, size_t bytes)
{
    Session *s = gSession;
    if (s == nullptr)
        return;
    auto *p = static_cast<const uint8_t *>(addr);
    auto *board = reinterpret_cast<const uint8_t *>(s->board.get());
    // A write is taken over only when it lies wholly inside the record. One that straddles the end
    // is left out, and its bytes then show up as changes.
    if (p >= board && p + bytes <= board + sizeof(BoardInfo))
        std::memcpy(s->boardBefore + (p - board), p, bytes);
    auto *block = reinterpret_cast<const uint8_t *>(s->hostBlock.get());
    if (block != nullptr && p >= block && p + bytes <= block + sizeof(TransferBlock))
        std::memcpy(s->blockBefore + (p - block), p, bytes);
}

// Has to run directly before the call. Whatever the host wrote between calls is then part of the
// starting state and is not blamed on the driver.
void snapshot(Session &s)
{
    std::memcpy(s.boardBefore, s.board.get(), sizeof(BoardInfo));
    if (s.hostBlock)
        std::memcpy(s.blockBefore, s.hostBlock.get(), sizeof(TransferBlock));
}

bool isOwnBlockOfOpenContext(const Session &s, const TransferBlock *tb)
{
    for (DriverContext *c : s.ctx)
        if (c != nullptr && tb == &c->ownTransfer)
            return true;
    return false;
}

template <typename T> T fieldBefore(const uint8_t *before, size_t offset)
{
    // The snapshot is a byte array without the alignment of T, so the field is copied out rather
    // than read through a cast pointer.
    T v;
    std::memcpy(&v, before + offset, sizeof v);
    return v;
}

// Two passes: bytes outside the mask must be unchanged, then fields the mask lets through are held
// to the values the driver may give them. hostWrote() has already put the interrupt service's own
// writes into the snapshot.
void checkBoard(Session &s, const char *name)
{
    const auto *live = reinterpret_cast<const uint8_t *>(s.board.get());
    for (size_t i = 0; i < sizeof(BoardInfo); ++i) {
        if (!s.boardMask.writable[i] && live[i] != s.boardBefore[i])
            finding("%s changed BoardInfo byte %zu (%s) from 0x%02X to 0x%02X", name, i, fuzzmask::boardFieldAt(i),
                    s.boardBefore[i], live[i]);
    }
    const BoardInfo &b = *s.board;
    auto flagsBefore = fieldBefore<uint32_t>(s.boardBefore, offsetof(BoardInfo, boardFlags));
    // The first half catches cleared bits, the second new bits other than 0 and 1. From 0x4, a
    // change to 0x7 passes; a change to 0x3 fails because bit 2 was lost, and one to 0xC because
    // bit 3 was set.
    if ((flagsBefore & ~b.boardFlags) != 0 || ((b.boardFlags & ~flagsBefore) & ~3u) != 0)
        finding("%s changed boardFlags from 0x%08X to 0x%08X: only bits 0 and 1 may be set, none cleared", name,
                flagsBefore, b.boardFlags);
    auto acqBefore = fieldBefore<uint8_t>(s.boardBefore, offsetof(BoardInfo, acqMode));
    if (b.acqMode != acqBefore && b.acqMode != 255)
        finding("%s changed acqMode from %u to %u: the driver only sets 255", name, acqBefore, b.acqMode);
    auto ringBefore = fieldBefore<uint8_t>(s.boardBefore, offsetof(BoardInfo, ringMode));
    if (b.ringMode != ringBefore && b.ringMode != 0)
        finding("%s changed ringMode from %u to %u: the driver only clears it", name, ringBefore, b.ringMode);
    auto transferBefore = fieldBefore<TransferBlock *>(s.boardBefore, offsetof(BoardInfo, transfer));
    if (b.transfer != transferBefore) {
        // Two changes are legal: an empty pointer filled with the block of an open context, and a
        // pointer to the closing context's block set back to null. A pointer to the host's block,
        // or to the other context's, must survive.
        bool filled = transferBefore == nullptr && isOwnBlockOfOpenContext(s, b.transfer);
        bool cleared = b.transfer == nullptr && s.closing != nullptr && transferBefore == &s.closing->ownTransfer;
        if (!filled && !cleared)
            finding("%s changed BoardInfo.transfer from %p to %p", name, static_cast<void *>(transferBefore),
                    static_cast<void *>(b.transfer));
    }
}

void checkHostBlock(Session &s, const char *name)
{
    // Without a host block the driver works in a context's own block, which is its to change.
    if (!s.hostBlock)
        return;
    const auto *live = reinterpret_cast<const uint8_t *>(s.hostBlock.get());
    for (size_t i = 0; i < sizeof(TransferBlock); ++i) {
        if (!s.transferMask.writable[i] && live[i] != s.blockBefore[i])
            finding("%s changed byte %zu (%s) of the host's TransferBlock from 0x%02X to 0x%02X", name, i,
                    fuzzmask::transferFieldAt(i), s.blockBefore[i], live[i]);
    }
    const TransferBlock &tb = *s.hostBlock;
    auto countBefore = fieldBefore<int16_t>(s.blockBefore, offsetof(TransferBlock, frameCount));
    if (tb.frameCount != countBefore && tb.frameCount != 0)
        finding("%s wrote %d into frameCount: the driver only ever writes 0", name, tb.frameCount);
    auto runBefore = fieldBefore<int16_t>(s.blockBefore, offsetof(TransferBlock, runMode));
    if (tb.runMode != runBefore && tb.runMode != 0 && tb.runMode != 1 && tb.runMode != 64)
        finding("%s wrote %d into runMode", name, tb.runMode);
}

// Reads through both context pointers, so a slot must be null by the time its context is freed;
// close() sees to that before it makes the call.
void checkContexts(const Session &s, const char *name)
{
    for (DriverContext *c : s.ctx) {
        if (c == nullptr)
            continue;
        if (c->size != pcigrab::kContextSize || c->board != s.board.get())
            finding("%s left a context that no longer names its board (size %d, board %p)", name, c->size,
                    static_cast<void *>(c->board));
    }
}

// The harness's own idea of the family. It decides both the time bounds and the header expected in
// an armed block, so a new type of this family has to be added here too.
bool isFamilyA(int32_t type)
{
    return (type >= 1010 && type <= 1014) || type == 1021;
}

/* A block armed for the interrupt service carries the header an open
 * writes for this board: where its status register is, its interrupt line,
 * its class and where its control, auxiliary and address registers sit. A
 * block with any of them wrong makes the service drive another register,
 * another board or none. */
void checkArmedBlock(uint16_t mode, const TransferBlock *tb)
{
    const Session *s = gSession;
    if (s == nullptr)
        return;
    const BoardInfo &b = *s->board;
    const bool familyA = isFamilyA(b.boardType);
    // The location's low 13 bits move up by 11, then comes the register's offset: location 0x0123
    // gives 0x80000000 + 0x91800 + 0x40 = 0x80091840.
    const uint32_t statusAddress = 0x80000000u + ((static_cast<uint32_t>(b.pciLocation) & 0x1FFF) << 11) + 0x40;
    // Compared with the number noted at the open, not with the record's present irqNumber, which
    // hostWrites() may have changed since. A block that no open has noted fails as well.
    auto filled = s->irqOfBlock.find(tb);
    const bool irqOfAnOpen = filled != s->irqOfBlock.end() && tb->irqNumber == filled->second;
    const bool classOk = familyA ? tb->boardClass == 2 || tb->boardClass == 3 : tb->boardClass == 1;
    const int16_t control = familyA ? 8 : 0;
    const int16_t address = familyA ? 0 : 16;
    if (tb->statusAddress != statusAddress || !irqOfAnOpen || !classOk || tb->controlRegOffset != control ||
        tb->addressRegOffset != address || (familyA && tb->auxRegOffset != 4))
        finding("SetIRQNum(%u) armed a block whose header is not an open's for this board: statusAddress 0x%08X "
                "(0x%08X), irqNumber %d, boardClass %d, control/aux/address offsets %d/%d/%d (%d/%s/%d)",
                mode, tb->statusAddress, statusAddress, tb->irqNumber, tb->boardClass, tb->controlRegOffset,
                tb->auxRegOffset, tb->addressRegOffset, control, familyA ? "4" : "-", address);
}

// Takes the costs from the record and context as they stand before the call, since the call may
// change acqMode or the capture state that the bound depends on. Opening and closing pass a null
// context, which makes the poll budget and the frame timeout 0.
fuzzbounds::Bounds boundsFor(const Session &s, const DriverContext *ctx)
{
    const BoardInfo &b = *s.board;
    fuzzbounds::Costs c{};
    c.accessUs = s.accessUs;
    c.tickUs = s.tickUs;
    c.pollBudget = ctx != nullptr ? ctx->pollBudget : 0;
    c.frameTimeoutMs = ctx != nullptr ? ctx->frameTimeout : 0;
    c.frameTimeMs = b.frameTimeMs;
    c.familyA = isFamilyA(b.boardType);
    c.hasOutputLut = hasOutputLut(b.boardType);
    // Only a context that is already capturing in mode 255 pays for a stop before its next start;
    // adding that time in other cases would hide a slow call.
    c.stopsFirst = b.acqMode == 255 && ctx != nullptr && ctx->captureState != 0;
    c.hasLocation = (b.pciLocation & 0x1FFF) != 0;
    return fuzzbounds::Bounds(c);
}

/* Runs one export under its bound and checks what it left behind. */
template <typename F> int32_t checked(Session &s, const char *name, int64_t boundUs, F call)
{
    // The snapshot comes before the call is announced, and the checks come after endCall(), so the
    // comparison covers just what happened during the call.
    snapshot(s);
    uint64_t start = host().nowUs();
    host().beginCall(name, static_cast<uint64_t>(boundUs));
    int32_t result = call();
    host().endCall();
    uint64_t spent = host().nowUs() - start;
    trace("  = %d   [%llu us of %lld us]\n", result, static_cast<unsigned long long>(spent),
          static_cast<long long>(boundUs));
    // Spending exactly the bound is allowed. With a bound of 0, as for ExitImageBoard, any virtual
    // time at all is a finding.
    if (spent > static_cast<uint64_t>(boundUs))
        finding("%s took %llu us of virtual time, past its bound of %lld us", name,
                static_cast<unsigned long long>(spent), static_cast<long long>(boundUs));
    checkBoard(s, name);
    checkHostBlock(s, name);
    checkContexts(s, name);
    return result;
}

void expectResult(bool ok, const char *name, int32_t result, const char *what)
{
    if (!ok)
        finding("%s returned %d, %s", name, result, what);
}

/* --- setup -------------------------------------------------------------- */

/* The board type as the input spells it: a 16-bit code, or one of the top
 * four values for the codes a 16-bit word cannot hold. What an input means
 * thus never depends on how many types the list names, so a stored corpus
 * keeps its boards when a type is added. */
constexpr uint16_t kTypeWord = 0xFFFF; /* a 32-bit code follows */
constexpr uint16_t kTypeMin = 0xFFFE;  /* INT32_MIN */
constexpr uint16_t kTypeMax = 0xFFFD;  /* INT32_MAX */
constexpr uint16_t kTypeMinusOne = 0xFFFC;

int32_t boardType(Input &in)
{
    const uint16_t code = in.u16();
    switch (code) {
    case kTypeWord:
        return in.i32();
    case kTypeMin:
        return INT32_MIN;
    case kTypeMax:
        return INT32_MAX;
    case kTypeMinusOne:
        return -1;
    default:
        break;
    }
    /* The same code either way; the comparisons let the fuzzer learn the
     * named codes, which the driver's table look-up would not show it. */
    for (int32_t named : kNamedTypes)
        if (code == named)
            return named;
    return code;
}

int16_t frameTime(Input &in)
{
    // 200 of the 256 selectors take a listed time and the rest any 16-bit value, negative ones
    // included. Later uses of the frame time in this harness clamp it at 0 for that reason.
    uint8_t sel = in.u8();
    if (sel < 200)
        return kFrameTimesMs[sel % 12];
    return static_cast<int16_t>(in.u16());
}

Rect rect(Input &in)
{
    Rect r;
    // The edges are drawn independently, so empty and reversed rectangles occur too.
    int32_t *edges[] = {&r.left, &r.top, &r.right, &r.bottom};
    for (int32_t *e : edges)
        *e = in.oneIn(4) ? in.value() : in.pick(kRectEdges);
    return r;
}

void setUpTarget(Input &in, TargetBlock &t, uint32_t base)
{
    t.baseAddress = in.oneIn(8) ? in.u32() : base;
    t.pitch = in.oneIn(8) ? in.value() : in.pick(kPitches);
    t.lines = in.oneIn(8) ? static_cast<int16_t>(in.u16()) : in.pick(kLines);
}

/* Frame numbers passed to the exports lie in [frameLo, frameHi]; the block
 * list gets an entry for every one of them (and for the halved numbers of
 * scan mode 4) that falls past the second region. */
void setUpRegions(Input &in, Session &s, uint8_t flags)
{
    BoardInfo &b = *s.board;
    bool wide = in.oneIn(8);
    b.firstFrameIndex = wide ? static_cast<int16_t>(in.u16()) : static_cast<int8_t>(in.u8());
    b.secondRegionFrames = wide ? static_cast<int16_t>(in.u16()) : static_cast<int8_t>(in.u8());
    // Setting the lowest bit keeps the base from being 0 when the flag asks for one.
    b.secondBase = (flags & 0x04) ? (in.u32() | 1u) : 0;
    b.blockSize = in.oneIn(4) ? in.value() : static_cast<int32_t>(in.u8()) << 14;
    // Most inputs use frames -4 to 64. The others start at any 16-bit number, with the end held to
    // INT16_MAX, so frameHi is not below frameLo.
    if (in.u8() < 224) {
        s.frameLo = -4;
        s.frameHi = 64;
    } else {
        s.frameLo = static_cast<int16_t>(in.u16());
        s.frameHi = std::min<int32_t>(INT16_MAX, s.frameLo + in.u16());
    }
    // The list begins at the first frame past both regions. With 10 and 5 frames and frameHi at 64
    // it needs 64 - 15 + 1 = 50 entries, for frames 15 to 64.
    int64_t pastSecond = static_cast<int64_t>(b.firstFrameIndex) + b.secondRegionFrames;
    int64_t entries = std::max<int64_t>(s.frameHi, 0) - pastSecond + 1;
    if (flags & 0x08)
        return; /* no block list */
    entries = std::max<int64_t>(entries, 1);
    if (entries > static_cast<int64_t>(kBlockListCap))
        finding("harness: block list of %lld entries", static_cast<long long>(entries));
    // Sized exactly, with no spare entry, so that an index one too high is caught by
    // AddressSanitizer.
    s.blockList.reset(new BlockEntry[entries]);
    uint32_t address = in.u32();
    for (int64_t i = 0; i < entries; ++i) {
        // The fill gives the parts of an entry other than its address a fixed content, so an input
        // behaves the same on each run. The addresses lie 1 MB apart.
        std::memset(&s.blockList[i], 0xB1, sizeof(BlockEntry));
        s.blockList[i].address = address + static_cast<uint32_t>(i) * 0x100000u;
    }
    b.blockList = s.blockList.get();
}

void setUpSlots(Input &in, BoardInfo &b)
{
    int count = in.u8() % 16;
    for (int i = 0; i < count; ++i) {
        uint8_t sel = in.u8();
        int32_t v = in.value();
        // The top bit chooses between capture and video parameters, the rest the slot. Up to 15
        // writes are made, and a later one may overwrite an earlier one.
        if (sel & 0x80)
            b.captureParam[(sel & 0x7F) % kCaptureParamCount] = v;
        else
            b.videoParam[sel % kVideoParamCount] = v;
    }
}

fuzzhost::StatusModel statusModel(Input &in, int16_t frameTimeMs)
{
    fuzzhost::StatusModel m;
    // Each high bit of the selector brings in one disturbance and reads its extra bytes only then,
    // so plain inputs stay short.
    uint8_t sel = in.u8();
    m.timing = (sel & 0x01) == 0;
    m.busy = (sel >> 1) % 3;
    if (sel & 0x10)
        m.noiseBits = in.u32();
    if (sel & 0x20)
        m.orBits = in.u32();
    if (sel & 0x40)
        m.andBits = in.u32();
    if (sel & 0x80) {
        // The register goes dead at a time between 0 and 6.5535 s of virtual time, in steps of 100
        // us.
        m.deadAtUs = static_cast<uint64_t>(in.u16()) * 100;
        static const uint32_t kDead[] = {0x00000000, 0xFFFFFFFF, 0x00000200, 0x00000020};
        m.deadValue = in.oneIn(4) ? in.u32() : in.pick(kDead);
    }
    uint8_t field = in.u8();
    static const uint32_t kFieldUs[] = {500, 1000, 5000, 16683, 20000};
    // Half of the selectors match the record: a 40 ms frame gives fields of 20000 us. The floor of
    // 100 us covers frame times of 0 and below. The other selectors let the field period disagree
    // with the record.
    if (field < 128)
        m.fieldUs = std::max<uint32_t>(100, static_cast<uint32_t>(std::max<int16_t>(frameTimeMs, 0)) * 500);
    else if (field < 250)
        m.fieldUs = kFieldUs[field % 5];
    else
        m.fieldUs = 50 + in.u16();
    m.blankUs = m.fieldUs / (1 + in.u8() % 16);
    if (in.oneIn(4)) {
        m.reg44Bits = in.u32();
        m.reg44Noise = in.oneIn(2) ? ~0u : 0u;
    }
    m.header04 = in.u32();
    return m;
}

fuzzhost::ServiceModel serviceModel(Input &in, uint8_t flags, uint32_t fieldUs)
{
    fuzzhost::ServiceModel m;
    uint8_t sel = in.u8();
    // The two low bits choose how the service ends and the bits above them the notifications, so
    // the choices are independent.
    m.end = static_cast<fuzzhost::ServiceModel::End>(sel % 4);
    static const uint32_t kDelayUs[] = {50, 1000, 5000, 20000, 40000, 100000};
    uint8_t d = in.u8();
    // Half of the selectors answer after one field period, in step with the status register; the
    // rest use a listed delay or an arbitrary one of at least 50 us.
    m.delayUs = d < 128 ? fieldUs : (d < 250 ? kDelayUs[d % 6] : 50 + in.u16());
    m.notifyA = (sel & 0x04) == 0;
    m.notifyB = (sel & 0x08) == 0;
    m.leaveNotify = (sel & 0x10) != 0;
    if (flags & 0x20)
        m.glitchOneIn = 1 + in.u8() % 16;
    return m;
}

/* --- the calls ---------------------------------------------------------- */

DriverContext *&activeContext(Session &s)
{
    return s.ctx[s.active];
}

/* A frame number the host's memory holds. Without a block list every
 * number is one: frames past the second region all go to the main one. */
int32_t frameArg(Input &in, const Session &s)
{
    uint16_t sel = in.u16();
    // Any number at all is allowed just when there is no block list, because a list has entries
    // for the session's range alone.
    if (!s.blockList && sel >= 0xFF00)
        return in.value();
    // Folds the selector into the range: from -4 to 64 the span is 69, so selector 70 gives frame
    // -3. The 64-bit arithmetic keeps the sum clear of overflow.
    int64_t span = static_cast<int64_t>(s.frameHi) - s.frameLo + 1;
    return static_cast<int32_t>(s.frameLo + static_cast<int64_t>(sel) % span);
}

// Opens a context in a slot and checks the result against the host's counters, which tell apart
// the three outcomes: a bad signature, a failed allocation and a real open.
void open(Session &s, int slot)
{
    BoardInfo *b = s.board.get();
    bool signatureOk = b->signature == PCIGRAB_BOARD_SIGNATURE;
    // A copy, while the later one is a reference to the live counters; with two references the
    // comparisons would always find them equal.
    const fuzzhost::Counters before = host().counters();
    trace("InitImageBoard(type %d)\n", b->boardType);
    DriverContext *ctx = nullptr;
    const int16_t irq = b->irqNumber;
    checked(s, "InitImageBoard", boundsFor(s, nullptr).init(), [&] {
        ctx = InitImageBoard(b);
        // Stored inside the call, because the checks that follow look for the new context in its
        // slot; otherwise the record's pointer to its block would be reported.
        s.ctx[slot] = ctx;
        return ctx != nullptr ? 1 : 0;
    });
    if (ctx != nullptr) {
        // Both blocks get the line read before the call: the context's own, and the one the record
        // now names, which may be the host's or belong to the other context.
        s.irqOfBlock[&ctx->ownTransfer] = irq;
        s.irqOfBlock[b->transfer] = irq;
    }
    const fuzzhost::Counters &after = host().counters();
    // A wrong signature must be refused before the driver asks anything of the host, so not even
    // one host call may be counted.
    if (!signatureOk) {
        if (ctx != nullptr || after.hostCalls != before.hostCalls)
            finding("InitImageBoard accepted or touched a record whose signature is 0x%04X", b->signature & 0xFFFF);
        return;
    }
    // Reached with a good signature, where the allocation must at least have been tried; a refusal
    // without one would mean the record was turned down for another reason.
    if (after.allocs == before.allocs)
        finding("InitImageBoard refused a record with a good signature without allocating its context");
    if (after.failedAllocs != before.failedAllocs) {
        if (ctx != nullptr)
            finding("InitImageBoard returned %p although its allocation failed", static_cast<void *>(ctx));
        // The context has to come first: when it cannot be had, the board must not have been read
        // or written.
        if (after.writes != before.writes || after.reads != before.reads)
            finding("InitImageBoard reached the board although its allocation failed");
        return;
    }
    if (ctx == nullptr || !host().isLiveBlock(ctx))
        finding("InitImageBoard returned %p, not the block it allocated", static_cast<void *>(ctx));
}

void close(Session &s, int slot)
{
    DriverContext *ctx = s.ctx[slot];
    if (ctx == nullptr)
        return;
    trace("ExitImageBoard\n");
    s.closing = ctx;
    // Emptied before the call so that checkContexts() does not read the freed context. From here
    // on the local pointer serves as the argument and as an address to look up.
    s.ctx[slot] = nullptr;
    int32_t r = checked(s, "ExitImageBoard", boundsFor(s, nullptr).exit(), [&] { return ExitImageBoard(ctx); });
    s.closing = nullptr;
    expectResult(r == 1, "ExitImageBoard", r, "expected 1");
    if (host().isLiveBlock(ctx))
        finding("ExitImageBoard left its context allocated");
}

// Codes are judged by their low 16 bits, so 0x10002 is served like 2. Of 0 to 15, the codes 4, 5,
// 10 and 11 are not served.
bool videoCodeServed(int32_t code)
{
    int32_t c = code & 0xFFFF;
    return c <= 15 && c != 4 && c != 5 && c != 10 && c != 11;
}

bool captureCodeServed(int32_t code)
{
    int32_t c = code & 0xFFFF;
    switch (c) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 7:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 1000:
        return true;
    default:
        return false;
    }
}

void callSetVideoParam(Input &in, Session &s, DriverContext *ctx)
{
    uint8_t sel = in.u8();
    // Three quarters of the selectors give codes 0 to 19, the next share adds bits above the low
    // word, which must not change the outcome, and the rest are arbitrary. Selector 0xC5 with a
    // following 1 gives 0x10011, which counts as code 17.
    int32_t code = sel < 0xC0 ? sel % 20 : (sel < 0xF0 ? (sel % 20) | (in.u8() << 16) : in.i32());
    int32_t value = in.value();
    trace("SetVideoParam(%d, 0x%X)\n", code, value);
    int32_t r = checked(s, "SetVideoParam", boundsFor(s, ctx).setVideoParam(code),
                        [&] { return SetVideoParam(ctx, code, value); });
    // For served codes other than 0 the result is left unchecked; the time, record and context
    // checks in checked() still apply.
    if (!videoCodeServed(code))
        expectResult(r == -1, "SetVideoParam", r, "expected -1 for a code it does not serve");
    if ((code & 0xFFFF) == 0)
        expectResult(r == 0, "SetVideoParam", r, "expected 0 for the reset");
}

void callSetCaptureParam(Input &in, Session &s, DriverContext *ctx)
{
    int32_t code = in.oneIn(16) ? in.i32() : in.pick(kCaptureCodes);
    int32_t value = in.value();
    trace("SetCaptureParam(%d, 0x%X)\n", code, value);
    int32_t r = checked(s, "SetCaptureParam", boundsFor(s, ctx).setCaptureParam(),
                        [&] { return SetCaptureParam(ctx, code, value); });
    if (!captureCodeServed(code))
        expectResult(r == -1, "SetCaptureParam", r, "expected -1 for a code it does not serve");
    if ((code & 0xFFFF) == 0)
        expectResult(r == 0, "SetCaptureParam", r, "expected 0 for the reset");
}

void callSetTargetRect(Input &in, Session &s, DriverContext *ctx)
{
    static const int32_t kTargets[] = {0, 1, -1, 2, -2, -3, 7};
    int32_t target = in.oneIn(16) ? in.i32() : in.pick(kTargets);
    bool null = in.oneIn(3);
    Rect r0 = rect(in);
    // The rectangle gets its own heap allocation so that a read past it is caught. It is drawn
    // from the input even when null is passed, which keeps the bytes that follow in the same
    // place.
    std::unique_ptr<Rect> given(null ? nullptr : new Rect(r0));
    trace("SetTargetRect(%d, %s%d,%d,%d,%d)\n", target, null ? "null " : "", r0.left, r0.top, r0.right, r0.bottom);
    int32_t r = checked(s, "SetTargetRect", boundsFor(s, ctx).setTargetRect(),
                        [&] { return SetTargetRect(ctx, target, given.get()); });
    bool known = target == 0 || target == 1 || target == -1;
    expectResult(r == (known ? 1 : -1), "SetTargetRect", r, known ? "expected 1" : "expected -1");
}

void callCaptureSingleTo(Input &in, Session &s, DriverContext *ctx)
{
    static const int32_t kTargets[] = {1, 1, -1, -2, -3, 0, 2};
    int32_t target = in.oneIn(16) ? in.i32() : in.pick(kTargets);
    int32_t frame = frameArg(in, s);
    trace("CaptureSingleTo(%d, %d) acqMode %u ringMode %u\n", target, frame, s.board->acqMode, s.board->ringMode);
    int32_t r = checked(s, "CaptureSingleTo", boundsFor(s, ctx).captureSingleTo(),
                        [&] { return CaptureSingleTo(ctx, target, frame); });
    // Unlike SetTargetRect, this call takes -2 and -3 and refuses 0.
    bool known = target == 1 || target == -1 || target == -2 || target == -3;
    expectResult(r == (known ? 1 : -1), "CaptureSingleTo", r, known ? "expected 1" : "expected -1");
}

// Hands the result back because pollUntilDone() uses it to decide whether to go on.
int32_t callGetCaptureStatus(Session &s, DriverContext *ctx)
{
    trace("GetCaptureStatus\n");
    int32_t r =
        checked(s, "GetCaptureStatus", boundsFor(s, ctx).getCaptureStatus(), [&] { return GetCaptureStatus(ctx); });
    expectResult(r == 1 || r == 0 || r == -1, "GetCaptureStatus", r, "expected 1, 0 or -1");
    return r;
}

void callStopCapture(Session &s, DriverContext *ctx)
{
    trace("StopCapture\n");
    int32_t r = checked(s, "StopCapture", boundsFor(s, ctx).stopCapture(), [&] { return StopCapture(ctx); });
    expectResult(r == 1, "StopCapture", r, "expected 1");
}

void callCaptureSingleFrom(Input &in, Session &s, DriverContext *ctx)
{
    static const int32_t kCodes[] = {1, -2, 0, -1, 2};
    int32_t code = in.oneIn(16) ? in.i32() : in.pick(kCodes);
    int32_t frame = frameArg(in, s);
    trace("CaptureSingleFrom(%d, %d)\n", code, frame);
    int32_t r = checked(s, "CaptureSingleFrom", boundsFor(s, ctx).captureSingleFrom(),
                        [&] { return CaptureSingleFrom(ctx, code, frame); });
    // The board type counts as well as the code: types without output from memory must refuse even
    // codes 1 and -2.
    bool served = outputsFromMemory(s.board->boardType) && (code == 1 || code == -2);
    expectResult(r == (served ? 1 : -1), "CaptureSingleFrom", r, served ? "expected 1" : "expected -1");
}

void callTransferFrame(Input &in, Session &s, DriverContext *ctx)
{
    static const int32_t kModes[] = {0, 2, 1, 0x10001, 0x10000};
    static const int32_t kTargets[] = {1, -1, 0, 2};
    int32_t mode = in.oneIn(16) ? in.i32() : in.pick(kModes);
    int32_t target = in.oneIn(16) ? in.i32() : in.pick(kTargets);
    int32_t frame = frameArg(in, s);
    // Puts random bits above the low word while leaving the low 16 bits alone, so the frame meant
    // is still one the host's memory holds.
    if (in.oneIn(4))
        frame = static_cast<int32_t>((static_cast<uint32_t>(frame) & 0xFFFF) | (static_cast<uint32_t>(in.u16()) << 16));
    // Read before the call, since the driver may set acqMode to 255 during it and the expected
    // result depends on the mode at entry.
    uint8_t acqMode = s.board->acqMode;
    trace("TransferFrame(%d, %d, %d) acqMode %u\n", mode, target, frame, acqMode);
    int32_t r = checked(s, "TransferFrame", boundsFor(s, ctx).transferFrame(),
                        [&] { return TransferFrame(ctx, mode, target, frame); });
    // Refusal is settled first: mode 1 in the low word or an unknown target gives -1. After that a
    // result of 0 is accepted only for a target of 1 or -1 with acqMode 1.
    bool refused = (mode & 0xFFFF) == 1 || (target != 0 && target != -1 && target != 1);
    if (refused)
        expectResult(r == -1, "TransferFrame", r, "expected -1");
    else if (target == 0 || acqMode != 1)
        expectResult(r == 1, "TransferFrame", r, "expected 1");
    else
        expectResult(r == 1 || r == 0, "TransferFrame", r, "expected 1, or 0 when the transfer never ended");
}

void callGetSignalParam(Input &in, Session &s, DriverContext *ctx)
{
    static const int32_t kCodes[] = {1, 2, 3, 7, 8, 0, 4, 9, 0x10001, 0x10003};
    int32_t code = in.oneIn(16) ? in.i32() : in.pick(kCodes);
    trace("GetSignalParam(%d)\n", code);
    int32_t r =
        checked(s, "GetSignalParam", boundsFor(s, ctx).getSignalParam(code), [&] { return GetSignalParam(ctx, code); });
    bool located = (s.board->pciLocation & 0x1FFF) != 0;
    bool ok = true;
    // A board without a location falls into the default branch through the -1, so each code must
    // then return -1.
    switch (located ? code & 0xFFFF : -1) {
    case 1:
    case 7:
    case 8:
        ok = r == 0 || r == 1;
        break;
    case 2:
        ok = r == 0 || r == 1 || r == -1;
        break;
    case 3:
        ok = r >= 0 && r <= 0xFFFF;
        break;
    default:
        ok = r == -1;
    }
    expectResult(ok, "GetSignalParam", r, "outside the results of its code");
}

void callWaitSignalEvent(Input &in, Session &s, DriverContext *ctx)
{
    static const int32_t kCodes[] = {1, 2, 3, 4, 5, 5, 6, 0};
    static const int32_t kTargets[] = {0, 1, 2, 0xFFFF};
    // The code goes into the low word and the target into the high one: code 2 with target 1 is
    // 0x10002.
    int32_t code = in.pick(kCodes) | (in.pick(kTargets) << 16);
    uint32_t timeout = in.oneIn(8) ? in.u16() % 4000 : in.pick(kTimeoutsMs);
    // At 10 us for an access and 10 us for a tick read the cap is 50000 * 20 / 1000 = 1000 ms; on
    // the fastest host, at 1 us each, it is 100 ms.
    timeout = std::min<uint32_t>(timeout, static_cast<uint32_t>(kReadsPerTimeoutCap * (s.accessUs + s.tickUs) / 1000));
    trace("WaitSignalEvent(0x%X, %u)\n", code, timeout);
    int32_t r = checked(s, "WaitSignalEvent", boundsFor(s, ctx).waitSignalEvent(code, timeout),
                        [&] { return WaitSignalEvent(ctx, code, timeout); });
    bool located = (s.board->pciLocation & 0x1FFF) != 0;
    int32_t c = code & 0xFFFF;
    bool served = located && c >= 1 && c <= 5;
    expectResult(served ? (r == 0 || r == 1) : r == -1, "WaitSignalEvent", r, "outside the results of its code");
}

void callFillOutLut(Input &in, Session &s, DriverContext *ctx)
{
    uint8_t kind = in.u8() % 8;
    int32_t start = in.oneIn(4) ? in.value() : in.u8();
    int32_t count = in.oneIn(4) ? in.value() : in.pick(kLutCounts);
    // Works out the entry count the way the export is expected to: the low 16 bits, signed. Held
    // in 32 bits, so that -32768 can be negated to 32768.
    int32_t n = static_cast<int16_t>(count & 0xFFFF);
    size_t entries = static_cast<size_t>(n < 0 ? -n : n);
    // Three bytes an entry, with no spare room, so that an access past the count is caught. A
    // count of 0 still gets one byte to point at.
    size_t bytes = std::max<size_t>(1, entries * 3);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
    uint8_t fill = in.u8();
    for (size_t i = 0; i < bytes; ++i)
        buffer[i] = static_cast<uint8_t>(fill + i * 7);
    std::unique_ptr<uint8_t[]> before(new uint8_t[bytes]);
    std::memcpy(before.get(), buffer.get(), bytes);
    uint8_t *arg =
        kind == 0 ? nullptr : (kind == 1 ? reinterpret_cast<uint8_t *>(~static_cast<uintptr_t>(0)) : buffer.get());
    trace("FillOutLUT(%s, %d, %d)\n", kind == 0 ? "null" : (kind == 1 ? "all ones" : "buffer"), start, count);
    int32_t r = checked(s, "FillOutLUT", boundsFor(s, ctx).fillOutLut(kind >= 2, count),
                        [&] { return FillOutLUT(ctx, arg, start, count); });
    // The board type is tested first: without an output table even a null buffer gives -1. With
    // one, null gives 8, and both the all-ones pointer and a real buffer give 1.
    int32_t want = !hasOutputLut(s.board->boardType) ? -1 : (kind == 0 ? 8 : 1);
    expectResult(r == want, "FillOutLUT", r, "not the result for its board type and buffer");
    /* A load only reads the buffer; a read-back fills at most the entries
     * the context keeps and leaves the rest of the buffer alone. */
    size_t keep = n < 0 ? std::min<size_t>(entries, pcigrab::kLutShadowEntries) * 3 : 0;
    // With a real buffer and a good result, only the part past the read-back entries has to be
    // intact; a load sets keep to 0, so then the whole buffer must be. In the remaining cases no
    // byte may differ.
    if (r == 1 && kind >= 2) {
        for (size_t i = keep; i < entries * 3; ++i)
            if (buffer[i] != before[i])
                finding("FillOutLUT(start %d, count %d) changed byte %zu of the caller's buffer", start, count, i);
    } else if (std::memcmp(buffer.get(), before.get(), bytes) != 0) {
        finding("FillOutLUT changed the caller's buffer although it answered %d", r);
    }
}

// Changes the record between calls, as a host program may. Nothing is checked here, because the
// next snapshot takes the new values as its starting point.
void hostWrites(Input &in, Session &s)
{
    BoardInfo &b = *s.board;
    uint8_t field = in.u8() % 24;
    trace("host writes field %u\n", field);
    static const uint8_t kAcq[] = {1, 255, 0, 2, 64};
    static const uint8_t kRing[] = {0, 64, 1, 255};
    static const int16_t kDirty[] = {0, 1, -1, 0x100};
    static const int32_t kActive[] = {1, -1, 0, -2, -3, -5, 2};
    static const int32_t kScan[] = {0, 1, 2, 3, 4, 5, 6, 255, -1};
    switch (field) {
    case 0:
        b.acqMode = in.pick(kAcq);
        break;
    case 1:
        b.ringMode = in.pick(kRing);
        break;
    case 2:
        b.windowDirty = in.pick(kDirty);
        break;
    case 3:
        b.windowFlags = in.u8();
        break;
    case 4:
        b.activeTarget = in.oneIn(8) ? in.value() : in.pick(kActive);
        break;
    case 5:
        b.captureParam[in.u8() % kCaptureParamCount] = in.value();
        break;
    case 6:
        b.videoParam[in.u8() % kVideoParamCount] = in.value();
        break;
    case 7:
        b.sourceRect = rect(in);
        break;
    case 8:
        b.bufferTarget.rect = rect(in);
        break;
    case 9:
        b.screenTarget.rect = rect(in);
        break;
    case 10:
        setUpTarget(in, b.bufferTarget, b.bufferTarget.baseAddress);
        break;
    case 11:
        // Half of the time the screen target gets the buffer target's base, so that both name the
        // same memory.
        setUpTarget(in, b.screenTarget, in.oneIn(2) ? b.bufferTarget.baseAddress : b.screenTarget.baseAddress);
        break;
    case 12:
        b.bufferTarget.bytesPerPixel = in.u8();
        b.screenTarget.bytesPerPixel = in.u8();
        b.captureBytes = in.u8();
        break;
    case 13:
        b.noWaitFlag = static_cast<int8_t>(in.u8());
        break;
    case 14:
        b.extSync = static_cast<int16_t>(in.u8() % 3);
        b.optionBits = in.u8();
        break;
    case 15:
        b.halfFrameTime = in.u8() % 3;
        break;
    case 16:
        // Held to the session's cap, because the access cost chosen in setUp() does not follow a
        // longer frame.
        b.frameTimeMs = std::min(frameTime(in), s.frameTimeCapMs);
        break;
    case 17:
        b.ringStart = in.value();
        break;
    case 18:
        if (s.hostBlock) {
            s.hostBlock->notifyA = in.value();
            s.hostBlock->notifyB = in.value();
        }
        break;
    case 19:
        b.slotCode = in.u16();
        b.irqNumber = in.u8();
        break;
    case 20:
        b.captureParam[10] = in.pick(kScan);
        break;
    case 21:
        b.captureParam[1] = in.value();
        break;
    case 22:
        b.boardFlags = in.u32();
        break;
    default:
        b.memoryBase = in.u32();
        break;
    }
}

void pollUntilDone(Input &in, Session &s, DriverContext *ctx)
{
    static const uint32_t kStepUs[] = {100, 1000, 5000, 20000};
    // Between 1 and 32 polls, stopping at the first answer other than 1. A capture that is still
    // running afterwards is left as it is for the next operation.
    int polls = 1 + in.u8() % 32;
    uint32_t step = in.pick(kStepUs);
    for (int i = 0; i < polls; ++i) {
        if (callGetCaptureStatus(s, ctx) != 1)
            return;
        host().idle(step);
    }
}

void idle(Input &in)
{
    static const uint32_t kIdleUs[] = {0, 100, 1000, 10000, 20000, 40000, 100000};
    uint32_t us = in.oneIn(4) ? in.u16() * 10u : in.pick(kIdleUs);
    trace("host idles %u us\n", us);
    host().idle(us);
}

void runOne(Input &in, Session &s)
{
    // Operations 11 to 14 and 16 work without an open context and are handled first. The others
    // need one; 15 has no case of its own and ends up in the last default, the polling loop.
    uint8_t op = in.u8() % 17;
    DriverContext *ctx = activeContext(s);
    switch (op) {
    case 11:
        return hostWrites(in, s);
    case 12:
        // Closing an empty slot does nothing, so this also serves to open a context after one was
        // closed.
        close(s, s.active);
        return open(s, s.active);
    case 13:
        // Switches to the other slot. An empty one is opened, sometimes closing the first context
        // right after; a filled one is closed half of the time, which leaves the active slot empty
        // until a later operation opens it again.
        s.active ^= 1;
        if (activeContext(s) == nullptr) {
            open(s, s.active);
            /* The first context goes while the second lives on. */
            if (activeContext(s) != nullptr && in.oneIn(4))
                close(s, s.active ^ 1);
            return;
        }
        if (in.oneIn(2))
            close(s, s.active);
        return;
    case 14:
        return idle(in);
    case 16: {
        trace("ExitImageBoard(null)\n");
        int32_t r = checked(s, "ExitImageBoard", 0, [] { return ExitImageBoard(nullptr); });
        return expectResult(r == 1, "ExitImageBoard", r, "expected 1 for a null context");
    }
    default:
        break;
    }
    // The input moves on even when there is nothing to call: the operation's byte has been used up
    // and its arguments will be read as further operations.
    if (ctx == nullptr)
        return;
    switch (op) {
    case 0:
        return callSetVideoParam(in, s, ctx);
    case 1:
        return callSetCaptureParam(in, s, ctx);
    case 2:
        return callSetTargetRect(in, s, ctx);
    case 3:
        return callCaptureSingleTo(in, s, ctx);
    case 4:
        callGetCaptureStatus(s, ctx);
        return;
    case 5:
        return callStopCapture(s, ctx);
    case 6:
        return callCaptureSingleFrom(in, s, ctx);
    case 7:
        return callTransferFrame(in, s, ctx);
    case 8:
        return callGetSignalParam(in, s, ctx);
    case 9:
        return callWaitSignalEvent(in, s, ctx);
    case 10:
        return callFillOutLut(in, s, ctx);
    default:
        return pollUntilDone(in, s, ctx);
    }
}

// Builds the record and the host's behaviour from the input. The order of the reads fixes what the
// bytes of a stored input mean, so a read added or moved here changes the case each corpus file
// stands for.
void setUp(Input &in, Session &s, fuzzhost::Config &config)
{
    BoardInfo &b = *s.board;
    std::memset(&b, 0, sizeof b);
    b.boardType = boardType(in);
    uint8_t flags = in.u8();
    // One byte value in 256 spoils the signature, so nearly all inputs get past the check in
    // InitImageBoard.
    b.signature = in.u8() == 0x5A ? kSignatureWrong : PCIGRAB_BOARD_SIGNATURE;
    b.pciLocation = in.u16();
    b.memoryBase = in.u32();
    b.irqNumber = in.u8();
    b.slotCode = in.u16();
    b.optionBits = in.u8();
    b.extSync = static_cast<int16_t>(in.u8() % 3);
    b.noWaitFlag = static_cast<int8_t>(in.u8() % 4 == 0 ? 1 : 0);
    b.frameTimeMs = frameTime(in);
    b.halfFrameTime = in.u8() % 3;
    static const uint8_t kAcq[] = {1, 1, 1, 255, 0, 2};
    static const uint8_t kRing[] = {0, 0, 64, 1};
    b.acqMode = in.pick(kAcq);
    b.ringMode = in.pick(kRing);
    b.windowDirty = static_cast<int16_t>(in.u8() % 3 == 0 ? 0 : 1);
    b.windowFlags = in.u8() % 4;
    static const int32_t kActive[] = {1, -1, 0, -2, -3, -5};
    b.activeTarget = in.pick(kActive);
    b.ringStart = in.oneIn(4) ? in.value() : in.u8() % 8;
    b.boardFlags = in.oneIn(4) ? in.u32() : 0;
    setUpTarget(in, b.screenTarget, 0x20000000);
    setUpTarget(in, b.bufferTarget, 0x10000000);
    setUpRegions(in, s, flags);
    setUpSlots(in, b);

    /* Long frames make a slow host: keep the reads of one frame period
     * within reach. */
    /* A tick read costs the host as much as a register access: a loop that
     * only polls the tick still lets time pass at the host's pace. */
    config.accessUs = in.pick(kAccessUs);
    int64_t frameUs = static_cast<int64_t>(std::max<int16_t>(b.frameTimeMs, 0)) * 1000;
    // Raises the cost of an access until a frame period holds at most about 3000 pairs of register
    // and tick reads: a 200 ms frame gives 200000 / 6000 = 33 us, which replaces a chosen 5 us.
    int64_t slowest = frameUs / (2 * kReadsPerFrameCap);
    if (slowest > config.accessUs)
        config.accessUs = static_cast<uint32_t>(slowest);
    config.tickUs = config.accessUs;
    s.accessUs = config.accessUs;
    s.tickUs = config.tickUs;
    // The cap is the longest frame that stays within the same number of pairs, but at least the
    // record's own: 33 us each gives 3000 * 66 / 1000 = 198, so a 200 ms record keeps 200.
    s.frameTimeCapMs = static_cast<int16_t>(std::min<int64_t>(
        INT16_MAX, std::max<int64_t>(b.frameTimeMs, kReadsPerFrameCap * (config.accessUs + config.tickUs) / 1000)));

    if (flags & 0x40) {
        // Starts the counters just short of their wrap, so that waits run across it: a drawn 100
        // gives 0xFFFFFF9C, 100 ticks before 0.
        config.hostTickBase = static_cast<uint32_t>(-static_cast<int32_t>(in.u16()));
        config.systemTickBase = static_cast<uint32_t>(-static_cast<int32_t>(in.u16()));
    } else {
        config.hostTickBase = in.u32();
        config.systemTickBase = in.u32();
    }
    config.seed = in.u32();
    uint8_t fail = in.u8();
    // Only the values 1 to 7 are passed on; the other 249 of 256 leave it at 0.
    config.failAlloc = fail < 8 ? fail : 0;
    config.nullMutex = (flags & 0x10) != 0;
    config.status = statusModel(in, b.frameTimeMs);
    if (flags & 0x80)
        config.status.busy = 1;
    // Comes after the status model, because the service's usual delay is the field period worked
    // out there.
    config.service = serviceModel(in, flags, config.status.fieldUs);

    if (flags & 0x02) {
        s.hostBlock.reset(new TransferBlock);
        auto *raw = reinterpret_cast<uint8_t *>(s.hostBlock.get());
        uint8_t fill = in.u8();
        for (size_t i = 0; i < sizeof(TransferBlock); ++i)
            raw[i] = static_cast<uint8_t>(fill ^ (i * 29));
        s.hostBlock->notifyA = in.value();
        s.hostBlock->notifyB = in.value();
        b.transfer = s.hostBlock.get();
    }
    trace("board type %d, location 0x%04X, frame %d ms, access %u us, acqMode %u, ringMode %u, %s block, "
          "frames %d..%d\n",
          b.boardType, b.pciLocation, b.frameTimeMs, config.accessUs, b.acqMode, b.ringMode,
          s.hostBlock ? "host" : "own", s.frameLo, s.frameHi);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *t = std::getenv("PCIGRAB_FUZZ_TRACE");
    // Unset, empty or starting with 0 leaves the trace off; anything else turns it on.
    gTrace = t != nullptr && *t != '\0' && *t != '0';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    Session s;
    s.board.reset(new BoardInfo);
    fuzzhost::Config config;
    // Must come before the host's reset, which takes the configuration and the record filled in
    // here. The record is not cleared when it is allocated; setUp() does that first.
    setUp(in, s, config);
    config.trace = gTrace;

    host().reset(config, s.board.get());
    // Set before the callbacks are registered and before the first open, so that both callbacks
    // can find the session from the first call on.
    gSession = &s;
    host().onHostWrite(hostWrote);
    host().onArm(checkArmedBlock);

    open(s, 0);
    // Ends with the input or after 48 operations, whichever comes first; the open before the loop
    // and the two closes after it are not counted.
    for (int i = 0; i < kMaxOps && !in.empty(); ++i)
        runOne(in, s);
    // Both slots are closed whatever the operations left behind, so that any block or handle
    // counted below was leaked by the driver.
    close(s, 0);
    close(s, 1);

    if (host().liveBlocks() != 0)
        finding("%zu context block(s) still allocated after every context was closed", host().liveBlocks());
    if (host().liveHandles() != 0)
        finding("%zu mutex handle(s) still open after every context was closed", host().liveHandles());
    // Cleared before the session goes out of scope, so that no callback can reach it afterwards.
    gSession = nullptr;
    host().release();
    return 0;
}
