/* Capture starts on both families: the register values, the TransferBlock
 * the interrupt service is handed, and the order of arming and starting. */
#include <gtest/gtest.h>

#include <cstring>

#include "capture/capture.h"
#include "capture_fixtures.h"
#include "pcigrab/pcigrab.h"

using namespace capturetest;
namespace hw = testhost::hw;

namespace {

constexpr uint8_t kSingle = 1;
constexpr uint8_t kContinuous = 255;
constexpr uint8_t kOtherMode = 0;
constexpr uint8_t kNoRing = 0;
constexpr uint8_t kRing = 64;
constexpr int32_t kGrey8 = 14;
constexpr int32_t kTenBit = 15;

/* Family B, register 0x40: the interrupt and the two run bits. */
constexpr uint32_t kIrq = hw::ctlB::kIrqEnable;
constexpr uint32_t kOnce = hw::ctlB::kRunSingle;
constexpr uint32_t kOn = hw::ctlB::kRunRing;

/* Family B, 0x40 as the start leaves it before the run bits: the reset
 * value with the target's screen bit and source. */
constexpr uint32_t from40(bool screen, uint32_t source)
{
    return hw::ctlB::kSource.set(screen ? kReset40 : kReset40 & ~hw::ctlB::kScreenTarget, source);
}
constexpr uint32_t kBuffer40 = from40(false, 6);        /* source bit 9 joins bit 10 */
constexpr uint32_t kBufferGrey840 = from40(true, 6);    /* 1030: the screen bit says 8-bit grey */
constexpr uint32_t kScreen40 = from40(true, 4);         /* the reset value */
constexpr uint32_t kFixed40 = from40(false, 2);         /* the fixed source: bit 9 alone */
constexpr uint32_t kSync40 = from40(false, 4);          /* sync source 0 keeps the source */
constexpr uint32_t kBuffer1060Sync2 = from40(false, 7); /* sync source 2 adds bit 8 */
constexpr uint32_t kScreen1060Sync3 = from40(true, 1);  /* sync source 3: bit 8 alone */

/* Family A: 0x44 with the interrupt on, 0x48 running. */
constexpr uint32_t kStart44A = kIdle44A | hw::r44::kAIrqEnable;
constexpr uint32_t kRun48A = (kIdle48A & ~hw::r48::kAStopped) | hw::r48::kARun;
constexpr uint32_t kRun48A1011 = kRun48A | hw::r48::kARun1011;

/* What one start must do. */
struct StartCase {
    int32_t type;
    int32_t target;
    uint8_t acqMode;
    uint8_t acqModeAfter;
    bool armed;         /* the interrupt service is armed (in mode 1, or 64 for a ring) */
    Writes startWrites; /* armed: every write after SetIRQNum; else every write of 0x40 */
    int16_t captureState;
    int16_t boardClass;
    size_t tickReads;
    uint32_t startValue; /* armed only, as are the next three */
    uint32_t runValue;
    uint32_t runValueRing;
    uint32_t reg44Value;
};

// clang-format off
/* Every target code with every kind of acqMode on both families; each row
 * runs once without and once with a ring. */
const StartCase kStartGrid[] = {
    /* type target acqMode     after        armed  start writes                                 state class ticks startValue      runValue                       runValue in a ring            reg44Value */
    {1010,   1, kSingle,     kSingle,     true,  {{0x44, kStart44A}, {0x48, kRun48A}},          1, 2, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,   1, kContinuous, kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,   1, kOtherMode,  kOtherMode,  true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -1, kSingle,     kSingle,     true,  {{0x44, kStart44A}, {0x48, kRun48A}},          1, 2, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -1, kContinuous, kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -1, kOtherMode,  kOtherMode,  true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -2, kSingle,     kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -2, kContinuous, kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -2, kOtherMode,  kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -3, kSingle,     kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -3, kContinuous, kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1010,  -3, kOtherMode,  kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A}},         -1, 3, 1, kIdle48A,       kRun48A,                       kRun48A,                      kIdle44A},
    {1011,   1, kSingle,     kSingle,     true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},      1, 2, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,   1, kContinuous, kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,   1, kOtherMode,  kOtherMode,  true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -1, kSingle,     kSingle,     true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},      1, 2, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -1, kContinuous, kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -1, kOtherMode,  kOtherMode,  true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -2, kSingle,     kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -2, kContinuous, kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -2, kOtherMode,  kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -3, kSingle,     kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -3, kContinuous, kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1011,  -3, kOtherMode,  kContinuous, true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},     -1, 3, 1, kIdle48A,       kRun48A1011,                   kRun48A1011,                  kRun48A1011},
    {1022,   1, kSingle,     kSingle,     true,  {{0x40, kBuffer40 | kIrq | kOn}},              1, 1, 1, kBuffer40,      kBuffer40 | kIrq | kOnce,      kBuffer40 | kIrq | kOn,       0},
    {1022,   1, kContinuous, kContinuous, false, {{0x40, kBuffer40 | kOn}},                    -1, 1, 0, 0,              0,                             0,                            0},
    {1022,   1, kOtherMode,  kOtherMode,  false, {},                                            0, 1, 0, 0,              0,                             0,                            0},
    {1022,  -1, kSingle,     kSingle,     true,  {{0x40, kScreen40 | kIrq | kOn}},              1, 1, 1, kScreen40,      kScreen40 | kIrq | kOnce,      kScreen40 | kIrq | kOn,       0},
    {1022,  -1, kContinuous, kContinuous, false, {{0x40, kScreen40 | kOn}},                    -1, 1, 0, 0,              0,                             0,                            0},
    {1022,  -1, kOtherMode,  kOtherMode,  false, {},                                            0, 1, 0, 0,              0,                             0,                            0},
    {1022,  -2, kSingle,     kContinuous, false, {{0x40, kFixed40 | kOn}},                     -1, 1, 0, 0,              0,                             0,                            0},
    {1022,  -2, kContinuous, kContinuous, false, {{0x40, kFixed40 | kOn}},                     -1, 1, 0, 0,              0,                             0,                            0},
    {1022,  -2, kOtherMode,  kContinuous, false, {{0x40, kFixed40 | kOn}},                     -1, 1, 0, 0,              0,                             0,                            0},
    {1022,  -3, kSingle,     kContinuous, false, {{0x40, kSync40 | kOn}},                      -1, 1, 0, 0,              0,                             0,                            0},
    {1022,  -3, kContinuous, kContinuous, false, {{0x40, kSync40 | kOn}},                      -1, 1, 0, 0,              0,                             0,                            0},
    {1022,  -3, kOtherMode,  kContinuous, false, {{0x40, kSync40 | kOn}},                      -1, 1, 0, 0,              0,                             0,                            0},
    {1030,   1, kSingle,     kSingle,     true,  {{0x40, kBufferGrey840 | kIrq | kOn}},         1, 1, 1, kBufferGrey840, kBufferGrey840 | kIrq | kOnce, kBufferGrey840 | kIrq | kOn,  0},
    {1030,   1, kContinuous, kContinuous, false, {{0x40, kBufferGrey840 | kOn}},               -1, 1, 0, 0,              0,                             0,                            0},
    {1030,   1, kOtherMode,  kOtherMode,  false, {},                                            0, 1, 0, 0,              0,                             0,                            0},
    {1030,  -1, kSingle,     kSingle,     true,  {{0x40, kScreen40 | kIrq | kOn}},              1, 1, 1, kScreen40,      kScreen40 | kIrq | kOnce,      kScreen40 | kIrq | kOn,       0},
    {1030,  -1, kContinuous, kContinuous, false, {{0x40, kScreen40 | kOn}},                    -1, 1, 0, 0,              0,                             0,                            0},
    {1030,  -1, kOtherMode,  kOtherMode,  false, {},                                            0, 1, 0, 0,              0,                             0,                            0},
    {1030,  -2, kSingle,     kContinuous, false, {{0x40, kFixed40 | kOn}},                     -1, 1, 0, 0,              0,                             0,                            0},
    {1030,  -2, kContinuous, kContinuous, false, {{0x40, kFixed40 | kOn}},                     -1, 1, 0, 0,              0,                             0,                            0},
    {1030,  -2, kOtherMode,  kContinuous, false, {{0x40, kFixed40 | kOn}},                     -1, 1, 0, 0,              0,                             0,                            0},
    {1030,  -3, kSingle,     kContinuous, false, {{0x40, kSync40 | kOn}},                      -1, 1, 0, 0,              0,                             0,                            0},
    {1030,  -3, kContinuous, kContinuous, false, {{0x40, kSync40 | kOn}},                      -1, 1, 0, 0,              0,                             0,                            0},
    {1030,  -3, kOtherMode,  kContinuous, false, {{0x40, kSync40 | kOn}},                      -1, 1, 0, 0,              0,                             0,                            0},
};

/* Other board types, pixel formats, sync sources and acqMode values. */
struct StartVariant {
    const char *name;
    uint8_t ringMode;
    int32_t bufferFormat;
    int32_t syncSource;
    StartCase expected;
};
const StartVariant kStartVariants[] = {
    {"B screen mode 7",      kRing,   kGrey8,  0, {1022, -1, 7,       7,           false, {},                                                           0, 1, 0, 0,                0,                               0,                               0}},
    {"1030 buffer 10-bit",   kNoRing, kTenBit, 0, {1030,  1, kSingle, kSingle,     true,  {{0x40, kBuffer40 | kIrq | kOn}},                             1, 1, 1, kBuffer40,        kBuffer40 | kIrq | kOnce,        kBuffer40 | kIrq | kOn,          0}},
    {"1060 buffer source 2", kNoRing, kGrey8,  2, {1060,  1, kSingle, kSingle,     true,  {{0x40, kBuffer1060Sync2 | kIrq | kOn}},                      1, 1, 1, kBuffer1060Sync2, kBuffer1060Sync2 | kIrq | kOnce, kBuffer1060Sync2 | kIrq | kOn,   0}},
    {"1060 screen source 3", kNoRing, kGrey8,  3, {1060, -1, kSingle, kSingle,     true,  {{0x40, kScreen1060Sync3 | kIrq | kOn}},                      1, 1, 1, kScreen1060Sync3, kScreen1060Sync3 | kIrq | kOnce, kScreen1060Sync3 | kIrq | kOn,   0}},
    {"1060 sync source code", kNoRing, kGrey8, 2, {1060, -3, kSingle, kContinuous, false, {{0x40, kBuffer1060Sync2}, {0x40, kBuffer1060Sync2 | kOn}}, -1, 1, 0, 0,                0,                               0,                               0}},
    {"1060 fixed source code", kNoRing, kGrey8, 2, {1060, -2, kSingle, kContinuous, false, {{0x40, kFixed40 | kOn}},                                    -1, 1, 0, 0,                0,                               0,                               0}},
    {"1014 screen",          kRing,   kGrey8,  0, {1014, -1, kSingle, kSingle,     true,  {{0x44, kStart44A}, {0x48, kRun48A1011}},                     1, 2, 1, kIdle48A,         kRun48A1011,                     kRun48A1011,                     kRun48A1011}},
    {"1021 buffer",          kNoRing, kGrey8,  0, {1021,  1, kSingle, kSingle,     true,  {{0x44, kStart44A}, {0x48, kRun48A}},                         1, 2, 1, kIdle48A,         kRun48A,                         kRun48A,                         kIdle44A}},
};
// clang-format on

class CaptureStart : public CaptureTest {
  protected:
    void expectStart(const StartCase &c, uint8_t ringMode, int32_t bufferFormat = kGrey8, int32_t syncSource = 0)
    {
        start(c.type);
        board.acqMode = c.acqMode;
        board.ringMode = ringMode;
        board.captureParam[4] = bufferFormat;
        board.captureParam[13] = syncSource;

        ASSERT_EQ(CaptureSingleTo(ctx, c.target, 0), 1);

        const int16_t runMode = ringMode == kRing ? 64 : 1;
        TransferBlock *tb = block();
        EXPECT_EQ(board.acqMode, c.acqModeAfter);
        EXPECT_EQ(ctx->captureState, c.captureState);
        EXPECT_EQ(tb->boardClass, c.boardClass);
        EXPECT_EQ(pcigrab::runMode(tb), runMode);
        EXPECT_EQ(pcigrab::frameCount(tb), 0);
        EXPECT_EQ(host().count(CallKind::HostTick), c.tickReads);
        if (!c.armed) {
            EXPECT_TRUE(arms.empty());
            EXPECT_EQ(host().writesTo(0x40), c.startWrites);
            return;
        }
        ASSERT_EQ(arms.size(), 1u);
        EXPECT_EQ(arms[0].mode, runMode);
        EXPECT_EQ(armedBlock, tb);
        EXPECT_EQ(writesAfterArm(), c.startWrites);
        EXPECT_EQ(tb->startValue, c.startValue);
        EXPECT_EQ(tb->runValue, ringMode == kRing ? c.runValueRing : c.runValue);
        EXPECT_EQ(tb->reg44Value, c.reg44Value);
        /* Nothing of the block but reg44Value is stored after the arming
         * (that one has a test of its own below). */
        TransferBlock atArming = arms[0].block;
        atArming.reg44Value = tb->reg44Value;
        EXPECT_EQ(0, std::memcmp(&atArming, tb, sizeof atArming)) << "a block field was stored after SetIRQNum";
    }
};

TEST_F(CaptureStart, EveryTargetAndModeOnBothFamilies)
{
    for (const StartCase &c : kStartGrid) {
        for (uint8_t ring : {kNoRing, kRing}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " target " << c.target << " acqMode "
                                            << int(c.acqMode) << " ring " << int(ring));
            expectStart(c, ring);
            TearDown();
        }
    }
}

TEST_F(CaptureStart, OtherTypesFormatsAndSyncSources)
{
    for (const StartVariant &v : kStartVariants) {
        SCOPED_TRACE(v.name);
        expectStart(v.expected, v.ringMode, v.bufferFormat, v.syncSource);
        TearDown();
    }
}

/* Types 1011 and 1014 put 0x48 with its 1011 run bit into reg44Value: once
 * before the arming, stopped, and again after the start write, running. */
TEST_F(CaptureStart, Group1011StoresReg44ValueAroundTheStart)
{
    struct Case {
        int32_t type;
        uint32_t atArming;
        uint32_t afterStart;
    };
    const Case kCases[] = {
        {1011, kIdle48A | hw::r48::kARun1011, kRun48A1011},
        {1014, kIdle48A | hw::r48::kARun1011, kRun48A1011},
        {1010, kIdle44A, kIdle44A},
        {1021, kIdle44A, kIdle44A},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.type);
        start(c.type);
        ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
        ASSERT_EQ(arms.size(), 1u);
        EXPECT_EQ(arms[0].block.reg44Value, c.atArming);
        EXPECT_EQ(block()->reg44Value, c.afterStart);
        TearDown();
    }
}

/* Family A stops the board for its start value whatever 0x48 held: a
 * shadow left running (run, hold and the 1011 run bit set, stopped clear)
 * gives the same values as an idle one. */
TEST_F(CaptureStart, FamilyAStartsFromAStoppedValueWhateverTheShadowHeld)
{
    struct Case {
        int32_t type;
        uint32_t runValue;
    };
    for (const Case &c : {Case{1010, kRun48A}, Case{1011, kRun48A1011}}) {
        SCOPED_TRACE(c.type);
        start(c.type);
        ctx->shadow[2] = (kIdle48A & ~hw::r48::kAStopped) | hw::r48::kARun | hw::r48::kAHold | hw::r48::kARun1011;
        ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
        EXPECT_EQ(block()->startValue, kIdle48A);
        EXPECT_EQ(block()->runValue, c.runValue);
        EXPECT_EQ(writesAfterArm(), (Writes{{0x44, kStart44A}, {0x48, c.runValue}}));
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
    EXPECT_EQ(writesBeforeArm().front(), (RegWrite{0x40, kBuffer1060Sync2}));
    EXPECT_EQ(host().writesTo(0x40), (Writes{{0x40, kBuffer1060Sync2}, {0x40, kBuffer1060Sync2 | kIrq | kOn}}));
}

/* The interrupt bit goes into the start write only when both notify words
 * are nonzero once SetIRQNum has returned; what they held before does not
 * count. Family A keeps it off in the 0x44 shadow after the start; family B
 * has it in the run value. */
TEST_F(CaptureStart, InterruptBitFollowsBothNotifyWordsAfterArming)
{
    struct Family {
        int32_t type;
        uint32_t irqBit;   /* in the first write after the arming */
        int shadowKeptOff; /* shadow index without the bit after the start, or -1 */
        uint32_t runValueHas;
    };
    const Family kFamilies[] = {{1010, hw::r44::kAIrqEnable, 1, 0}, {1022, kIrq, -1, kIrq}};
    struct Notify {
        int32_t a, b;
        bool enabled;
    };
    const Notify kNotify[] = {{0, 0, false}, {5, 0, false}, {0, 7, false}, {5, 7, true}};
    for (const Family &f : kFamilies) {
        for (const Notify &n : kNotify) {
            SCOPED_TRACE(testing::Message() << "type " << f.type << " notify " << n.a << "," << n.b);
            start(f.type);
            block()->notifyA = n.enabled ? 0 : 1;
            block()->notifyB = n.enabled ? 0 : 1;
            notifyA = n.a;
            notifyB = n.b;
            ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
            Writes tail = writesAfterArm();
            ASSERT_FALSE(tail.empty());
            EXPECT_EQ((tail[0].value & f.irqBit) != 0, n.enabled);
            if (f.shadowKeptOff >= 0) {
                EXPECT_EQ(ctx->shadow[f.shadowKeptOff] & f.irqBit, 0u) << "the shadow keeps the interrupt off";
            }
            EXPECT_EQ(block()->runValue & f.runValueHas, f.runValueHas);
            TearDown();
        }
    }
}

/* Scan mode 4 has its own bit 14 of 0x40 on family B. */
TEST_F(CaptureStart, ScanMode4SetsItsBitOnFamilyB)
{
    struct Case {
        int32_t scanMode;
        uint32_t twoFieldBit;
    };
    for (const Case &c : {Case{4, hw::ctlB::kTwoField}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.scanMode);
        start(1022);
        layTargets(c.scanMode);
        ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
        Writes tail = writesAfterArm();
        ASSERT_EQ(tail.size(), 1u);
        EXPECT_EQ(tail[0].value & hw::ctlB::kTwoField, c.twoFieldBit);
        TearDown();
    }
}

/* Family A with the window to reload: the board is held stopped and the
 * target selected before the window is programmed; the start write of 0x44
 * loads the window, except on 1011 into the screen. */
TEST_F(CaptureStart, FamilyAWindowReloadIsPreparedFirst)
{
    const RegWrite heldStopped{0x48, kIdle48A};
    const RegWrite windowLoad44{0x44, kIdle44A | hw::r44::kAWindowLoad};
    struct Case {
        int32_t type;
        int32_t target;
        Writes first;
        uint32_t windowLoad; /* bit 16 of 0x44 in the start write */
    };
    const Case kCases[] = {
        {1010, -1, {heldStopped, {0x4C, kIdle4CA | hw::r4c::kScreenTarget1010}}, hw::r44::kAWindowLoad},
        {1010, 1, {heldStopped, {0x4C, kIdle4CA}}, hw::r44::kAWindowLoad},
        {1021, -1, {heldStopped, {0x4C, kIdle4CA | hw::r4c::kScreenTarget1010}}, hw::r44::kAWindowLoad},
        {1011, -1, {heldStopped, {0x44, kIdle44A}, {0x4C, kIdle4CA}}, 0},
        {1011, 1, {heldStopped, windowLoad44, {0x4C, kIdle4CA | hw::r4c::kNotScreen1011}}, hw::r44::kAWindowLoad},
        {1014, -1, {heldStopped, windowLoad44, {0x4C, kIdle4CA}}, hw::r44::kAWindowLoad},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " target " << c.target);
        start(c.type);
        ctx->shadow[2] = kIdle48A | hw::r48::kARun | hw::r48::kAHold; /* as if running */
        board.windowDirty = 1;
        ASSERT_EQ(CaptureSingleTo(ctx, c.target, 0), 1);
        Writes w = host().writes();
        ASSERT_GE(w.size(), c.first.size());
        EXPECT_EQ(Writes(w.begin(), w.begin() + static_cast<long>(c.first.size())), c.first);
        Writes tail = writesAfterArm();
        ASSERT_EQ(tail.size(), 2u);
        EXPECT_EQ(tail[0].reg, 0x44);
        EXPECT_EQ(tail[0].value & hw::r44::kAWindowLoad, c.windowLoad);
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
        uint16_t startRegister;
        bool waits;
    };
    for (const Case &c : {Case{1010, 0, 0x44, true}, Case{1022, 0, 0x40, false}, Case{1022, 1, 0x40, true}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " windowDirty " << c.windowDirty);
        start(c.type);
        board.windowDirty = c.windowDirty;
        ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
        ASSERT_EQ(arms.size(), 1u);
        size_t startWrite = firstWriteOf(c.startRegister, arms[0].callIndex);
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
        bool takesStartTick; /* ctx->startTick, as well as the record's */
    };
    constexpr int16_t kFrameMs = 41;
    constexpr int32_t kLeftAlone = 777;
    constexpr uint32_t kTickBase = 5000;
    const Case kCases[] = {
        {1022, 0, 1, 20, true}, {1022, 1, 1, 41, true},          {1022, 0, 0, 41, true},
        {1022, 2, 2, 41, true}, {1010, 0, 1, kLeftAlone, false},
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
        EXPECT_EQ(ctx->startTick, c.takesStartTick ? static_cast<int32_t>(tick) : kLeftAlone);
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
    /* The stop clears the interrupt, the run bits and source bit 9 and sets
     * bit 2; the new start sets bit 9 and runs on. */
    const uint32_t stopped = from40(false, 0);
    EXPECT_EQ(host().writesTo(0x40), (Writes{{0x40, stopped}, {0x40, from40(false, 2) | kOn}}));
    EXPECT_EQ(host().writes().front(), (RegWrite{0x40, stopped}));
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
    EXPECT_EQ(Writes(w.begin(), w.begin() + 2), (Writes{{0x44, kIdle44A}, {0x48, kIdle48A}}));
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
    EXPECT_EQ(host().writesTo(0x40), (Writes{{0x40, kBuffer40 | kOn}}));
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
        EXPECT_EQ(host().writes(), (Writes{{0x48, kIdle48A}, {0x4C, kIdle4CA}}));
        EXPECT_TRUE(arms.empty());
        EXPECT_EQ(0, std::memcmp(&before, block(), sizeof before));
        TearDown();

        /* Family B: only the screen bit of the 0x40 shadow has moved. */
        start(1022);
        EXPECT_EQ(CaptureSingleTo(ctx, target, 3), -1);
        EXPECT_TRUE(host().writes().empty());
        EXPECT_EQ(ctx->shadow[0], kReset40 & ~hw::ctlB::kScreenTarget);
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
