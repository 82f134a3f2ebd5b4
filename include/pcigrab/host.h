/* What the driver calls outside itself: five operations of the host library
 * (razade) and six Windows services. On Linux whoever loads libpcigrab.so
 * supplies all eleven; on Windows the host library and the system do. */
#ifndef PCIGRAB_HOST_H
#define PCIGRAB_HOST_H

#include <stdint.h>

#include "pcigrab/records.h"

#if defined(_WIN32)
#define PCIGRAB_CALL __stdcall
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#if defined(PCIGRAB_BUILDING_HOST)
#define PCIGRAB_HOST_API __declspec(dllexport)
#elif defined(PCIGRAB_SIM_STATIC)
/* A program with the virtual host linked in. */
#define PCIGRAB_HOST_API
#else
#define PCIGRAB_HOST_API __declspec(dllimport)
#endif
#else
#define PCIGRAB_CALL
#define PCIGRAB_HOST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* host library (razade) */
PCIGRAB_HOST_API uint32_t PCIGRAB_CALL PCI_Input32(uint16_t loc, uint16_t reg);
PCIGRAB_HOST_API int32_t PCIGRAB_CALL PCI_Output32(uint16_t loc, uint16_t reg, uint32_t value);
PCIGRAB_HOST_API int32_t PCIGRAB_CALL SetIRQNum(uint16_t mode, TransferBlock *block);
PCIGRAB_HOST_API void PCIGRAB_CALL ZizirUv(uint32_t ms);
PCIGRAB_HOST_API uint32_t PCIGRAB_CALL RavIzadAdiriDu(void);

#if !defined(_WIN32)
/* Windows services; on Linux the host supplies them. */
PCIGRAB_HOST_API void *GlobalAlloc(uint32_t flags, uint32_t bytes); /* flags 0x40: zero-filled */
PCIGRAB_HOST_API void *GlobalFree(void *mem);
PCIGRAB_HOST_API void *CreateMutexA(void *security, int32_t initialOwner, const char *name);
PCIGRAB_HOST_API int32_t CloseHandle(void *handle);
PCIGRAB_HOST_API int32_t SetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
PCIGRAB_HOST_API uint32_t GetTickCount(void);
#endif

#ifdef __cplusplus
}
#endif

#if defined(_WIN32) && defined(__cplusplus)
/* The system's SetRect takes its own RECT, which has Rect's layout: four
 * 32-bit edges, left, top, right, bottom. */
static_assert(sizeof(Rect) == sizeof(RECT), "Rect has the layout of RECT");
inline int32_t SetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return ::SetRect(reinterpret_cast<RECT *>(rect), left, top, right, bottom);
}
#endif

#endif /* PCIGRAB_HOST_H */
