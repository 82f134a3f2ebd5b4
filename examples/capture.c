/* A host on the virtual board: opens a 1030, captures 10-bit grey and 24-bit colour frames, checks them
 * against the test picture, makes the DMA miss memory, and reads the trace. */
#include <stdio.h>

#include <pcigrab/pcigrab.h>
#include <pcigrab/sim.h>

static int fail(const char *call)
{
    fprintf(stderr, "%s: %s\n", call, pcigrab_sim_last_error());
    return 1;
}
#define TRY(call)                                                                                                      \
    do {                                                                                                               \
        if ((call) != PCIGRAB_SIM_OK)                                                                                  \
            return fail(#call);                                                                                        \
    } while (0)

static pcigrab_sim_session *session; /* the virtual clock, its boards and its trace */

/* One frame into buffer frame `slot`; 0 when every line is the picture. */
static int capture(pcigrab_sim_board *board, DriverContext *ctx, int32_t format, int32_t slot, pcigrab_sim_check *check)
{
    const Rect window = {0, 0, 640, 480};
    SetCaptureParam(ctx, 4, format); /* the buffer's format: left at the default, a 1030 fills half of each line */
    SetTargetRect(ctx, kTargetBuffer, &window);
    CaptureSingleTo(ctx, kTargetBuffer, slot);
    for (int ms = 0; GetCaptureStatus(ctx) != 0; ms++)
        if (ms == 1000)
            return fail("the capture did not end in a second of virtual time");
        else
            pcigrab_sim_session_run_us(session, 1000); /* a millisecond of virtual time, at once */
    TRY(pcigrab_sim_board_check_frame(board, kTargetBuffer, slot, check));
    return check->lines_checked == 480 && check->lines_wrong == 0 && check->rows_unwritten == 0 ? 0 : 1;
}

int main(void)
{
    pcigrab_sim_board_config config;
    pcigrab_sim_board *board;
    BoardInfo *info;
    TRY(pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_ON, &session));
    TRY(pcigrab_sim_board_config_init(&config, kBoard1030)); /* input 0: colour bars, 625 lines */
    TRY(pcigrab_sim_board_create(session, &config, &board));
    TRY(pcigrab_sim_board_info(board, &info)); /* the BoardInfo a host library fills */
    DriverContext *ctx = InitImageBoard(info);
    if (ctx == NULL)
        return 1;

    pcigrab_sim_check check;
    if (capture(board, ctx, kFormatGrey10, 0, &check) || capture(board, ctx, kFormatRgb24, 0, &check)) {
        fprintf(stderr, "wrong picture: %lld of %lld lines, %lld rows unwritten\n", (long long)check.lines_wrong,
                (long long)check.lines_checked, (long long)check.rows_unwritten);
        return 1;
    }
    pcigrab_sim_frame frame;
    uint8_t white[3];
    TRY(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame));
    TRY(pcigrab_sim_frame_pixel(&frame, 8, 8, white)); /* the first bar is white */
    printf("%d x %d, %d bytes a pixel, pixel (8, 8) = %u %u %u\n", frame.width, frame.height, frame.bytes_per_pixel,
           white[0], white[1], white[2]);

    pcigrab_sim_dma dma;
    TRY(pcigrab_sim_board_set_fault(board, PCIGRAB_SIM_FAULT_DMA_OUTSIDE, 0, PCIGRAB_SIM_FOREVER));
    capture(board, ctx, kFormatRgb24, 1, &check); /* into frame 1, which nothing has written yet */
    TRY(pcigrab_sim_board_dma(board, &dma));
    printf("with the fault: %llu lines outside memory, %lld of %lld lines wrong\n", (unsigned long long)dma.fault_lines,
           (long long)check.lines_wrong, (long long)check.lines_checked);

    size_t entries;
    TRY(pcigrab_sim_trace_entries(session, NULL, 0, &entries));
    TRY(pcigrab_sim_trace_write(session, "trace.txt"));
    printf("%lu trace entries in trace.txt\n", (unsigned long)entries);
    ExitImageBoard(ctx);
    pcigrab_sim_board_destroy(board);
    pcigrab_sim_session_destroy(session);
    return dma.fault_lines > 0 && check.lines_wrong == check.lines_checked && white[0] > 180 ? 0 : 1;
}
