/* A C host built against the unpacked Windows zip: its headers and the
 * driver's import library, with nothing from the build tree. Loading it
 * loads pcigrab.dll and, through the driver's imports, razade.dll; the
 * driver then refuses to open a null record. Exits 0 when it does. */
#include <pcigrab/pcigrab.h>
#include <stdio.h>

int main(void)
{
    DriverContext *ctx = InitImageBoard(NULL);
    printf("InitImageBoard(NULL) = %p\n", (void *)ctx);
    return ctx == NULL ? 0 : 1;
}
