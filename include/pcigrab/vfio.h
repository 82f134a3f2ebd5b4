/* pcigrab on real boards under Linux: libpcigrab_vfio, the host library
 * that reaches a board through the kernel's VFIO interface. Link a program
 * with -lpcigrab -lpcigrab_vfio -lpcigrab_platform (the host libraries after
 * the driver, whose imports they define), open each board here, then hand
 * its record to InitImageBoard:
 *
 *   BoardInfo *board = pcigrab_vfio_open("0000:03:00.0", 1030, NULL);
 *   if (board == NULL) { fprintf(stderr, "%s\n", pcigrab_vfio_last_error()); ... }
 *   DriverContext *ctx = InitImageBoard(board);
 *   ...
 *   ExitImageBoard(ctx);
 *   pcigrab_vfio_close(board);
 *
 * The board must be bound to vfio-pci, with the IOMMU on; docs/real-boards.md
 * gives the set-up. The capture targets are host memory mapped for the
 * board's DMA at bus addresses below 4 GiB; pcigrab_vfio_target() gives
 * their bytes. Every function may be called from any thread. */
#ifndef PCIGRAB_VFIO_H
#define PCIGRAB_VFIO_H

#include <stdint.h>

#include "pcigrab/records.h"

#define PCIGRAB_VFIO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The size of the two capture targets; zero fields take the defaults
 * (768 x 4 bytes a line, 576 lines, one frame each). */
typedef struct PcigrabVfioTargets {
    int32_t pitch;
    int32_t lines;
    int32_t bufferFrames;
    int32_t screenFrames;
} PcigrabVfioTargets;

/* Opens the board at a PCI location ("0000:03:00.0") as a board of the
 * given type; its record, or NULL with the reason in
 * pcigrab_vfio_last_error(), the device then left released. */
PCIGRAB_VFIO_API BoardInfo *pcigrab_vfio_open(const char *pciAddress, int32_t boardType,
                                              const PcigrabVfioTargets *targets);
/* Releases the board: its interrupt, its DMA mappings, its memory, the
 * device. 0, or -1 when the record is not one of an open board. */
PCIGRAB_VFIO_API int pcigrab_vfio_close(BoardInfo *board);
/* The memory of a capture target (1 the buffer, -1 the screen target) and
 * its size in bytes; NULL for another target or record. */
PCIGRAB_VFIO_API uint8_t *pcigrab_vfio_target(const BoardInfo *board, int32_t target, uint32_t *bytes);
/* Why the last call of this thread failed; "" after a success. */
PCIGRAB_VFIO_API const char *pcigrab_vfio_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* PCIGRAB_VFIO_H */
