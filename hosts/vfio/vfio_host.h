/* The VFIO host: the host library for real boards on Linux. It serves the
 * driver's five host operations for every board the process opened here;
 * a board is found by the PCI location of each call (bus and device, as
 * the driver's location holds them), its TransferBlock by the board whose
 * record points at it. Sleeping and the tick are the system's.
 *
 * One VfioHost serves the whole process (instance()); it may be used from
 * any thread. An operation on a location without a board reads all ones
 * and writes nothing. */
#ifndef PCIGRAB_HOSTS_VFIO_HOST_H
#define PCIGRAB_HOSTS_VFIO_HOST_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hosts/vfio/vfio_board.h"

namespace pcigrab::hosts {

class VfioHost {
  public:
    static VfioHost &instance();

    /* The system the next boards are opened on (Linux unless a test says
     * otherwise); false while boards are open. */
    bool useSystem(VfioSystem &system);
    VfioSystem &system();

    /* The board at a PCI location, opened and registered; null and a
     * message when it cannot be had. */
    BoardInfo *open(const std::string &pciAddress, const VfioBoardConfig &config, std::string &error);
    /* Closes the board of that record; false when it is none of ours. */
    bool close(const BoardInfo *info);
    std::shared_ptr<VfioBoard> board(uint16_t location) const;
    std::shared_ptr<VfioBoard> boardOf(const BoardInfo *info) const;
    size_t openBoards() const;

    /* The five host operations. */
    uint32_t pciInput(uint16_t loc, uint16_t reg);
    void pciOutput(uint16_t loc, uint16_t reg, uint32_t value);
    void setIrqNum(uint16_t mode, TransferBlock *block);
    void sleepMs(uint32_t ms);
    uint32_t tickMs();

    uint64_t strayCalls() const;

  private:
    VfioHost() = default;
    static constexpr uint16_t kLocationMask = 0x1FFF;

    mutable std::mutex mutex_;
    VfioSystem *system_ = nullptr; /* null: Linux */
    std::map<uint16_t, std::shared_ptr<VfioBoard>> boards_;
    uint64_t strays_ = 0;
};

} // namespace pcigrab::hosts

#endif
