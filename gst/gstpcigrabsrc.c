/*
 * Implements a live push source that turns a board's frames into timestamped buffers. Setting a
 * property only stores a value; start copies the values, opens the board and works out the caps it
 * can offer, and set_caps turns the agreed caps into a stream request that sets the board writing.
 * From then on create waits for a frame, checks it, wraps or copies its pixels, stamps it and
 * counts gaps. The board pointer and its caps are replaced under the object lock, so that another
 * thread can cancel a wait while the element runs. A frame received in create is either released
 * or handed over to the buffer that wraps it.
 */
#include "gstpcigrabsrc.h"

#include <string.h>

/* Must be initialised in class_init before the logging macros below use it through
   GST_CAT_DEFAULT. */
GST_DEBUG_CATEGORY_STATIC(pcigrab_src_debug);
#define GST_CAT_DEFAULT pcigrab_src_debug

/* GObject reserves property id 0, so the real ids start after a placeholder. */
enum {
    PROP_0,
    PROP_BOARD,
    PROP_BRIDGE,
    PROP_INPUT,
    PROP_STANDARD,
    PROP_SCAN_MODE,
    PROP_WINDOW,
    PROP_CLOCK,
    PROP_FAULT,
    PROP_PICTURE,
    PROP_RING_FRAMES,
    PROP_FRAME_TIMEOUT,
};

/* These defaults are used both in instance init and in the property specs. The two must agree, or
   introspection reports a default the element does not have. */
#define DEFAULT_BOARD "sim:1030"
#define DEFAULT_RING_FRAMES 4
#define DEFAULT_FRAME_TIMEOUT_MS 2000

/* The enumerations of the properties, registered once each. */
static GType enum_type(GType *type, const gchar *name, const GEnumValue *values)
{
    /* One thread registers the type while others wait here. Registering the same name twice would
       fail, so the result is kept in *type. */
    if (g_once_init_enter(type))
        g_once_init_leave(type, g_enum_register_static(name, values));
    return *type;
}

/* Each entry is value, description and nick; the nick is what a launch line accepts, as in
   standard=525. The zero entry ends the table. */
static const GEnumValue kStandards[] = {
    {PCIGRAB_STANDARD_625, "625 lines, 25 frames a second", "625"},
    {PCIGRAB_STANDARD_525, "525 lines, 29.97 frames a second", "525"},
    {0, NULL, NULL},
};
static const GEnumValue kScanModes[] = {
    {PCIGRAB_SCAN_FRAME, "Frames of two interlaced fields", "frame"},
    {PCIGRAB_SCAN_FIELD, "One field a picture, at twice the frame rate", "field"},
    {0, NULL, NULL},
};
static const GEnumValue kClockModes[] = {
    {PCIGRAB_CLOCK_REAL, "The virtual board at the video rate, dropping frames the pipeline misses", "real"},
    {PCIGRAB_CLOCK_FAST, "The virtual board as fast as the pipeline takes frames, none dropped", "fast"},
    {0, NULL, NULL},
};
/* These must start at zero, which g_once_init_enter takes as not yet registered. The macros below
   register a type on first use. */
static GType standard_type, scan_mode_type, clock_mode_type;
#define PCIGRAB_TYPE_STANDARD (enum_type(&standard_type, "PcigrabStandard", kStandards))
#define PCIGRAB_TYPE_SCAN_MODE (enum_type(&scan_mode_type, "PcigrabScanMode", kScanModes))
#define PCIGRAB_TYPE_CLOCK_MODE (enum_type(&clock_mode_type, "PcigrabClockMode", kClockModes))

/* Also defines pcigrab_src_parent_class, through which the overrides below chain up. */
G_DEFINE_TYPE(PcigrabSrc, pcigrab_src, GST_TYPE_PUSH_SRC)

static void pcigrab_src_init(PcigrabSrc *src)
{
    /* Duplicated even though it is a literal, because set_property and finalize pass it to g_free. */
    src->board_name = g_strdup(DEFAULT_BOARD);
    src->standard = PCIGRAB_STANDARD_625;
    src->scan_mode = PCIGRAB_SCAN_FRAME;
    src->clock = PCIGRAB_CLOCK_REAL;
    src->ring_frames = DEFAULT_RING_FRAMES;
    src->frame_timeout_ms = DEFAULT_FRAME_TIMEOUT_MS;
    /* A live source produces nothing while paused. The time format matches the running-time stamps
       that stamp puts on the buffers. */
    gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
}

/* Frees the strings only; the board and its caps are given back in stop. Strings never set are
   NULL, which g_free accepts. The parent's finalize goes last because it frees the instance
   itself. */
static void pcigrab_src_finalize(GObject *object)
{
    PcigrabSrc *src = PCIGRAB_SRC(object);
    g_free(src->board_name);
    g_free(src->bridge);
    g_free(src->fault);
    g_free(src->window_text);
    g_free(src->picture);
    G_OBJECT_CLASS(pcigrab_src_parent_class)->finalize(object);
}

static void pcigrab_src_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    PcigrabSrc *src = PCIGRAB_SRC(object);
    /* Strings are freed and replaced below, so a reader such as start must hold the same lock
       while it copies them. */
    GST_OBJECT_LOCK(src);
    switch (id) {
    case PROP_BOARD:
        g_free(src->board_name);
        /* A NULL value stays NULL here; start turns it into an empty name before opening. */
        src->board_name = g_value_dup_string(value);
        break;
    case PROP_BRIDGE:
        g_free(src->bridge);
        src->bridge = g_value_dup_string(value);
        break;
    case PROP_INPUT:
        src->input = g_value_get_uint(value);
        break;
    case PROP_STANDARD:
        src->standard = g_value_get_enum(value);
        break;
    case PROP_SCAN_MODE:
        src->scan_mode = g_value_get_enum(value);
        break;
    case PROP_WINDOW:
        g_free(src->window_text);
        /* Kept as typed. It is parsed in start, so a malformed window shows up as a failed start
           and not as a failed property write. */
        src->window_text = g_value_dup_string(value);
        break;
    case PROP_CLOCK:
        src->clock = g_value_get_enum(value);
        break;
    case PROP_FAULT:
        g_free(src->fault);
        src->fault = g_value_dup_string(value);
        break;
    case PROP_PICTURE:
        g_free(src->picture);
        src->picture = g_value_dup_string(value);
        break;
    case PROP_RING_FRAMES:
        src->ring_frames = g_value_get_uint(value);
        break;
    case PROP_FRAME_TIMEOUT:
        src->frame_timeout_ms = g_value_get_uint(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(src);
}

static void pcigrab_src_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    PcigrabSrc *src = PCIGRAB_SRC(object);
    GST_OBJECT_LOCK(src);
    switch (id) {
    case PROP_BOARD:
        g_value_set_string(value, src->board_name);
        break;
    case PROP_BRIDGE:
        g_value_set_string(value, src->bridge);
        break;
    case PROP_INPUT:
        g_value_set_uint(value, src->input);
        break;
    case PROP_STANDARD:
        g_value_set_enum(value, src->standard);
        break;
    case PROP_SCAN_MODE:
        g_value_set_enum(value, src->scan_mode);
        break;
    case PROP_WINDOW:
        /* An unset window reads as the empty string, which is the default its property spec
           declares. */
        g_value_set_string(value, src->window_text ? src->window_text : "");
        break;
    case PROP_CLOCK:
        g_value_set_enum(value, src->clock);
        break;
    case PROP_FAULT:
        g_value_set_string(value, src->fault);
        break;
    case PROP_PICTURE:
        g_value_set_string(value, src->picture);
        break;
    case PROP_RING_FRAMES:
        g_value_set_uint(value, src->ring_frames);
        break;
    case PROP_FRAME_TIMEOUT:
        g_value_set_uint(value, src->frame_timeout_ms);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(src);
}

/* ---- start and stop: the board is taken and given back ---- */

static gboolean pcigrab_src_start(GstBaseSrc *base)
{
    PcigrabSrc *src = PCIGRAB_SRC(base);
    /* Everything needed is copied under the lock and the board is opened without it, so property
       access does not wait for the bridge and a concurrent write cannot free a string in use. */
    GST_OBJECT_LOCK(src);
    gchar *name = g_strdup(src->board_name ? src->board_name : "");
    gchar *bridge = g_strdup(src->bridge);
    gchar *fault = g_strdup(src->fault);
    gchar *picture = g_strdup(src->picture);
    /* Borrows the copies above, which therefore stay allocated until the open has returned. */
    PcigrabBoardOpen how = {bridge, name, src->clock, fault, picture};
    const guint input = src->input;
    /* The board type is unknown until the board is open, so it starts as 0 and is filled in below.
       The window is parsed in place two lines on. */
    src->settings = (PcigrabCapsSettings){0, src->standard, src->scan_mode, {0, 0, 0, 0}};
    gchar *error = NULL;
    if (!pcigrab_parse_window(src->window_text, &src->settings.window))
        error = g_strdup_printf("window '%s': not left,top,right,bottom", src->window_text);
    GST_OBJECT_UNLOCK(src);

    /* With a bad window the board is not opened at all, and the parse message goes on to the
       common failure branch. */
    PcigrabBoard *board = error ? NULL : pcigrab_board_open(&how, &error);
    GstCaps *caps = NULL;
    if (board) {
        src->settings.board_type = pcigrab_board_type(board);
        /* The property accepts 0 to 3 for any board, so the real limit can be checked only once
           the type is known: input 2 on a board with one input fails here. */
        guint inputs = pcigrab_board_inputs(src->settings.board_type);
        if (input >= inputs)
            error = g_strdup_printf("input %u: a type %d board has %s", input, src->settings.board_type,
                                    inputs == 1 ? "input 0 only" : "inputs 0 to 3");
        else
            caps = pcigrab_caps_for(&src->settings, &error);
    }
    /* Common exit for a bad window, a failed open, an input out of range and caps that cannot be
       built. In the last two cases the board is already open and has to be given back; clearing
       the pointer then makes start return FALSE. */
    if (!board || !caps) {
        GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("Cannot capture from board '%s'.", name), ("%s", error));
        if (board)
            pcigrab_board_unref(board);
        board = NULL;
    }
    g_free(error);
    g_free(name);
    g_free(bridge);
    g_free(fault);
    g_free(picture);
    /* Board and caps are published together under the lock, because get_caps and unlock may look
       at them from other threads. */
    GST_OBJECT_LOCK(src);
    src->board = board;
    src->board_caps = caps;
    GST_OBJECT_UNLOCK(src);
    /* State of one run. Leftovers from an earlier run would give the first new frame a wrong
       timestamp or a false gap. */
    src->negotiated = FALSE;
    src->have_first = FALSE;
    src->sequence_known = FALSE;
    src->processed = 0;
    src->dropped = 0;
    return board != NULL;
}

/* Takes the pointers out under the lock, so a concurrent unlock finds either a usable board or
   NULL. The calls that stop and release the board then run without the lock. */
static gboolean pcigrab_src_stop(GstBaseSrc *base)
{
    PcigrabSrc *src = PCIGRAB_SRC(base);
    GST_OBJECT_LOCK(src);
    PcigrabBoard *board = src->board;
    GstCaps *caps = src->board_caps;
    src->board = NULL;
    src->board_caps = NULL;
    GST_OBJECT_UNLOCK(src);
    if (board) {
        /* The stream is stopped before this element gives up its reference to the board. */
        pcigrab_board_stream_stop(board);
        pcigrab_board_unref(board);
    }
    gst_clear_caps(&caps);
    src->negotiated = FALSE;
    return TRUE;
}

/* ---- caps: what the board writes; negotiation starts it writing ---- */

static GstCaps *pcigrab_src_get_caps(GstBaseSrc *base, GstCaps *filter)
{
    /* Before start has opened a board the answer is the pad template, meaning whatever the element
       could do; afterwards it is what this board offers. A reference is taken under the lock so
       that stop cannot free the caps meanwhile. */
    PcigrabSrc *src = PCIGRAB_SRC(base);
    GST_OBJECT_LOCK(src);
    GstCaps *caps = src->board_caps ? gst_caps_ref(src->board_caps) : NULL;
    GST_OBJECT_UNLOCK(src);
    if (!caps)
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    if (filter) {
        /* With the filter as first operand the result keeps the peer's order of preference. The
           intersection is a new object, so the old reference is dropped. */
        GstCaps *both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

/* Runs once caps are agreed. Caps that do not translate into a setup give only a warning and a
   refusal, while a board that refuses the request is an element error. The negotiated flag is set
   last, so create delivers nothing after a failure. */
static gboolean pcigrab_src_set_caps(GstBaseSrc *base, GstCaps *caps)
{
    PcigrabSrc *src = PCIGRAB_SRC(base);
    if (!src->board)
        return FALSE;
    PcigrabStreamSetup setup;
    gchar *error = NULL;
    if (!pcigrab_setup_for_caps(&src->settings, caps, &setup, &error)) {
        GST_WARNING_OBJECT(src, "%s", error);
        g_free(error);
        return FALSE;
    }
    /* ring_frames and input can be written by set_property, hence the lock; it is dropped before
       the call to the board. */
    GST_OBJECT_LOCK(src);
    PcigrabStreamRequest request = {setup.format_code,       (gint)src->input, src->settings.standard,
                                    src->settings.scan_mode, setup.window,     src->ring_frames};
    GST_OBJECT_UNLOCK(src);
    if (!pcigrab_board_stream_start(src->board, &request, &error)) {
        GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("The board refused the capture settings."), ("%s", error));
        g_free(error);
        return FALSE;
    }
    /* Kept for the frame checks and the copy: frame_fits_caps compares each frame with this info
       and with format_code. */
    gst_video_info_from_caps(&src->info, caps);
    src->format_code = setup.format_code;
    /* One picture in nanoseconds. At 25 frames a second that is 40 ms, and half of it when each
       field is a picture. */
    src->period = pcigrab_picture_period(src->settings.standard, src->settings.scan_mode);
    src->negotiated = TRUE;
    /* A new stream gets a new time origin and a new sequence start, so its first frame is not
       measured against the previous stream. */
    src->have_first = FALSE;
    src->sequence_known = FALSE;
    return TRUE;
}

static gboolean pcigrab_src_decide_allocation(GstBaseSrc *base, GstQuery *query)
{
    PcigrabSrc *src = PCIGRAB_SRC(base);
    /* Remembers whether downstream reads video meta. frame_buffer needs this to choose between
       passing on the board's own stride and copying. */
    src->downstream_takes_meta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, NULL);
    return GST_BASE_SRC_CLASS(pcigrab_src_parent_class)->decide_allocation(base, query);
}

static gboolean pcigrab_src_query(GstBaseSrc *base, GstQuery *query)
{
    PcigrabSrc *src = PCIGRAB_SRC(base);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        /* The period is not known before negotiation, so no latency can be given yet. */
        if (!src->negotiated)
            return FALSE;
        /* A frame is complete one picture period after it began; the ring
         * can hold ring-frames of them before one is lost. */
        GST_OBJECT_LOCK(src);
        guint ring = src->ring_frames;
        GST_OBJECT_UNLOCK(src);
        /* For example, a 40 ms period and a ring of 4 report a minimum of 40 ms and a maximum of
           160 ms. */
        gst_query_set_latency(query, TRUE, src->period, src->period * ring);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(pcigrab_src_parent_class)->query(base, query);
}

/* ---- unlock: a blocking wait ends at once ---- */

static gboolean pcigrab_src_unlock(GstBaseSrc *base)
{
    PcigrabSrc *src = PCIGRAB_SRC(base);
    GST_OBJECT_LOCK(src);
    /* Called from another thread while create may be blocked in pcigrab_board_next_frame. The lock
       keeps stop from taking the board away between the test and the cancel; the wait then ends as
       cancelled and create returns FLUSHING. */
    if (src->board)
        pcigrab_board_cancel(src->board);
    GST_OBJECT_UNLOCK(src);
    return TRUE;
}

static gboolean pcigrab_src_unlock_stop(GstBaseSrc *base)
{
    PcigrabSrc *src = PCIGRAB_SRC(base);
    GST_OBJECT_LOCK(src);
    /* Pairs with the cancel in unlock, so that create can wait for frames again after a flush. */
    if (src->board)
        pcigrab_board_resume(src->board);
    GST_OBJECT_UNLOCK(src);
    return TRUE;
}

/* ---- frames into buffers ---- */

static GstFlowReturn frame_failed(PcigrabSrc *src, const pcigrab_client_frame *frame)
{
    /* create calls this only with at least one of two faults set, so a frame without the no-signal
       bit must have the DMA fault. With both set, the missing signal is reported. */
    const char *what = (frame->faults & PCIGRAB_CLIENT_FRAME_NO_SIGNAL) ? "the board reports no signal"
                                                                        : "DMA fell outside host memory";
    GST_ELEMENT_ERROR(
        src, RESOURCE, READ,
        ("Frame %" G_GUINT64_FORMAT " of board '%s' is damaged: %s.", (guint64)frame->sequence, src->board_name, what),
        ("frame faults 0x%x", frame->faults));
    /* The frame goes back to the board even though the element fails; the caller must not release
       it again. */
    pcigrab_board_release(src->board, frame);
    return GST_FLOW_ERROR;
}

/* The frame as the caps say it is laid out, or FALSE. */
static gboolean frame_fits_caps(PcigrabSrc *src, const pcigrab_client_frame *f)
{
    /* Bytes of real pixels in a line, without padding: 768 pixels of 4 bytes make 3072. */
    const gsize line = (gsize)GST_VIDEO_INFO_WIDTH(&src->info) * GST_VIDEO_INFO_COMP_PSTRIDE(&src->info, 0);
    /* The last line needs its pixels but not its padding: with a stride of 4096, 576 lines and
       3072 bytes a line, 4096 * 575 + 3072 bytes are enough. The stride is tested for being
       positive before the casts, since a negative one would turn into a huge unsigned number.
       copy_frame relies on these bounds. */
    return f->width == GST_VIDEO_INFO_WIDTH(&src->info) && f->height == GST_VIDEO_INFO_HEIGHT(&src->info) &&
           f->pixel_format == src->format_code && f->stride > 0 && (gsize)f->stride >= line && f->pixels &&
           f->bytes >= (gsize)f->stride * (gsize)(f->height - 1) + line;
}

/* Packed lines for a downstream that takes no stride of ours. */
static GstBuffer *copy_frame(PcigrabSrc *src, const pcigrab_client_frame *f)
{
    const gsize stride = GST_VIDEO_INFO_PLANE_STRIDE(&src->info, 0);
    const gsize line = (gsize)f->width * GST_VIDEO_INFO_COMP_PSTRIDE(&src->info, 0);
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&src->info), NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    /* Source and destination lines may lie at different distances, so each is copied on its own
       and only its pixel bytes are. The casts keep the offsets from being computed in int. */
    for (gint y = 0; y < f->height; ++y)
        memcpy(map.data + y * stride, f->pixels + (gsize)y * (gsize)f->stride, line);
    gst_buffer_unmap(buffer, &map);
    /* The pixels are copied, so the frame can go back now. The caller still reads the figures in
       f, but must not touch f->pixels any more. */
    pcigrab_board_release(src->board, f);
    return buffer;
}

/* Takes over the frame in every case: a wrapped buffer holds it, or copy_frame releases it. The
   caller must not release it afterwards. */
static GstBuffer *frame_buffer(PcigrabSrc *src, const pcigrab_client_frame *f)
{
    const gsize stride = GST_VIDEO_INFO_PLANE_STRIDE(&src->info, 0);
    /* The layout is exactly what the caps imply, so the memory is passed on without a copy or
       meta. A frame that lacks padding after its last line fails the size test and takes one of
       the ways below. */
    if ((gsize)f->stride == stride && f->bytes >= GST_VIDEO_INFO_SIZE(&src->info)) {
        GstBuffer *buffer = pcigrab_board_wrap(src->board, f);
        /* Cuts off bytes beyond the picture, so the buffer has the size the caps imply. */
        gst_buffer_resize(buffer, 0, GST_VIDEO_INFO_SIZE(&src->info));
        return buffer;
    }
    /* Without video meta downstream would assume the default stride and read each line from the
       wrong place. */
    if (!src->downstream_takes_meta)
        return copy_frame(src, f);
    GstBuffer *buffer = pcigrab_board_wrap(src->board, f);
    /* The picture is described as a single plane, so the first offset and stride are the ones that
       count. */
    gsize offset[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {f->stride};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&src->info), f->width,
                                   f->height, 1, offset, strides);
    return buffer;
}

/* Running time is clock time minus base time. Without a clock, or with a clock still before the
   base time, it is 0 and not a wrapped unsigned difference. */
static GstClockTime running_time_now(PcigrabSrc *src)
{
    GstClock *clock = gst_element_get_clock(GST_ELEMENT(src));
    if (!clock)
        return 0;
    GstClockTime now = gst_clock_get_time(clock);
    GstClockTime base = gst_element_get_base_time(GST_ELEMENT(src));
    gst_object_unref(clock);
    return now > base ? now - base : 0;
}

/* The board's clock of the frame, from the running time of the first. */
static void stamp(PcigrabSrc *src, GstBuffer *buffer, const pcigrab_client_frame *f)
{
    /* The first frame arrives when it is complete, so it began one period earlier. If it arrives
       at 100 ms with a 40 ms period, its PTS is 60 ms; a frame 80000 board microseconds later gets
       140 ms. Later frames follow the board's clock, so jitter in their arrival does not reach the
       timestamps. */
    if (!src->have_first) {
        GstClockTime now = running_time_now(src);
        src->first_pts = now > src->period ? now - src->period : 0;
        src->first_board_us = f->board_time_us;
        src->have_first = TRUE;
    }
    /* A board time before the first one counts as no time passed; the unsigned subtraction would
       otherwise wrap. */
    guint64 since_us = f->board_time_us > src->first_board_us ? f->board_time_us - src->first_board_us : 0;
    GST_BUFFER_PTS(buffer) = src->first_pts + since_us * GST_USECOND;
    GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
    GST_BUFFER_DURATION(buffer) = src->period;
    /* The offsets carry the board's sequence number, so a dropped frame is visible as a gap
       between one buffer's end and the next one's offset. */
    GST_BUFFER_OFFSET(buffer) = f->sequence;
    GST_BUFFER_OFFSET_END(buffer) = f->sequence + 1;
    if (GST_VIDEO_INFO_INTERLACE_MODE(&src->info) == GST_VIDEO_INTERLACE_MODE_INTERLEAVED)
        GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED | GST_VIDEO_BUFFER_FLAG_TFF);
    /* A frame cut short is still delivered, only marked; create ends the stream for the two
       heavier faults before it gets here. */
    if (f->faults & PCIGRAB_CLIENT_FRAME_CUT_SHORT)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
}

/* Frames the board completed that the pipeline never got: a gap in the
 * sequence numbers. */
static void count_drops(PcigrabSrc *src, GstBuffer *buffer, const pcigrab_client_frame *f)
{
    src->processed++;
    const gboolean first = !src->sequence_known;
    /* If 10 was expected and 13 arrives, frames 10, 11 and 12 are lost and the result is 3. The
       first frame has nothing to compare with, and a number lower than expected counts as no loss
       instead of wrapping. */
    guint64 lost = !first && f->sequence > src->next_sequence ? f->sequence - src->next_sequence : 0;
    src->sequence_known = TRUE;
    src->next_sequence = f->sequence + 1;
    if (lost == 0)
        return;
    src->dropped += lost;
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    GST_INFO_OBJECT(src, "%" G_GUINT64_FORMAT " frames dropped before frame %" G_GUINT64_FORMAT, lost,
                    (guint64)f->sequence);
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    /* Uses the PTS of the frame after the gap, so stamp must already have run on this buffer. The
       totals sent below cover the time since start. */
    GstMessage *qos = gst_message_new_qos(GST_OBJECT(src), TRUE, pts, pts, pts, src->period);
    gst_message_set_qos_values(qos, 0, 1.0, 1000000);
    gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, src->processed, src->dropped);
    gst_element_post_message(GST_ELEMENT(src), qos);
}

/* What the board said of the frame, for a program that wants more than
 * the pixels. */
static void describe_frame(GstBuffer *buffer, const pcigrab_client_frame *f)
{
    /* The meta is registered in pcigrab_src_register. If it cannot be added, the buffer goes out
       without it, since the pixels do not depend on it. */
    GstCustomMeta *meta = gst_buffer_add_custom_meta(buffer, PCIGRAB_FRAME_META);
    if (!meta)
        return;
    /* The casts are needed: the values pass through variable arguments and must have exactly the
       width of the GType named before them. */
    gst_structure_set(gst_custom_meta_get_structure(meta), "sequence", G_TYPE_UINT64, (guint64)f->sequence,
                      "video-frame", G_TYPE_UINT, (guint)f->video_frame, "board-time-us", G_TYPE_UINT64,
                      (guint64)f->board_time_us, "fields", G_TYPE_INT, (gint)f->fields, "faults", G_TYPE_UINT,
                      (guint)f->faults, NULL);
}

/* The steps build on each other: faults are sorted out first, then the layout is checked before
   any pixels are used, and the buffer gets its timestamp before gaps are counted. An error posted
   on the bus is paired with GST_FLOW_ERROR, which ends streaming. */
static GstFlowReturn pcigrab_src_create(GstPushSrc *push, GstBuffer **out)
{
    PcigrabSrc *src = PCIGRAB_SRC(push);
    if (!src->negotiated || !src->board)
        return GST_FLOW_NOT_NEGOTIATED;
    pcigrab_client_frame f;
    gchar *error = NULL;
    switch (pcigrab_board_next_frame(src->board, src->frame_timeout_ms, &f, &error)) {
    case PCIGRAB_WAIT_FRAME:
        break;
    case PCIGRAB_WAIT_CANCELLED:
        /* A cancelled wait is a normal part of flushing and stopping, so no error is posted. */
        return GST_FLOW_FLUSHING;
    case PCIGRAB_WAIT_TIMEOUT:
        GST_ELEMENT_ERROR(src, RESOURCE, READ,
                          ("No frame from board '%s' within %u ms: the signal is lost or the board has stopped.",
                           src->board_name, src->frame_timeout_ms),
                          ("%s", pcigrab_client_last_error()));
        return GST_FLOW_ERROR;
    case PCIGRAB_WAIT_ERROR:
    default:
        GST_ELEMENT_ERROR(src, RESOURCE, READ, ("Capture from board '%s' failed.", src->board_name), ("%s", error));
        g_free(error);
        return GST_FLOW_ERROR;
    }
    if (f.faults & (PCIGRAB_CLIENT_FRAME_NO_SIGNAL | PCIGRAB_CLIENT_FRAME_DMA_FAULT))
        return frame_failed(src, &f);
    /* The wrap and the copy below trust the frame's size and stride, so a mismatch has to stop
       here. */
    if (!frame_fits_caps(src, &f)) {
        GST_ELEMENT_ERROR(src, STREAM, FORMAT, ("Board '%s' delivers frames other than negotiated.", src->board_name),
                          ("frame %d x %d, format %d, stride %d, %zu bytes; caps %d x %d, format %d", f.width, f.height,
                           f.pixel_format, f.stride, f.bytes, GST_VIDEO_INFO_WIDTH(&src->info),
                           GST_VIDEO_INFO_HEIGHT(&src->info), src->format_code));
        pcigrab_board_release(src->board, &f);
        return GST_FLOW_ERROR;
    }
    /* From here on the frame belongs to the buffer; the calls below read the figures in f and
       leave its pixels alone. */
    GstBuffer *buffer = frame_buffer(src, &f);
    stamp(src, buffer, &f);
    count_drops(src, buffer, &f);
    describe_frame(buffer, &f);
    *out = buffer;
    return GST_FLOW_OK;
}

static void pcigrab_src_class_init(PcigrabSrcClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS(klass);

    object_class->set_property = pcigrab_src_set_property;
    object_class->get_property = pcigrab_src_get_property;
    object_class->finalize = pcigrab_src_finalize;

    /* The settings are read in start and set_caps, so the properties are declared changeable up to
       the READY state, before a run begins. */
    const GParamFlags rw = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY;
    g_object_class_install_property(
        object_class, PROP_BOARD,
        g_param_spec_string("board", "Board", "The board's name as the bridge lists it: sim:TYPE for a virtual one",
                            DEFAULT_BOARD, rw));
    g_object_class_install_property(
        object_class, PROP_BRIDGE,
        g_param_spec_string("bridge", "Bridge", "Address of a running pcigrab-bridge; empty: start a private one", NULL,
                            rw));
    /* 3 is the highest input on any board type; start refuses numbers the opened board lacks. */
    g_object_class_install_property(object_class, PROP_INPUT,
                                    g_param_spec_uint("input", "Input", "Video input", 0, 3, 0, rw));
    g_object_class_install_property(object_class, PROP_STANDARD,
                                    g_param_spec_enum("standard", "Standard", "Video standard of the signal",
                                                      PCIGRAB_TYPE_STANDARD, PCIGRAB_STANDARD_625, rw));
    g_object_class_install_property(object_class, PROP_SCAN_MODE,
                                    g_param_spec_enum("scan-mode", "Scan mode", "Two fields or one field a picture",
                                                      PCIGRAB_TYPE_SCAN_MODE, PCIGRAB_SCAN_FRAME, rw));
    g_object_class_install_property(
        object_class, PROP_WINDOW,
        g_param_spec_string("window", "Source window",
                            "left,top,right,bottom in picture pixels and lines (width rounded down to 4); empty: "
                            "the whole active picture",
                            "", rw));
    g_object_class_install_property(object_class, PROP_CLOCK,
                                    g_param_spec_enum("clock", "Virtual clock", "How the virtual board's time runs",
                                                      PCIGRAB_TYPE_CLOCK_MODE, PCIGRAB_CLOCK_REAL, rw));
    g_object_class_install_property(
        object_class, PROP_FAULT,
        g_param_spec_string("fault", "Fault",
                            "Virtual board faults for tests, NAME or NAME@MS (from the stream's start), "
                            "comma-separated: bus-no-ack, no-signal, handshake-stuck, busy-stuck, isr-never-ends, "
                            "dma-outside, status-stuck-low, status-stuck-high",
                            NULL, rw));
    g_object_class_install_property(
        object_class, PROP_PICTURE,
        g_param_spec_string("picture", "Picture",
                            "The virtual board's signal on the input: bars, ramp, box, black, or a PNG or "
                            "YUV4MPEG2 file (looped); unset: the input's own test picture",
                            NULL, rw));
    g_object_class_install_property(
        object_class, PROP_RING_FRAMES,
        g_param_spec_uint("ring-frames", "Ring frames",
                          "Frame slots in the shared ring: buffers downstream may hold at once", 2,
                          PCIGRAB_CLIENT_MAX_RING_FRAMES, DEFAULT_RING_FRAMES, rw));
    g_object_class_install_property(
        object_class, PROP_FRAME_TIMEOUT,
        g_param_spec_uint("frame-timeout", "Frame timeout",
                          "Milliseconds without a frame before the element fails (no signal, a stopped board)", 1,
                          600000, DEFAULT_FRAME_TIMEOUT_MS, rw));

    gst_element_class_set_static_metadata(element_class, "pcigrab frame-grabber source", "Source/Video/Hardware",
                                          "Captures video from a pcigrab PCI frame-grabber board, or the virtual one, "
                                          "through pcigrab-bridge",
                                          "the pcigrab developers");
    /* The pad template takes its own reference, so the one held here is dropped after use. */
    GstCaps *caps = pcigrab_caps_template();
    gst_element_class_add_pad_template(element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    /* The base class calls start first, negotiates through get_caps and set_caps, then asks for
       the allocation, and only then calls create repeatedly. unlock and unlock_stop may come from
       another thread in between. */
    base_class->start = pcigrab_src_start;
    base_class->stop = pcigrab_src_stop;
    base_class->get_caps = pcigrab_src_get_caps;
    base_class->set_caps = pcigrab_src_set_caps;
    base_class->decide_allocation = pcigrab_src_decide_allocation;
    base_class->query = pcigrab_src_query;
    base_class->unlock = pcigrab_src_unlock;
    base_class->unlock_stop = pcigrab_src_unlock_stop;
    push_class->create = pcigrab_src_create;

    GST_DEBUG_CATEGORY_INIT(pcigrab_src_debug, "pcigrabsrc", 0, "pcigrab frame-grabber source");
    /* Marks the enumerations as part of the plugin's interface, so that they are documented with
       it. */
    gst_type_mark_as_plugin_api(PCIGRAB_TYPE_STANDARD, 0);
    gst_type_mark_as_plugin_api(PCIGRAB_TYPE_SCAN_MODE, 0);
    gst_type_mark_as_plugin_api(PCIGRAB_TYPE_CLOCK_MODE, 0);
}

gboolean pcigrab_src_register(GstPlugin *plugin)
{
    static const gchar *tags[] = {NULL};
    /* Registering a name twice is an error, so an existing registration is kept. The tag list is
       empty apart from its terminator. */
    if (!gst_meta_get_info(PCIGRAB_FRAME_META))
        gst_meta_register_custom(PCIGRAB_FRAME_META, tags, NULL, NULL, NULL);
    /* With rank NONE automatic plugging does not pick this element; a pipeline has to name it. */
    return gst_element_register(plugin, "pcigrabsrc", GST_RANK_NONE, PCIGRAB_TYPE_SRC);
}
