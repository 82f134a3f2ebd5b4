/* What the capture control tests share: register values of a board ready
 * to start, a fixture that opens one and records the arming of the host's
 * interrupt service, and a stand-in for that service.
 *
 * The targets are laid out so that the line skip is 0 (pitch = line bytes
 * per line step): the address programming of a family A board then leaves
 * register 0x44 as the test set it, and the start values below are exact. */
#ifndef PCIGRAB_TESTS_CAPTURE_FIXTURES_H
#define PCIGRAB_TESTS_CAPTURE_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "board_fixture.h"
#include "core/board_types.h"
#include "core/context.h"
#include "core/transfer.h"
#include "test_host.h"

namespace capturetest {

using testhost::CallKind;
using testhost::host;
using testhost::kQuickFrameMs;
using testhost::kReset40;
using testhost::kStatusBusy;
using testhost::kStatusField;
using testhost::kStatusParity;
using testhost::RegWrite;
using Writes = std::vector<RegWrite>;

/* Shadows of a board ready to start. Family B: the reset configuration of
 * 0x40. Family A: 0x44 a 640 x 240 window with no line skip and the
 * interrupt off, 0x48 stopped with its window start, 0x4C line class 1. */
constexpr uint32_t kIdle44A = testhost::hw::r44::kAWidth.set(0, 640 / 4) | testhost::hw::r44::kALines.set(0, 240 / 4);
constexpr uint32_t kIdle48A =
    testhost::hw::r48::kAHStart.set(0, 0x24) | testhost::hw::r48::kAVStart.set(0, 3) | testhost::hw::r48::kAStopped;
constexpr uint32_t kIdle4CA = testhost::hw::r4c::kLineClass.set(0, 1);
static_assert(kIdle44A == 0x00003CA0 && kIdle48A == 0x00040324 && kIdle4CA == 1, "the values the tables assume");
/* Small enough that every field wait ends after a few reads. */
constexpr int32_t kPollBudget = 8;
constexpr int32_t kLineBytes = 768; /* 768 pixels of 1 byte */
constexpr int16_t kTargetLines = 576;

/* What the test host saw when SetIRQNum armed the interrupt service. */
struct ArmRecord {
    uint16_t mode = 0;
    size_t callIndex = 0;  /* position of the SetIrq call in the log */
    TransferBlock block{}; /* the block as the service first sees it */
};

class CaptureTest : public testhost::BoardTest {
  protected:
    /* Opens a board of `type` and puts it into the state the tables assume:
     * idle shadows, scan mode 0, one grab, no ring, window not dirty,
     * acqMode 1, sync source 0, zero-skip targets. The host sets both notify
     * words when the service is armed unless the test says otherwise. */
    void start(int32_t type)
    {
        if (ctx != nullptr)
            ExitImageBoard(ctx);
        ctx = nullptr;
        host().reset();
        arms.clear();
        armedBlock = nullptr;
        notifyA = 1;
        notifyB = 1;
        /* A short frame period keeps the open's poll calibration short. */
        board = testhost::makeBoard(type);
        board.frameTimeMs = kQuickFrameMs;
        reopen();
        ASSERT_NE(ctx, nullptr);
        board.frameTimeMs = testhost::kFrameTimeMs;
        ctx->pollBudget = kPollBudget;
        ctx->captureState = 0;
        if (pcigrab::isFamilyA(type))
            setFamilyAShadows();
        else
            ctx->shadow[0] = kReset40;
        board.windowDirty = 0;
        board.acqMode = 1;
        board.ringMode = 0;
        board.captureParam[1] = 0;
        board.captureParam[4] = 14;
        board.captureParam[7] = 0;
        board.captureParam[13] = 0;
        board.slotCode = 0;
        layTargets(0);
        host().onSetIrq([this](uint16_t mode, TransferBlock *tb) {
            if (mode != 0) {
                tb->notifyA = notifyA;
                tb->notifyB = notifyB;
            }
            armedBlock = tb;
            ArmRecord rec;
            rec.mode = mode;
            rec.callIndex = host().calls().size() - 1;
            std::memcpy(&rec.block, tb, sizeof rec.block);
            arms.push_back(rec);
        });
        host().clearCalls();
    }

    void setFamilyAShadows()
    {
        ctx->shadow[0] = testhost::kBufferBase;
        ctx->shadow[1] = kIdle44A;
        ctx->shadow[2] = kIdle48A;
        ctx->shadow[3] = kIdle4CA;
    }

    /* Scan mode and a target layout with a line skip of 0 for it. */
    void layTargets(int32_t scanMode)
    {
        board.captureParam[10] = scanMode;
        bool twoLineStep = scanMode == 1 || scanMode == 2 || scanMode == 4;
        for (TargetBlock *t : {&board.bufferTarget, &board.screenTarget}) {
            t->rect = Rect{0, 0, kLineBytes, kTargetLines};
            t->bytesPerPixel = 1;
            t->pitch = twoLineStep ? kLineBytes / 2 : kLineBytes;
            t->lines = kTargetLines;
        }
    }

    TransferBlock *block() { return pcigrab::transferBlock(ctx); }

    /* Status reads from now on return `values` in turn, then `then`. (The
     * open has already made reads of its own.) */
    void scriptStatusFromNow(std::vector<uint32_t> values, uint32_t then)
    {
        auto first = std::make_shared<int64_t>(-1);
        host().scriptStatus([values = std::move(values), then, first](uint64_t, uint64_t index) {
            if (*first < 0)
                *first = static_cast<int64_t>(index);
            uint64_t i = index - static_cast<uint64_t>(*first);
            return i < values.size() ? values[i] : then;
        });
    }

    /* Register writes after the first arming of the interrupt service. */
    Writes writesAfterArm() const { return writesBetween(arms.empty() ? 0 : arms.front().callIndex, SIZE_MAX); }
    Writes writesBeforeArm() const { return writesBetween(0, arms.empty() ? SIZE_MAX : arms.front().callIndex); }

    Writes writesBetween(size_t from, size_t to) const
    {
        Writes out;
        const auto &calls = host().calls();
        for (size_t i = from; i < calls.size() && i < to; ++i)
            if (calls[i].kind == CallKind::Write)
                out.push_back({calls[i].reg, calls[i].value});
        return out;
    }

    /* Status reads between two positions of the call log. */
    size_t readsBetween(size_t from, size_t to) const
    {
        size_t n = 0;
        const auto &calls = host().calls();
        for (size_t i = from; i < calls.size() && i < to; ++i)
            n += calls[i].kind == CallKind::Read && calls[i].reg == 0x40;
        return n;
    }

    /* Position in the log of the first write to `reg` at or after `from`. */
    size_t firstWriteOf(uint16_t reg, size_t from = 0) const
    {
        const auto &calls = host().calls();
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].kind == CallKind::Write && calls[i].reg == reg)
                return i;
        return SIZE_MAX;
    }

    int32_t notifyA = 1;
    int32_t notifyB = 1;
    std::vector<ArmRecord> arms;
    TransferBlock *armedBlock = nullptr; /* the block SetIRQNum was given */
};

/* The host's interrupt service as a test plays it: it keeps the block that
 * SetIRQNum hands over, counts frames into it and ends the acquisition. */
class InterruptService {
  public:
    explicit InterruptService(TransferBlock *armedBlock) : block_(armedBlock) {}

    /* One frame arrived; a ring acquisition moves on to the next frame. */
    void frameArrived(bool ring)
    {
        pcigrab::setFrameCount(block_, static_cast<int16_t>(pcigrab::frameCount(block_) + 1));
        if (ring)
            pcigrab::setCurrentFrame(block_, pcigrab::currentFrame(block_) + 1);
    }
    void end() { pcigrab::setRunMode(block_, 0); }

  private:
    TransferBlock *block_;
};

} // namespace capturetest

#endif
