/* The virtual host's interrupt service of one board: the hosts' shared
 * interrupt service (hosts/shared/interrupt_service.h), run at the end of
 * each field of a virtual board at its virtual time. Its register writes go
 * to the board model as the service's own, and the fault IsrNeverEnds keeps
 * it from ending an acquisition while that fault is active. */
#ifndef PCIGRAB_SIM_INTERRUPT_SERVICE_H
#define PCIGRAB_SIM_INTERRUPT_SERVICE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "board/faults.h"
#include "hosts/shared/interrupt_service.h"
#include "pcigrab/records.h"

namespace pcigrab::sim {

/* What the interrupt service did (hosts/shared/interrupt_service.h). */
using IsrStats = hosts::ServiceStats;

class BoardModel;

class InterruptService {
  public:
    InterruptService(const BoardInfo &info, bool familyA, const std::array<FaultWindow, kFaultCount> &faults);

    void setScreenBytes(uint32_t bytes) { service_.setScreenBytes(bytes); }
    void setBlockCount(int32_t count) { service_.setBlockCount(count); }
    void setNotifies(bool notifies) { service_.setNotifies(notifies); }

    void arm(uint16_t mode, TransferBlock *block) { service_.arm(mode, block); }
    void disarm() { service_.disarm(); }
    bool forgetBlockIn(const void *begin, size_t bytes) { return service_.forgetBlockIn(begin, bytes); }
    TransferBlock *block() const { return service_.block(); }

    /* The board's interrupt at the end of a field at time t. */
    void serviceInterrupt(BoardModel &board, uint64_t t);

    const IsrStats &stats() const { return service_.stats(); }

  private:
    hosts::InterruptService service_;
    const std::array<FaultWindow, kFaultCount> &faults_;
};

} // namespace pcigrab::sim

#endif
