/* What one call through the bridge costs, beside what a bare round trip
 * over a Unix socket costs on the same machine in the same run: a forked
 * echo process answering a message of the same size.
 *
 *   pcigrab_bench_round_trip CALLS [ADDRESS]   (ADDRESS: attach to a shared
 *                                               bridge there, else start one)
 * prints: socket_us export_us control_us streaming_us checked_us (mean
 * microseconds a call; the last two an export between frames of a running
 * stream, without and with check_frames) */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "pcigrab/client.h"

static double nowUs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static void must(int status, const char *what)
{
    if (status != PCIGRAB_CLIENT_OK) {
        fprintf(stderr, "pcigrab_bench_round_trip: %s: %s\n", what, pcigrab_client_last_error());
        exit(1);
    }
}

/* A request of an export call's size out, an answer back, over a socket
 * pair to a child that echoes. */
static double socketRoundTrip(int calls)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        exit(1);
    const pid_t child = fork();
    if (child == 0) {
        close(sv[0]);
        char buf[64];
        for (;;) {
            const ssize_t n = read(sv[1], buf, sizeof buf);
            if (n <= 0 || write(sv[1], buf, (size_t)n) != n)
                _exit(0);
        }
    }
    close(sv[1]);
    char msg[56] = {0};
    const double t0 = nowUs();
    for (int i = 0; i < calls; ++i) {
        if (write(sv[0], msg, sizeof msg) != (ssize_t)sizeof msg)
            exit(1);
        size_t got = 0;
        while (got < sizeof msg) {
            const ssize_t n = read(sv[0], msg + got, sizeof msg - got);
            if (n <= 0)
                exit(1);
            got += (size_t)n;
        }
    }
    const double us = (nowUs() - t0) / calls;
    close(sv[0]);
    waitpid(child, NULL, 0);
    return us;
}

/* An export between frames of a stream that the client keeps up with: the
 * stream's thread makes the next frame (and checks it) under the board's
 * lock, which the export waits for. */
static double exportBetweenFrames(pcigrab_client_board *b, int frames, int check)
{
    pcigrab_client_stream_settings settings;
    pcigrab_client_stream_settings_init(&settings);
    settings.check_frames = check;
    must(pcigrab_client_stream_start(b, &settings), "starting a stream");
    double us = 0;
    int32_t result = 0;
    for (int i = 0; i < frames; ++i) {
        pcigrab_client_frame f;
        must(pcigrab_client_next_frame(b, 5000, &f), "a frame");
        must(pcigrab_client_release(b, &f), "giving the frame back");
        const double t0 = nowUs();
        must(pcigrab_client_get_signal_param(b, 1, &result), "GetSignalParam");
        us += nowUs() - t0;
    }
    must(pcigrab_client_stream_stop(b), "stopping the stream");
    return us / frames;
}

int main(int argc, char **argv)
{
    const int calls = argc > 1 ? atoi(argv[1]) : 2000;
    pcigrab_client *c = NULL;
    pcigrab_client_board *b = NULL;
    if (argc > 2)
        must(pcigrab_client_attach(argv[2], &c), "attaching to the bridge");
    else
        must(pcigrab_client_start(NULL, &c), "starting a bridge");
    must(pcigrab_client_open(c, "sim:1030", &b), "opening sim:1030");
    int32_t result = 0;
    must(pcigrab_client_init_image_board(b, &result), "InitImageBoard");
    const double socketUs = socketRoundTrip(calls);
    double t0 = nowUs();
    for (int i = 0; i < calls; ++i)
        must(pcigrab_client_get_capture_status(b, &result), "GetCaptureStatus");
    const double exportUs = (nowUs() - t0) / calls;
    uint64_t now = 0;
    t0 = nowUs();
    for (int i = 0; i < calls; ++i)
        must(pcigrab_client_sim_now_us(b, &now), "the board's time");
    const double controlUs = (nowUs() - t0) / calls;
    const int frames = calls / 10 > 10 ? calls / 10 : 10;
    const double streamingUs = exportBetweenFrames(b, frames, 0);
    const double checkedUs = exportBetweenFrames(b, frames, 1);
    printf("%.1f %.1f %.1f %.1f %.1f\n", socketUs, exportUs, controlUs, streamingUs, checkedUs);
    pcigrab_client_board_close(b);
    pcigrab_client_close(c);
    return 0;
}
