/* Real boards as a back end of the bridge, through the VFIO host:
 * "vfio:0000:03:00.0:1030" is the board at that PCI location, driven as a
 * board of type 1030 (the boards do not say their type; the user does).
 * There is no list of names: which boards a machine has bound to vfio-pci
 * is the user's to say. A real board has no virtual clock, faults or
 * trace; its frames are read from the buffer target's memory as the
 * driver's record describes it. */
#include <cstdlib>

#include "hosts/shared/board_type_text.h"
#include "hosts/vfio/board_types.h"
#include "hosts/vfio/vfio_host.h"
#include "server/host_backend.h"
#include "server/host_selection.h"

namespace pcigrab::bridge {

namespace {

using hosts::VfioHost;

/* Frames of a real board's buffer: a stream cycles through them, so a
 * frame stays whole for two frame periods after its end. */
constexpr int32_t kBufferFrames = 3;

int32_t clientFormat(uint8_t bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 2:
        return PCIGRAB_CLIENT_FORMAT_GREY10;
    case 3:
        return PCIGRAB_CLIENT_FORMAT_RGB24;
    case 4:
        return PCIGRAB_CLIENT_FORMAT_RGB32;
    default:
        return PCIGRAB_CLIENT_FORMAT_GREY8;
    }
}

class VfioBoard : public HostBoard {
  public:
    explicit VfioBoard(BoardInfo *info) : info_(info) {}
    ~VfioBoard() override { VfioHost::instance().close(info_); }

    BoardInfo *info() override { return info_; }
    void enter() override { selectHost(SelectedHost::Vfio); }

    /* Slot `slot` of the buffer target: the driver's destination rectangle
     * in that frame of the host's memory. */
    Outcome bufferFrame(int32_t slot, bool check, BufferFrame *frame) override
    {
        if (check)
            return failure(PCIGRAB_CLIENT_ERR_UNSUPPORTED, "a real board's frames cannot be checked");
        auto board = VfioHost::instance().boardOf(info_);
        const TargetBlock &t = info_->bufferTarget;
        const int64_t bpp = t.bytesPerPixel > 0 ? t.bytesPerPixel : 1;
        const int64_t frameBytes = static_cast<int64_t>(t.pitch) * t.lines;
        const Rect r = t.rect;
        const int64_t width = static_cast<int64_t>(r.right) - r.left;
        const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
        const int64_t begin = slot * frameBytes + static_cast<int64_t>(r.top) * t.pitch + r.left * bpp;
        const int64_t end = slot * frameBytes + (static_cast<int64_t>(r.bottom) - 1) * t.pitch + r.right * bpp;
        if (board == nullptr || slot < 0 || width <= 0 || height <= 0 || r.left < 0 || r.top < 0 || t.pitch <= 0 ||
            width * bpp > t.pitch || r.bottom > t.lines || end > static_cast<int64_t>(board->bufferBytes()))
            return failure(PCIGRAB_CLIENT_ERR_RANGE,
                           "frame " + std::to_string(slot) + " of the buffer target does not lie in the host's memory");
        BufferFrame out;
        out.pixels = board->bufferMemory() + begin;
        out.width = static_cast<int32_t>(width);
        out.height = static_cast<int32_t>(height);
        out.pitch = t.pitch;
        out.format = clientFormat(static_cast<uint8_t>(bpp));
        out.bytesPerPixel = static_cast<int32_t>(bpp);
        *frame = out;
        return {};
    }

    Outcome layFrameRing(int32_t frames, int32_t *slots) override
    {
        auto board = VfioHost::instance().boardOf(info_);
        std::string error;
        const int32_t n = board == nullptr ? 0 : board->layFrameRing(frames, error);
        if (n == 0)
            return failure(PCIGRAB_CLIENT_ERR_HOST, "no ring of frames on the board: " + error);
        *slots = n;
        return {};
    }

    Outcome serviceProgress(ServiceProgress *out) override
    {
        auto board = VfioHost::instance().boardOf(info_);
        if (board == nullptr)
            return failure(PCIGRAB_CLIENT_ERR_HOST, "the board is closed");
        const hosts::ServiceProgress p = board->progress();
        out->interrupts = p.interrupts;
        out->currentFrame = p.currentFrame;
        out->running = p.runMode != 0;
        out->tickMs = VfioHost::instance().tickMs();
        return {};
    }

    void waitMs(uint32_t ms) override { VfioHost::instance().sleepMs(ms); }

  private:
    BoardInfo *info_;
};

class VfioBackend : public HostBackend {
  public:
    const char *prefix() const override { return "vfio"; }
    std::vector<std::string> boardNames() const override { return {}; }

    Outcome canonicalName(const std::string &address, std::string *name) const override
    {
        const size_t colon = address.rfind(':');
        hosts::PciAddress pci;
        const std::string type = colon == std::string::npos ? "" : address.substr(colon + 1);
        const bool digits =
            !type.empty() && type.size() <= 4 && type.find_first_not_of("0123456789") == std::string::npos;
        if (colon == std::string::npos || !hosts::parsePciAddress(address.substr(0, colon), pci) || !digits ||
            hosts::boardTypeEntry(std::atoi(type.c_str())) == nullptr)
            return failure(PCIGRAB_CLIENT_ERR_NO_BOARD,
                           "no real board 'vfio:" + address +
                               "': the names are vfio:<PCI location>:<type>, for example vfio:0000:03:00.0:1030, "
                               "types " +
                               hosts::boardTypesText());
        *name = "vfio:" + pci.text() + ":" + std::to_string(std::atoi(type.c_str()));
        return {};
    }

    Outcome open(const std::string &name, std::unique_ptr<HostBoard> *board) override
    {
        if (!importsRouted())
            return failure(PCIGRAB_CLIENT_ERR_HOST,
                           "this program does not route the driver's host operations to the VFIO host");
        const size_t colon = name.rfind(':');
        hosts::VfioBoardConfig config;
        config.type = std::atoi(name.c_str() + colon + 1);
        config.bufferFrames = kBufferFrames;
        std::string error;
        BoardInfo *info = VfioHost::instance().open(name.substr(5, colon - 5), config, error);
        if (info == nullptr)
            return failure(PCIGRAB_CLIENT_ERR_HOST, error);
        *board = std::make_unique<VfioBoard>(info);
        return {};
    }
};

} // namespace

std::unique_ptr<HostBackend> makeVfioBackend()
{
    return std::make_unique<VfioBackend>();
}

} // namespace pcigrab::bridge
