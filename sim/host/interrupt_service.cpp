/*
 * Runs the shared interrupt service against one board model at one virtual time. Every interrupt
 * gets a short-lived adapter that stamps the service's register writes and notices with that time
 * and looks up the fault windows to tell whether the acquisition may end. The armed block and the
 * statistics stay in service_ from one interrupt to the next.
 */
#include "host/interrupt_service.h"

#include "board/board_model.h"

namespace pcigrab::sim {

namespace {

/* The board model at the time of one interrupt. */
class ModelAtTime final : public hosts::ServicedBoard {
  public:
    ModelAtTime(BoardModel &board, uint64_t t, const std::array<FaultWindow, kFaultCount> &faults)
        : board_(board), t_(t), faults_(faults)
    {
    }

    void writeRegister(uint16_t reg, uint32_t value) override { board_.write(reg, value, t_, true); }
    void noteInterrupt(uint32_t frameCount, uint32_t currentFrame) override
    {
        board_.noteInterrupt(t_, frameCount, currentFrame);
    }
    void noteEnd(uint32_t fields) override { board_.noteIsrEnd(t_, fields); }
    bool mayEnd() const override { return !faults_[static_cast<int>(Fault::IsrNeverEnds)].activeAt(t_); }

  private:
    BoardModel &board_;
    const uint64_t t_;
    const std::array<FaultWindow, kFaultCount> &faults_;
};

} // namespace

// Keeps a reference to the caller's fault windows, not a copy, so that array must outlive this
// object.
InterruptService::InterruptService(const BoardInfo &info, bool familyA,
                                   const std::array<FaultWindow, kFaultCount> &faults)
    : service_(info, familyA), faults_(faults)
{
}

void InterruptService::serviceInterrupt(BoardModel &board, uint64_t t)
{
    ModelAtTime model(board, t, faults_);
    service_.serviceInterrupt(model);
}

} // namespace pcigrab::sim
