/* The bridge's figures, from the 64-bit side: a continuous capture of a
 * virtual 1030 in rgb32 768 x 576 through a private bridge, each frame
 * copied out of the ring once (as the in-process baseline copies it out of
 * the board's buffer); the bridge's CPU time per frame; then, with the
 * board's clock in real time, the delay from a frame's completion to the
 * return of next_frame.
 *
 *   pcigrab_bench_bridge FRAMES REALTIME_FRAMES
 * prints: frames seconds bridge_cpu_seconds client_cpu_seconds p50_us p99_us */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pcigrab/client.h"

static void must(int status, const char *what)
{
    if (status != PCIGRAB_CLIENT_OK) {
        fprintf(stderr, "pcigrab_bench_bridge: %s: %s\n", what, pcigrab_client_last_error());
        exit(1);
    }
}

/* User and system time of a process, from /proc. */
static double cpuOf(uint32_t pid)
{
    char path[64], buf[1024];
    snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE *f = fopen(path, "r");
    if (f == NULL || fgets(buf, sizeof buf, f) == NULL)
        exit(1);
    fclose(f);
    const char *p = strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    /* state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime */
    sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return (double)(utime + stime) / 100.0;
}

static double cpuSelf(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static pcigrab_client_board *streaming(pcigrab_client *c, int clock)
{
    pcigrab_client_board *b = NULL;
    must(pcigrab_client_open(c, "sim:1030", &b), "open");
    must(pcigrab_client_sim_set_clock(b, clock), "clock");
    pcigrab_client_stream_settings s;
    pcigrab_client_stream_settings_init(&s);
    s.pixel_format = PCIGRAB_CLIENT_FORMAT_RGB32;
    if (getenv("RING"))
        s.ring_frames = (uint32_t)atoi(getenv("RING"));
    must(pcigrab_client_stream_start(b, &s), "stream start");
    return b;
}

static int compare(const void *a, const void *b)
{
    const int64_t x = *(const int64_t *)a, y = *(const int64_t *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
    const long frames = argc > 1 ? atol(argv[1]) : 500, realFrames = argc > 2 ? atol(argv[2]) : 100;
    pcigrab_client *c = NULL;
    must(pcigrab_client_start(NULL, &c), "start");
    pcigrab_client_bridge_info info;
    must(pcigrab_client_bridge(c, &info), "bridge");

    pcigrab_client_board *b = streaming(c, PCIGRAB_CLIENT_CLOCK_VIRTUAL);
    uint8_t *out = malloc((size_t)768 * 4 * 576);
    const int64_t t0 = pcigrab_client_monotonic_us();
    const double bridge0 = cpuOf(info.bridge_pid), self0 = cpuSelf();
    for (long i = 0; i < frames; ++i) {
        pcigrab_client_frame f;
        must(pcigrab_client_next_frame(b, 5000, &f), "next frame");
        for (int32_t y = 0; y < f.height; ++y)
            memcpy(out + (size_t)y * (size_t)f.stride, f.pixels + (size_t)y * (size_t)f.stride,
                   (size_t)f.width * (size_t)f.bytes_per_pixel);
        must(pcigrab_client_release(b, &f), "release");
    }
    const double seconds = (double)(pcigrab_client_monotonic_us() - t0) * 1e-6;
    const double bridgeCpu = cpuOf(info.bridge_pid) - bridge0, selfCpu = cpuSelf() - self0;
    must(pcigrab_client_stream_stop(b), "stream stop");
    pcigrab_client_board_close(b);

    b = streaming(c, PCIGRAB_CLIENT_CLOCK_REAL);
    int64_t *delay = calloc((size_t)realFrames, sizeof *delay);
    for (long i = 0; i < realFrames; ++i) {
        pcigrab_client_frame f;
        must(pcigrab_client_next_frame(b, 5000, &f), "next frame (real time)");
        const int64_t now = pcigrab_client_monotonic_us();
        int64_t at = 0;
        must(pcigrab_client_frame_real_time_us(b, &f, &at), "real time");
        delay[i] = now - at;
        must(pcigrab_client_release(b, &f), "release");
    }
    qsort(delay, (size_t)realFrames, sizeof *delay, compare);
    pcigrab_client_board_close(b);
    pcigrab_client_close(c);
    printf("%ld %.6f %.6f %.6f %lld %lld\n", frames, seconds, bridgeCpu, selfCpu, (long long)delay[realFrames / 2],
           (long long)delay[(realFrames * 99) / 100]);
    free(out);
    free(delay);
    return 0;
}
