/* Runs a script of export calls on a board through the bridge and prints
 * each call with its result, as `pcigrab-sim run` does in-process:
 *
 *   script_run BOARD SCRIPT TRACE       (BOARD: sim:1030, ...)
 *
 * One call a line: the export's name and its numbers; SetTargetRect takes
 * a target and four edges or "null"; FillOutLUT a table (identity, invert
 * or null), a start and a count; '#' starts a comment. The board is opened
 * with InitImageBoard first and closed with ExitImageBoard last (unless
 * the script does), and its trace text goes to TRACE. */
#include <ctype.h>
#include <string.h>

#include "check.h"

enum { kWords = 8 };

static int split(char *line, char *words[kWords])
{
    char *hash = strchr(line, '#');
    if (hash != NULL)
        *hash = '\0';
    int n = 0;
    for (char *w = strtok(line, " \t\r\n"); w != NULL && n < kWords; w = strtok(NULL, " \t\r\n"))
        words[n++] = w;
    return n;
}

static int32_t num(const char *w)
{
    char *end = NULL;
    long v = strtol(w, &end, 0);
    CHECK(*end == '\0', "'%s' is not a number", w);
    return (int32_t)v;
}

/* One line's call; its result, or 0 when the line is not a call. */
static int call(pcigrab_client_board *b, char **w, int n, int32_t *r, int *closed)
{
    const char *f = w[0];
#define ARGS(k) CHECK(n == (k) + 1, "%s takes %d numbers", f, (k))
    if (!strcmp(f, "InitImageBoard")) {
        ARGS(0);
        OK(pcigrab_client_init_image_board(b, r));
        *closed = 0;
    } else if (!strcmp(f, "ExitImageBoard")) {
        ARGS(0);
        OK(pcigrab_client_exit_image_board(b, r));
        *closed = 1;
    } else if (!strcmp(f, "SetVideoParam")) {
        ARGS(2);
        OK(pcigrab_client_set_video_param(b, num(w[1]), num(w[2]), r));
    } else if (!strcmp(f, "SetCaptureParam")) {
        ARGS(2);
        OK(pcigrab_client_set_capture_param(b, num(w[1]), num(w[2]), r));
    } else if (!strcmp(f, "SetTargetRect")) {
        CHECK(n == 6 || (n == 3 && !strcmp(w[2], "null")), "SetTargetRect takes a target and four edges or null");
        pcigrab_client_rect rect = {0, 0, 0, 0};
        if (n == 6)
            rect = (pcigrab_client_rect){num(w[2]), num(w[3]), num(w[4]), num(w[5])};
        OK(pcigrab_client_set_target_rect(b, num(w[1]), n == 6 ? &rect : NULL, r));
    } else if (!strcmp(f, "CaptureSingleTo")) {
        ARGS(2);
        OK(pcigrab_client_capture_single_to(b, num(w[1]), num(w[2]), r));
    } else if (!strcmp(f, "GetCaptureStatus")) {
        ARGS(0);
        OK(pcigrab_client_get_capture_status(b, r));
    } else if (!strcmp(f, "StopCapture")) {
        ARGS(0);
        OK(pcigrab_client_stop_capture(b, r));
    } else if (!strcmp(f, "CaptureSingleFrom")) {
        ARGS(2);
        OK(pcigrab_client_capture_single_from(b, num(w[1]), num(w[2]), r));
    } else if (!strcmp(f, "TransferFrame")) {
        ARGS(3);
        OK(pcigrab_client_transfer_frame(b, num(w[1]), num(w[2]), num(w[3]), r));
    } else if (!strcmp(f, "GetSignalParam")) {
        ARGS(1);
        OK(pcigrab_client_get_signal_param(b, num(w[1]), r));
    } else if (!strcmp(f, "WaitSignalEvent")) {
        ARGS(2);
        OK(pcigrab_client_wait_signal_event(b, num(w[1]), (uint32_t)num(w[2]), r));
    } else if (!strcmp(f, "FillOutLUT")) {
        ARGS(3);
        uint8_t table[768];
        for (int i = 0; i < 256; ++i)
            table[3 * i] = table[3 * i + 1] = table[3 * i + 2] = (uint8_t)(!strcmp(w[1], "invert") ? 255 - i : i);
        CHECK(!strcmp(w[1], "identity") || !strcmp(w[1], "invert") || !strcmp(w[1], "null"),
              "FillOutLUT takes identity, invert or null");
        const int null = !strcmp(w[1], "null");
        OK(pcigrab_client_fill_out_lut(b, null ? NULL : table, null ? 0 : sizeof table, num(w[2]), num(w[3]), r));
    } else {
        CHECK(0, "unknown call '%s'", f);
    }
    return 1;
}

int main(int argc, char **argv)
{
    CHECK(argc == 4, "usage: script_run BOARD SCRIPT TRACE");
    FILE *script = fopen(argv[2], "r");
    CHECK(script != NULL, "cannot read %s", argv[2]);
    pcigrab_client *c = NULL;
    OK(pcigrab_client_start(NULL, &c));
    pcigrab_client_board *b = NULL;
    OK(pcigrab_client_open(c, argv[1], &b));
    int32_t r = 0;
    int closed = 0;
    OK(pcigrab_client_init_image_board(b, &r));
    CHECK(r == 1, "InitImageBoard refused %s", argv[1]);
    char line[1024];
    while (fgets(line, sizeof line, script) != NULL) {
        char text[1024];
        strcpy(text, line);
        text[strcspn(text, "#\r\n")] = '\0';
        for (size_t e = strlen(text); e > 0 && isspace((unsigned char)text[e - 1]); --e)
            text[e - 1] = '\0';
        char *w[kWords];
        const int n = split(line, w);
        if (n == 0)
            continue;
        call(b, w, n, &r, &closed);
        printf("%s -> %d\n", text, r);
    }
    fclose(script);
    if (!closed)
        OK(pcigrab_client_exit_image_board(b, &r));
    size_t needed = 0;
    OK(pcigrab_client_sim_trace_text_in(b, PCIGRAB_CLIENT_TRACE_EVERY_ENTRY, NULL, 0, &needed));
    char *trace = malloc(needed + 1);
    CHECK(trace != NULL, "memory for the trace");
    OK(pcigrab_client_sim_trace_text_in(b, PCIGRAB_CLIENT_TRACE_EVERY_ENTRY, trace, needed + 1, &needed));
    FILE *out = fopen(argv[3], "wb");
    CHECK(out != NULL && fwrite(trace, 1, needed, out) == needed && fclose(out) == 0, "cannot write %s", argv[3]);
    free(trace);
    int status = 0;
    pcigrab_client_close_wait(c, &status);
    CHECK(status == 0, "the bridge ended with status %d", status);
    return 0;
}
