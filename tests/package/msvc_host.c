/* A host built the way an MSVC user builds one: compiled for the MSVC
 * target and linked with /safeseh against the zip's .lib import libraries
 * alone, with no C run-time and a stand-in for the SDK's <windows.h>
 * (msvc-sdk/), as neither is at hand on a Linux machine. It opens
 * a virtual 1030 through razade.dll's C interface, captures a 24-bit colour
 * frame through pcigrab.dll's __stdcall exports and checks every line of it
 * against the test picture. Exits 0 when the frame is right. */
#include <windows.h>

#include <pcigrab/pcigrab.h>
#include <pcigrab/sim.h>

#include "msvc_no_crt.h"

static int check_capture(void)
{
    pcigrab_sim_session *session;
    pcigrab_sim_board_config config;
    pcigrab_sim_board *board;
    BoardInfo *info;
    pcigrab_sim_check check;
    const Rect window = {0, 0, 640, 480};
    if (pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_OFF, &session) != PCIGRAB_SIM_OK ||
        pcigrab_sim_board_config_init(&config, kBoard1030) != PCIGRAB_SIM_OK ||
        pcigrab_sim_board_create(session, &config, &board) != PCIGRAB_SIM_OK ||
        pcigrab_sim_board_info(board, &info) != PCIGRAB_SIM_OK) {
        say("msvc_host: the virtual board: ");
        say(pcigrab_sim_last_error());
        return 1;
    }
    DriverContext *ctx = InitImageBoard(info);
    if (ctx == 0)
        return say("msvc_host: InitImageBoard failed\n"), 1;
    SetCaptureParam(ctx, 4, kFormatRgb24);
    SetTargetRect(ctx, kTargetBuffer, &window);
    CaptureSingleTo(ctx, kTargetBuffer, 0);
    for (int ms = 0; GetCaptureStatus(ctx) != 0; ms++) {
        if (ms == 1000)
            return say("msvc_host: the capture did not end in a second of virtual time\n"), 1;
        pcigrab_sim_session_run_us(session, 1000);
    }
    if (pcigrab_sim_board_check_frame(board, kTargetBuffer, 0, &check) != PCIGRAB_SIM_OK ||
        check.lines_checked != 480 || check.lines_wrong != 0 || check.rows_unwritten != 0)
        return say("msvc_host: the frame is not the picture\n"), 1;
    ExitImageBoard(ctx);
    pcigrab_sim_board_destroy(board);
    pcigrab_sim_session_destroy(session);
    say("msvc_host: 480 lines of the colour bars, all right\n");
    return 0;
}

void __stdcall host_main(void)
{
    ExitProcess((UINT)check_capture());
}
