/* The driver's thirteen exports. The host opens a board with InitImageBoard
 * and passes the returned context to every other call until ExitImageBoard. */
#ifndef PCIGRAB_PCIGRAB_H
#define PCIGRAB_PCIGRAB_H

#include <stdint.h>

#include "pcigrab/host.h"
#include "pcigrab/link_contract.h"
#include "pcigrab/records.h"

#if defined(_WIN32)
#define PCIGRAB_API
#else
#define PCIGRAB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DriverContext DriverContext;

PCIGRAB_API DriverContext *PCIGRAB_CALL InitImageBoard(BoardInfo *board);
PCIGRAB_API int32_t PCIGRAB_CALL ExitImageBoard(DriverContext *ctx);
PCIGRAB_API int32_t PCIGRAB_CALL SetVideoParam(DriverContext *ctx, int32_t code, int32_t value);
PCIGRAB_API int32_t PCIGRAB_CALL SetCaptureParam(DriverContext *ctx, int32_t code, int32_t value);
PCIGRAB_API int32_t PCIGRAB_CALL SetTargetRect(DriverContext *ctx, int32_t target, const Rect *rect);
PCIGRAB_API int32_t PCIGRAB_CALL CaptureSingleTo(DriverContext *ctx, int32_t target, int32_t frame);
PCIGRAB_API int32_t PCIGRAB_CALL GetCaptureStatus(DriverContext *ctx);
PCIGRAB_API int32_t PCIGRAB_CALL StopCapture(DriverContext *ctx);
PCIGRAB_API int32_t PCIGRAB_CALL CaptureSingleFrom(DriverContext *ctx, int32_t code, int32_t frame);
PCIGRAB_API int32_t PCIGRAB_CALL TransferFrame(DriverContext *ctx, int32_t transferMode, int32_t target, int32_t frame);
PCIGRAB_API int32_t PCIGRAB_CALL GetSignalParam(DriverContext *ctx, int32_t code);
PCIGRAB_API int32_t PCIGRAB_CALL WaitSignalEvent(DriverContext *ctx, int32_t code, uint32_t timeoutMs);
PCIGRAB_API int32_t PCIGRAB_CALL FillOutLUT(DriverContext *ctx, uint8_t *buffer, int32_t start, int32_t count);

/* Function-pointer types for hosts that load the driver by name:
 * InitImageBoardFn and so on, one per export. */
#define PCIGRAB_EXPORT_POINTER_TYPE(result, name, params, args) typedef result(PCIGRAB_CALL *name##Fn) params;
PCIGRAB_EXPORTS(PCIGRAB_EXPORT_POINTER_TYPE)
#undef PCIGRAB_EXPORT_POINTER_TYPE

#ifdef __cplusplus
}
#endif

#endif /* PCIGRAB_PCIGRAB_H */
