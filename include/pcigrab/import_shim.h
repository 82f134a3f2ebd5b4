/* The driver's imports for a host that serves them from an object of its
 * own: include this in one source file of the host, after defining
 * PCIGRAB_SHIM_HOST() as an expression that names the object. It defines
 * the eleven functions (on Windows the five host operations: the system
 * has the six services) from the link contract's lists, each forwarding to
 * a member of the object:
 *
 *   PCI_Input32     uint32_t input(uint16_t loc, uint16_t reg)
 *   PCI_Output32    void output(uint16_t loc, uint16_t reg, uint32_t value)
 *   SetIRQNum       void setIrq(uint16_t mode, TransferBlock *block)
 *   ZizirUv         void sleepMs(uint32_t ms)
 *   RavIzadAdiriDu  uint32_t readHostTick()
 *   GlobalAlloc     void *alloc(uint32_t flags, uint32_t bytes)
 *   GlobalFree      void *free(void *mem)      null when freed, as the system answers
 *   CreateMutexA    void *createMutex(void *security, int32_t initialOwner, const char *name)
 *   CloseHandle     int32_t closeHandle(void *handle)
 *   SetRect         int32_t setRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
 *   GetTickCount    uint32_t readSystemTick()
 *
 * PCI_Output32 and SetIRQNum answer 0: the driver ignores both results. */
#ifndef PCIGRAB_IMPORT_SHIM_H
#define PCIGRAB_IMPORT_SHIM_H

#include "pcigrab/host.h"
#include "pcigrab/link_contract.h"

#ifndef PCIGRAB_SHIM_HOST
#error "define PCIGRAB_SHIM_HOST() as the host object before including pcigrab/import_shim.h"
#endif

/* The member each import forwards to, and what the import answers. */
#define PCIGRAB_SHIM_PCI_Input32(args) return PCIGRAB_SHIM_HOST().input args
#define PCIGRAB_SHIM_PCI_Output32(args) return PCIGRAB_SHIM_HOST().output args, 0
#define PCIGRAB_SHIM_SetIRQNum(args) return PCIGRAB_SHIM_HOST().setIrq args, 0
#define PCIGRAB_SHIM_ZizirUv(args) PCIGRAB_SHIM_HOST().sleepMs args
#define PCIGRAB_SHIM_RavIzadAdiriDu(args) return PCIGRAB_SHIM_HOST().readHostTick args
#define PCIGRAB_SHIM_GlobalAlloc(args) return PCIGRAB_SHIM_HOST().alloc args
#define PCIGRAB_SHIM_GlobalFree(args) return PCIGRAB_SHIM_HOST().free args
#define PCIGRAB_SHIM_CreateMutexA(args) return PCIGRAB_SHIM_HOST().createMutex args
#define PCIGRAB_SHIM_CloseHandle(args) return PCIGRAB_SHIM_HOST().closeHandle args
#define PCIGRAB_SHIM_SetRect(args) return PCIGRAB_SHIM_HOST().setRect args
#define PCIGRAB_SHIM_GetTickCount(args) return PCIGRAB_SHIM_HOST().readSystemTick args

#define PCIGRAB_SHIM_HOST_OPERATION(result, name, params, args)                                                        \
    PCIGRAB_HOST_API result PCIGRAB_CALL name params                                                                   \
    {                                                                                                                  \
        PCIGRAB_SHIM_##name(args);                                                                                     \
    }
#define PCIGRAB_SHIM_SERVICE(result, name, params, args)                                                               \
    PCIGRAB_HOST_API result name params                                                                                \
    {                                                                                                                  \
        PCIGRAB_SHIM_##name(args);                                                                                     \
    }

extern "C" {
PCIGRAB_HOST_IMPORTS(PCIGRAB_SHIM_HOST_OPERATION)
#if !defined(_WIN32)
PCIGRAB_SYSTEM_IMPORTS(PCIGRAB_SHIM_SERVICE)
#endif
} // extern "C"

#endif /* PCIGRAB_IMPORT_SHIM_H */
