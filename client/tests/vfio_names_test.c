/* Real boards through the bridge, as a 64-bit program names them: a name
 * that is no PCI location and type is refused as no board, a location with
 * nothing there gets the VFIO host's message, and the virtual boards of
 * the same bridge still open. PCIGRAB_BRIDGE names the bridge. */
#include <string.h>

#include "check.h"

static void refused(pcigrab_client *c, const char *name, int status, const char *message)
{
    pcigrab_client_board *b = NULL;
    FAILS(status, pcigrab_client_open(c, name, &b));
    CHECK(strstr(pcigrab_client_last_error(), message) != NULL, "%s: %s", name, pcigrab_client_last_error());
}

int main(void)
{
    pcigrab_client *c = NULL;
    OK(pcigrab_client_start(NULL, &c));
    const char *names = "the names are vfio:<PCI location>:<type>";
    refused(c, "vfio:", PCIGRAB_CLIENT_ERR_NO_BOARD, names);
    refused(c, "vfio:0000:03:00.0", PCIGRAB_CLIENT_ERR_NO_BOARD, names);
    refused(c, "vfio:0000:03:00.0:4242", PCIGRAB_CLIENT_ERR_NO_BOARD, names);
    refused(c, "vfio:../../0000:03:00.0:1030", PCIGRAB_CLIENT_ERR_NO_BOARD, names);
    refused(c, "vfio:0000:fe:1f.7:1030", PCIGRAB_CLIENT_ERR_HOST,
            "PCI device 0000:fe:1f.7: no such device (nothing at /sys/bus/pci/devices/0000:fe:1f.7)");
    refused(c, "vfio:fe:1f.7:1030", PCIGRAB_CLIENT_ERR_HOST, "PCI device 0000:fe:1f.7: no such device");
    pcigrab_client_board *b = NULL;
    OK(pcigrab_client_open(c, "sim:1030", &b));
    int32_t r = 0;
    OK(pcigrab_client_init_image_board(b, &r));
    CHECK(r != 0, "InitImageBoard on sim:1030 gave %d", r);
    OK(pcigrab_client_exit_image_board(b, &r));
    pcigrab_client_board_close(b);
    int status = 0;
    pcigrab_client_close_wait(c, &status);
    CHECK(status == 0, "the bridge ended with status %d", status);
    return 0;
}
