/* The driver's link contract as lists: its thirteen exports and the eleven
 * names it takes from the platform, each written once.
 *
 * Each list calls X(result, name, parameters, arguments) once per function,
 * in a fixed order, with the parameters as declared and the arguments that
 * pass them on:
 *
 *   #define PCIGRAB_FN_POINTER(result, name, params, args) name##Fn name;
 *   struct Exports { PCIGRAB_EXPORTS(PCIGRAB_FN_POINTER) };
 *
 * pcigrab.h and host.h declare the functions in full for the reader;
 * link_contract_check.h holds every declaration against these lists at
 * compile time, and the ABI tests hold the built libraries and the
 * module-definition files against them. */
#ifndef PCIGRAB_LINK_CONTRACT_H
#define PCIGRAB_LINK_CONTRACT_H

/* The thirteen exports, undecorated, __stdcall on 32-bit Windows. */
#define PCIGRAB_EXPORTS(X)                                                                                             \
    X(DriverContext *, InitImageBoard, (BoardInfo * board), (board))                                                   \
    X(int32_t, ExitImageBoard, (DriverContext * ctx), (ctx))                                                           \
    X(int32_t, SetVideoParam, (DriverContext * ctx, int32_t code, int32_t value), (ctx, code, value))                  \
    X(int32_t, SetCaptureParam, (DriverContext * ctx, int32_t code, int32_t value), (ctx, code, value))                \
    X(int32_t, SetTargetRect, (DriverContext * ctx, int32_t target, const Rect *rect), (ctx, target, rect))            \
    X(int32_t, CaptureSingleTo, (DriverContext * ctx, int32_t target, int32_t frame), (ctx, target, frame))            \
    X(int32_t, GetCaptureStatus, (DriverContext * ctx), (ctx))                                                         \
    X(int32_t, StopCapture, (DriverContext * ctx), (ctx))                                                              \
    X(int32_t, CaptureSingleFrom, (DriverContext * ctx, int32_t code, int32_t frame), (ctx, code, frame))              \
    X(int32_t, TransferFrame, (DriverContext * ctx, int32_t transferMode, int32_t target, int32_t frame),              \
      (ctx, transferMode, target, frame))                                                                              \
    X(int32_t, GetSignalParam, (DriverContext * ctx, int32_t code), (ctx, code))                                       \
    X(int32_t, WaitSignalEvent, (DriverContext * ctx, int32_t code, uint32_t timeoutMs), (ctx, code, timeoutMs))       \
    X(int32_t, FillOutLUT, (DriverContext * ctx, uint8_t * buffer, int32_t start, int32_t count),                      \
      (ctx, buffer, start, count))

#define PCIGRAB_EXPORT_COUNT 13

/* The five operations of the host library (razade), __stdcall on Windows.
 * PCI_Output32's and SetIRQNum's results are ignored. */
#define PCIGRAB_HOST_IMPORTS(X)                                                                                        \
    X(uint32_t, PCI_Input32, (uint16_t loc, uint16_t reg), (loc, reg))                                                 \
    X(int32_t, PCI_Output32, (uint16_t loc, uint16_t reg, uint32_t value), (loc, reg, value))                          \
    X(int32_t, SetIRQNum, (uint16_t mode, TransferBlock * block), (mode, block))                                       \
    X(void, ZizirUv, (uint32_t ms), (ms))                                                                              \
    X(uint32_t, RavIzadAdiriDu, (void), ())

/* The six Windows services: the system's on Windows, the host's on Linux.
 * GlobalAlloc flags 0x40: zero-filled. */
#define PCIGRAB_SYSTEM_IMPORTS(X)                                                                                      \
    X(void *, GlobalAlloc, (uint32_t flags, uint32_t bytes), (flags, bytes))                                           \
    X(void *, GlobalFree, (void *mem), (mem))                                                                          \
    X(void *, CreateMutexA, (void *security, int32_t initialOwner, const char *name), (security, initialOwner, name))  \
    X(int32_t, CloseHandle, (void *handle), (handle))                                                                  \
    X(int32_t, SetRect, (Rect * rect, int32_t left, int32_t top, int32_t right, int32_t bottom),                       \
      (rect, left, top, right, bottom))                                                                                \
    X(uint32_t, GetTickCount, (void), ())

#define PCIGRAB_HOST_IMPORT_COUNT 5
#define PCIGRAB_SYSTEM_IMPORT_COUNT 6

#endif /* PCIGRAB_LINK_CONTRACT_H */
