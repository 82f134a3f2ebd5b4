/* A 64-bit program on the installed packages: through libpcigrab_client
 * (amd64) it starts a private pcigrab-bridge (i386), which loads the
 * driver, opens a virtual 1030 and streams 24-bit colour frames back; every
 * frame is checked against the test picture. Exits 0 when all are right. */
#include <stdio.h>

#include <pcigrab/client.h>

static int fail(const char *call)
{
    fprintf(stderr, "client_host: %s: %s\n", call, pcigrab_client_last_error());
    return 1;
}

int main(void)
{
    pcigrab_client *client;
    pcigrab_client_board *board;
    pcigrab_client_stream_settings settings;
    if (sizeof(void *) != 8)
        return fprintf(stderr, "client_host: not a 64-bit program\n"), 1;
    if (pcigrab_client_start(NULL, &client) != PCIGRAB_CLIENT_OK)
        return fail("pcigrab_client_start");
    if (pcigrab_client_open(client, "sim:1030", &board) != PCIGRAB_CLIENT_OK)
        return fail("pcigrab_client_open");
    pcigrab_client_stream_settings_init(&settings);
    settings.pixel_format = PCIGRAB_CLIENT_FORMAT_RGB24;
    settings.check_frames = 1;
    if (pcigrab_client_stream_start(board, &settings) != PCIGRAB_CLIENT_OK)
        return fail("pcigrab_client_stream_start");
    for (int i = 0; i < 25; i++) {
        pcigrab_client_frame frame;
        pcigrab_client_sim_check check;
        if (pcigrab_client_next_frame(board, 5000, &frame) != PCIGRAB_CLIENT_OK)
            return fail("pcigrab_client_next_frame");
        if (pcigrab_client_sim_check_frame(board, &frame, &check) != PCIGRAB_CLIENT_OK)
            return fail("pcigrab_client_sim_check_frame");
        if (frame.width != 768 || frame.height != 576 || check.lines_checked != 576 || check.lines_wrong != 0 ||
            check.rows_unwritten != 0)
            return fprintf(stderr, "client_host: frame %d is wrong\n", i), 1;
        if (pcigrab_client_release(board, &frame) != PCIGRAB_CLIENT_OK)
            return fail("pcigrab_client_release");
    }
    if (pcigrab_client_stream_stop(board) != PCIGRAB_CLIENT_OK)
        return fail("pcigrab_client_stream_stop");
    pcigrab_client_board_close(board);
    pcigrab_client_close(client);
    printf("client_host: 25 frames of 768 x 576 through the bridge, all right\n");
    return 0;
}
