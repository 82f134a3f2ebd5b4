/* A 64-bit host built the way an MSVC user builds one: compiled for the
 * x86-64 MSVC target and linked against the zip's lib64\pcigrab_client.lib
 * alone, with no C run-time and a stand-in for the SDK's <windows.h>
 * (msvc-sdk/), as neither is at hand on a Linux machine. Through the
 * client DLL it starts the zip's bridge, streams ten 24-bit colour frames
 * of a virtual 1030 and checks each against the test picture. Exits 0 when
 * all are right. */
#include <windows.h>

#include <pcigrab/client.h>

#include "msvc_no_crt.h"

static int check_stream(void)
{
    pcigrab_client *client;
    pcigrab_client_board *board;
    pcigrab_client_stream_settings settings;
    if (pcigrab_client_start(NULL, &client) != PCIGRAB_CLIENT_OK ||
        pcigrab_client_open(client, "sim:1030", &board) != PCIGRAB_CLIENT_OK)
        return say("msvc_client_host: no board: "), say(pcigrab_client_last_error());
    pcigrab_client_stream_settings_init(&settings);
    settings.pixel_format = PCIGRAB_CLIENT_FORMAT_RGB24;
    settings.check_frames = 1;
    if (pcigrab_client_stream_start(board, &settings) != PCIGRAB_CLIENT_OK)
        return say("msvc_client_host: no stream: "), say(pcigrab_client_last_error());
    for (int i = 0; i < 10; i++) {
        pcigrab_client_frame frame;
        pcigrab_client_sim_check check;
        if (pcigrab_client_next_frame(board, 5000, &frame) != PCIGRAB_CLIENT_OK ||
            pcigrab_client_sim_check_frame(board, &frame, &check) != PCIGRAB_CLIENT_OK || check.lines_checked != 576 ||
            check.lines_wrong != 0 || check.rows_unwritten != 0 ||
            pcigrab_client_release(board, &frame) != PCIGRAB_CLIENT_OK)
            return say("msvc_client_host: a frame is missing or wrong\n");
    }
    pcigrab_client_stream_stop(board);
    pcigrab_client_board_close(board);
    pcigrab_client_close(client);
    say("msvc_client_host: 10 frames through the bridge, all right\n");
    return 0;
}

void host_main(void)
{
    ExitProcess((UINT)check_stream());
}
