/* A 64-bit program capturing from a board through the bridge: it starts a
 * private pcigrab-bridge, opens a board, streams a few frames and writes
 * the last one as a PGM (grey) or PPM (colour) file.
 *
 *   cc -std=c99 bridge_capture.c -lpcigrab_client -o bridge_capture
 *   bridge_capture [BOARD [FRAMES [OUT]]]      (default sim:1030 25 frame.ppm)
 *
 * PCIGRAB_BRIDGE names the bridge when it is not installed beside the
 * library. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "pcigrab/client.h"

static int fail(const char *what, int status)
{
    fprintf(stderr, "bridge_capture: %s: %s (%s)\n", what, pcigrab_client_last_error(),
            pcigrab_client_status_name(status));
    return 1;
}

/* rgb32 (blue, green, red, 0) as PPM. */
static int writePpm(const char *path, const pcigrab_client_frame *f)
{
    FILE *out = fopen(path, "wb");
    if (out == NULL)
        return 0;
    fprintf(out, "P6\n%d %d\n255\n", f->width, f->height);
    for (int32_t y = 0; y < f->height; ++y) {
        const uint8_t *p = f->pixels + (size_t)y * (size_t)f->stride;
        for (int32_t x = 0; x < f->width; ++x, p += 4) {
            const uint8_t rgb[3] = {p[2], p[1], p[0]};
            fwrite(rgb, 1, 3, out);
        }
    }
    return fclose(out) == 0;
}

int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : "sim:1030";
    const long frames = argc > 2 ? atol(argv[2]) : 25;
    const char *path = argc > 3 ? argv[3] : "frame.ppm";
    pcigrab_client *client = NULL;
    pcigrab_client_board *board = NULL;
    int s;
    if ((s = pcigrab_client_start(NULL, &client)) != PCIGRAB_CLIENT_OK)
        return fail("starting the bridge", s);
    if ((s = pcigrab_client_open(client, name, &board)) != PCIGRAB_CLIENT_OK)
        return fail(name, s);
    pcigrab_client_stream_settings settings;
    pcigrab_client_stream_settings_init(&settings);
    settings.pixel_format = PCIGRAB_CLIENT_FORMAT_RGB32;
    if ((s = pcigrab_client_stream_start(board, &settings)) != PCIGRAB_CLIENT_OK)
        return fail("starting the stream", s);
    int written = 0;
    for (long i = 0; i < frames; ++i) {
        pcigrab_client_frame f;
        if ((s = pcigrab_client_next_frame(board, 2000, &f)) != PCIGRAB_CLIENT_OK)
            return fail("waiting for a frame", s);
        if (i == frames - 1)
            written = writePpm(path, &f);
        pcigrab_client_release(board, &f);
    }
    pcigrab_client_stream_stats stats;
    if ((s = pcigrab_client_get_stream_stats(board, &stats)) != PCIGRAB_CLIENT_OK)
        return fail("the stream's counts", s);
    pcigrab_client_close(client);
    if (!written) {
        fprintf(stderr, "bridge_capture: cannot write %s\n", path);
        return 1;
    }
    printf("%ld frames of %s, %llu dropped; the last in %s\n", frames, name, (unsigned long long)stats.frames_dropped,
           path);
    return 0;
}
