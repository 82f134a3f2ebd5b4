/* One board taken through libpcigrab_client for the element, shared by
 * the element and every buffer that wraps one of its ring slots.
 *
 * Lifetime: the element holds one reference from start() to stop(); every
 * buffer handed downstream holds one more. The ring stays mapped while any
 * reference is alive, so a buffer kept by a sink after the pipeline went
 * to NULL still points at memory that exists; the stream is stopped and
 * the board closed with the last reference.
 *
 * Threads: the client wants one caller at a time, and buffers come back
 * from any thread. Every call into the client is made under the board's
 * lock. A buffer returned while the streaming thread waits for a frame is
 * queued and its slot released by the streaming thread before its next
 * wait, so a sink's unref never blocks on the board. Waits are cut into
 * short slices so that unlock() ends them at once. */
#ifndef PCIGRAB_GST_BOARD_H
#define PCIGRAB_GST_BOARD_H

#include <gst/gst.h>

#include "pcigrab/client.h"
#include "pcigrab_caps.h"

G_BEGIN_DECLS

typedef struct PcigrabBoard PcigrabBoard;

typedef enum {
    PCIGRAB_CLOCK_REAL = 0, /* frames at the video rate, dropped when the pipeline falls behind */
    PCIGRAB_CLOCK_FAST = 1  /* the virtual board as fast as the pipeline takes frames; none dropped */
} PcigrabClockMode;

typedef struct {
    const gchar *bridge; /* address of a running bridge; NULL or "": a private one */
    const gchar *name;   /* "sim:1030" */
    PcigrabClockMode clock;
    const gchar *faults;  /* "no-signal@100,dma-outside" or NULL */
    const gchar *picture; /* the virtual input's signal: bars, ramp, box, black, a PNG or YUV4MPEG2 file; NULL or
                             "": the input's own */
} PcigrabBoardOpen;

typedef struct {
    gint format_code;
    gint input;
    PcigrabStandard standard;
    PcigrabScanMode scan_mode;
    PcigrabWindow window;
    guint ring_frames;
} PcigrabStreamRequest;

/* Connects, takes the board and opens its driver context. NULL with
 * *error set (the client's message) on failure. */
PcigrabBoard *pcigrab_board_open(const PcigrabBoardOpen *how, gchar **error);
PcigrabBoard *pcigrab_board_ref(PcigrabBoard *board);
void pcigrab_board_unref(PcigrabBoard *board);

gint pcigrab_board_type(const PcigrabBoard *board);

/* Starts the continuous acquisition (the exports set input, standard,
 * format, window and scan mode), stopping a running one first. On a
 * virtual board the input first gets a signal of the standard asked for,
 * with the picture asked for at open, and the faults asked for at open are
 * armed relative to this start. FALSE with *error
 * when a setting is refused, or when buffers of the running stream are
 * still out after a short wait. */
gboolean pcigrab_board_stream_start(PcigrabBoard *board, const PcigrabStreamRequest *request, gchar **error);
void pcigrab_board_stream_stop(PcigrabBoard *board);

typedef enum {
    PCIGRAB_WAIT_FRAME,     /* *frame holds a frame: hand it out with pcigrab_board_wrap */
    PCIGRAB_WAIT_CANCELLED, /* pcigrab_board_cancel ended the wait */
    PCIGRAB_WAIT_TIMEOUT,   /* no frame within timeout_ms */
    PCIGRAB_WAIT_ERROR      /* the client failed: *error says why */
} PcigrabWaitResult;

/* Waits up to timeout_ms of real time for the next frame. */
PcigrabWaitResult pcigrab_board_next_frame(PcigrabBoard *board, guint timeout_ms, pcigrab_client_frame *frame,
                                           gchar **error);
/* Gives a frame back at once (one that is not handed out). */
void pcigrab_board_release(PcigrabBoard *board, const pcigrab_client_frame *frame);
/* A read-only buffer over the frame's slot, without a copy; the slot goes
 * back to the ring when the buffer is freed. */
GstBuffer *pcigrab_board_wrap(PcigrabBoard *board, const pcigrab_client_frame *frame);

/* Ends a wait in progress and every later one until resume. Any thread. */
void pcigrab_board_cancel(PcigrabBoard *board);
void pcigrab_board_resume(PcigrabBoard *board);

G_END_DECLS

#endif
