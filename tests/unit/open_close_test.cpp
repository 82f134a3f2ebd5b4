/* Opening and closing a board: register traffic by board type, the
 * transfer block, the poll calibration, refusals and reopening. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/board_types.h"
#include "core_fixtures.h"

using namespace coretest;
using testhost::CallKind;
using testhost::host;
using testhost::makeBoard;

namespace {

// The unit code takes just the low digit, 5; the 3 is there to show that the upper digit stays
// out.
constexpr uint16_t kSlotCode = 0x0035;
// Not zero, so a copied index can be told from a cleared field.
constexpr int32_t kFirstFrameIndex = 7;
constexpr uint32_t kStatusAddress = 0x80091840; /* bus 9, device 3, register 0x40 */
constexpr int16_t kUnitCode = 0x95;             /* bus low bits 9 in bits 4-7, slot 5 */
// The reset value 0x01FC84A4 with bits 1, 3, 13 and 14 added. It carries no access bit, even where
// the start value does.
constexpr uint32_t kFamilyBRunValue = 0x01FCE4AE;
constexpr uint32_t kFamilyAStartValue = 0x00040000;
constexpr uint32_t kFamilyARunValue = 0x00010000;
constexpr uint32_t kFamilyAReg44 = 0x00090000; /* bits 16 and 19 from the capture defaults */
constexpr uint8_t kHostFill = 0xA7;

// The ten writes that open each board type tested here: three to the PCI configuration header,
// then zero to the seven registers 0x40 to 0x58.
const std::vector<RegWrite> kHeaderAndReset = {
    {0x04, kCommandEnabled},
    {0x0C, 0x0000F800},
    {0x10, testhost::kMemoryBase},
    {0x40, 0},
    {0x44, 0},
    {0x48, 0},
    {0x4C, 0},
    {0x50, 0},
    {0x54, 0},
    {0x58, 0},
};

/* The board's format goes out first, then the identity table step. */
std::vector<RegWrite> formatThenLutStep(uint32_t reg40)
{
    // On a board without a table the traffic ends with these three writes, which leave the access
    // bit set. A board with a table goes on with the identity load, which clears it.
    return {{0x40, reg40}, {0x40, reg40 | kLutAccess}, {0x58, kIdentityPrepare58}};
}

// A record whose slot code and first frame index are not zero, as expectTransferFields requires.
BoardInfo boardWithIdentity(int32_t type)
{
    BoardInfo b = makeBoard(type);
    b.slotCode = kSlotCode;
    b.firstFrameIndex = kFirstFrameIndex;
    return b;
}

class OpenClose : public CoreTest {
  protected:
    // Tests that loop over cases also call this by hand at the top of each pass, and close the
    // context and null ctx at the end, so that each case starts afresh.
    void SetUp() override
    {
        CoreTest::SetUp();
        // The open reads this word and writes the command register back as kCommandEnabled.
        host().scriptRead(0x04, [](uint64_t, uint64_t) { return kCommandWord; });
        host().scriptStatus(testhost::videoTiming());
    }

    // Copies the record into the fixture's board and opens that. The context points at the
    // fixture's copy, so checks made after the open must look at board, not at the argument.
    DriverContext *openRecord(BoardInfo record)
    {
        board = record;
        return reopen(true);
    }
};

TEST_F(OpenClose, RegisterTrafficByBoardType)
{
    const uint32_t kColour24 = kReset40 | kColour | kColour3Bytes;
    // Built once with kReset40: the two boards that load a table both use the plain format, not
    // the colour one.
    const std::vector<RegWrite> identityLoad = lutLoadWrites(kReset40, 0, 0, identityTable());
    struct Case {
        int32_t type;
        std::vector<RegWrite> afterReset;
        uint32_t shadow44;
    };
    const Case cases[] = {
        {kBoard1010, formatThenLutStep(kReset40), kFamilyAReg44},
        {kBoard1021, formatThenLutStep(kReset40), kFamilyAReg44},
        {kBoard1022, formatThenLutStep(kReset40), 0},
        {kBoard1030, formatThenLutStep(kReset40), 0},
        {kBoard1224, formatThenLutStep(kReset40), 0},
        {kBoard1040, concat(formatThenLutStep(kReset40), identityLoad), 0},
        {kBoard1060, concat(formatThenLutStep(kReset40), identityLoad), 0},
        {kBoard3012, formatThenLutStep(kColour24), 0},
        {kBoard3020, formatThenLutStep(kColour24), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        SetUp();
        ASSERT_NE(openRecord(makeBoard(c.type)), nullptr);

        std::vector<RegWrite> expected = concat(kHeaderAndReset, c.afterReset);
        EXPECT_EQ(host().writes(), expected);
        /* Every shadow holds what its register got, except the 0x44 bits
         * that the family A capture defaults keep for the next write. */
        for (int i = 0; i < 7; ++i) {
            // Index 1 is register 0x44. On family A the register still holds the zero of the reset
            // while the shadow already holds 0x00090000, so the two are compared apart.
            if (i != 1) {
                EXPECT_EQ(shadow(i), host().registerValue(static_cast<uint16_t>(0x40 + 4 * i))) << i;
            }
        }
        EXPECT_EQ(shadow(1), c.shadow44);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

/* The context's mutex is an unnamed one with default security that the
 * opening thread does not own: any thread may take it first. */
TEST_F(OpenClose, MutexIsUnnamedAndNotOwned)
{
    ASSERT_NE(openRecord(makeBoard(kBoard1022)), nullptr);
    const std::vector<testhost::MutexRequest> &made = host().mutexRequests();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].security, nullptr);
    EXPECT_EQ(made[0].initialOwner, 0);
    EXPECT_EQ(made[0].name, nullptr);
}

TEST_F(OpenClose, OrderOfTheOpenAndItsContext)
{
    ASSERT_NE(openRecord(makeBoard(kBoard1022)), nullptr);
    const auto &calls = host().calls();
    struct Step {
        CallKind kind;
        uint16_t reg;
    };
    // The order matters: the allocation comes before any register access, so a failed one leaves
    // the board alone, and the mutex is made after the last register write, just ahead of the
    // calibration.
    const std::vector<Step> expected = {
        {CallKind::Alloc, 0},       {CallKind::Read, 0x04},  {CallKind::Write, 0x04}, {CallKind::Write, 0x0C},
        {CallKind::Write, 0x10},    {CallKind::Write, 0x40}, {CallKind::Write, 0x44}, {CallKind::Write, 0x48},
        {CallKind::Write, 0x4C},    {CallKind::Write, 0x50}, {CallKind::Write, 0x54}, {CallKind::Write, 0x58},
        {CallKind::SetRect, 0},     {CallKind::Write, 0x40}, {CallKind::Write, 0x40}, {CallKind::Write, 0x58},
        {CallKind::CreateMutex, 0}, {CallKind::HostTick, 0},
    };
    // Strictly greater, because the loops below index the log and expect calibration calls after
    // the listed steps.
    ASSERT_GT(calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].kind, expected[i].kind) << i;
        EXPECT_EQ(calls[i].reg, expected[i].reg) << i;
    }
    EXPECT_EQ(calls[0].value, 3310u);
    /* The calibration closes the open: status reads and host ticks only. */
    for (size_t i = expected.size(); i < calls.size(); ++i)
        EXPECT_TRUE(calls[i].kind == CallKind::HostTick || (calls[i].kind == CallKind::Read && calls[i].reg == 0x40))
            << i;
    // A tick comes after the last status read, as it is the tick that tells that the period is
    // over.
    EXPECT_EQ(calls.back().kind, CallKind::HostTick);

    EXPECT_EQ(ctx->size, 3310);
    EXPECT_EQ(ctx->board, &board);
    EXPECT_EQ(ctx->captureState, 0);
    EXPECT_EQ(ctx->mutex, reinterpret_cast<void *>(0x1000)); /* the test host's first handle */
    EXPECT_EQ(ctx->startTick, 0);
    EXPECT_EQ(ctx->frameTimeout, 0);
    EXPECT_EQ(ctx->eventLatch, 0);
    // The first 256 entries hold the identity table; the rest of the copy must be zero. The OR of
    // the three bytes is zero just when each of them is.
    for (int i = 256; i < pcigrab::kLutShadowEntries; ++i)
        ASSERT_EQ(ctx->lutShadow[i][0] | ctx->lutShadow[i][1] | ctx->lutShadow[i][2], 0) << i;
    const Rect full{0, 0, 768, 576};
    // The log above shows one SetRect, yet all three rectangles of the record must hold the full
    // picture.
    for (const Rect *r : {&board.sourceRect, &board.bufferTarget.rect, &board.screenTarget.rect}) {
        EXPECT_EQ(r->left, full.left);
        EXPECT_EQ(r->top, full.top);
        EXPECT_EQ(r->right, full.right);
        EXPECT_EQ(r->bottom, full.bottom);
    }
}

// The location that goes in and the block fields that depend on board type. Values common to all
// cases are written straight into expectTransferFields.
struct TransferCase {
    int32_t type;
    uint16_t pciLocation;
    int16_t boardClass;
    int16_t controlRegOffset;
    uint32_t startValue;
    uint32_t runValue;
    int16_t auxRegOffset;
    uint32_t reg44Value;
    int16_t addressRegOffset;
};

// Takes the block as a parameter because the same figures must hold for a host's block and for the
// context's own.
void expectTransferFields(const TransferBlock &tb, const TransferCase &c)
{
    EXPECT_EQ(tb.runMode, 0);
    EXPECT_EQ(tb.boardClass, c.boardClass);
    EXPECT_EQ(tb.irqNumber, testhost::kIrq);
    EXPECT_EQ(tb.interlaced, 1); /* the capture defaults chose scan mode 1 */
    EXPECT_EQ(tb.statusAddress, kStatusAddress);
    EXPECT_EQ(tb.startValue, c.startValue);
    EXPECT_EQ(tb.runValue, c.runValue);
    EXPECT_EQ(tb.controlRegOffset, c.controlRegOffset);
    EXPECT_EQ(tb.unitCode, kUnitCode);
    EXPECT_EQ(tb.frameCount, 0);
    EXPECT_EQ(tb.frameTarget, 2);
    EXPECT_EQ(tb.frameIndex, kFirstFrameIndex);
    EXPECT_EQ(tb.auxRegOffset, c.auxRegOffset);
    EXPECT_EQ(tb.addressRegOffset, c.addressRegOffset);
    EXPECT_EQ(tb.reg44Value, c.reg44Value);
    EXPECT_EQ(tb.fieldOffset, 0);
    EXPECT_EQ(tb.currentFrame, 0);
}

// The location holds the device in bits 0-4 and the bus from bit 5: 0x0123 is 9 << 5 | 3. The
// status address is then 0x80000000 | 9 << 16 | 3 << 11 | 0x40 = 0x80091840. A family B start
// value is what 0x40 holds when the open ends, so it has the access bit on boards without a table
// and lacks it on the 1040. HostSuppliedBlockKeepsItsOtherBytes picks rows 0 and 2 by index, so
// keep one row of each family there.
const TransferCase kTransferCases[] = {
    {kBoard1010, 0x0123, 2, 8, kFamilyAStartValue, kFamilyARunValue, 4, kFamilyAReg44, 0},
    {kBoard1021, 0x0123, 2, 8, kFamilyAStartValue, kFamilyARunValue, 4, kFamilyAReg44, 0},
    {kBoard1022, 0x0123, 1, 0, kReset40 | kLutAccess, kFamilyBRunValue, 0, 0, 16},
    /* Bits 13-15 of the location are not part of it. */
    {kBoard1022, 0xE123, 1, 0, kReset40 | kLutAccess, kFamilyBRunValue, 0, 0, 16},
    {kBoard1224, 0x0123, 1, 0, kReset40 | kLutAccess, kFamilyBRunValue, 0, 0, 16},
    {kBoard1040, 0x0123, 1, 0, kReset40, kFamilyBRunValue, 0, 0, 16},
    {kBoard3020, 0x0123, 1, 0, kReset40 | kColour | kColour3Bytes | kLutAccess, kFamilyBRunValue, 0, 0, 16},
};

TEST_F(OpenClose, TransferBlockFieldsOfBothFamilies)
{
    for (const TransferCase &c : kTransferCases) {
        SCOPED_TRACE(testing::Message() << c.type << " at 0x" << std::hex << c.pciLocation);
        SetUp();
        BoardInfo b = boardWithIdentity(c.type);
        b.pciLocation = c.pciLocation;
        ASSERT_NE(openRecord(b), nullptr);
        // The record came with a null transfer pointer, so the open puts the context's own block
        // into it.
        ASSERT_EQ(board.transfer, &ctx->ownTransfer);
        expectTransferFields(ctx->ownTransfer, c);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

/* Byte ranges of the fields the open writes into a transfer block. */
std::vector<bool> bytesWrittenAtOpen(bool familyA)
{
    // One flag a byte, so padding and fields the open leaves alone stay false. A field newly
    // written by the open must be marked here, or the byte checks of the next test fail.
    std::vector<bool> written(sizeof(TransferBlock), false);
    auto mark = [&](size_t offset, size_t size) {
        for (size_t i = 0; i < size; ++i)
            written[offset + i] = true;
    };
// A macro because offsetof needs the member's name itself, which a function could not take.
#define PCIGRAB_MARK(field) mark(offsetof(TransferBlock, field), sizeof(TransferBlock::field))
    PCIGRAB_MARK(runMode);
    PCIGRAB_MARK(boardClass);
    PCIGRAB_MARK(irqNumber);
    PCIGRAB_MARK(interlaced);
    PCIGRAB_MARK(statusAddress);
    PCIGRAB_MARK(startValue);
    PCIGRAB_MARK(runValue);
    PCIGRAB_MARK(controlRegOffset);
    PCIGRAB_MARK(unitCode);
    PCIGRAB_MARK(frameCount);
    PCIGRAB_MARK(frameTarget);
    PCIGRAB_MARK(frameIndex);
    PCIGRAB_MARK(addressRegOffset);
    PCIGRAB_MARK(fieldOffset);
    PCIGRAB_MARK(currentFrame);
    // Family B leaves these two fields as it finds them, so their bytes count as unwritten there.
    if (familyA) {
        PCIGRAB_MARK(auxRegOffset);
        PCIGRAB_MARK(reg44Value);
    }
#undef PCIGRAB_MARK
    return written;
}

TEST_F(OpenClose, HostSuppliedBlockKeepsItsOtherBytes)
{
    for (const TransferCase &c : {kTransferCases[0], kTransferCases[2]}) {
        SCOPED_TRACE(c.type);
        SetUp();
        // Lives for one pass of the loop; the context that uses it is closed before the pass ends.
        TransferBlock hostBlock;
        std::memset(&hostBlock, kHostFill, sizeof hostBlock);
        BoardInfo b = boardWithIdentity(c.type);
        b.transfer = &hostBlock;
        ASSERT_NE(openRecord(b), nullptr);

        EXPECT_EQ(board.transfer, &hostBlock);
        // What the host's block should show: as in the table for family A, and with the fill left
        // in two fields for family B, where 0xA7 repeated makes 0xA7A7 and 0xA7A7A7A7.
        TransferCase seen = c;
        if (!pcigrab::isFamilyA(c.type)) {
            /* not written on family B: the host's bytes stay */
            seen.auxRegOffset = static_cast<int16_t>(0xA7A7);
            seen.reg44Value = 0xA7A7A7A7;
        }
        expectTransferFields(hostBlock, seen);
        std::vector<bool> written = bytesWrittenAtOpen(pcigrab::isFamilyA(c.type));
        const auto *bytes = reinterpret_cast<const uint8_t *>(&hostBlock);
        for (size_t i = 0; i < sizeof hostBlock; ++i) {
            if (!written[i]) {
                EXPECT_EQ(bytes[i], kHostFill) << "byte " << i;
            }
        }
        /* The context's own block is zeroed and filled as any block in use
         * would be, ready to take over; the host's block is the one in use. */
        expectTransferFields(ctx->ownTransfer, c);
        const auto *own = reinterpret_cast<const uint8_t *>(&ctx->ownTransfer);
        for (size_t i = 0; i < sizeof ctx->ownTransfer; ++i) {
            if (!written[i]) {
                ASSERT_EQ(own[i], 0) << "own byte " << i;
            }
        }
        ExitImageBoard(ctx);
        ctx = nullptr;
        EXPECT_EQ(board.transfer, &hostBlock) << "closing keeps the host's block";
    }
}

/* With every access costing one millisecond, each status read of the
 * calibration is one host tick: the reads counted are the frame period. */
TEST_F(OpenClose, CalibrationFigure)
{
    // The budget is five thirds of the period, rounded down: 7 ms gives 35 / 3 = 11, and 40 ms
    // gives 200 / 3 = 66. One read more than the period is made, because the read that ends the
    // count is not counted.
    struct Case {
        int16_t frameTimeMs;
        int32_t budget;
        size_t reads;
    };
    const Case cases[] = {
        {0, 0, 1},
        {1, 1, 2},
        {3, 5, 4},
        {7, 11, 8},
        {40, 66, 41},
        {1000, 1666, 1001},
        /* A negative period is measured as 0. */
        {-1, 0, 1},
        {-32768, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frameTimeMs);
        SetUp();
        host().setAccessCostUs(1000);
        BoardInfo b = makeBoard(kBoard1022);
        b.frameTimeMs = c.frameTimeMs;
        ASSERT_NE(openRecord(b), nullptr);
        EXPECT_EQ(ctx->pollBudget, c.budget);
        size_t reads = 0;
        bool calibrating = false;
        for (const testhost::Call &call : host().calls()) {
            // The mutex is made just before the calibration, so its call marks the start; the
            // earlier read of the command register is left out.
            calibrating = calibrating || call.kind == CallKind::CreateMutex;
            reads += calibrating && call.kind == CallKind::Read;
        }
        EXPECT_EQ(reads, c.reads);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

/* At the test host's 1 us per access a 40 ms frame holds about 40000 reads. */
TEST_F(OpenClose, CalibrationCountsTheReadsOfOneFramePeriod)
{
    ASSERT_NE(openRecord(makeBoard(kBoard1010)), nullptr);
    const auto &calls = host().calls();
    size_t first = 0;
    // Has no end check: it relies on a successful open having logged the mutex.
    while (calls[first].kind != CallKind::CreateMutex)
        ++first;
    size_t reads = 0;
    for (size_t i = first; i < calls.size(); ++i)
        reads += calls[i].kind == CallKind::Read;
    int64_t counted = static_cast<int64_t>(reads) - 1; /* the last read ends the count */
    EXPECT_EQ(ctx->pollBudget, counted * 5 / 3);
    // The count ends at the first tick difference above 40, so the period lasts from 40 to 41 ms,
    // which at one read a microsecond is 40000 to 41000 reads.
    EXPECT_GE(counted, 40000);
    EXPECT_LE(counted, 41000);
    // The call after the mutex is the calibration's first tick and the last call its final one.
    EXPECT_GT(calls.back().value - calls[first + 1].value, 40u) << "one frame period plus at most one read";
}

TEST_F(OpenClose, RefusedRecordIsNotTouched)
{
    for (int16_t signature : std::vector<int16_t>{0, 0x594D, 0x4C59, -1, static_cast<int16_t>(0xD94C)}) {
        SCOPED_TRACE(signature);
        BoardInfo b = makeBoard(kBoard1022);
        b.signature = signature;
        BoardInfo before = b;
        // Empties the log for each signature, so the check below covers this open alone. Not even
        // an allocation may appear: the signature is judged first.
        host().reset();
        EXPECT_EQ(InitImageBoard(&b), nullptr);
        EXPECT_TRUE(host().calls().empty());
        EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
    }
    EXPECT_EQ(InitImageBoard(nullptr), nullptr);
    EXPECT_TRUE(host().calls().empty());
}

TEST_F(OpenClose, AllocationFailureWritesNoRegister)
{
    host().setAllocFails(true);
    BoardInfo b = makeBoard(kBoard1010);
    BoardInfo before = b;
    EXPECT_EQ(InitImageBoard(&b), nullptr);
    // The allocation is tried and nothing follows it. The record must match its snapshot too, so
    // the open may not write to it before it has its memory.
    ASSERT_EQ(host().calls().size(), 1u);
    EXPECT_EQ(host().calls()[0].kind, CallKind::Alloc);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
}

TEST_F(OpenClose, CloseReleasesTheContextAndTouchesNoRegister)
{
    // Closing null counts as success and makes no host call.
    EXPECT_EQ(ExitImageBoard(nullptr), 1);
    EXPECT_TRUE(host().calls().empty());

    for (int32_t type : {kBoard1010, kBoard1060}) {
        SCOPED_TRACE(type);
        SetUp();
        ASSERT_NE(openRecord(makeBoard(type)), nullptr);
        /* Even in the middle of a ring acquisition. */
        ctx->captureState = 1;
        board.ringMode = kRingMode;
        // Saved beforehand, since the context is freed by the time the handle is compared.
        void *mutex = ctx->mutex;
        host().clearCalls();
        EXPECT_EQ(ExitImageBoard(ctx), 1);
        ctx = nullptr;
        const auto &calls = host().calls();
        // The handle is closed first because it is stored in the context, which the second call
        // frees.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].kind, CallKind::CloseHandle);
        EXPECT_EQ(calls[0].value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mutex)));
        EXPECT_EQ(calls[1].kind, CallKind::Free);
        EXPECT_EQ(host().liveAllocations(), 0u);
    }
}

/* Closing gives the record its null transfer pointer back, so the next
 * open uses the new context's own block. */
TEST_F(OpenClose, ReopenedRecordGetsTheNewContextsBlock)
{
    ASSERT_NE(openRecord(makeBoard(kBoard1022)), nullptr);
    ExitImageBoard(ctx);
    ctx = nullptr;
    EXPECT_EQ(board.transfer, nullptr);

    // Opened directly, as openRecord would overwrite board with a new record and lose the pointer
    // state the close has left.
    ctx = InitImageBoard(&board);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(board.transfer, &ctx->ownTransfer);
    EXPECT_EQ(ctx->ownTransfer.boardClass, 1);
}

/* Two contexts on one record share the first one's block; once the first
 * closes, the second points the record at its own block again. */
TEST_F(OpenClose, SecondContextOnTheRecordOutlivesTheFirst)
{
    BoardInfo b = boardWithIdentity(kBoard1022);
    DriverContext *first = openRecord(b);
    ASSERT_NE(first, nullptr);
    // The test closes both contexts itself, so the fixture must not keep the first.
    ctx = nullptr;
    DriverContext *second = InitImageBoard(&board);
    ASSERT_NE(second, nullptr);
    // The second open finds a pointer already set and treats it like a host's block: it leaves the
    // pointer alone and still fills its own block, ready to take over.
    EXPECT_EQ(board.transfer, &first->ownTransfer);
    EXPECT_EQ(std::memcmp(&second->ownTransfer, &first->ownTransfer, sizeof(TransferBlock)), 0)
        << "the second context's own block is filled as the first one's";

    // The block in use belongs to the first context, so closing that one must clear the pointer,
    // or the record would point into freed memory.
    ExitImageBoard(first);
    EXPECT_EQ(board.transfer, nullptr);

    TransferBlock *armed = nullptr;
    // Catches the block handed over with the interrupt, to see which one the stop uses.
    host().onSetIrq([&](uint16_t, TransferBlock *tb) { armed = tb; });
    board.ringMode = kRingMode;
    second->captureState = 1;
    // The record has no block at this point, so the stop must first put the second context's own
    // block back into it.
    EXPECT_EQ(StopCapture(second), 1);
    EXPECT_EQ(armed, &second->ownTransfer);
    EXPECT_EQ(board.transfer, &second->ownTransfer);

    ExitImageBoard(second);
    EXPECT_EQ(board.transfer, nullptr);
}

TEST_F(OpenClose, ClosingTheContextWhoseBlockIsNotInUseKeepsThePointer)
{
    DriverContext *first = openRecord(makeBoard(kBoard1010));
    ctx = nullptr;
    DriverContext *second = InitImageBoard(&board);
    ASSERT_NE(second, nullptr);
    // The record points at the first context's block, so closing the second leaves the pointer
    // alone. A close clears it just when it points at the closing context's own block.
    ExitImageBoard(second);
    EXPECT_EQ(board.transfer, &first->ownTransfer);
    ExitImageBoard(first);
    EXPECT_EQ(board.transfer, nullptr);
}

} // namespace
