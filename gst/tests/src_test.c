/* pcigrabsrc on the virtual board, through a private bridge: negotiation,
 * the pixels against those of pcigrab-sim capture, the board's timestamps,
 * faults as element errors, unlock, dropped frames.
 *
 * Environment (set by ctest): GST_PLUGIN_PATH with the plugin,
 * PCIGRAB_BRIDGE the bridge, PCIGRAB_SIM the pcigrab-sim program. Every
 * wait is bounded; gst-check runs each test in a child process, so a crash
 * or an abort fails it. */
#include <glib/gstdio.h>
#include <gst/app/gstappsink.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <string.h>

#define FRAME_META "PcigrabFrameMeta"

/* ---- fixture ---- */

typedef struct {
    GstHarness *h;
    GstBus *bus;
    GQueue qos; /* QoS messages seen by pull() */
} Src;

/* with_meta: downstream takes GstVideoMeta (strides of the ring). */
static Src src_start_full(const gchar *properties, const gchar *sink_caps, gboolean with_meta)
{
    gchar *launch = g_strdup_printf("pcigrabsrc %s", properties);
    Src s;
    g_queue_init(&s.qos);
    s.h = gst_harness_new_parse(launch);
    g_free(launch);
    fail_unless(s.h != NULL);
    s.bus = gst_bus_new();
    gst_element_set_bus(s.h->element, s.bus);
    if (sink_caps)
        gst_harness_set_sink_caps_str(s.h, sink_caps);
    if (with_meta)
        gst_harness_add_propose_allocation_meta(s.h, GST_VIDEO_META_API_TYPE, NULL);
    /* gst_harness_play, with the element's own error when it fails. */
    if (gst_element_set_state(s.h->element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        GstMessage *m = gst_bus_pop_filtered(s.bus, GST_MESSAGE_ERROR);
        GError *e = NULL;
        gchar *debug = NULL;
        if (m)
            gst_message_parse_error(m, &e, &debug);
        fail("pcigrabsrc %s does not start: %s (%s)", properties, e ? e->message : "no error posted", debug);
    }
    return s;
}

static Src src_start(const gchar *properties, const gchar *sink_caps)
{
    return src_start_full(properties, sink_caps, FALSE);
}

static void src_stop(Src *s)
{
    gst_harness_teardown(s->h);
    /* Messages left on the bus hold the element that holds the bus. */
    gst_bus_set_flushing(s->bus, TRUE);
    gst_object_unref(s->bus);
    g_queue_clear_full(&s->qos, (GDestroyNotify)gst_message_unref);
}

/* An error from the element within ms, or NULL. */
static GstMessage *error_within(Src *s, guint ms)
{
    return gst_bus_timed_pop_filtered(s->bus, ms * GST_MSECOND, GST_MESSAGE_ERROR);
}

/* Fails on an error; keeps the QoS messages. */
static void fail_on_error(Src *s)
{
    GstMessage *m;
    while ((m = gst_bus_pop(s->bus)) != NULL) {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError *e = NULL;
            gchar *debug = NULL;
            gst_message_parse_error(m, &e, &debug);
            fail("element error: %s (%s)", e->message, debug);
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_QOS)
            g_queue_push_tail(&s->qos, m);
        else
            gst_message_unref(m);
    }
}

/* gst_harness_pull waits at most a minute; a board that stalls shows as
 * an element error well before. */
static GstBuffer *pull(Src *s)
{
    GstBuffer *b = gst_harness_pull(s->h);
    fail_on_error(s);
    fail_unless(b != NULL, "no buffer");
    return b;
}

static const GstStructure *frame_meta(GstBuffer *b)
{
    GstCustomMeta *m = gst_buffer_get_custom_meta(b, FRAME_META);
    fail_unless(m != NULL, "a buffer without the frame meta");
    return gst_custom_meta_get_structure(m);
}

static GstCaps *negotiated(Src *s)
{
    GstPad *pad = gst_element_get_static_pad(s->h->element, "src");
    GstCaps *caps = gst_pad_get_current_caps(pad);
    gst_object_unref(pad);
    return caps;
}

/* ---- negotiation ---- */

typedef struct {
    const gchar *properties;
    const gchar *sink_caps; /* what downstream takes; NULL: anything */
    const gchar *expect;    /* a subset the negotiated caps must be of; NULL: refused */
} NegotiationCase;

static const NegotiationCase kNegotiation[] = {
    /* the preferred layout of each board family, when downstream takes any */
    {"board=sim:1030", NULL, "video/x-raw,format=BGRx,width=768,height=576,framerate=25/1,interlace-mode=interleaved"},
    {"board=sim:1060", NULL, "video/x-raw,format=GRAY8,width=768,height=576"},
    {"board=sim:3012", NULL, "video/x-raw,format=BGRx"},
    {"board=sim:1010", NULL, "video/x-raw,format=GRAY8"},
    /* each layout, asked for */
    {"board=sim:1030", "video/x-raw,format=GRAY16_LE", "video/x-raw,format=GRAY16_LE,width=768,height=576"},
    {"board=sim:1040", "video/x-raw,format=GRAY8", "video/x-raw,format=GRAY8"},
    {"board=sim:1022", "video/x-raw,format=BGR", "video/x-raw,format=BGR"},
    {"board=sim:3020", "video/x-raw,format=BGR", "video/x-raw,format=BGR"},
    /* standard, scan mode and window */
    {"board=sim:1030 standard=525", "video/x-raw,format=GRAY16_LE",
     "video/x-raw,width=640,height=480,framerate=30000/1001,field-order=top-field-first"},
    {"board=sim:1030 scan-mode=field", "video/x-raw,format=GRAY16_LE",
     "video/x-raw,width=768,height=288,framerate=50/1,interlace-mode=progressive,pixel-aspect-ratio=1/2"},
    {"board=sim:1022 standard=525 scan-mode=field", "video/x-raw,format=GRAY8",
     "video/x-raw,width=640,height=240,framerate=60000/1001"},
    {"board=sim:1022 window=64,48,705,528", "video/x-raw,format=BGRx", "video/x-raw,width=640,height=480"},
    /* refused: a layout the board does not write, another size or rate */
    {"board=sim:1060", "video/x-raw,format=BGRx", NULL},
    {"board=sim:1022", "video/x-raw,format=GRAY16_LE", NULL},
    {"board=sim:1030", "video/x-raw,format=GRAY8", NULL},
    {"board=sim:3012", "video/x-raw,format=GRAY8", NULL},
    {"board=sim:1030", "video/x-raw,width=640", NULL},
    {"board=sim:1030", "video/x-raw,framerate=30000/1001", NULL},
    {"board=sim:1030 scan-mode=field", "video/x-raw,interlace-mode=interleaved", NULL},
};

GST_START_TEST(negotiation_follows_board_and_downstream)
{
    const guint i = (guint)__i__;
    const NegotiationCase *c = &kNegotiation[i];
    gchar *props = g_strdup_printf("%s clock=fast", c->properties);
    Src s = src_start(props, c->sink_caps);
    g_free(props);
    if (c->expect) {
        GstBuffer *b = pull(&s);
        GstCaps *caps = negotiated(&s);
        GstCaps *expect = gst_caps_from_string(c->expect);
        fail_unless(gst_caps_is_subset(caps, expect), "case %u: %" GST_PTR_FORMAT, i, caps);
        GstVideoInfo info;
        fail_unless(gst_video_info_from_caps(&info, caps));
        GstVideoMeta *vm = gst_buffer_get_video_meta(b);
        gsize stride = vm ? vm->stride[0] : GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        fail_unless(gst_buffer_get_size(b) >= stride * (GST_VIDEO_INFO_HEIGHT(&info) - 1) +
                                                  GST_VIDEO_INFO_WIDTH(&info) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0),
                    "case %u: a buffer of %zu bytes", i, gst_buffer_get_size(b));
        gst_caps_unref(expect);
        gst_caps_unref(caps);
        gst_buffer_unref(b);
    } else {
        /* Refused caps end the stream with a negotiation error. */
        GstMessage *m = error_within(&s, 10000);
        fail_unless(m != NULL, "case %u: caps %s were taken", i, c->sink_caps);
        gst_message_unref(m);
        fail_unless(gst_harness_try_pull(s.h) == NULL);
    }
    src_stop(&s);
}
GST_END_TEST;

/* ---- pixels ---- */

/* The frames of a continuous run of pcigrab-sim capture, as PNG files,
 * with the video frame each came from. */
typedef struct {
    gchar *dir;
    guint frames;
    guint video_frame[16];
} SimRun;

static SimRun sim_capture(const gchar *options, guint frames)
{
    SimRun run = {g_dir_make_tmp("pcigrabsrc-XXXXXX", NULL), frames, {0}};
    fail_unless(run.dir != NULL);
    const gchar *sim = g_getenv("PCIGRAB_SIM");
    fail_unless(sim != NULL, "PCIGRAB_SIM names no pcigrab-sim");
    gchar *cmd =
        g_strdup_printf("'%s' capture %s --continuous --frames %u -q -o '%s/f.png'", sim, options, frames, run.dir);
    gchar *out = NULL, *err = NULL;
    gint status = 1;
    fail_unless(g_spawn_command_line_sync(cmd, &out, &err, &status, NULL));
    fail_unless(g_spawn_check_wait_status(status, NULL), "%s: %s", cmd, err);
    /* "frames    4 from a continuous run (video frame 1,2,3,4)" */
    const gchar *list = strstr(out, "(video frame ");
    fail_unless(list != NULL, "%s", out);
    list += strlen("(video frame ");
    for (guint i = 0; i < frames; ++i) {
        gchar *end = NULL;
        run.video_frame[i] = (guint)g_ascii_strtoull(list, &end, 10);
        fail_unless(end != list, "%s", out);
        list = end + 1;
    }
    g_free(cmd);
    g_free(out);
    g_free(err);
    return run;
}

static void sim_run_free(SimRun *run)
{
    for (guint i = 0; i < run->frames; ++i) {
        gchar *path = g_strdup_printf("%s/f-%u.png", run->dir, i);
        g_unlink(path);
        g_free(path);
    }
    g_rmdir(run->dir);
    g_free(run->dir);
}

/* A PNG file decoded by pngdec: RGB, GRAY8 or GRAY16_BE. */
static GstSample *read_png(const gchar *path)
{
    gchar *launch = g_strdup_printf("filesrc location=\"%s\" ! pngdec ! appsink name=out", path);
    GstElement *p = gst_parse_launch(launch, NULL);
    g_free(launch);
    fail_unless(p != NULL);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(p), "out");
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    fail_unless(sample != NULL, "cannot decode %s", path);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(p);
    return sample;
}

/* The PNG's pixel (x, y) as the board wrote it, in the element's layout:
 * PNG RGB back to B, G, R; 16-bit grey back to its ten bits. */
static void expect_pixel(const GstVideoFrame *png, gint x, gint y, GstVideoFormat format, guint8 out[4])
{
    const guint8 *row = (const guint8 *)GST_VIDEO_FRAME_PLANE_DATA(png, 0) + y * GST_VIDEO_FRAME_PLANE_STRIDE(png, 0);
    switch (format) {
    case GST_VIDEO_FORMAT_BGR:
    case GST_VIDEO_FORMAT_BGRx:
        out[0] = row[3 * x + 2];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x];
        out[3] = 0;
        break;
    case GST_VIDEO_FORMAT_GRAY16_LE: {
        guint v = (guint)(row[2 * x] << 8 | row[2 * x + 1]) >> 6;
        out[0] = v & 0xFF;
        out[1] = v >> 8;
        break;
    }
    default:
        out[0] = row[x];
        break;
    }
}

/* Every pixel of the buffer against the PNG; the first difference, or -1. */
static gint first_difference(GstBuffer *buffer, const GstVideoInfo *info, const gchar *png_path)
{
    GstSample *sample = read_png(png_path);
    GstVideoInfo png_info;
    fail_unless(gst_video_info_from_caps(&png_info, gst_sample_get_caps(sample)));
    fail_unless(GST_VIDEO_INFO_WIDTH(&png_info) == GST_VIDEO_INFO_WIDTH(info) &&
                    GST_VIDEO_INFO_HEIGHT(&png_info) == GST_VIDEO_INFO_HEIGHT(info),
                "%s is %d x %d", png_path, GST_VIDEO_INFO_WIDTH(&png_info), GST_VIDEO_INFO_HEIGHT(&png_info));
    GstVideoFrame png, frame;
    fail_unless(gst_video_frame_map(&png, &png_info, gst_sample_get_buffer(sample), GST_MAP_READ));
    fail_unless(gst_video_frame_map(&frame, info, buffer, GST_MAP_READ));
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(info);
    const gint bpp = GST_VIDEO_INFO_COMP_PSTRIDE(info, 0);
    gint at = -1;
    for (gint y = 0; at < 0 && y < GST_VIDEO_INFO_HEIGHT(info); ++y)
        for (gint x = 0; at < 0 && x < GST_VIDEO_INFO_WIDTH(info); ++x) {
            guint8 want[4];
            expect_pixel(&png, x, y, format, want);
            const guint8 *got = (const guint8 *)GST_VIDEO_FRAME_PLANE_DATA(&frame, 0) +
                                y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + x * bpp;
            if (memcmp(got, want, bpp) != 0)
                at = y * GST_VIDEO_INFO_WIDTH(info) + x;
        }
    gst_video_frame_unmap(&frame);
    gst_video_frame_unmap(&png);
    gst_sample_unref(sample);
    return at;
}

typedef struct {
    const gchar *element; /* properties of pcigrabsrc */
    const gchar *caps;    /* the layout asked for */
    const gchar *sim;     /* the same settings for pcigrab-sim capture */
    gboolean meta;        /* downstream takes the ring's strides */
} PixelCase;

static const PixelCase kPixels[] = {
    {"board=sim:1030", "video/x-raw,format=GRAY16_LE", "--board 1030 --format grey10", FALSE},
    {"board=sim:1040", "video/x-raw,format=GRAY8", "--board 1040 --format grey8", FALSE},
    {"board=sim:1022", "video/x-raw,format=BGR", "--board 1022 --format rgb24", FALSE},
    {"board=sim:1022", "video/x-raw,format=BGR", "--board 1022 --format rgb24", TRUE},
    {"board=sim:3012", "video/x-raw,format=BGR", "--board 3012 --format rgb24", FALSE},
    {"board=sim:1060 input=1", "video/x-raw,format=GRAY8", "--board 1060 --input 1 --picture ramp", FALSE},
    {"board=sim:1030", "video/x-raw,format=GRAY16_LE", "--board 1030 --format grey10", TRUE},
    {"board=sim:1022", "video/x-raw,format=BGRx", "--board 1022 --format rgb32", FALSE},
    {"board=sim:1022 window=64,48,704,528", "video/x-raw,format=BGRx",
     "--board 1022 --format rgb32 --window 64,48,704,528", FALSE},
    {"board=sim:1030 standard=525", "video/x-raw,format=BGRx",
     "--board 1030 --format rgb32 --standard 525 --window 0,0,640,480", FALSE},
    {"board=sim:1030 scan-mode=field", "video/x-raw,format=GRAY16_LE",
     "--board 1030 --format grey10 --scan-mode 0 --window 0,0,768,288", FALSE},
    {"board=sim:1010 picture=ramp", "video/x-raw,format=GRAY8", "--board 1010 --picture ramp --window 0,0,768,576",
     FALSE},
    {"board=sim:1040 input=2", "video/x-raw,format=BGRx", "--board 1040 --input 2 --picture box --format rgb32", FALSE},
};

#define PIXEL_FRAMES 6

/* In field mode the element gives both fields of a video frame and
 * pcigrab-sim writes one of them: exactly one of the two must be its. */
static gboolean is_field_mode(const PixelCase *c)
{
    return strstr(c->element, "scan-mode=field") != NULL;
}

/* One case of kPixels a test (a loop test: each its own child process). */
GST_START_TEST(pixels_equal_those_of_pcigrab_sim_capture)
{
    const guint i = (guint)__i__;
    const PixelCase *c = &kPixels[i];
    const gboolean fields = is_field_mode(c);
    SimRun run = sim_capture(c->sim, PIXEL_FRAMES);
    gchar *props = g_strdup_printf("%s clock=fast", c->element);
    Src s = src_start_full(props, c->caps, c->meta);
    g_free(props);
    guint seen[PIXEL_FRAMES] = {0}, matched[PIXEL_FRAMES] = {0};
    gint last_difference[PIXEL_FRAMES];
    for (guint k = 0; k < (fields ? 2u : 1u) * PIXEL_FRAMES; ++k) {
        GstBuffer *b = pull(&s);
        GstCaps *caps = negotiated(&s);
        GstVideoInfo info;
        fail_unless(gst_video_info_from_caps(&info, caps));
        guint video_frame = 0;
        fail_unless(gst_structure_get_uint(frame_meta(b), "video-frame", &video_frame));
        /* The same frame of the signal, wherever it fell in each run. */
        for (guint j = 0; j < run.frames; ++j)
            if (run.video_frame[j] == video_frame) {
                gchar *png = g_strdup_printf("%s/f-%u.png", run.dir, j);
                gint at = first_difference(b, &info, png);
                g_free(png);
                seen[j]++;
                matched[j] += at < 0;
                last_difference[j] = at;
                fail_unless(fields || at < 0, "case %u (%s), video frame %u: pixel x %d y %d differs from f-%u", i,
                            c->element, video_frame, at % GST_VIDEO_INFO_WIDTH(&info), at / GST_VIDEO_INFO_WIDTH(&info),
                            j);
            }
        gst_caps_unref(caps);
        gst_buffer_unref(b);
    }
    guint compared = 0;
    for (guint j = 0; j < run.frames; ++j) {
        if (fields && seen[j] == 2) {
            fail_unless(matched[j] == 1,
                        "case %u (%s), video frame %u: %u of its two fields are pcigrab-sim's "
                        "(last difference at pixel %d)",
                        i, c->element, run.video_frame[j], matched[j], last_difference[j]);
            compared++;
        } else if (!fields) {
            compared += seen[j];
        }
    }
    fail_unless(compared >= PIXEL_FRAMES / 2, "case %u: only %u frames of the same video frame", i, compared);
    src_stop(&s);
    sim_run_free(&run);
}
GST_END_TEST;

/* ---- time ---- */

static const struct {
    const gchar *properties;
    GstClockTime period;
} kPeriods[] = {
    {"board=sim:1022", 40 * GST_MSECOND},
    {"board=sim:1022 scan-mode=field", 20 * GST_MSECOND},
    {"board=sim:1022 standard=525", 33366666},
    {"board=sim:1022 standard=525 scan-mode=field", 16683333},
};

/* The bridge gives a frame the board time at the end of the step of the
 * board's clock that completed it: steps of 0.25 ms with the real-time
 * clock (and of nearly a field with the fast one, too coarse for this). */
static const GstClockTimeDiff kBoardClockStep = 250 * GST_USECOND;

GST_START_TEST(timestamps_advance_by_the_frame_period)
{
    const guint i = (guint)__i__;
    gchar *props = g_strdup_printf("%s clock=real ring-frames=8", kPeriods[i].properties);
    Src s = src_start(props, "video/x-raw,format=GRAY8");
    g_free(props);
    GstClockTime first = GST_CLOCK_TIME_NONE, last = GST_CLOCK_TIME_NONE;
    guint64 last_sequence = 0;
    for (guint k = 0; k < 20; ++k) {
        GstBuffer *b = pull(&s);
        fail_unless(GST_BUFFER_PTS_IS_VALID(b));
        fail_unless_equals_uint64(GST_BUFFER_DURATION(b), kPeriods[i].period);
        guint64 sequence = 0;
        fail_unless(gst_structure_get_uint64(frame_meta(b), "sequence", &sequence));
        if (k == 0)
            first = GST_BUFFER_PTS(b);
        if (k > 0) {
            /* Each step is the period, to the board clock's step; the
             * steps add up to k periods: nothing drifts. */
            const GstClockTimeDiff step = GST_CLOCK_DIFF(last, GST_BUFFER_PTS(b));
            const GstClockTimeDiff since = GST_CLOCK_DIFF(first, GST_BUFFER_PTS(b));
            fail_unless(sequence == last_sequence + 1, "case %u: a frame lost", i);
            fail_unless(ABS(step - (GstClockTimeDiff)kPeriods[i].period) <= kBoardClockStep,
                        "case %u: step %" G_GINT64_FORMAT, i, step);
            fail_unless(ABS(since - (GstClockTimeDiff)(k * kPeriods[i].period)) <= kBoardClockStep,
                        "case %u: frame %u at %" G_GINT64_FORMAT, i, k, since);
            fail_if(GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT));
        }
        last = GST_BUFFER_PTS(b);
        last_sequence = sequence;
        gst_buffer_unref(b);
    }
    src_stop(&s);
}
GST_END_TEST;

GST_START_TEST(latency_is_one_frame_to_the_ring)
{
    Src s = src_start("board=sim:1022 clock=fast ring-frames=6", "video/x-raw,format=GRAY8");
    gst_buffer_unref(pull(&s));
    GstQuery *q = gst_query_new_latency();
    GstPad *pad = gst_element_get_static_pad(s.h->element, "src");
    fail_unless(gst_pad_query(pad, q));
    gboolean live = FALSE;
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(q, &live, &min, &max);
    fail_unless(live);
    fail_unless_equals_uint64(min, 40 * GST_MSECOND);
    fail_unless_equals_uint64(max, 6 * 40 * GST_MSECOND);
    gst_query_unref(q);
    gst_object_unref(pad);
    src_stop(&s);
}
GST_END_TEST;

/* ---- faults ---- */

static gchar *error_text(GstMessage *m)
{
    GError *e = NULL;
    gchar *debug = NULL;
    gst_message_parse_error(m, &e, &debug);
    gchar *text = g_strdup_printf("%s | %s", e->message, debug ? debug : "");
    g_error_free(e);
    g_free(debug);
    return text;
}

GST_START_TEST(lost_signal_posts_an_error_within_the_bound)
{
    /* 10 frames, then no signal: the error comes within frame-timeout of
     * the last frame, not after the harness's minute. */
    Src s = src_start("board=sim:1022 clock=fast fault=no-signal@400 frame-timeout=500", "video/x-raw,format=GRAY8");
    gint64 t0 = g_get_monotonic_time();
    GstMessage *m = error_within(&s, 5000);
    fail_unless(m != NULL, "no error within 5 s of a lost signal");
    fail_unless(g_get_monotonic_time() - t0 < 5 * G_TIME_SPAN_SECOND);
    gchar *text = error_text(m);
    fail_unless(strstr(text, "sim:1022") != NULL, "%s", text);
    GST_INFO("error: %s", text);
    g_free(text);
    gst_message_unref(m);
    src_stop(&s);
}
GST_END_TEST;

GST_START_TEST(a_board_fault_posts_the_drivers_message)
{
    /* The faults that stop or damage a continuous acquisition. */
    static const gchar *kFaults[] = {"no-signal", "dma-outside"};
    for (guint i = 0; i < G_N_ELEMENTS(kFaults); ++i) {
        gchar *props = g_strdup_printf("board=sim:1022 clock=fast frame-timeout=500 fault=%s", kFaults[i]);
        Src s = src_start(props, "video/x-raw,format=GRAY8");
        g_free(props);
        GstMessage *m = error_within(&s, 5000);
        fail_unless(m != NULL, "%s: no error", kFaults[i]);
        gchar *text = error_text(m);
        GST_INFO("%s: %s", kFaults[i], text);
        g_free(text);
        gst_message_unref(m);
        src_stop(&s);
    }
}
GST_END_TEST;

GST_START_TEST(bad_properties_fail_at_start_with_a_message)
{
    static const struct {
        const gchar *properties;
        const gchar *says;
    } kBad[] = {
        {"board=sim:9999", "sim:9999"},
        {"board=nothing", "nothing"},
        {"fault=no-such-fault", "no-such-fault"},
        {"fault=no-signal@soon", "no-signal@soon"},
        {"window=1,2,3", "window '1,2,3'"},
        {"board=sim:1012 input=1", "input 0 only"},
        {"board=sim:3020 input=3", "input 0 only"},
        {"window=0,0,800,600", "does not fit the active picture"},
        {"standard=525 window=0,0,768,576", "does not fit the active picture of 640 x 480"},
        {"scan-mode=field window=0,0,768,576", "of one field"},
    };
    for (guint i = 0; i < G_N_ELEMENTS(kBad); ++i) {
        gchar *launch = g_strdup_printf("pcigrabsrc %s ! fakesink", kBad[i].properties);
        GstElement *e = gst_parse_launch(launch, NULL);
        g_free(launch);
        fail_unless(e != NULL);
        GstBus *bus = gst_element_get_bus(e);
        fail_unless(gst_element_set_state(e, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
                    gst_element_get_state(e, NULL, NULL, 10 * GST_SECOND) == GST_STATE_CHANGE_FAILURE);
        GstMessage *m = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GST_MESSAGE_ERROR);
        fail_unless(m != NULL, "%s: no error", kBad[i].properties);
        gchar *text = error_text(m);
        fail_unless(strstr(text, kBad[i].says) != NULL, "%s: %s", kBad[i].properties, text);
        g_free(text);
        gst_message_unref(m);
        gst_element_set_state(e, GST_STATE_NULL);
        gst_object_unref(bus);
        gst_object_unref(e);
    }
}
GST_END_TEST;

GST_START_TEST(stopping_ends_a_blocking_wait_at_once)
{
    /* No signal and a wait of ten minutes: going to NULL must not wait
     * for it. */
    GstElement *p = gst_parse_launch("pcigrabsrc board=sim:1030 clock=fast fault=no-signal frame-timeout=600000 "
                                     "! fakesink async=false",
                                     NULL);
    fail_unless(p != NULL);
    GstStateChangeReturn ret = gst_element_set_state(p, GST_STATE_PLAYING);
    fail_unless(ret != GST_STATE_CHANGE_FAILURE, "%s", gst_element_state_change_return_get_name(ret));
    ret = gst_element_get_state(p, NULL, NULL, 10 * GST_SECOND);
    fail_unless(ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL, "%s",
                gst_element_state_change_return_get_name(ret));
    g_usleep(200 * 1000); /* the streaming thread is in its wait */
    gint64 t0 = g_get_monotonic_time();
    gst_element_set_state(p, GST_STATE_NULL);
    gint64 took = g_get_monotonic_time() - t0;
    fail_unless(took < G_TIME_SPAN_SECOND, "NULL took %" G_GINT64_FORMAT " us", took);
    gst_object_unref(p);
}
GST_END_TEST;

GST_START_TEST(frames_dropped_in_real_time_are_counted_in_qos)
{
    /* Real clock, a ring of 2: hold both slots for 10 frame periods. */
    Src s = src_start("board=sim:1022 clock=real ring-frames=2", "video/x-raw,format=BGRx");
    GstBuffer *held[2] = {pull(&s), pull(&s)};
    const gint64 from = g_get_monotonic_time();
    g_usleep(400 * 1000);
    gst_buffer_unref(held[0]);
    gst_buffer_unref(held[1]);
    /* The frames the board completed while the ring was full. */
    const gint64 expect = (g_get_monotonic_time() - from) / 40000;
    gboolean discont = FALSE;
    for (guint k = 0; k < 4 && !discont; ++k) {
        GstBuffer *b = pull(&s);
        discont = GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT);
        gst_buffer_unref(b);
    }
    fail_unless(discont, "no gap after 400 ms with the ring full");
    GstMessage *m = g_queue_pop_head(&s.qos);
    if (!m)
        m = gst_bus_timed_pop_filtered(s.bus, 5 * GST_SECOND, GST_MESSAGE_QOS);
    fail_unless(m != NULL, "no QoS message");
    GstFormat format;
    guint64 processed = 0, dropped = 0;
    gst_message_parse_qos_stats(m, &format, &processed, &dropped);
    fail_unless(format == GST_FORMAT_BUFFERS);
    fail_unless((gint64)dropped >= expect - 3 && (gint64)dropped <= expect + 3,
                "%" G_GUINT64_FORMAT " dropped, about %" G_GINT64_FORMAT " expected", dropped, expect);
    fail_unless(processed >= 3);
    gst_message_unref(m);
    src_stop(&s);
}
GST_END_TEST;

/* ---- buffers ---- */

GST_START_TEST(holding_every_slot_is_no_lost_signal)
{
    /* The pipeline keeps both slots for three times frame-timeout: the
     * element waits for them, and carries on when they come back. */
    Src s = src_start("board=sim:1022 clock=fast ring-frames=2 frame-timeout=100", "video/x-raw,format=BGRx");
    GstBuffer *held[2] = {pull(&s), pull(&s)};
    g_usleep(300 * 1000);
    fail_on_error(&s);
    gst_buffer_unref(held[0]);
    gst_buffer_unref(held[1]);
    for (guint k = 0; k < 4; ++k)
        gst_buffer_unref(pull(&s));
    src_stop(&s);
}
GST_END_TEST;

GST_START_TEST(buffers_outlive_the_element)
{
    /* A buffer kept after the element went to NULL and was freed still
     * reads its pixels: the ring stays until the last buffer is gone. */
    Src s = src_start("board=sim:1022 clock=fast", "video/x-raw,format=BGRx");
    GstBuffer *kept = pull(&s);
    GstBuffer *copy = gst_buffer_copy_deep(kept);
    src_stop(&s);
    GstMapInfo a, b;
    fail_unless(gst_buffer_map(kept, &a, GST_MAP_READ) && gst_buffer_map(copy, &b, GST_MAP_READ));
    fail_unless(a.size == b.size && memcmp(a.data, b.data, a.size) == 0);
    gst_buffer_unmap(kept, &a);
    gst_buffer_unmap(copy, &b);
    gst_buffer_unref(copy);
    gst_buffer_unref(kept);
}
GST_END_TEST;

/* BGRx lines are packed in the ring; the others have the ring's pitch,
 * which a downstream taking GstVideoMeta gets as the stride. */
static const struct {
    const gchar *caps;
    gboolean meta;
    gboolean wraps_ring;
} kWraps[] = {
    {"video/x-raw,format=BGRx", FALSE, TRUE},   {"video/x-raw,format=BGR", TRUE, TRUE},
    {"video/x-raw,format=GRAY8", TRUE, TRUE},   {"video/x-raw,format=BGR", FALSE, FALSE},
    {"video/x-raw,format=GRAY8", FALSE, FALSE},
};

GST_START_TEST(buffers_wrap_the_ring_read_only_or_carry_packed_lines)
{
    const guint i = (guint)__i__;
    Src s = src_start_full("board=sim:1022 clock=fast", kWraps[i].caps, kWraps[i].meta);
    GstBuffer *b = pull(&s);
    GstCaps *caps = negotiated(&s);
    GstVideoInfo info;
    fail_unless(gst_video_info_from_caps(&info, caps));
    GstMemory *mem = gst_buffer_peek_memory(b, 0);
    const gboolean ring = GST_MEMORY_IS_READONLY(mem);
    fail_unless(ring == kWraps[i].wraps_ring, "case %u: %s", i, ring ? "the ring" : "a copy");
    GstVideoMeta *vm = gst_buffer_get_video_meta(b);
    if (!ring) {
        fail_unless(vm == NULL && gst_buffer_get_size(b) == GST_VIDEO_INFO_SIZE(&info), "case %u", i);
    } else {
        /* Writing gets a copy: the ring slot itself is never written. */
        GstMapInfo map;
        fail_unless(gst_buffer_map(b, &map, GST_MAP_READ));
        const guint8 *slot = map.data;
        gst_buffer_unmap(b, &map);
        fail_unless(gst_buffer_map(b, &map, GST_MAP_WRITE));
        fail_if(map.data == slot, "case %u: a ring slot mapped for writing", i);
        gst_buffer_unmap(b, &map);
    }
    gst_caps_unref(caps);
    gst_buffer_unref(b);
    src_stop(&s);
}
GST_END_TEST;

static Suite *src_suite(void)
{
    Suite *s = suite_create("pcigrabsrc");
    TCase *caps = tcase_create("negotiation");
    TCase *pixels = tcase_create("pixels");
    TCase *time = tcase_create("time");
    TCase *faults = tcase_create("faults");
    TCase *buffers = tcase_create("buffers");
    TCase *all[] = {caps, pixels, time, faults, buffers};
    for (guint i = 0; i < G_N_ELEMENTS(all); ++i) {
        tcase_set_timeout(all[i], 120);
        suite_add_tcase(s, all[i]);
    }
    tcase_add_loop_test(caps, negotiation_follows_board_and_downstream, 0, G_N_ELEMENTS(kNegotiation));
    tcase_add_loop_test(pixels, pixels_equal_those_of_pcigrab_sim_capture, 0, G_N_ELEMENTS(kPixels));
    tcase_add_loop_test(time, timestamps_advance_by_the_frame_period, 0, G_N_ELEMENTS(kPeriods));
    tcase_add_test(time, latency_is_one_frame_to_the_ring);
    tcase_add_test(faults, lost_signal_posts_an_error_within_the_bound);
    tcase_add_test(faults, a_board_fault_posts_the_drivers_message);
    tcase_add_test(faults, bad_properties_fail_at_start_with_a_message);
    tcase_add_test(faults, stopping_ends_a_blocking_wait_at_once);
    tcase_add_test(faults, frames_dropped_in_real_time_are_counted_in_qos);
    tcase_add_test(buffers, buffers_outlive_the_element);
    tcase_add_test(buffers, holding_every_slot_is_no_lost_signal);
    tcase_add_loop_test(buffers, buffers_wrap_the_ring_read_only_or_carry_packed_lines, 0, G_N_ELEMENTS(kWraps));
    return s;
}

GST_CHECK_MAIN(src);
