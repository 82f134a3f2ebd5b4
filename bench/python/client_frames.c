/* The C client's side of the Python benchmark: N continuous rgb32 frames
 * of a virtual 1030 through the bridge, each taken with next_frame and
 * given back with release, as a C program takes them. Prints the frames a
 * second of real time. Built with plain 64-bit gcc against the client
 * library. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "pcigrab/client.h"

static double seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int fail(const char *what, int status)
{
    fprintf(stderr, "client_frames: %s: %s (%s)\n", what, pcigrab_client_last_error(),
            pcigrab_client_status_name(status));
    return 1;
}

int main(int argc, char **argv)
{
    const long frames = argc > 1 ? strtol(argv[1], NULL, 10) : 1000;
    pcigrab_client *client = NULL;
    pcigrab_client_board *board = NULL;
    int status = pcigrab_client_start(NULL, &client);
    if (status != PCIGRAB_CLIENT_OK) {
        return fail("starting the bridge", status);
    }
    if ((status = pcigrab_client_open(client, "sim:1030", &board)) != PCIGRAB_CLIENT_OK) {
        return fail("opening sim:1030", status);
    }
    pcigrab_client_stream_settings settings;
    pcigrab_client_stream_settings_init(&settings);
    settings.pixel_format = PCIGRAB_CLIENT_FORMAT_RGB32;
    if ((status = pcigrab_client_stream_start(board, &settings)) != PCIGRAB_CLIENT_OK) {
        return fail("starting the stream", status);
    }
    uint64_t sum = 0;
    const double start = seconds();
    for (long i = 0; i < frames; ++i) {
        pcigrab_client_frame frame;
        if ((status = pcigrab_client_next_frame(board, 5000, &frame)) != PCIGRAB_CLIENT_OK) {
            return fail("next_frame", status);
        }
        sum += frame.pixels[0]; /* touch the frame, as any reader does */
        if ((status = pcigrab_client_release(board, &frame)) != PCIGRAB_CLIENT_OK) {
            return fail("release", status);
        }
    }
    const double took = seconds() - start;
    pcigrab_client_stream_stop(board);
    pcigrab_client_board_close(board);
    pcigrab_client_close(client);
    printf("%.3f\n", (double)frames / took);
    return sum == (uint64_t)-1; /* keeps the reads */
}
