/* Boards on a host library that has only the five host operations (the
 * razade.dll that came with real boards): "host:0000:03:0e.0:1030" is the
 * board at that PCI location, driven as a board of that type. The driver
 * reaches the board through the host library alone, so the bridge knows
 * of the board only what its name says: it fills the record's signature,
 * type and location and leaves the rest (BAR 0, the interrupt line) zero,
 * as a host that finds nothing else must. No list of names (which boards a
 * machine has is the user's to say), no virtual clock, faults or trace,
 * and no streaming: the five operations tell neither when a frame is in
 * memory nor where, the memory being the host library's own. */
#include <cstdlib>
#include <cstring>
#include <new>

#include "hosts/shared/board_type_text.h"
#include "hosts/vfio/board_types.h"
#include "hosts/vfio/pci_address.h"
#include "server/host_backend.h"

namespace pcigrab::bridge {

namespace {

class HostLibraryBoard : public HostBoard {
  public:
    HostLibraryBoard(int32_t type, uint16_t location)
    {
        std::memset(&info_, 0, sizeof info_);
        info_.signature = PCIGRAB_BOARD_SIGNATURE;
        info_.boardType = type;
        info_.pciLocation = location;
    }

    BoardInfo *info() override { return &info_; }
    void enter() override {}

    Outcome canStream() const override
    {
        return failure(PCIGRAB_CLIENT_ERR_UNSUPPORTED,
                       "streaming is unsupported on a host library without the virtual board");
    }
    Outcome fieldsWritten(uint64_t *) override { return canStream(); }
    Outcome bufferFrame(int32_t, bool, BufferFrame *) override { return canStream(); }

  private:
    BoardInfo info_;
};

class HostLibraryBackend : public HostBackend {
  public:
    const char *prefix() const override { return "host"; }
    std::vector<std::string> boardNames() const override { return {}; }

    Outcome canonicalName(const std::string &address, std::string *name) const override
    {
        const size_t colon = address.rfind(':');
        hosts::PciAddress pci;
        const std::string type = colon == std::string::npos ? "" : address.substr(colon + 1);
        const bool digits = type.size() == 4 && type.find_first_not_of("0123456789") == std::string::npos;
        if (colon == std::string::npos || !hosts::parsePciAddress(address.substr(0, colon), pci) || !digits ||
            hosts::boardTypeEntry(std::atoi(type.c_str())) == nullptr)
            return failure(PCIGRAB_CLIENT_ERR_NO_BOARD,
                           "no board 'host:" + address +
                               "': the names are host:<PCI location>:<type>, for example host:0000:03:0e.0:1030, "
                               "types " +
                               hosts::boardTypesText());
        if (pci.domain != 0 || pci.function != 0)
            return failure(PCIGRAB_CLIENT_ERR_NO_BOARD, "no board 'host:" + address +
                                                            "': the driver reaches a board by its bus and device "
                                                            "alone, so the domain and the function must be 0");
        *name = "host:" + pci.text() + ":" + type;
        return {};
    }

    Outcome open(const std::string &name, std::unique_ptr<HostBoard> *board) override
    {
        const size_t colon = name.rfind(':');
        hosts::PciAddress pci;
        if (colon == std::string::npos || !hosts::parsePciAddress(name.substr(5, colon - 5), pci))
            return failure(PCIGRAB_CLIENT_ERR_NO_BOARD, "no board '" + name + "'");
        board->reset(new (std::nothrow) HostLibraryBoard(std::atoi(name.c_str() + colon + 1), pci.location()));
        if (*board == nullptr)
            return failure(PCIGRAB_CLIENT_ERR_NO_MEMORY, "no memory for the record of " + name);
        return {};
    }
};

} // namespace

std::unique_ptr<HostBackend> makeHostLibraryBackend()
{
    return std::make_unique<HostLibraryBackend>();
}

} // namespace pcigrab::bridge
