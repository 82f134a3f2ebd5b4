/* A library with writable data of its own, one global in .bss and one local
 * in .data: the check for writable data must name both. */
int probeCounter;
static int probeSeed = 7;

int probeNext(void)
{
    return ++probeCounter + probeSeed++;
}
