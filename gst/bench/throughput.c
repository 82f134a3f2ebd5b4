/* Frames a second through pcigrabsrc ! fakesink beside the C client alone,
 * measured in one run, rounds taken in turn: continuous rgb32 768 x 576 of
 * a virtual board on the fast clock, so the board is never the limit.
 * Each side times its frames from the first to the last, leaving out the
 * bridge's start. Prints a table and the ratio of the medians.
 *
 *   pcigrab_gst_bench [--frames N] [--rounds R] [--board NAME]
 *
 * GST_PLUGIN_PATH names the plugin, PCIGRAB_BRIDGE the bridge. */
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pcigrab/client.h"

/* Defaults are set in main. The board string is borrowed from argv or from a literal, so nothing
   here is freed. */
typedef struct {
    guint frames;
    guint rounds;
    const gchar *board;
} Options;

/* Prints the client library's last error, so it suits failures of pcigrab_client calls. It leaves
   the process without closing client or board. */
static void die(const gchar *what)
{
    fprintf(stderr, "pcigrab_gst_bench: %s: %s\n", what, pcigrab_client_last_error());
    exit(1);
}

/* The C client alone: next_frame and release, nothing else. */
static double client_rate(const Options *o)
{
    pcigrab_client *client = NULL;
    pcigrab_client_board *board = NULL;
    int32_t result = 0;
    if (pcigrab_client_start(NULL, &client) != PCIGRAB_CLIENT_OK)
        die("starting the bridge");
    if (pcigrab_client_open(client, o->board, &board) != PCIGRAB_CLIENT_OK ||
        pcigrab_client_init_image_board(board, &result) != PCIGRAB_CLIENT_OK ||
        pcigrab_client_sim_set_clock(board, PCIGRAB_CLIENT_CLOCK_VIRTUAL) != PCIGRAB_CLIENT_OK)
        die("opening the board");
    /* The init call fills in the defaults first; only the pixel format is then overridden. */
    pcigrab_client_stream_settings s;
    pcigrab_client_stream_settings_init(&s);
    s.pixel_format = PCIGRAB_CLIENT_FORMAT_RGB32;
    if (pcigrab_client_stream_start(board, &s) != PCIGRAB_CLIENT_OK)
        die("starting the stream");
    gint64 t0 = 0;
    /* Fetches one frame more than asked, because the first only starts the timer: with 2000
       frames, 2001 are fetched and 2000 intervals are timed. */
    for (guint i = 0; i <= o->frames; ++i) {
        pcigrab_client_frame f;
        if (pcigrab_client_next_frame(board, 10000, &f) != PCIGRAB_CLIENT_OK)
            die("next frame");
        if (i == 0)
            t0 = g_get_monotonic_time();
        pcigrab_client_release(board, &f);
    }
    /* The monotonic clock counts microseconds, hence 1e6. */
    double seconds = (g_get_monotonic_time() - t0) / 1e6;
    pcigrab_client_stream_stop(board);
    pcigrab_client_board_close(board);
    pcigrab_client_close(client);
    return o->frames / seconds;
}

typedef struct {
    guint seen;
    gint64 first, last;
} Count;

/* Runs on the pipeline's streaming thread. element_rate reads the counts after end of stream, when
   the last buffer has passed. */
static GstPadProbeReturn count_buffer(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    (void)pad;
    (void)info;
    Count *c = data;
    gint64 now = g_get_monotonic_time();
    if (c->seen++ == 0)
        c->first = now;
    c->last = now;
    return GST_PAD_PROBE_OK;
}

/* The same frames through the element into fakesink. */
static double element_rate(const Options *o)
{
    /* The extra buffer gives the same number of intervals as client_rate. With sync=false the sink
       does not wait for timestamps, so it does not pace the run. */
    gchar *launch = g_strdup_printf("pcigrabsrc board=%s clock=fast num-buffers=%u ! video/x-raw,format=BGRx ! "
                                    "fakesink name=sink sync=false",
                                    o->board, o->frames + 1);
    GError *error = NULL;
    GstElement *p = gst_parse_launch(launch, &error);
    g_free(launch);
    if (!p) {
        fprintf(stderr, "pcigrab_gst_bench: %s\n", error->message);
        exit(1);
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(p), "sink");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    Count c = {0, 0, 0};
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, count_buffer, &c, NULL);
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(p);
    /* A timeout gives NULL. That, an error message and a wrong buffer count are all fatal, since a
       rate over fewer frames would not compare. */
    GstMessage *m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    if (!m || GST_MESSAGE_TYPE(m) != GST_MESSAGE_EOS || c.seen != o->frames + 1) {
        fprintf(stderr, "pcigrab_gst_bench: the pipeline did not end with %u frames (%u)\n", o->frames + 1, c.seen);
        exit(1);
    }
    gst_message_unref(m);
    /* Going to NULL stops the streaming thread before c, which the probe writes through a pointer,
       leaves scope. */
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(p);
    return o->frames / ((c.last - c.first) / 1e6);
}

/* Comparing instead of subtracting keeps small differences: 0.4 cast to int would be 0 and count
   as equal. */
static int by_value(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

/* Sorts v in place, so the caller loses the round order. Five values give v[2], four give the mean
   of v[1] and v[2]. */
static double median(double *v, guint n)
{
    qsort(v, n, sizeof *v, by_value);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    Options o = {2000, 5, "sim:1030"};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--frames") == 0)
            o.frames = (guint)strtoul(argv[i + 1], NULL, 10);
        else if (strcmp(argv[i], "--rounds") == 0)
            o.rounds = (guint)strtoul(argv[i + 1], NULL, 10);
        else if (strcmp(argv[i], "--board") == 0)
            o.board = argv[i + 1];
        else {
            fprintf(stderr, "usage: %s [--frames N] [--rounds R] [--board NAME]\n", argv[0]);
            return 2;
        }
    }
    /* strtoul gives 0 for text that is no number, which this refuses too. The upper limit is the
       size of the two arrays below. */
    if (o.frames < 10 || o.rounds < 1 || o.rounds > 99) {
        fprintf(stderr, "pcigrab_gst_bench: at least 10 frames and 1 to 99 rounds\n");
        return 2;
    }
    double client[99], element[99];
    /* Alternating the two sides spreads slow changes in machine load over both. */
    for (guint r = 0; r < o.rounds; ++r) {
        client[r] = client_rate(&o);
        element[r] = element_rate(&o);
    }
    printf("Continuous rgb32 768 x 576 of %s on the fast clock, %u frames a round, %u rounds in turn:\n\n", o.board,
           o.frames, o.rounds);
    printf("| round | C client alone (frames/s) | pcigrabsrc ! fakesink (frames/s) | ratio |\n|---|---|---|---|\n");
    for (guint r = 0; r < o.rounds; ++r)
        printf("| %u | %.0f | %.0f | %.2f |\n", r + 1, client[r], element[r], element[r] / client[r]);
    /* Comes after the rows are printed, because median reorders the arrays. The final ratio
       divides the two medians; it is not the median of the rows' ratios. */
    double c = median(client, o.rounds), e = median(element, o.rounds);
    printf("| median | %.0f | %.0f | **%.2f** |\n\n", c, e, e / c);
    printf("goal (pcigrabsrc ! fakesink at least 0.90 of the C client alone): %s\n", e / c >= 0.9 ? "met" : "not met");
    return 0;
}
