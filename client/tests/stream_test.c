/* 1,000 continuous frames of a virtual 1030 through a private bridge, in
 * rgb32 and in grey10: every frame checked against the test picture as the
 * board completed it, the view's bytes summed again against that check,
 * the sequence numbers without a gap, and the frames' board times a frame
 * period (40 ms) apart. Each run's bytes are summed into
 * a digest, which must be the one recorded in DIGESTS: the Linux and the
 * Windows builds give the same frames, byte for byte. Then a client that
 * holds slots and gives them back out of order.
 *
 *   stream_test [FRAMES [DIGESTS]]      (PCIGRAB_BRIDGE names the bridge) */
#include <inttypes.h>
#include <stdint.h>
#include <string.h>

#include "check.h"

static uint64_t digestOf(const pcigrab_client_frame *f, uint64_t h)
{
    for (int32_t y = 0; y < f->height; ++y) {
        const uint8_t *line = f->pixels + (size_t)y * (size_t)f->stride;
        for (int32_t x = 0; x < f->width * f->bytes_per_pixel; ++x)
            h = (h ^ line[x]) * 0x100000001B3ull;
    }
    return h;
}

static const char *digests = NULL;

/* The digest recorded for this many frames of this run. */
static void checkDigest(const char *name, uint64_t frames, uint64_t digest)
{
    if (digests == NULL)
        return;
    FILE *f = fopen(digests, "r");
    CHECK(f != NULL, "cannot read %s", digests);
    unsigned long long n = 0, want = 0;
    char which[32];
    int found = 0;
    while (!found && fscanf(f, "%llu %31s %llx", &n, which, &want) == 3)
        found = n == frames && strcmp(which, name) == 0;
    fclose(f);
    CHECK(found, "%s has no digest for %" PRIu64 " frames of %s", digests, frames, name);
    CHECK(want == digest, "%s: digest %016" PRIx64 ", recorded %016llx", name, digest, want);
}

/* A checked stream of a virtual 1030 (ring_frames 0: the default ring). */
static pcigrab_client_board *checkedStream(pcigrab_client *c, int32_t format, uint32_t ringFrames)
{
    pcigrab_client_board *b = NULL;
    OK(pcigrab_client_open(c, "sim:1030", &b));
    pcigrab_client_stream_settings s;
    pcigrab_client_stream_settings_init(&s);
    s.pixel_format = format; /* 0: the board's own */
    if (ringFrames != 0)
        s.ring_frames = ringFrames;
    s.check_frames = 1;
    OK(pcigrab_client_stream_start(b, &s));
    return b;
}

static void run(pcigrab_client *c, int32_t format, int bpp, const char *name, uint64_t frames)
{
    pcigrab_client_board *b = checkedStream(c, format, 0);
    uint64_t digest = 0xCBF29CE484222325ull;
    int64_t lines = 0;
    uint32_t firstVideoFrame = 0;
    uint64_t lastTimeUs = 0;
    for (uint64_t i = 0; i < frames; ++i) {
        pcigrab_client_frame f;
        OK(pcigrab_client_next_frame(b, 5000, &f));
        CHECK(f.sequence == i, "%s: frame %" PRIu64 " has sequence %" PRIu64, name, i, f.sequence);
        if (i == 0)
            firstVideoFrame = f.video_frame;
        CHECK(i == 0 || f.board_time_us - lastTimeUs == 40000,
              "%s: frame %" PRIu64 " at %" PRIu64 " us, the one before at %" PRIu64 " us", name, i, f.board_time_us,
              lastTimeUs);
        lastTimeUs = f.board_time_us;
        /* One frame of the signal after the other: none skipped, none twice. */
        CHECK(f.video_frame == firstVideoFrame + i, "%s: frame %" PRIu64 " is video frame %u, after %u", name, i,
              f.video_frame, firstVideoFrame);
        CHECK(f.width == 768 && f.height == 576 && f.pixel_format == format && f.bytes_per_pixel == bpp &&
                  f.stride >= 768 * bpp && f.fields == 2 && f.faults == 0,
              "%s: frame %" PRIu64 " is %d x %d, format %d, %d bytes a pixel, stride %d, %d fields, faults %u", name, i,
              f.width, f.height, f.pixel_format, f.bytes_per_pixel, f.stride, f.fields, f.faults);
        pcigrab_client_sim_check k;
        OK(pcigrab_client_sim_check_frame(b, &f, &k));
        CHECK(k.lines_checked == 576 && k.lines_wrong == 0 && k.rows_unwritten == 0 && k.ring_bytes_match == 1,
              "%s: frame %" PRIu64 ": %" PRId64 " lines checked, %" PRId64 " wrong (first row %d byte %d), %" PRId64
              " rows unwritten, ring bytes match %d",
              name, i, k.lines_checked, k.lines_wrong, k.first_wrong_row, k.first_wrong_byte, k.rows_unwritten,
              k.ring_bytes_match);
        lines += k.lines_checked;
        digest = digestOf(&f, digest);
        OK(pcigrab_client_release(b, &f));
    }
    pcigrab_client_stream_stats st;
    OK(pcigrab_client_get_stream_stats(b, &st));
    CHECK(st.frames_dropped == 0 && st.frames_faulty == 0, "%s: %" PRIu64 " dropped, %" PRIu64 " faulty", name,
          st.frames_dropped, st.frames_faulty);
    OK(pcigrab_client_stream_stop(b));
    pcigrab_client_board_close(b);
    checkDigest(name, frames, digest);
    printf("%s: %" PRIu64 " frames, %" PRId64 " lines checked, none wrong, no gap; digest %016" PRIx64 "%s\n", name,
           frames, lines, digest, digests != NULL ? " as recorded" : "");
}

/* The board's DMA goes into the ring's slots themselves: a client that
 * holds slots, and gives them back in another order than it took them,
 * gets every frame whole, in order, with none dropped, and holding every
 * slot only holds the board (the virtual clock waits). */
static void heldSlots(pcigrab_client *c)
{
    enum { kSlots = 3 };
    pcigrab_client_board *b = checkedStream(c, 0, kSlots);
    /* How many frames the client keeps before it gives back, and which of
     * them it gives back first: the oldest, the newest, every one. */
    static const struct {
        int held;
        int newestFirst;
    } kPatterns[] = {{1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}, {2, 1}, {1, 0}};
    uint64_t sequence = 0;
    for (size_t p = 0; p < sizeof kPatterns / sizeof kPatterns[0]; ++p) {
        pcigrab_client_frame held[kSlots];
        for (int k = 0; k < kPatterns[p].held; ++k) {
            pcigrab_client_frame *f = &held[k];
            OK(pcigrab_client_next_frame(b, 5000, f));
            CHECK(f->sequence == sequence, "pattern %zu: frame %" PRIu64 " after %" PRIu64, p, f->sequence, sequence);
            ++sequence;
            pcigrab_client_sim_check k2;
            OK(pcigrab_client_sim_check_frame(b, f, &k2));
            CHECK(k2.lines_checked == 576 && k2.lines_wrong == 0 && k2.rows_unwritten == 0 && k2.ring_bytes_match == 1,
                  "pattern %zu, frame %" PRIu64 " in slot %u: %" PRId64 " lines checked, %" PRId64 " wrong, %" PRId64
                  " unwritten, ring bytes match %d",
                  p, f->sequence, f->slot, k2.lines_checked, k2.lines_wrong, k2.rows_unwritten, k2.ring_bytes_match);
        }
        if (kPatterns[p].held == kSlots) {
            /* Every slot held: no frame comes, and none is lost for it. */
            pcigrab_client_frame none;
            FAILS(PCIGRAB_CLIENT_ERR_TIMEOUT, pcigrab_client_next_frame(b, 50, &none));
        }
        for (int k = 0; k < kPatterns[p].held; ++k)
            OK(pcigrab_client_release(b, &held[kPatterns[p].newestFirst ? kPatterns[p].held - 1 - k : k]));
    }
    pcigrab_client_stream_stats st;
    OK(pcigrab_client_get_stream_stats(b, &st));
    CHECK(st.frames_dropped == 0 && st.frames_faulty == 0, "held slots: %" PRIu64 " dropped, %" PRIu64 " faulty",
          st.frames_dropped, st.frames_faulty);
    /* The stream's ring is the board's buffer: no other capture into it. */
    int32_t result = 0;
    FAILS(PCIGRAB_CLIENT_ERR_STATE, pcigrab_client_capture_single_to(b, 1, 0, &result));
    FAILS(PCIGRAB_CLIENT_ERR_STATE, pcigrab_client_transfer_frame(b, 0, 1, 0, &result));
    OK(pcigrab_client_stream_stop(b));
    pcigrab_client_board_close(b);
    printf("held slots: %" PRIu64 " frames whole and in order, none dropped\n", sequence);
}

int main(int argc, char **argv)
{
    const uint64_t frames = argc > 1 ? strtoull(argv[1], NULL, 10) : 1000;
    digests = argc > 2 ? argv[2] : NULL;
    CHECK(sizeof(void *) == 8, "a 64-bit program");
    pcigrab_client *c = NULL;
    OK(pcigrab_client_start(NULL, &c));
    pcigrab_client_bridge_info info;
    OK(pcigrab_client_bridge(c, &info));
    CHECK(info.pointer_bits == 32 && info.private_bridge == 1, "bridge of %u bits, private %u", info.pointer_bits,
          info.private_bridge);
    run(c, PCIGRAB_CLIENT_FORMAT_RGB32, 4, "rgb32", frames);
    run(c, PCIGRAB_CLIENT_FORMAT_GREY10, 2, "grey10", frames);
    heldSlots(c);
    int bridgeStatus = 0;
    pcigrab_client_close_wait(c, &bridgeStatus);
    CHECK(bridgeStatus == 0, "the bridge ended with status %d", bridgeStatus);
    return 0;
}
