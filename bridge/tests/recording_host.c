/* A host library with the five host operations alone, as one that came
 * with real boards has them: registers are a small memory (a read gives
 * the last value written, else 0), the tick moves 1 ms a read and a sleep
 * moves it on. Every access is appended to the file that
 * $PCIGRAB_TEST_HOST_LOG names, a line each, the file opened for each line
 * so that a test can put its own marks in between. One board at a time. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define HOST_API __declspec(dllexport) __stdcall

enum { kCells = 256 };

static struct {
    uint16_t loc, reg;
    uint32_t value;
} cells[kCells];
static unsigned used;
static uint32_t tick = 1000;

static void record(const char *what, unsigned loc, unsigned reg, uint32_t value)
{
    const char *path = getenv("PCIGRAB_TEST_HOST_LOG");
    if (path == NULL || path[0] == '\0')
        return;
    FILE *f = fopen(path, "ab");
    if (f == NULL)
        return;
    fprintf(f, "%s %04x %02x %08x\n", what, loc, reg, (unsigned)value);
    fclose(f);
}

static uint32_t *cell(uint16_t loc, uint16_t reg)
{
    for (unsigned i = 0; i < used; ++i)
        if (cells[i].loc == loc && cells[i].reg == reg)
            return &cells[i].value;
    if (used == kCells)
        return NULL;
    cells[used].loc = loc;
    cells[used].reg = reg;
    cells[used].value = 0;
    return &cells[used++].value;
}

HOST_API uint32_t PCI_Input32(uint16_t loc, uint16_t reg)
{
    const uint32_t *c = cell(loc, reg);
    const uint32_t value = c != NULL ? *c : 0;
    record("R", loc, reg, value);
    return value;
}

HOST_API int32_t PCI_Output32(uint16_t loc, uint16_t reg, uint32_t value)
{
    uint32_t *c = cell(loc, reg);
    if (c != NULL)
        *c = value;
    record("W", loc, reg, value);
    return 0;
}

HOST_API int32_t SetIRQNum(uint16_t mode, void *block)
{
    record("IRQ", mode, 0, block != NULL ? 1 : 0);
    return 0;
}

HOST_API void ZizirUv(uint32_t ms)
{
    tick += ms;
    record("SLEEP", 0, 0, ms);
}

HOST_API uint32_t RavIzadAdiriDu(void)
{
    return tick++;
}
