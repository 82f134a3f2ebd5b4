/* The C interface of include/pcigrab/vfio.h over the VFIO host. */
#include <new>
#include <string>

#include "hosts/vfio/vfio_host.h"
#include "pcigrab/vfio.h"

using pcigrab::hosts::VfioBoardConfig;
using pcigrab::hosts::VfioHost;

namespace {

// One string per thread, so a failure on one thread does not replace the message another thread is
// about to read.
thread_local std::string lastError;

// Zero and negative values both select the fallback, so a zeroed PcigrabVfioTargets asks for the
// defaults: lines = 0 gives 576.
template <typename T> T withDefault(T value, T fallback)
{
    return value > 0 ? value : fallback;
}

} // namespace

extern "C" {

PCIGRAB_VFIO_API BoardInfo *pcigrab_vfio_open(const char *pciAddress, int32_t boardType,
                                              const PcigrabVfioTargets *targets)
{
    try {
        lastError.clear();
        if (pciAddress == nullptr) {
            lastError = "no PCI location given";
            return nullptr;
        }
        VfioBoardConfig config;
        config.type = boardType;
        if (targets != nullptr) {
            // Tested before the cast to int16_t below, where 32768 would no longer fit and could
            // come out negative.
            if (targets->lines > INT16_MAX) {
                lastError = "a capture target has at most 32767 lines";
                return nullptr;
            }
            config.pitch = withDefault(targets->pitch, config.pitch);
            config.lines = static_cast<int16_t>(withDefault<int32_t>(targets->lines, config.lines));
            config.bufferFrames = withDefault(targets->bufferFrames, config.bufferFrames);
            config.screenFrames = withDefault(targets->screenFrames, config.screenFrames);
        }
        return VfioHost::instance().open(pciAddress, config, lastError);
    } catch (const std::bad_alloc &) {
        // Turned into a null result here, so that running out of memory does not throw through the
        // C interface.
        lastError = "out of memory";
        return nullptr;
    }
}

PCIGRAB_VFIO_API int pcigrab_vfio_close(BoardInfo *board)
{
    lastError.clear();
    if (!VfioHost::instance().close(board)) {
        lastError = "not the record of an open board";
        return -1;
    }
    return 0;
}

// The size reported is that of the mapping, rounded up to whole MiB, not of the frames: one
// default frame of 3072 x 576 = 1769472 bytes reports 2097152. The memory belongs to the board and
// goes when the board is destroyed.
PCIGRAB_VFIO_API uint8_t *pcigrab_vfio_target(const BoardInfo *board, int32_t target, uint32_t *bytes)
{
    lastError.clear();
    auto b = VfioHost::instance().boardOf(board);
    if (b == nullptr || (target != 1 && target != -1)) {
        lastError = b == nullptr ? "not the record of an open board" : "targets are 1 (buffer) and -1 (screen)";
        return nullptr;
    }
    if (bytes != nullptr)
        *bytes = static_cast<uint32_t>(target == 1 ? b->bufferBytes() : b->screenBytes());
    return target == 1 ? b->bufferMemory() : b->screenMemory();
}

// The pointer is into this thread's string, so copy the text before the next call here on the same
// thread, which may change it.
PCIGRAB_VFIO_API const char *pcigrab_vfio_last_error(void)
{
    return lastError.c_str();
}

} // extern "C"
