/* Capture starts on both families: the register values, the TransferBlock
 * the interrupt service is handed, and the order of arming and starting. */
#include <gtest/gtest.h>

#include <cstring>

#include "capture/capture.h"
#include "capture_fixtures.h"
#include "pcigrab/pcigrab.h"

using namespace capturetest;

namespace {

constexpr uint8_t kSingle = 1;
constexpr uint8_t kContinuous = 255;
constexpr uint8_t kOtherMode = 0;
constexpr uint8_t kNoRing = 0;
constexpr uint8_t kRing = 64;

constexpr uint32_t kBit2 = 1u << 2, kBit3 = 1u << 3, kBit12 = 1u << 12, kBit13 = 1u << 13;
constexpr uint32_t kBit16 = 1u << 16, kBit17 = 1u << 17, kBit18 = 1u << 18, kBit21 = 1u << 21;

bool isType1011Group(int32_t type)
{
    return type == 1011 || type == 1014;
}

/* The block as the interrupt service first saw it equals the block after
 * the start: nothing was stored after the arming, except reg44Value on
 * types 1011 and 1014. */
void expectBlockCompleteAtArming(const TransferBlock &atArm, const TransferBlock &after, int32_t type)
{
    TransferBlock expected = after;
    if (isType1011Group(type))
        expected.reg44Value = atArm.reg44Value;
    EXPECT_EQ(0, std::memcmp(&expected, &atArm, sizeof atArm)) << "a block field was stored after SetIRQNum";
}

class CaptureStart : public CaptureTest {};

struct StartCase {
    const char *name;
    int32_t type;
    int32_t target;
    uint8_t acqMode;
    uint8_t ringMode;
    uint16_t armMode; /* 0: the interrupt service is not armed */
    Writes afterArm;  /* armed: every write after SetIRQNum; else every write of 0x40 */
    uint32_t startValue;
    uint32_t runValue;
    uint32_t reg44Value; /* family A */
    int16_t captureState;
    int16_t boardClass;
    int32_t bufferFormat = 14;
    int32_t syncSource = 0;
};

/* Both notify words set by the host. Family B starts from kIdle40, family A
 * from kIdle44A / kIdle48A. */
// clang-format off
const StartCase kStartCases[] = {
    /* name                        type  target acqMode  ring  arm  writes                                          startValue  runValue    reg44Value  state class format sync */
    {"B buffer single",            1022,  1, kSingle,     kNoRing, 1, {{0x40, 0x01FCA68C}},                     0x01FC8684, 0x01FC968C, 0,          1, 1},
    {"B buffer ring",              1022,  1, kSingle,     kRing,  64, {{0x40, 0x01FCA68C}},                     0x01FC8684, 0x01FCA68C, 0,          1, 1},
    {"B screen single",            1022, -1, kSingle,     kNoRing, 1, {{0x40, 0x01FCA4AC}},                     0x01FC84A4, 0x01FC94AC, 0,          1, 1},
    {"B screen ring",              1022, -1, kSingle,     kRing,  64, {{0x40, 0x01FCA4AC}},                     0x01FC84A4, 0x01FCA4AC, 0,          1, 1},
    {"B buffer continuous",        1022,  1, kContinuous, kNoRing, 0, {{0x40, 0x01FCA684}},                     0,          0,          0,         -1, 1},
    {"B screen continuous ring",   1022, -1, kContinuous, kRing,   0, {{0x40, 0x01FCA4A4}},                     0,          0,          0,         -1, 1},
    {"B fixed source from single", 1022, -2, kSingle,     kNoRing, 0, {{0x40, 0x01FCA284}},                     0,          0,          0,         -1, 1},
    {"B sync source from other",   1022, -3, kOtherMode,  kRing,   0, {{0x40, 0x01FCA484}},                     0,          0,          0,         -1, 1},
    {"B buffer other mode",        1022,  1, kOtherMode,  kNoRing, 0, {},                                       0,          0,          0,          0, 1},
    {"B screen mode 7 ring",       1022, -1, 7,           kRing,   0, {},                                       0,          0,          0,          0, 1},
    {"1030 buffer grey 8",         1030,  1, kSingle,     kNoRing, 1, {{0x40, 0x01FCA6AC}},                     0x01FC86A4, 0x01FC96AC, 0,          1, 1},
    {"1030 buffer 10-bit",         1030,  1, kSingle,     kNoRing, 1, {{0x40, 0x01FCA68C}},                     0x01FC8684, 0x01FC968C, 0,          1, 1, 15},
    {"1060 buffer source 2",       1060,  1, kSingle,     kNoRing, 1, {{0x40, 0x01FCA78C}},                     0x01FC8784, 0x01FC978C, 0,          1, 1, 14, 2},
    {"1060 screen source 3",       1060, -1, kSingle,     kNoRing, 1, {{0x40, 0x01FCA1AC}},                     0x01FC81A4, 0x01FC91AC, 0,          1, 1, 14, 3},
    {"1060 sync source code",      1060, -3, kSingle,     kNoRing, 0, {{0x40, 0x01FC8784}, {0x40, 0x01FCA784}}, 0,          0,          0,         -1, 1, 14, 2},
    {"1060 fixed source code",     1060, -2, kSingle,     kNoRing, 0, {{0x40, 0x01FCA284}},                     0,          0,          0,         -1, 1, 14, 2},
    {"A buffer single",            1010,  1, kSingle,     kNoRing, 1, {{0x44, 0x00023CA0}, {0x48, 0x00010324}}, 0x00040324, 0x00010324, 0x00003CA0, 1, 2},
    {"A buffer ring",              1010,  1, kSingle,     kRing,  64, {{0x44, 0x00023CA0}, {0x48, 0x00010324}}, 0x00040324, 0x00010324, 0x00003CA0, 1, 2},
    {"A screen continuous",        1010, -1, kContinuous, kNoRing, 1, {{0x44, 0x00023CA0}, {0x48, 0x00010324}}, 0x00040324, 0x00010324, 0x00003CA0, -1, 3},
    {"A fixed source ring",        1010, -2, kSingle,     kRing,  64, {{0x44, 0x00023CA0}, {0x48, 0x00010324}}, 0x00040324, 0x00010324, 0x00003CA0, -1, 3},
    {"A sync source",              1010, -3, kOtherMode,  kNoRing, 1, {{0x44, 0x00023CA0}, {0x48, 0x00010324}}, 0x00040324, 0x00010324, 0x00003CA0, -1, 3},
    {"A buffer other mode",        1010,  1, kOtherMode,  kNoRing, 1, {{0x44, 0x00023CA0}, {0x48, 0x00010324}}, 0x00040324, 0x00010324, 0x00003CA0, -1, 3},
    {"1011 buffer single",         1011,  1, kSingle,     kNoRing, 1, {{0x44, 0x00023CA0}, {0x48, 0x00210324}}, 0x00040324, 0x00210324, 0x00210324, 1, 2},
    {"1014 screen ring",           1014, -1, kSingle,     kRing,  64, {{0x44, 0x00023CA0}, {0x48, 0x00210324}}, 0x00040324, 0x00210324, 0x00210324, 1, 2},
    {"1021 buffer single",         1021,  1, kSingle,     kNoRing, 1, {{0x44, 0x00023CA0}, {0x48, 0x00010324}}, 0x00040324, 0x00010324, 0x00003CA0, 1, 2},
};
// clang-format on

TEST_F(CaptureStart, RegisterValuesAndBlockByFamilyTargetAndMode)
{
    for (const StartCase &c : kStartCases) {
        SCOPED_TRACE(c.name);
        start(c.type);
        board.acqMode = c.acqMode;
        board.ringMode = c.ringMode;
        board.captureParam[4] = c.bufferFormat;
        board.captureParam[13] = c.syncSource;

        EXPECT_EQ(CaptureSingleTo(ctx, c.target, 0), 1);

        TransferBlock *tb = block();
        EXPECT_EQ(ctx->captureState, c.captureState);
        EXPECT_EQ(tb->boardClass, c.boardClass);
        if (c.armMode == 0) {
            EXPECT_TRUE(arms.empty());
            EXPECT_EQ(host().writesTo(0x40), c.afterArm);
        } else {
            ASSERT_EQ(arms.size(), 1u);
            EXPECT_EQ(arms[0].mode, c.armMode);
            EXPECT_EQ(armedBlock, tb);
            EXPECT_EQ(writesAfterArm(), c.afterArm);
            EXPECT_EQ(tb->startValue, c.startValue);
            EXPECT_EQ(tb->runValue, c.runValue);
            if (pcigrab::isFamilyA(c.type)) {
                EXPECT_EQ(tb->reg44Value, c.reg44Value);
            }
            expectBlockCompleteAtArming(arms[0].block, *tb, c.type);
        }
        TearDown();
    }
}

/* The sync source of type 1060 is written before the arming; the start
 * write is the only one after it. */
TEST_F(CaptureStart, SyncSourceIsProgrammedBeforeTheArming)
{
    start(1060);
    board.captureParam[13] = 2;
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    EXPECT_EQ(writesBeforeArm().front(), (RegWrite{0x40, 0x01FC8784}));
    EXPECT_EQ(host().writesTo(0x40), (Writes{{0x40, 0x01FC8784}, {0x40, 0x01FCA78C}}));
}

/* Every target code with every kind of acqMode, single and ring, on both
 * families: who arms, what starts the board and what the block says. */
TEST_F(CaptureStart, EveryTargetModeAndRingOnBothFamilies)
{
    for (int32_t type : {1010, 1011, 1022, 1030}) {
        for (int32_t target : {1, -1, -2, -3}) {
            for (uint8_t mode : {kSingle, kContinuous, kOtherMode}) {
                for (uint8_t ring : {kNoRing, kRing}) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " target " << target << " acqMode "
                                                    << int(mode) << " ring " << int(ring));
                    start(type);
                    board.acqMode = mode;
                    board.ringMode = ring;
                    ASSERT_EQ(CaptureSingleTo(ctx, target, 0), 1);

                    bool continuousCode = target == -2 || target == -3;
                    uint8_t effective = continuousCode ? kContinuous : mode;
                    EXPECT_EQ(board.acqMode, effective);
                    TransferBlock *tb = block();
                    EXPECT_EQ(pcigrab::runMode(tb), ring == kRing ? 64 : 1);
                    EXPECT_EQ(pcigrab::frameCount(tb), 0);

                    if (pcigrab::isFamilyA(type)) {
                        ASSERT_EQ(arms.size(), 1u);
                        EXPECT_EQ(arms[0].mode, ring == kRing ? 64 : 1);
                        Writes tail = writesAfterArm();
                        ASSERT_EQ(tail.size(), 2u);
                        EXPECT_EQ(tail[0].reg, 0x44);
                        EXPECT_TRUE(tail[0].value & kBit17);
                        EXPECT_EQ(tail[1].reg, 0x48);
                        EXPECT_EQ(tail[1].value & (kBit16 | kBit17 | kBit18), kBit16);
                        EXPECT_EQ(ctx->captureState, effective == kSingle ? 1 : -1);
                        EXPECT_EQ(tb->boardClass, effective == kSingle ? 2 : 3);
                        expectBlockCompleteAtArming(arms[0].block, *tb, type);
                    } else if (effective == kSingle) {
                        ASSERT_EQ(arms.size(), 1u);
                        Writes tail = writesAfterArm();
                        ASSERT_EQ(tail.size(), 1u);
                        EXPECT_EQ(tail[0].reg, 0x40);
                        EXPECT_EQ(tail[0].value & (kBit2 | kBit3 | kBit12 | kBit13), kBit2 | kBit3 | kBit13);
                        EXPECT_EQ(tb->runValue & (kBit12 | kBit13), ring == kRing ? kBit13 : kBit12);
                        EXPECT_EQ(tb->startValue & (kBit3 | kBit12 | kBit13), 0u);
                        EXPECT_EQ(ctx->captureState, 1);
                        expectBlockCompleteAtArming(arms[0].block, *tb, type);
                    } else if (effective == kContinuous) {
                        EXPECT_TRUE(arms.empty());
                        Writes w40 = host().writesTo(0x40);
                        ASSERT_EQ(w40.size(), 1u);
                        EXPECT_EQ(w40[0].value & (kBit2 | kBit3 | kBit12 | kBit13), kBit2 | kBit13);
                        EXPECT_EQ(ctx->captureState, -1);
                        EXPECT_EQ(host().count(CallKind::HostTick), 0u);
                    } else {
                        EXPECT_TRUE(arms.empty());
                        EXPECT_TRUE(host().writesTo(0x40).empty());
                        EXPECT_EQ(ctx->captureState, 0);
                    }
                    TearDown();
                }
            }
        }
    }
}

/* The interrupt bit goes into the start write only when both notify words
 * are nonzero once SetIRQNum has returned; what they held before does not
 * count. */
TEST_F(CaptureStart, InterruptBitFollowsBothNotifyWordsAfterArming)
{
    struct Notify {
        int32_t a, b;
        bool enabled;
    };
    const Notify kNotify[] = {{0, 0, false}, {5, 0, false}, {0, 7, false}, {5, 7, true}};
    for (int32_t type : {1010, 1022}) {
        for (const Notify &n : kNotify) {
            SCOPED_TRACE(testing::Message() << "type " << type << " notify " << n.a << "," << n.b);
            start(type);
            block()->notifyA = n.enabled ? 0 : 1;
            block()->notifyB = n.enabled ? 0 : 1;
            notifyA = n.a;
            notifyB = n.b;
            ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
            Writes tail = writesAfterArm();
            ASSERT_FALSE(tail.empty());
            if (type == 1010) {
                EXPECT_EQ((tail[0].value & kBit17) != 0, n.enabled);
                EXPECT_EQ(ctx->shadow[1] & kBit17, 0u) << "0x44 shadow keeps the interrupt off after the start";
            } else {
                EXPECT_EQ((tail[0].value & kBit3) != 0, n.enabled);
                EXPECT_TRUE(block()->runValue & kBit3);
            }
            TearDown();
        }
    }
}

/* Scan mode 4 has its own bit 14 of 0x40 on family B. */
TEST_F(CaptureStart, ScanMode4SetsItsBitOnFamilyB)
{
    for (int32_t scanMode : {4, 1, 0}) {
        SCOPED_TRACE(scanMode);
        start(1022);
        layTargets(scanMode);
        ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
        Writes tail = writesAfterArm();
        ASSERT_EQ(tail.size(), 1u);
        EXPECT_EQ((tail[0].value & (1u << 14)) != 0, scanMode == 4);
        TearDown();
    }
}

/* Family A with the window to reload: the board is held stopped and the
 * target selected before the window is programmed. */
TEST_F(CaptureStart, FamilyAWindowReloadIsPreparedFirst)
{
    struct Case {
        int32_t type;
        int32_t target;
        Writes first;
        bool windowLoad; /* bit 16 of 0x44 in the start write */
    };
    const Case kCases[] = {
        {1010, -1, {{0x48, 0x00040324}, {0x4C, 0x00000009}}, true},
        {1010, 1, {{0x48, 0x00040324}, {0x4C, 0x00000001}}, true},
        {1021, -1, {{0x48, 0x00040324}, {0x4C, 0x00000009}}, true},
        {1011, -1, {{0x48, 0x00040324}, {0x44, 0x00003CA0}, {0x4C, 0x00000001}}, false},
        {1011, 1, {{0x48, 0x00040324}, {0x44, 0x00013CA0}, {0x4C, 0x00000021}}, true},
        {1014, -1, {{0x48, 0x00040324}, {0x44, 0x00013CA0}, {0x4C, 0x00000001}}, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " target " << c.target);
        start(c.type);
        ctx->shadow[2] = kIdle48A | kBit16 | kBit17; /* as if running */
        board.windowDirty = 1;
        ASSERT_EQ(CaptureSingleTo(ctx, c.target, 0), 1);
        Writes w = host().writes();
        ASSERT_GE(w.size(), c.first.size());
        EXPECT_EQ(Writes(w.begin(), w.begin() + static_cast<long>(c.first.size())), c.first);
        Writes tail = writesAfterArm();
        ASSERT_EQ(tail.size(), 2u);
        EXPECT_EQ(tail[0].reg, 0x44);
        EXPECT_EQ((tail[0].value & kBit16) != 0, c.windowLoad);
        EXPECT_EQ(tail[1].reg, 0x48);
        TearDown();
    }
}

/* Family A waits for a frame start between arming and starting; family B
 * only when the window was reprogrammed. */
TEST_F(CaptureStart, FrameStartWaitBetweenArmingAndStart)
{
    struct Case {
        int32_t type;
        int16_t windowDirty;
        bool waits;
    };
    for (const Case &c : {Case{1010, 0, true}, Case{1022, 0, false}, Case{1022, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " windowDirty " << c.windowDirty);
        start(c.type);
        board.windowDirty = c.windowDirty;
        ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
        ASSERT_EQ(arms.size(), 1u);
        size_t startWrite = firstWriteOf(pcigrab::isFamilyA(c.type) ? 0x44 : 0x40, arms[0].callIndex);
        ASSERT_NE(startWrite, SIZE_MAX);
        EXPECT_EQ(readsBetween(arms[0].callIndex, startWrite) > 0, c.waits);
        TearDown();
    }
}

/* Examples of the transfer-block preparation. */
TEST_F(CaptureStart, TransferBlockPreparation)
{
    constexpr int32_t kFirstFrameIndex = 4;
    constexpr int32_t kUntouched = 99;
    struct Case {
        const char *name;
        int32_t grabsLessOne;
        int32_t scanMode;
        uint8_t ring;
        int32_t ringStart;
        int32_t target;
        int32_t frame;
        int16_t fieldsPerGrab;
        uint8_t interlaced;
        int32_t frameTarget;
        int32_t currentFrame;
    };
    const Case kCases[] = {
        {"one grab, two fields", 0, 1, kNoRing, 0, 1, 2, 2, 1, 2, 2},
        {"three grabs, one field", 2, 0, kNoRing, 0, 1, 2, 3, 0, 1, 2},
        {"scan mode 3", 0, 3, kNoRing, 0, 1, 0, 2, 1, 2, 0},
        {"scan mode 2", 0, 2, kNoRing, 0, 1, 0, 1, 0, 1, 0},
        {"scan mode 4", 1, 4, kNoRing, 0, 1, 0, 2, 0, 1, 0},
        {"scan mode 5", 0, 5, kNoRing, 0, 1, 0, 1, 0, 1, 0},
        {"scan mode 6", 0, 6, kNoRing, 0, 1, 0, 2, 1, 2, 0},
        {"scan mode -1 counts as above 5", 0, -1, kNoRing, 0, 1, 0, 2, 1, 2, 0},
        {"ring into the buffer", 0, 0, kRing, 10, 1, 3, 1, 0, 13, 3},
        {"ring into the screen ignores the frame", 0, 0, kRing, 10, -1, 7, 1, 0, 10, kUntouched},
        {"ring from a continuous code", 0, 1, kRing, 10, -3, 5, 2, 1, 15, kUntouched},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        start(1022);
        layTargets(c.scanMode);
        board.captureParam[1] = c.grabsLessOne;
        board.ringMode = c.ring;
        board.ringStart = c.ringStart;
        board.firstFrameIndex = kFirstFrameIndex;
        board.slotCode = 0x15;
        pcigrab::setCurrentFrame(block(), kUntouched);
        block()->frameIndex = -5;
        ASSERT_EQ(CaptureSingleTo(ctx, c.target, c.frame), 1);
        TransferBlock *tb = block();
        EXPECT_EQ(tb->fieldsPerGrab, c.fieldsPerGrab);
        EXPECT_EQ(tb->interlaced, c.interlaced);
        EXPECT_EQ(tb->frameTarget, c.frameTarget);
        EXPECT_EQ(pcigrab::currentFrame(tb), c.currentFrame);
        EXPECT_EQ(tb->frameIndex, kFirstFrameIndex);
        EXPECT_EQ(tb->unitCode, 0x95) << "bus 9 (location 0x123) and slot code 0x15";
        TearDown();
    }
}

TEST_F(CaptureStart, UnitCodeTakesFourBitsOfBusAndSlot)
{
    struct Case {
        uint16_t location;
        uint16_t slot;
        int16_t unitCode;
    };
    for (const Case &c : {Case{0x0123, 0x15, 0x95}, Case{0x1FFF, 0xFFFF, 0xFF}, Case{0x0020, 0x0, 0x10},
                          Case{0x0200, 0x7, 0x07}, Case{0x001F, 0x30, 0x00}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.location << " " << c.slot);
        start(1010);
        board.pciLocation = c.location;
        board.slotCode = c.slot;
        pcigrab::PrepareTransferBlock(ctx, 0);
        EXPECT_EQ(block()->unitCode, c.unitCode);
        TearDown();
    }
}

/* Family B takes the start tick and the shortest run time; a one-field
 * scan halves it when the host asks for that. Family A leaves both. */
TEST_F(CaptureStart, FrameTimeoutAndStartTicks)
{
    struct Case {
        int32_t type;
        int32_t scanMode;
        uint8_t halfFrameTime;
        int32_t frameTimeout;
    };
    constexpr int16_t kFrameMs = 41;
    constexpr int32_t kLeftAlone = 777;
    constexpr uint32_t kTickBase = 5000;
    const Case kCases[] = {
        {1022, 0, 1, 20}, {1022, 1, 1, 41}, {1022, 0, 0, 41}, {1022, 2, 2, 41}, {1010, 0, 1, kLeftAlone},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " scan " << c.scanMode << " half "
                                        << int(c.halfFrameTime));
        start(c.type);
        layTargets(c.scanMode);
        board.frameTimeMs = kFrameMs;
        board.halfFrameTime = c.halfFrameTime;
        ctx->frameTimeout = kLeftAlone;
        ctx->startTick = kLeftAlone;
        host().setHostTickBase(kTickBase);
        host().advanceUs(3000);
        ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);

        EXPECT_EQ(ctx->frameTimeout, c.frameTimeout);
        /* The tick is read once, after the start write. */
        const auto &calls = host().calls();
        ASSERT_EQ(host().count(CallKind::HostTick), 1u);
        ASSERT_EQ(calls.back().kind, CallKind::HostTick);
        uint32_t tick = calls.back().value;
        EXPECT_GE(tick, kTickBase + 3);
        EXPECT_EQ(board.captureStartTick, static_cast<int32_t>(tick));
        EXPECT_EQ(ctx->startTick, pcigrab::isFamilyA(c.type) ? kLeftAlone : static_cast<int32_t>(tick));
        TearDown();
    }
}

/* While acqMode is 255 a running acquisition is stopped before anything of
 * the new start is done. */
TEST_F(CaptureStart, StopPrecedesAStartWhileContinuous)
{
    /* Family B: a continuous start with the fixed source, then a buffer start. */
    start(1022);
    ASSERT_EQ(CaptureSingleTo(ctx, -2, 0), 1);
    ASSERT_EQ(ctx->captureState, -1);
    host().clearCalls();
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    /* The stop clears 3, 9, 12, 13 and sets 2; the new start sets 9 and 13. */
    EXPECT_EQ(host().writesTo(0x40), (Writes{{0x40, 0x01FC8084}, {0x40, 0x01FCA284}}));
    EXPECT_EQ(host().writes().front(), (RegWrite{0x40, 0x01FC8084}));
    EXPECT_EQ(ctx->captureState, -1);
    TearDown();

    /* Family A ring: the stop disarms the service before it is armed again. */
    start(1010);
    board.ringMode = kRing;
    ASSERT_EQ(CaptureSingleTo(ctx, -3, 0), 1);
    host().clearCalls();
    arms.clear();
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    Writes w = host().writes();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(Writes(w.begin(), w.begin() + 2), (Writes{{0x44, 0x00003CA0}, {0x48, 0x00040324}}));
    ASSERT_EQ(arms.size(), 2u);
    EXPECT_EQ(arms[0].mode, 0);
    EXPECT_EQ(arms[1].mode, 64);
    EXPECT_EQ(host().count(CallKind::Sleep), 1u);
    TearDown();
}

TEST_F(CaptureStart, NoStopUnlessContinuousAndRunning)
{
    /* acqMode 255 on an idle board, and acqMode 1 while a continuous
     * acquisition runs: no stop writes come first. */
    start(1022);
    board.acqMode = kContinuous;
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    EXPECT_EQ(host().writesTo(0x40), (Writes{{0x40, 0x01FCA684}}));
    host().clearCalls();
    board.acqMode = kSingle;
    ASSERT_EQ(ctx->captureState, -1);
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    EXPECT_EQ(host().writesTo(0x40).size(), 1u);
    EXPECT_EQ(ctx->captureState, 1);
}

/* Codes other than 1, -1, -2, -3 are refused after the stop and the
 * preparation by board type. */
TEST_F(CaptureStart, RefusedTargetCodes)
{
    for (int32_t target : {0, 2, -4}) {
        SCOPED_TRACE(target);
        /* Family A with the window to reload: its preparing writes happen. */
        start(1010);
        board.windowDirty = 1;
        TransferBlock before = *block();
        EXPECT_EQ(CaptureSingleTo(ctx, target, 3), -1);
        EXPECT_EQ(host().writes(), (Writes{{0x48, 0x00040324}, {0x4C, 0x00000001}}));
        EXPECT_TRUE(arms.empty());
        EXPECT_EQ(0, std::memcmp(&before, block(), sizeof before));
        TearDown();

        /* Family B: only the screen bit of the 0x40 shadow has moved. */
        start(1022);
        EXPECT_EQ(CaptureSingleTo(ctx, target, 3), -1);
        EXPECT_TRUE(host().writes().empty());
        EXPECT_EQ(ctx->shadow[0], kIdle40 & ~(1u << 5));
        TearDown();

        /* A continuous acquisition is stopped all the same. */
        start(1022);
        ASSERT_EQ(CaptureSingleTo(ctx, -3, 0), 1);
        host().clearCalls();
        EXPECT_EQ(CaptureSingleTo(ctx, target, 0), -1);
        EXPECT_EQ(ctx->captureState, 0);
        EXPECT_EQ(host().writesTo(0x40).size(), 1u);
        EXPECT_EQ(board.acqMode, kContinuous);
        TearDown();
    }
}

} // namespace
