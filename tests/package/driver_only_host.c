/* A host that links the driver alone and supplies the eleven platform
 * imports itself, as a host with its own platform does. It is built
 * against the installed libpcigrab-dev so that dpkg-shlibdeps can say what
 * it depends on; run, the driver refuses to open a null record. */
#include <stdlib.h>
#include <string.h>

#include <pcigrab/host.h>
#include <pcigrab/pcigrab.h>

uint32_t PCI_Input32(uint16_t loc, uint16_t reg)
{
    return (void)loc, (void)reg, 0xffffffffu;
}
int32_t PCI_Output32(uint16_t loc, uint16_t reg, uint32_t value)
{
    return (void)loc, (void)reg, (void)value, 0;
}
int32_t SetIRQNum(uint16_t mode, TransferBlock *block)
{
    return (void)mode, (void)block, 0;
}
void ZizirUv(uint32_t ms)
{
    (void)ms;
}
uint32_t RavIzadAdiriDu(void)
{
    return 0;
}
void *GlobalAlloc(uint32_t flags, uint32_t bytes)
{
    return (void)flags, calloc(1, bytes);
}
void *GlobalFree(void *mem)
{
    return free(mem), NULL;
}
void *CreateMutexA(void *security, int32_t initialOwner, const char *name)
{
    return (void)security, (void)initialOwner, (void)name, malloc(1);
}
int32_t CloseHandle(void *handle)
{
    return free(handle), 1;
}
int32_t SetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    rect->left = left, rect->top = top, rect->right = right, rect->bottom = bottom;
    return 1;
}
uint32_t GetTickCount(void)
{
    return 0;
}

int main(void)
{
    return InitImageBoard(NULL) == NULL ? 0 : 1;
}
