/*
 * Opens one capture board through the bridge client, runs its stream and can hand frames out as
 * GstBuffers that point at the client's pixels without a copy. A caller opens the board, starts
 * the stream, then repeats next_frame and gives each frame to either wrap or release. Between open
 * and the last unref, client calls are made under one mutex; a second one, held briefly, guards
 * the counts of buffers still downstream, and no code blocks on the first while holding the
 * second. Each wrapped buffer owns a board reference, so the board outlasts the caller's own.
 */
#include "pcigrab_board.h"

#include <string.h>

/* The longest slice of a wait for a frame: how late unlock() can be. */
#define WAIT_SLICE_MS 5
/* How long a restart waits for the buffers of the running stream. */
#define RESTART_WAIT_US (2 * G_TIME_SPAN_SECOND)

/* A fault parsed at open and armed again at each stream start; code is an index into kFaultNames. */
typedef struct {
    gint code;
    guint64 from_ms; /* after the stream's start */
} ArmedFault;

struct PcigrabBoard {
    gint refs;
    GMutex lock; /* every call into the client */
    pcigrab_client *client;
    pcigrab_client_board *board;
    gint type;
    gboolean streaming;
    /* Changed only in stop_locked() with both mutexes held, so holding either one is enough to
       read it. */
    guint generation; /* of the stream a buffer belongs to */
    ArmedFault faults[8];
    guint fault_count;
    gint picture;        /* a test picture, or -1 */
    gchar *picture_file; /* or a file */

    GMutex queue_lock; /* the fields below */
    GCond returned;
    guint out;       /* buffers of the running stream not yet freed */
    guint slots;     /* of the running stream's ring */
    GArray *pending; /* frames freed while the lock was busy */
    gint cancelled;  /* atomic */
};

/* What a wrapped buffer keeps until it is freed: a counted board reference, a copy of the frame
   descriptor to release the slot with, and the stream generation it was wrapped in. */
typedef struct {
    PcigrabBoard *board;
    pcigrab_client_frame frame;
    guint generation;
} SlotRef;

static gchar *client_error(const gchar *what)
{
    return g_strdup_printf("%s: %s", what, pcigrab_client_last_error());
}

/* The faults of the virtual board by the names pcigrab-sim gives them. */
static const gchar *const kFaultNames[] = {"bus-no-ack",     "no-signal",   "handshake-stuck",  "busy-stuck",
                                           "isr-never-ends", "dma-outside", "status-stuck-low", "status-stuck-high"};

/* Splits a comma-separated list: "no-signal@1500, bus-no-ack" gives code 1 from 1500 ms and code 0
   from the start. NULL or empty text arms nothing. Parsing ends at the first bad item, so *error
   is set at most once. */
static gboolean parse_faults(PcigrabBoard *b, const gchar *text, gchar **error)
{
    if (text == NULL || *text == '\0')
        return TRUE;
    gchar **items = g_strsplit(text, ",", -1);
    gboolean ok = TRUE;
    for (gchar **item = items; ok && *item; ++item) {
        /* Copied before the '@' is overwritten below, so the message can show the item whole. */
        gchar *given = g_strdup(g_strstrip(*item));
        gchar *name = *item;
        gchar *at = strchr(name, '@');
        guint64 from_ms = 0;
        if (at) {
            *at = '\0';
            gchar *end = NULL;
            from_ms = g_ascii_strtoull(at + 1, &end, 10);
            /* There must be digits after the '@' and nothing behind them: "busy-stuck@" and
               "busy-stuck@5s" both fail. The 32-bit cap also keeps from_ms * 1000 in arm_faults()
               within 64 bits. */
            ok = end != at + 1 && *end == '\0' && from_ms <= G_MAXUINT32;
        }
        gint code = -1;
        /* The table index is the code later passed to the client, so the order of the names
           matters. An empty item, as in "no-signal,", matches nothing and is refused. */
        for (guint i = 0; i < G_N_ELEMENTS(kFaultNames); ++i)
            if (strcmp(name, kFaultNames[i]) == 0)
                code = (gint)i;
        ok = ok && code >= 0 && b->fault_count < G_N_ELEMENTS(b->faults);
        if (ok)
            b->faults[b->fault_count++] = (ArmedFault){code, from_ms};
        else
            *error = g_strdup_printf("fault '%s': not NAME or NAME@MS, with NAME one of bus-no-ack, no-signal, "
                                     "handshake-stuck, busy-stuck, isr-never-ends, dma-outside, status-stuck-low, "
                                     "status-stuck-high",
                                     given);
        g_free(given);
    }
    g_strfreev(items);
    return ok;
}

/* The test pictures by name, as pcigrab-sim takes them, in the order of
 * their codes; the inputs' own pictures at power-on. */
static const gchar *const kPictureNames[] = {"bars", "ramp", "box", "black"};
static const gint kInputPictures[4] = {0, 1, 2, 0};

static void parse_picture(PcigrabBoard *b, const gchar *text)
{
    /* Needed even in a zeroed struct, because 0 is a valid picture, "bars". */
    b->picture = -1;
    if (text == NULL || *text == '\0')
        return;
    for (guint i = 0; i < G_N_ELEMENTS(kPictureNames); ++i)
        if (strcmp(text, kPictureNames[i]) == 0)
            b->picture = (gint)i;
    /* Any text that is not a known name is taken as a file, so picture and picture_file are never
       both in force. The file goes to the client only at stream start, so a mistyped name shows up
       there and not at open. */
    if (b->picture < 0)
        b->picture_file = g_strdup(text);
}

static gboolean connect_bridge(PcigrabBoard *b, const gchar *address, gchar **error)
{
    /* With an address it joins a bridge already there; with NULL or an empty one the client starts
       a bridge. */
    int rc = address && *address ? pcigrab_client_attach(address, &b->client) : pcigrab_client_start(NULL, &b->client);
    if (rc != PCIGRAB_CLIENT_OK) {
        *error = client_error(address && *address ? "cannot reach the bridge" : "cannot start the bridge");
        b->client = NULL;
        return FALSE;
    }
    return TRUE;
}

/* A failure after the open leaves b->board set; the unref in pcigrab_board_open() then closes it. */
static gboolean take_board(PcigrabBoard *b, const PcigrabBoardOpen *how, gchar **error)
{
    int32_t result = 0;
    int64_t type = 0;
    if (pcigrab_client_open(b->client, how->name, &b->board) != PCIGRAB_CLIENT_OK) {
        gchar *what = g_strdup_printf("cannot open board '%s'", how->name);
        *error = client_error(what);
        g_free(what);
        b->board = NULL;
        return FALSE;
    }
    /* The call can succeed and still report a result other than 1. The client may then have no
       error text, which is why a message is made up here. */
    if (pcigrab_client_init_image_board(b->board, &result) != PCIGRAB_CLIENT_OK || result != 1) {
        *error = result != 1 && *pcigrab_client_last_error() == '\0'
                     ? g_strdup_printf("the driver refused board '%s' (InitImageBoard gave no context)", how->name)
                     : client_error("InitImageBoard");
        return FALSE;
    }
    if (pcigrab_client_get_field(b->board, "boardType", &type) != PCIGRAB_CLIENT_OK) {
        *error = client_error("reading the board type");
        return FALSE;
    }
    b->type = (gint)type;
    /* A real board has no virtual clock: the choice only matters on the
     * virtual one. */
    int mode = how->clock == PCIGRAB_CLOCK_REAL ? PCIGRAB_CLIENT_CLOCK_REAL : PCIGRAB_CLIENT_CLOCK_VIRTUAL;
    int rc = pcigrab_client_sim_set_clock(b->board, mode);
    /* An unsupported clock call passes only when the real clock was asked for; asking for the
       virtual clock on such a board makes the open fail. */
    if (rc != PCIGRAB_CLIENT_OK && !(rc == PCIGRAB_CLIENT_ERR_UNSUPPORTED && how->clock == PCIGRAB_CLOCK_REAL)) {
        *error = client_error("setting the virtual board's clock");
        return FALSE;
    }
    return TRUE;
}

PcigrabBoard *pcigrab_board_open(const PcigrabBoardOpen *how, gchar **error)
{
    PcigrabBoard *b = g_new0(PcigrabBoard, 1);
    b->refs = 1;
    g_mutex_init(&b->lock);
    g_mutex_init(&b->queue_lock);
    g_cond_init(&b->returned);
    b->pending = g_array_new(FALSE, FALSE, sizeof(pcigrab_client_frame));
    parse_picture(b, how->picture);
    /* The order matters: bad fault text is refused before a bridge is contacted, and the board
       needs the client. Each step sets *error itself when it fails. */
    if (!parse_faults(b, how->faults, error) || !connect_bridge(b, how->bridge, error) || !take_board(b, how, error)) {
        pcigrab_board_unref(b);
        return NULL;
    }
    return b;
}

PcigrabBoard *pcigrab_board_ref(PcigrabBoard *board)
{
    g_atomic_int_inc(&board->refs);
    return board;
}

/* May run on any thread that frees a buffer, since buffers hold references too. It also stops a
   stream that pcigrab_board_stream_stop() had to leave running, and closes the board before the
   client it came from. */
void pcigrab_board_unref(PcigrabBoard *b)
{
    if (!g_atomic_int_dec_and_test(&b->refs))
        return;
    /* The last reference: no thread can be inside a call any more. */
    if (b->board) {
        if (b->streaming)
            pcigrab_client_stream_stop(b->board);
        pcigrab_client_board_close(b->board);
    }
    pcigrab_client_close(b->client);
    g_array_unref(b->pending);
    g_free(b->picture_file);
    g_cond_clear(&b->returned);
    g_mutex_clear(&b->queue_lock);
    g_mutex_clear(&b->lock);
    g_free(b);
}

gint pcigrab_board_type(const PcigrabBoard *board)
{
    return board->type;
}

/* Slots freed while the streaming thread held the lock; under the lock. */
static void release_pending(PcigrabBoard *b)
{
    g_mutex_lock(&b->queue_lock);
    if (b->pending->len == 0) {
        g_mutex_unlock(&b->queue_lock);
        return;
    }
    /* The full array is swapped for an empty one so that the client calls below run without
       queue_lock, and threads freeing buffers need not wait for them. */
    GArray *pending = b->pending;
    b->pending = g_array_new(FALSE, FALSE, sizeof(pcigrab_client_frame));
    g_mutex_unlock(&b->queue_lock);
    for (guint i = 0; i < pending->len; ++i)
        pcigrab_client_release(b->board, &g_array_index(pending, pcigrab_client_frame, i));
    g_array_unref(pending);
}

/* Under the lock. Waits a bounded time for the running stream's buffers,
 * then stops it; FALSE when some are still out. */
static gboolean stop_locked(PcigrabBoard *b, gint64 wait_us)
{
    if (!b->streaming)
        return TRUE;
    gint64 until = g_get_monotonic_time() + wait_us;
    g_mutex_lock(&b->queue_lock);
    /* The board lock stays held during this wait, so slot_freed() must get by without it to bring
       the count down. With wait_us 0 the wait ends at once, and the result just tells whether
       buffers are out. */
    while (b->out > 0 && g_cond_wait_until(&b->returned, &b->queue_lock, until))
        ;
    gboolean drained = b->out == 0;
    if (drained) {
        /* These slots belong to the ring that is about to go; left in place, they would be
           released into the next stream. */
        g_array_set_size(b->pending, 0);
        b->generation++;
    }
    g_mutex_unlock(&b->queue_lock);
    if (!drained)
        return FALSE;
    pcigrab_client_stream_stop(b->board);
    b->streaming = FALSE;
    return TRUE;
}

/* A virtual board's input carries the standard the stream asks for, and
 * the picture asked for. A real board's signal is whatever is connected. */
static gboolean set_virtual_signal(PcigrabBoard *b, const PcigrabStreamRequest *r, gchar **error)
{
    /* Checked first because the input indexes kInputPictures below; input 3 without a chosen
       picture gets code 0, "bars". */
    if (r->input < 0 || r->input > 3) {
        *error = g_strdup_printf("input %d: the inputs are 0 to 3", r->input);
        return FALSE;
    }
    pcigrab_client_sim_input input = {
        b->picture >= 0 ? b->picture : kInputPictures[r->input],
        r->standard == PCIGRAB_STANDARD_525 ? PCIGRAB_CLIENT_STANDARD_525 : PCIGRAB_CLIENT_STANDARD_625, 1, 0, 0};
    int rc = pcigrab_client_sim_set_input(b->board, r->input, &input);
    /* A real board is accepted here as long as no picture was asked for; with one, the same result
       is an error. */
    if (rc == PCIGRAB_CLIENT_ERR_UNSUPPORTED && b->picture < 0 && !b->picture_file)
        return TRUE;
    if (rc != PCIGRAB_CLIENT_OK) {
        *error = client_error("setting the virtual board's input");
        return FALSE;
    }
    if (b->picture_file &&
        pcigrab_client_sim_set_picture_file(b->board, r->input, b->picture_file, 0) != PCIGRAB_CLIENT_OK) {
        *error = client_error("picture");
        return FALSE;
    }
    return TRUE;
}

static gboolean arm_faults(PcigrabBoard *b, gchar **error)
{
    if (b->fault_count == 0)
        return TRUE;
    uint64_t now = 0;
    if (pcigrab_client_sim_now_us(b->board, &now) != PCIGRAB_CLIENT_OK) {
        *error = client_error("faults are for the virtual board");
        return FALSE;
    }
    /* Times are on the board's clock in microseconds: with now at 2000000, a fault at 1500 ms is
       set for 3500000. */
    for (guint i = 0; i < b->fault_count; ++i)
        if (pcigrab_client_sim_set_fault(b->board, b->faults[i].code, now + b->faults[i].from_ms * 1000,
                                         PCIGRAB_CLIENT_FOREVER) != PCIGRAB_CLIENT_OK) {
            *error = client_error("setting a fault");
            return FALSE;
        }
    return TRUE;
}

/* Also restarts a running stream, provided its buffers come back within RESTART_WAIT_US; otherwise
   the old stream keeps running and this fails. On failure the caller owns *error. */
gboolean pcigrab_board_stream_start(PcigrabBoard *b, const PcigrabStreamRequest *r, gchar **error)
{
    pcigrab_client_stream_settings s;
    pcigrab_client_stream_settings_init(&s);
    s.input = r->input;
    s.standard = r->standard == PCIGRAB_STANDARD_525 ? PCIGRAB_CLIENT_STANDARD_525 : PCIGRAB_CLIENT_STANDARD_625;
    s.pixel_format = r->format_code;
    s.window = (pcigrab_client_rect){r->window.left, r->window.top, r->window.right, r->window.bottom};
    s.scan_mode = r->scan_mode == PCIGRAB_SCAN_FIELD ? 0 : 1;
    s.ring_frames = r->ring_frames;

    g_mutex_lock(&b->lock);
    if (!stop_locked(b, RESTART_WAIT_US)) {
        g_mutex_unlock(&b->lock);
        *error = g_strdup("buffers of the running stream are still held downstream; cannot restart it");
        return FALSE;
    }
    /* Signal and faults are set before the acquisition starts, so they apply from its beginning. */
    gboolean ok = set_virtual_signal(b, r, error) && arm_faults(b, error);
    if (ok && pcigrab_client_stream_start(b->board, &s) != PCIGRAB_CLIENT_OK) {
        *error = client_error("starting the acquisition");
        ok = FALSE;
    }
    b->streaming = ok;
    g_mutex_lock(&b->queue_lock);
    /* Zero after a failed start, which turns off the full-ring test in pcigrab_board_next_frame(). */
    b->slots = ok ? r->ring_frames : 0;
    g_mutex_unlock(&b->queue_lock);
    g_mutex_unlock(&b->lock);
    return ok;
}

void pcigrab_board_stream_stop(PcigrabBoard *b)
{
    g_mutex_lock(&b->lock);
    /* Buffers still out keep the ring: the stream then stops with the
     * board's last reference. */
    stop_locked(b, 0);
    g_mutex_unlock(&b->lock);
}

/* Why the bridge ended the stream (the board stopped, the signal was
 * lost): its stream counts carry the reason. Under the lock. */
static gchar *stream_end_reason(PcigrabBoard *b)
{
    /* Taken before the next client call, which may replace the last error text. */
    gchar *ended = client_error("waiting for a frame");
    pcigrab_client_stream_stats stats;
    if (pcigrab_client_get_stream_stats(b->board, &stats) != PCIGRAB_CLIENT_OK || *pcigrab_client_last_error() == '\0')
        return ended;
    g_free(ended);
    return g_strdup_printf("%s, after %" G_GUINT64_FORMAT " frames", pcigrab_client_last_error(),
                           (guint64)stats.frames_completed);
}

/* Waits in slices of at most WAIT_SLICE_MS and drops the lock between them, so a cancel is noticed
   and other threads get a turn. *error is set only with PCIGRAB_WAIT_ERROR. */
PcigrabWaitResult pcigrab_board_next_frame(PcigrabBoard *b, guint timeout_ms, pcigrab_client_frame *frame,
                                           gchar **error)
{
    gint64 until = g_get_monotonic_time() + (gint64)timeout_ms * 1000;
    for (;;) {
        if (g_atomic_int_get(&b->cancelled))
            return PCIGRAB_WAIT_CANCELLED;
        /* While the pipeline holds every slot the board has nowhere to
         * write: that is the pipeline's wait, not a board that stopped. */
        g_mutex_lock(&b->queue_lock);
        /* With 4 slots and 4 buffers out, the deadline is pushed back on each pass, so the timeout
           starts counting only once a buffer has been freed. */
        if (b->slots > 0 && b->out >= b->slots)
            until = g_get_monotonic_time() + (gint64)timeout_ms * 1000;
        g_mutex_unlock(&b->queue_lock);
        /* Rounded up to whole milliseconds: 1 us left still gives a 1 ms wait, and only a deadline
           reached gives 0. */
        gint64 left_ms = (until - g_get_monotonic_time() + 999) / 1000;
        if (left_ms <= 0)
            return PCIGRAB_WAIT_TIMEOUT;
        g_mutex_lock(&b->lock);
        if (!b->streaming) {
            g_mutex_unlock(&b->lock);
            *error = g_strdup("no acquisition is running");
            return PCIGRAB_WAIT_ERROR;
        }
        /* Has to come before the wait, as the board may need these very slots for the next frame. */
        release_pending(b);
        int rc = pcigrab_client_next_frame(b->board, (uint32_t)MIN(left_ms, WAIT_SLICE_MS), frame);
        if (rc == PCIGRAB_CLIENT_ERR_STATE)
            *error = stream_end_reason(b);
        else if (rc != PCIGRAB_CLIENT_OK && rc != PCIGRAB_CLIENT_ERR_TIMEOUT)
            *error = client_error("waiting for a frame");
        g_mutex_unlock(&b->lock);
        if (rc == PCIGRAB_CLIENT_OK)
            return PCIGRAB_WAIT_FRAME;
        if (rc != PCIGRAB_CLIENT_ERR_TIMEOUT)
            return PCIGRAB_WAIT_ERROR;
    }
}

/* For a frame that was never wrapped. A wrapped one goes back through slot_freed(), and giving it
   here as well would release its slot twice. */
void pcigrab_board_release(PcigrabBoard *b, const pcigrab_client_frame *frame)
{
    g_mutex_lock(&b->lock);
    if (b->streaming)
        pcigrab_client_release(b->board, frame);
    g_mutex_unlock(&b->lock);
}

static void slot_freed(gpointer data)
{
    SlotRef *ref = data;
    PcigrabBoard *b = ref->board;
    /* Only tries the lock: the streaming thread may hold it for a whole slice, and stop_locked()
       holds it while waiting for this very buffer. When it is busy, the frame is queued for
       release_pending(). */
    if (g_mutex_trylock(&b->lock)) {
        if (b->streaming && ref->generation == b->generation)
            pcigrab_client_release(b->board, &ref->frame);
        g_mutex_unlock(&b->lock);
        g_mutex_lock(&b->queue_lock);
    } else {
        g_mutex_lock(&b->queue_lock);
        if (ref->generation == b->generation)
            g_array_append_val(b->pending, ref->frame);
    }
    /* Counted down only after the slot was released or queued, so stop_locked() cannot end the
       stream in between. */
    if (ref->generation == b->generation && b->out > 0)
        b->out--;
    g_cond_broadcast(&b->returned);
    g_mutex_unlock(&b->queue_lock);
    /* Comes after both unlocks, because the last unref destroys the mutexes. */
    pcigrab_board_unref(b);
    g_free(ref);
}

/* The slot stays taken until the last reference to the memory goes and slot_freed() runs. The
   memory is read-only, so an element that wants to write must copy it. */
GstBuffer *pcigrab_board_wrap(PcigrabBoard *b, const pcigrab_client_frame *frame)
{
    SlotRef *ref = g_new(SlotRef, 1);
    ref->board = pcigrab_board_ref(b);
    ref->frame = *frame;
    /* Generation and count are taken in one step, so a stop sees the buffer either fully counted
       or not at all. */
    g_mutex_lock(&b->queue_lock);
    ref->generation = b->generation;
    b->out++;
    g_mutex_unlock(&b->queue_lock);
    return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, (gpointer)frame->pixels, frame->bytes, 0, frame->bytes,
                                       ref, slot_freed);
}

/* Takes no lock, so it returns at once even while a wait is under way. The flag stays set, and
   further waits end as cancelled until pcigrab_board_resume(). */
void pcigrab_board_cancel(PcigrabBoard *b)
{
    g_atomic_int_set(&b->cancelled, 1);
}

void pcigrab_board_resume(PcigrabBoard *b)
{
    g_atomic_int_set(&b->cancelled, 0);
}
